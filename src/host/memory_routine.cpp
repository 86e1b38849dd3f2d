// The allocation threshold as R sees it: above it the module asks before
// taking memory (core/allocator.h).
#include <cmath>

#include "core/allocator.h"
#include "host/routines.h"

extern "C" SEXP hvMemoryThresholdC(SEXP rBytes)
{
    double previous = g_ask_mem_alloc == KOVNET_ASK_NEVER ? R_PosInf : g_ask_mem_alloc;
    if (rBytes == R_NilValue)
        return Rf_ScalarReal(previous);
    double bytes = Rf_length(rBytes) == 1 && (Rf_isReal(rBytes) || Rf_isInteger(rBytes))
                       ? Rf_asReal(rBytes)
                       : NA_REAL;
    if (ISNAN(bytes) || bytes < 0)
        Rf_error("'bytes' must be a single non-negative number (Inf turns the question off)");
    g_ask_mem_alloc = bytes >= KOVNET_ASK_NEVER ? KOVNET_ASK_NEVER
                                                : static_cast<uint32_t>(std::floor(bytes));
    return Rf_ScalarReal(previous);
}
