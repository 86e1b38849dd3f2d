// The switch of the parent search back to the reference arithmetic (one
// posterior and one estimation per candidate set through the network
// parameter interface), which the tests compare the kernel scoring against,
// and the memory the kernel scoring may hold.  The thread count is the
// module's (core/threads.h); results depend neither on it nor on that
// memory.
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

// The kernels a parent search holds for a whole iteration: at most
// `share` times the values of its data, or `floor` values where that is
// more (1 and 2^23, 64 MiB, unless changed); those of the nodes beyond it
// are made again for every block of samples a set reads, with the same
// arithmetic.  So a search on very large data holds little more than its
// data, at the price of making kernels again, and a search on data of
// ordinary size holds them all.  Returns the values a search on data of
// `dataValues` values holds.
double emsearch_kernel_budget(double dataValues);

// What a search on `threads` threads, each scoring its sets into a scratch
// posterior of `perThread` values, holds beyond its first thread's scratch:
// the scratch of the other threads may take `threadShare` (0.5 unless
// changed) of the kernels' budget beside it, then the kernels' budget
// itself, down to no kernel held.  Threads come before held kernels (on
// large data a thread pays more than the kernels it displaces); those the
// budget has no room for do not score.  So on data of ten nodes the
// search's scratch stays within 1.5x its data on any thread count.
struct EM_BUDGET {
    double kernels;  // values of kernels held
    int threads;     // threads that score sets, at least 1
};
EM_BUDGET emsearch_budget(double dataValues, int threads, double perThread);

// Sets the share, the floor and the threads' share above (for the tests and
// benches); returns the previous ones in previous[0..2].
void emsearch_set_kernel_budget(double share, double floor, double threadShare, double* previous);

#endif
