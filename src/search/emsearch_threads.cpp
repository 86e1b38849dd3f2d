/*
 * Keeps the search's process-wide settings in file statics: a thread count, two switches and the
 * pace record. The count is chosen on first use and then stays until it is set, and each count
 * passes through capped() before it is stored. Each setter returns the old value, so that a caller
 * can restore it afterwards.
 */
#include "search/emsearch_threads.h"

#include "search/emsearch_pace.h"

#include <cstdlib>
#include <cstring>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace {
int s_threads = 0;  // 0: not chosen yet
bool s_reference = false;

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
    if (count > emsearch_processors())
        count = emsearch_processors();
    if (count > threadLimit())
        count = threadLimit();
    return count < 1 ? 1 : count;
}
}  // namespace

int emsearch_processors()
{
#ifdef _OPENMP
    return omp_get_num_procs();
#else
    return 1;
#endif
}

int emsearch_default_threads()
{
    // One processor gives 0 here, which capped() raises to 1; 16 give 8, or 2 under the check
    // limit.
    int count = emsearch_processors() / 2;
    if (checkLimitsCores() && count > 2)
        count = 2;
    return capped(count);
}

int emsearch_threads()
{
    if (s_threads < 1)
        s_threads = emsearch_default_threads();
    return s_threads;
}

int emsearch_set_threads(int count)
{
    // Read through the getter, so that a first call returns the default count and not the 0 that
    // marks it as unchosen.
    int previous = emsearch_threads();
    s_threads = count < 1 ? emsearch_default_threads() : capped(count);
    return previous;
}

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

EM_PACE& emsearch_pace()
{
    static EM_PACE pace = {0, {0, 0, 0}};
    return pace;
}

namespace {
bool s_alwaysThreads = false;
}

bool emsearch_always_threads(bool on)
{
    bool previous = s_alwaysThreads;
    s_alwaysThreads = on;
    return previous;
}

bool emsearch_always_threads()
{
    return s_alwaysThreads;
}
