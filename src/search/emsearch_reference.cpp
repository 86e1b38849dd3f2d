#include "search/emsearch_reference.h"

namespace {
bool s_reference = false;
}  // namespace

bool emsearch_use_reference(bool on)
{
    bool previous = s_reference;
    s_reference = on;
    return previous;
}

bool emsearch_reference()
{
    return s_reference;
}

bool emsearch_kernel_scoring(bool perturbations)
{
    return !s_reference && !perturbations;
}
