/*
 * Keeps the scoring switch and memory settings in file statics that setters swap; emsearch_budget
 * builds on emsearch_kernel_budget to split memory between thread scratch and kernels.
 */
#include "search/emsearch_reference.h"

#include <cmath>

namespace {
bool s_reference = false;
double s_kernelShare = 1;
double s_kernelFloor = 8388608;
double s_threadShare = 0.5;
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

EM_BUDGET emsearch_budget(double dataValues, int threads, double perThread)
{
    double kernels = emsearch_kernel_budget(dataValues);
    // An infinite share is taken apart, since infinity times a zero budget is not a number.
    double all = s_threadShare < INFINITY ? (1 + s_threadShare) * kernels : INFINITY;
    if (threads < 1)
        threads = 1;
    // With all = 12582912, 8 threads of 4000000 need 28000000, so 1 + 3 threads stay and 582912
    // values are left for kernels.
    if (perThread > 0 && (threads - 1) * perThread > all)
        threads = 1 + static_cast<int>(all / perThread);
    double left = all - (threads - 1) * perThread;
    return EM_BUDGET{left < kernels ? (left > 0 ? left : 0) : kernels, threads};
}

void emsearch_set_kernel_budget(double share, double floor, double threadShare, double* previous)
{
    // Saved before overwriting, so passing these back restores the settings.
    previous[0] = s_kernelShare;
    previous[1] = s_kernelFloor;
    previous[2] = s_threadShare;
    s_kernelShare = share;
    s_kernelFloor = floor;
    s_threadShare = threadShare;
}
