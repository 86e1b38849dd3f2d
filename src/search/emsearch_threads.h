// How many threads the parent search scores candidate sets with, and the
// switch back to the reference arithmetic (one posterior and one estimation
// per candidate set through the network parameter interface), which the
// tests compare the kernel scoring against.  Results do not depend on the
// thread count.
#ifndef HALVIK_SEARCH_EMSEARCH_THREADS_H
#define HALVIK_SEARCH_EMSEARCH_THREADS_H

#ifdef _OPENMP
#include <omp.h>
#endif

// The processors OpenMP sees (1 without OpenMP).
int emsearch_processors();

// The calling thread's number in its parallel region (0 outside one or
// without OpenMP).
inline int emsearch_thread()
{
#ifdef _OPENMP
    return omp_get_thread_num();
#else
    return 0;
#endif
}

// Half the processors, at most 2 when the environment asks checks to limit
// cores (_R_CHECK_LIMIT_CORES_ set to anything but false), at most
// OMP_THREAD_LIMIT, at least 1; 1 without OpenMP.
int emsearch_default_threads();

// The count in use (the default until set).
int emsearch_threads();

// Sets the count (values below 1 restore the default; larger ones are
// capped at the processors and the thread limit) and returns the previous.
int emsearch_set_threads(int count);

// True: every search scores through the reference arithmetic.  Returns the
// previous setting.  For the tests only.
bool emsearch_use_reference(bool on);
bool emsearch_reference();

// True: every parallel region runs on all its threads, whatever its work
// (search/emsearch_pace.h otherwise decides).  Returns the previous
// setting.  For the tests of thread counts only.
bool emsearch_always_threads(bool on);
bool emsearch_always_threads();

// Whether a search of a mixture network scores from kernels (and so reads
// its samples node-major): unless the reference switch is on or the search
// has perturbations, where every position has samples of its own.
bool emsearch_kernel_scoring(bool perturbations);

#endif
