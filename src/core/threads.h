// The module's thread policy: the count the user sets (hvThreads), and how
// many of those threads one parallel region runs on.  A region runs on
// several threads only when its work pays for them and only on the cores
// other processes leave idle (core/cpu_load.h), read while the call runs:
// on a machine whose cores are all busy, threads beyond the idle ones
// queue behind the other processes and every region waits at its end for
// the thread that lost its core, so the default count could otherwise be
// many times slower than one thread.  The count decides where work is
// done, never a result: every region that asks here splits its work the
// same way on any number of threads.
//
// Every function here is for R's thread (none is called inside a region).
#ifndef HALVIK_CORE_THREADS_H
#define HALVIK_CORE_THREADS_H

#ifdef _OPENMP
#include <omp.h>
#endif

// The processors OpenMP sees (1 without OpenMP).
int hv_processors();

// The calling thread's number in its parallel region (0 outside one or
// without OpenMP).
inline int hv_thread()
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
int hv_default_threads();

// The count in use (the default until set).
int hv_threads();

// Sets the count (values below 1 restore the default; larger ones are
// capped at the processors and the thread limit) and returns the previous.
int hv_set_threads(int count);

// Work, in cluster states times observations (a few nanoseconds each), a
// region must give each of its threads before another thread pays: 2e5 is
// about a millisecond of inference on one thread (measured: 0.8 us per
// observation of a 78-state tree), far above the tens of microseconds a
// team of threads takes to wake and join on a quiet machine, so a small
// call stays on one thread and a large one loses nothing.
const double kHvWorkPerThread = 2e5;

// The threads for a region of `work` (units of kHvWorkPerThread) that can
// use at most `most` of them: one when the work does not pay for another
// thread, else as many as the work pays for, no more than the idle cores
// (core/cpu_load.h) and `most`.  All `most` while the tests ask every
// region to run on every thread (hv_always_threads).
int hv_region_threads(double work, int most);

// The threads a call should prepare (allocate scratch for) when its
// regions hold `work` each: `most` capped by the work alone, the load
// left to hv_region_threads as each region starts.
int hv_work_threads(double work, int most);

// True: every region runs on all the threads it may use, whatever its work
// or the load.  Returns the previous setting.  For the tests of thread
// counts only.
bool hv_always_threads(bool on);
bool hv_always_threads();

#endif
