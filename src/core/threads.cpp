/*
 * Chooses thread counts in two stages: a process-wide count, computed on first use and kept until
 * set again, and a figure per region, cut first by its work and then by the machine's load. The
 * per-region functions do not read the stored count, only the `most` they are given. The override
 * flag skips both cuts.
 */
#include "core/threads.h"

#include <cstdlib>
#include <cstring>

#include "core/cpu_load.h"

namespace {
int s_threads = 0;  // 0: not chosen yet
bool s_always = false;

// OMP_THREAD_LIMIT as the runtime reads it, or no limit.
int threadLimit()
{
#ifdef _OPENMP
    int limit = omp_get_thread_limit();
    return limit > 0 ? limit : 1;
#else
    return 1;
#endif
}

bool checkLimitsCores()
{
    const char* v = std::getenv("_R_CHECK_LIMIT_CORES_");
    return v && *v && std::strcmp(v, "false") != 0 && std::strcmp(v, "FALSE") != 0;
}

int capped(int count)
{
    if (count > hv_processors())
        count = hv_processors();
    if (count > threadLimit())
        count = threadLimit();
    // The floor comes last: half of one processor is 0 and still gives 1.
    return count < 1 ? 1 : count;
}
}  // namespace

int hv_processors()
{
#ifdef _OPENMP
    return omp_get_num_procs();
#else
    return 1;
#endif
}

int hv_default_threads()
{
    int count = hv_processors() / 2;
    if (checkLimitsCores() && count > 2)
        count = 2;
    return capped(count);
}

int hv_threads()
{
    if (s_threads < 1)
        s_threads = hv_default_threads();
    return s_threads;
}

int hv_set_threads(int count)
{
    // Read through hv_threads() so that the unset 0 is never returned.
    int previous = hv_threads();
    s_threads = count < 1 ? hv_default_threads() : capped(count);
    return previous;
}

int hv_work_threads(double work, int most)
{
    if (most <= 1)
        return 1;
    if (s_always)
        return most;
    double paid = work / kHvWorkPerThread;
    // Negated so that NaN also gives one thread.
    if (!(paid >= 2))
        return 1;
    // Compared as doubles, so the cast cannot overflow; work 7e5 pays for 3.5, hence 3 threads
    // when `most` is 8.
    return paid < most ? static_cast<int>(paid) : most;
}

int hv_region_threads(double work, int most)
{
    int threads = hv_work_threads(work, most);
    if (threads <= 1 || s_always)
        return threads;
    return hv_threads_for_load(threads);
}

bool hv_always_threads(bool on)
{
    bool previous = s_always;
    s_always = on;
    return previous;
}

bool hv_always_threads()
{
    return s_always;
}
