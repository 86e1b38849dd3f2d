// The module's thread count as R sets and reads it (hvThreadsC), and the
// threads the module's policy gives a region of some work (hvRegionThreadsC,
// core/threads.h), for R code that runs work of its own on threads.
#include <Rinternals.h>

#include "core/threads.h"
#include "host/routines.h"

extern "C" SEXP hvThreads(SEXP rCount)
{
    if (Rf_isNull(rCount))
        return Rf_ScalarInteger(hv_threads());
    if (!(Rf_isInteger(rCount) || Rf_isReal(rCount)) || Rf_length(rCount) != 1)
        Rf_error("'n' must be a single positive whole number");
    double n = Rf_asReal(rCount);
    if (!(n >= 1) || n != static_cast<double>(static_cast<long long>(n)) || n > 1e6)
        Rf_error("'n' must be a single positive whole number");
    return Rf_ScalarInteger(hv_set_threads(static_cast<int>(n)));
}

extern "C" SEXP hvRegionThreads(SEXP rWork, SEXP rMost)
{
    if (!Rf_isNumeric(rWork) || Rf_length(rWork) != 1 || !Rf_isNumeric(rMost) ||
        Rf_length(rMost) != 1)
        Rf_error("rWork and rMost must be single numbers");
    double most = Rf_asReal(rMost);
    int cap = most >= 1 && most < 1e6 ? static_cast<int>(most) : 1;
    return Rf_ScalarInteger(hv_region_threads(Rf_asReal(rWork), cap));
}
