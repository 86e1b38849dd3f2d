#include "search/emsearch_reference.h"

namespace {
bool s_reference = false;
double s_kernelShare = 1;
double s_kernelFloor = 8388608;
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

double emsearch_kernel_budget(double dataValues)
{
    double share = s_kernelShare * dataValues;
    return share > s_kernelFloor ? share : s_kernelFloor;
}

void emsearch_set_kernel_budget(double share, double floor, double* previous)
{
    previous[0] = s_kernelShare;
    previous[1] = s_kernelFloor;
    s_kernelShare = share;
    s_kernelFloor = floor;
}
