// hvModuleSamplesC: columns of a data matrix (one row per observation, R's
// layout) in the module's layout, one row per node, as doubles: the copy
// that fits and inference take.  Blocks of observations are copied on the
// threads (core/threads.h); a missing value stays NA, and an infinite one
// is an R error after the copy that names the argument.  Arguments: rX, a
// double, integer or logical matrix; rIdx, the 1-based columns in the
// nodes' order; rArg, the name of the user's argument the data came in.
#include <cmath>
#include <cstdint>

#include <Rinternals.h>

#include "core/threads.h"
#include "host/routines.h"

namespace {

const int64_t kBlockRows = 512;

// Rows first .. first+count-1 of the columns `cols` into `out`; true when a
// value is infinite.
bool copy_double(const double* x, int64_t n, const int* cols, int k, int64_t first, int64_t count,
                 double* out)
{
    bool infinite = false;
    for (int v = 0; v < k; v++) {
        const double* col = x + static_cast<int64_t>(cols[v] - 1) * n;
        for (int64_t i = first; i < first + count; i++) {
            double value = col[i];
            infinite |= std::isinf(value);
            out[v + i * k] = value;
        }
    }
    return infinite;
}

void copy_integer(const int* x, int64_t n, const int* cols, int k, int64_t first, int64_t count,
                  double* out)
{
    for (int v = 0; v < k; v++) {
        const int* col = x + static_cast<int64_t>(cols[v] - 1) * n;
        for (int64_t i = first; i < first + count; i++)
            out[v + i * k] = col[i] == NA_INTEGER ? NA_REAL : static_cast<double>(col[i]);
    }
}

}  // namespace

extern "C" SEXP moduleSamples(SEXP rX, SEXP rIdx, SEXP rArg)
{
    if (!Rf_isMatrix(rX) || !(Rf_isReal(rX) || Rf_isInteger(rX) || Rf_isLogical(rX)))
        Rf_error("rX is not a numeric matrix");
    if (!Rf_isInteger(rIdx))
        Rf_error("rIdx is not an integer vector");
    if (!Rf_isString(rArg) || Rf_length(rArg) != 1)
        Rf_error("rArg is not a single string");
    int64_t n = Rf_nrows(rX);
    int p = Rf_ncols(rX);
    int k = Rf_length(rIdx);
    const int* cols = INTEGER(rIdx);
    for (int v = 0; v < k; v++)
        if (cols[v] == NA_INTEGER || cols[v] < 1 || cols[v] > p)
            Rf_error("rIdx holds a column that rX does not have");
    SEXP out = PROTECT(Rf_allocMatrix(REALSXP, k, static_cast<int>(n)));
    double* o = REAL(out);
    int64_t blocks = (n + kBlockRows - 1) / kBlockRows;
    int threads = hv_region_threads(static_cast<double>(n) * k, hv_threads());
    bool real = Rf_isReal(rX);
    const double* xd = real ? REAL(rX) : nullptr;
    const int* xi = real ? nullptr : (Rf_isInteger(rX) ? INTEGER(rX) : LOGICAL(rX));
    bool infinite = false;
#pragma omp parallel for schedule(static) num_threads(threads) if (threads > 1) \
    reduction(||                                                                \
              : infinite)
    for (int64_t b = 0; b < blocks; b++) {
        int64_t first = b * kBlockRows;
        int64_t count = n - first < kBlockRows ? n - first : kBlockRows;
        if (real)
            infinite = copy_double(xd, n, cols, k, first, count, o) || infinite;
        else
            copy_integer(xi, n, cols, k, first, count, o);
    }
    UNPROTECT(1);
    if (infinite)
        Rf_error("'%s' must not contain infinite values", CHAR(STRING_ELT(rArg, 0)));
    return out;
}
