// The switch of the parent search back to the reference arithmetic (one posterior and one estimation
// per candidate set through the network parameter interface), which the
// tests compare the kernel scoring against.  The thread count is the
// module's (core/threads.h); results do not depend on it.
#ifndef HALVIK_SEARCH_EMSEARCH_REFERENCE_H
#define HALVIK_SEARCH_EMSEARCH_REFERENCE_H

#include "core/threads.h"

// True: every search scores through the reference arithmetic.  Returns the
// previous setting.  For the tests only.
bool emsearch_use_reference(bool on);
bool emsearch_reference();

// Whether a search of a mixture network scores from kernels (and so reads
// its samples node-major): unless the reference switch is on or the search
// has perturbations, where every position has samples of its own.
bool emsearch_kernel_scoring(bool perturbations);

#endif
