// The allocation threshold as R sees it: above it the module asks before
// taking memory (core/allocator.h).
#include <cmath>

#include "core/allocator.h"
#include "host/routines.h"

extern "C" SEXP hvMemoryThresholdC(SEXP rBytes)
{
    double previous = g_ask_mem_alloc == KOVNET_ASK_NEVER ? R_PosInf
                                                          : static_cast<double>(g_ask_mem_alloc);
    if (rBytes == R_NilValue)
        return Rf_ScalarReal(previous);
    double bytes = Rf_length(rBytes) == 1 && (Rf_isReal(rBytes) || Rf_isInteger(rBytes))
                       ? Rf_asReal(rBytes)
                       : NA_REAL;
    if (ISNAN(bytes) || bytes < 0)
        Rf_error("'bytes' must be a single non-negative number (Inf turns the question off)");
    // From 2^64 on no count of bytes can pass it: the question is off.
    g_ask_mem_alloc = bytes >= 18446744073709551616.0 ? KOVNET_ASK_NEVER
                                                      : static_cast<uint64_t>(std::floor(bytes));
    return Rf_ScalarReal(previous);
}
