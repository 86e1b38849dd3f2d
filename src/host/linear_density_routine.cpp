// hvLinearDensityC: the log-densities of a Gaussian column whose mean in
// each hidden category is linear in its parents' values
// (models/linear_family.h).  Arguments: rY, the column's values; rX, a
// double matrix of the parents' values, one row per value and one column
// per parent; rCoef, a double matrix of one row per category (intercept,
// then one slope per parent); rVariance, one variance or one per
// category.  Returns a matrix of one row per value and one column per
// category: 0 where the value is missing, NA where a parent's value is.
// Each row is its own sum, so the result is the same on any number of
// threads.
#include <cmath>
#include <cstdint>

#include <Rinternals.h>

#include "core/threads.h"
#include "host/routines.h"
#include "models/linear_family.h"

extern "C" SEXP linearDensity(SEXP rY, SEXP rX, SEXP rCoef, SEXP rVariance)
{
    if (!Rf_isReal(rY))
        Rf_error("rY must be a double vector");
    int64_t n = XLENGTH(rY);
    if (!Rf_isMatrix(rX) || !Rf_isReal(rX) || Rf_nrows(rX) != n)
        Rf_error("rX must be a double matrix with one row per value of rY");
    int q = Rf_ncols(rX);
    if (!Rf_isMatrix(rCoef) || !Rf_isReal(rCoef) || Rf_ncols(rCoef) != q + 1 || Rf_nrows(rCoef) < 1)
        Rf_error("rCoef must be a double matrix with a column per parent and one more");
    int K = Rf_nrows(rCoef);
    R_xlen_t nv = XLENGTH(rVariance);
    if (!Rf_isReal(rVariance) || (nv != 1 && nv != K))
        Rf_error("rVariance must hold one variance or one per category");
    for (R_xlen_t k = 0; k < nv; k++)
        if (!(REAL(rVariance)[k] > 0))
            Rf_error("rVariance must be positive");
    SEXP out = PROTECT(Rf_allocMatrix(REALSXP, static_cast<int>(n), K));
    const double* y = REAL(rY);
    const double* x = REAL(rX);
    const double* coef = REAL(rCoef);
    const double* variance = REAL(rVariance);
    double* o = REAL(out);
    const int64_t block = 4096;
    int64_t blocks = (n + block - 1) / block;
    int threads = hv_region_threads(static_cast<double>(n) * K * (q + 1), hv_threads());
#pragma omp parallel for schedule(static) num_threads(threads) if (threads > 1)
    for (int64_t b = 0; b < blocks; b++)
        linear_log_densities(y, x, q, n, coef, variance, nv == K && K > 1, K, b * block,
                             (b + 1) * block < n ? (b + 1) * block : n, o);
    // a missing parent value: NA, as R's arithmetic gives it
    for (int64_t e = 0; e < n * K; e++)
        if (std::isnan(o[e]))
            o[e] = NA_REAL;
    UNPROTECT(1);
    return out;
}
