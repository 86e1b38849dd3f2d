// Whether a parallel region pays, judged from what the regions so far cost.
// A region costs its work spread over the threads plus the time to start
// the threads and wait for the last one; on a quiet machine that is tens of
// microseconds, on one whose cores are all busy with other work a thread
// may wait a whole time slice to run, and a region of little work then
// takes many times longer on several threads than on one.  The pace keeps,
// per kind of region, the seconds one unit of work takes, and the overhead
// of the last parallel regions (each region's wall time less its work
// spread evenly over its threads); a region runs on several threads only when its expected work
// spread over them, plus the overhead, is clearly below the work itself.
// While regions run on one thread the overhead is not seen, so the
// estimate decays and a later region tries the threads again.  The pace
// outlives a search (it describes the machine, not the data).  The choice
// never changes a result, only where it is computed.
#ifndef HALVIK_SEARCH_EMSEARCH_PACE_H
#define HALVIK_SEARCH_EMSEARCH_PACE_H

#include <chrono>
#include <cmath>

#include "core/threads.h"

enum EM_REGION {
    kRegionBase = 0,
    kRegionKernels = 1,
    kRegionSets = 2,
    kRegionPriors = 3,
    kRegionKinds = 4
};

struct EM_PACE {
    double overhead;                   // seconds, a smoothed estimate
    double unitSeconds[kRegionKinds];  // seconds per unit of work, 0 until seen
};

// One region as it runs: its kind and work, the threads it may use and
// whether it runs on them, and when it started.
struct EM_REGION_RUN {
    int kind;
    double units;
    int threads;
    bool parallel;
    double started;
};

// The pace of every search of this session, used on R's thread only.
EM_PACE& emsearch_pace();

inline double emsearch_now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Whether a region of `units` work of `kind` should run on `threads`.
inline bool emsearch_pace_parallel(EM_PACE& pace, int kind, double units, int threads)
{
    if (threads < 2)
        return false;
    if (hv_always_threads())
        return true;
    double per = pace.unitSeconds[kind];
    if (per <= 0)
        return true;
    double work = per * units;
    bool pays = work / threads + pace.overhead < 0.8 * work;
    // Run on one thread, the region tells nothing of the overhead: the
    // estimate halves with every second of such work, so that the threads
    // are tried again about once a second.
    if (!pays)
        pace.overhead *= std::exp2(-work);
    return pays;
}

// After a region of `units` work: its wall time, the busy seconds of each of
// its `threads` threads (busy[t * stride]) and whether it ran on them.
inline void emsearch_pace_observe(EM_PACE& pace, int kind, double units, double wall,
                                  const double* busy, int stride, int threads, bool parallel)
{
    int used = parallel ? threads : 1;
    double total = 0;
    for (int t = 0; t < used; t++)
        total += busy[t * stride];
    if (units > 0 && total > 0) {
        double per = total / units;
        double& u = pace.unitSeconds[kind];
        u = u > 0 ? 0.7 * u + 0.3 * per : per;
    }
    if (parallel) {
        // Beyond the work spread evenly: starting, waiting for a thread
        // that lost its core, and the last items' imbalance.  Quick to rise,
        // slow to fall.
        double extra = wall - total / used;
        if (extra < 0)
            extra = 0;
        pace.overhead = extra > pace.overhead ? extra : 0.7 * pace.overhead + 0.3 * extra;
    }
}

#endif
