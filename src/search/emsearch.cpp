// The search is used with double precision only; it is compiled once here.
#include <climits>

#include "search/emsearch.h"
#include "search/emsearch_impl.h"
#include "search/emsearch_kernels_impl.h"
#include "search/emsearch_plans_impl.h"
#include "search/emsearch_sets_impl.h"
#include "search/emsearch_step_impl.h"
#include "search/emsearch_sweep_impl.h"

int emsearch_truncate_score(double score)
{
    // Both bounds exclusive: anything that truncates into the signed 32-bit
    // range passes; NaN fails both comparisons.
    if (!(score > -2147483649.0 && score < 2147483648.0))
        return INT_MIN;
    return static_cast<int>(score);
}

template class EMSEARCH<double>;
