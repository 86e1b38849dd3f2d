// The thread count of the parent search, as R sets and reads it.
#include <Rinternals.h>

#include "host/routines.h"
#include "search/emsearch_threads.h"

extern "C" SEXP hvThreads(SEXP rCount)
{
    if (Rf_isNull(rCount))
        return Rf_ScalarInteger(emsearch_threads());
    if (!(Rf_isInteger(rCount) || Rf_isReal(rCount)) || Rf_length(rCount) != 1)
        Rf_error("'n' must be a single positive whole number");
    double n = Rf_asReal(rCount);
    if (!(n >= 1) || n != static_cast<double>(static_cast<long long>(n)) || n > 1e6)
        Rf_error("'n' must be a single positive whole number");
    return Rf_ScalarInteger(emsearch_set_threads(static_cast<int>(n)));
}
