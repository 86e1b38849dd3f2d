// hvColumnScalesC: per column (or per row) of a double matrix, the
// variance and the mean of its values that are not missing, as var() and mean() give them
// on those values (their two passes in extended precision; equal up to the
// last bit), both 0 for a column with fewer than two of them.  One pass
// per column where the data are: R code would copy each column, its
// missing-value flags and its values again, and the figures of a search
// ask it for every group of networks.  Arguments: rX, a double matrix;
// rRows, TRUE to read its rows (the module's layout, a row per variable).
// Returns a matrix of two rows (variance, mean) and a column per variable.
#include <cmath>
#include <cstdint>

#include <Rinternals.h>

#include "host/routines.h"

namespace {

// The mean of the values x[0], x[stride], ... (n of them) that are not NaN, as R computes it:
// the sum over the count in extended precision, corrected by the mean
// residual when finite.  `count` gets their number.
long double mean_of(const double* x, int64_t n, int64_t stride, int64_t& count)
{
    long double sum = 0;
    count = 0;
    for (int64_t i = 0; i < n; i++)
        if (!std::isnan(x[i * stride])) {
            sum += x[i * stride];
            count++;
        }
    if (count == 0)
        return 0;
    long double mean = sum / count;
    if (std::isfinite(static_cast<double>(mean))) {
        long double residual = 0;
        for (int64_t i = 0; i < n; i++)
            if (!std::isnan(x[i * stride]))
                residual += x[i * stride] - mean;
        mean += residual / count;
    }
    return mean;
}

// The variance as var() computes it: the squares about the mean summed
// in extended precision, over count - 1.
double variance_of(const double* x, int64_t n, int64_t stride, long double mean, int64_t count)
{
    long double sum = 0;
    for (int64_t i = 0; i < n; i++)
        if (!std::isnan(x[i * stride])) {
            long double d = x[i * stride] - mean;
            sum += d * d;
        }
    return static_cast<double>(sum / (count - 1));
}

}  // namespace

extern "C" SEXP columnScales(SEXP rX, SEXP rRows)
{
    if (!Rf_isMatrix(rX) || !Rf_isReal(rX))
        Rf_error("rX is not a double matrix");
    if (!Rf_isLogical(rRows) || Rf_length(rRows) != 1)
        Rf_error("rRows is not TRUE or FALSE");
    bool rows = LOGICAL(rRows)[0] == TRUE;
    int64_t nrow = Rf_nrows(rX);
    int64_t ncol = Rf_ncols(rX);
    int p = static_cast<int>(rows ? nrow : ncol);
    int64_t n = rows ? ncol : nrow;
    int64_t stride = rows ? nrow : 1;
    SEXP out = PROTECT(Rf_allocMatrix(REALSXP, 2, p));
    for (int k = 0; k < p; k++) {
        const double* x = REAL(rX) + (rows ? k : static_cast<int64_t>(k) * nrow);
        int64_t count;
        long double mean = mean_of(x, n, stride, count);
        REAL(out)[2 * k] = count < 2 ? 0 : variance_of(x, n, stride, mean, count);
        REAL(out)[2 * k + 1] = count < 2 ? 0 : static_cast<double>(mean);
    }
    UNPROTECT(1);
    return out;
}
