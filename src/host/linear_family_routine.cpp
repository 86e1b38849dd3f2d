// hvLinearFamilyC: the weighted least squares of a Gaussian node with a
// linear mean in each hidden category (models/linear_family.h), for every
// listed set of its candidate parents.  Arguments: rY, the node's values
// (NA rows left out); rX, a double matrix of the candidates' values, one
// row per value of rY and one column per candidate; rW, a double matrix
// of weights, one row per value and one column per category; rSets, a
// list of integer vectors (1-based columns of rX, empty for none);
// rPerCategory, TRUE for a variance per category; rFloor, the least
// variance.  Returns a list: "coef", per set a matrix of one row per
// category (intercept, then the slopes in the set's order); "rss" and
// "fitted", matrices of one row per category and one column per set (the
// weighted residual sum of squares, and whether the category has its own
// coefficients: it has weight and its design is not singular); "loglik",
// per set the weighted log-likelihood at the fit (NA when a category with
// weight has no coefficients); "weight", per category its weight.  The
// sets are fitted on the threads, each alone, so the results are the same
// on any number of them.
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include <Rinternals.h>

#include "core/threads.h"
#include "host/call_holder.h"
#include "host/routines.h"
#include "models/linear_family.h"

namespace {

struct FamilyCall {
    std::vector<std::vector<int>> sets;
    std::vector<LINEAR_FIT> fits;
    std::vector<double> logliks;
    LINEAR_FAMILY family;
};

// The sets as 0-based column lists, checked against the q candidates.
void read_sets(SEXP rSets, int q, std::vector<std::vector<int>>& sets)
{
    if (TYPEOF(rSets) != VECSXP)
        Rf_error("rSets must be a list of integer vectors");
    R_xlen_t count = XLENGTH(rSets);
    sets.resize(count);
    for (R_xlen_t s = 0; s < count; s++) {
        SEXP set = VECTOR_ELT(rSets, s);
        if (TYPEOF(set) != INTSXP)
            Rf_error("rSets[[%d]] must be an integer vector", static_cast<int>(s + 1));
        sets[s].resize(XLENGTH(set));
        for (R_xlen_t i = 0; i < XLENGTH(set); i++) {
            int c = INTEGER(set)[i];
            if (c == NA_INTEGER || c < 1 || c > q)
                Rf_error("rSets[[%d]] names a column outside 1..%d", static_cast<int>(s + 1), q);
            for (R_xlen_t j = 0; j < i; j++)
                if (sets[s][j] == c - 1)
                    Rf_error("rSets[[%d]] names column %d twice", static_cast<int>(s + 1), c);
            sets[s][i] = c - 1;
        }
    }
}

SEXP family_result(FamilyCall& call)
{
    int K = call.family.categories();
    R_xlen_t count = static_cast<R_xlen_t>(call.sets.size());
    static const char* const names[] = {"coef", "rss", "fitted", "loglik", "weight"};
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 5));
    SEXP nm = PROTECT(Rf_allocVector(STRSXP, 5));
    for (int k = 0; k < 5; k++)
        SET_STRING_ELT(nm, k, Rf_mkChar(names[k]));
    Rf_setAttrib(out, R_NamesSymbol, nm);
    SEXP coef = Rf_allocVector(VECSXP, count);
    SET_VECTOR_ELT(out, 0, coef);
    SEXP rss = Rf_allocMatrix(REALSXP, K, static_cast<int>(count));
    SET_VECTOR_ELT(out, 1, rss);
    SEXP fitted = Rf_allocMatrix(LGLSXP, K, static_cast<int>(count));
    SET_VECTOR_ELT(out, 2, fitted);
    SEXP loglik = Rf_allocVector(REALSXP, count);
    SET_VECTOR_ELT(out, 3, loglik);
    SEXP weight = Rf_allocVector(REALSXP, K);
    SET_VECTOR_ELT(out, 4, weight);
    for (int k = 0; k < K; k++)
        REAL(weight)[k] = call.family.weight(k);
    for (R_xlen_t s = 0; s < count; s++) {
        const LINEAR_FIT& fit = call.fits[s];
        int width = static_cast<int>(call.sets[s].size()) + 1;
        SEXP m = Rf_allocMatrix(REALSXP, K, width);
        SET_VECTOR_ELT(coef, s, m);
        for (int k = 0; k < K; k++) {
            for (int c = 0; c < width; c++)
                REAL(m)
            [static_cast<int64_t>(c) * K + k] =
                fit.fitted[k] ? fit.coef[static_cast<int64_t>(k) * width + c] : NA_REAL;
            REAL(rss)[s * K + k] = fit.fitted[k] ? fit.rss[k] : NA_REAL;
            LOGICAL(fitted)[s * K + k] = fit.fitted[k] ? TRUE : FALSE;
        }
        REAL(loglik)[s] = std::isnan(call.logliks[s]) ? NA_REAL : call.logliks[s];
    }
    UNPROTECT(2);
    return out;
}

}  // namespace

extern "C" SEXP linearFamily(SEXP rY, SEXP rX, SEXP rW, SEXP rSets, SEXP rPerCategory, SEXP rFloor)
{
    if (!Rf_isReal(rY))
        Rf_error("rY must be a double vector");
    int64_t n = XLENGTH(rY);
    if (!Rf_isMatrix(rX) || !Rf_isReal(rX) || Rf_nrows(rX) != n)
        Rf_error("rX must be a double matrix with one row per value of rY");
    if (!Rf_isMatrix(rW) || !Rf_isReal(rW) || Rf_nrows(rW) != n || Rf_ncols(rW) < 1)
        Rf_error("rW must be a double matrix with one row per value of rY");
    if (!Rf_isLogical(rPerCategory) || Rf_length(rPerCategory) != 1 ||
        LOGICAL(rPerCategory)[0] == NA_LOGICAL)
        Rf_error("rPerCategory must be TRUE or FALSE");
    if (!Rf_isReal(rFloor) || Rf_length(rFloor) != 1 || !(REAL(rFloor)[0] >= 0))
        Rf_error("rFloor must be a number not below 0");
    int q = Rf_ncols(rX);
    int K = Rf_ncols(rW);
    const double* w = REAL(rW);
    for (int64_t e = 0; e < n * K; e++)
        if (!(w[e] >= 0))
            Rf_error("rW must hold weights not below 0");
    bool perCategory = LOGICAL(rPerCategory)[0] == TRUE;
    double floor = REAL(rFloor)[0];
    SEXP holder;
    FamilyCall* call = hv_held_call<FamilyCall>(&holder, "the fits of a linear mean");
    read_sets(rSets, q, call->sets);
    // Work in the units of core/threads.h: a few nanoseconds each.
    double dim = q + 1.0;
    int threads = hv_region_threads(0.5 * static_cast<double>(n) * K * dim * dim, hv_threads());
    int64_t count = static_cast<int64_t>(call->sets.size());
    bool refused = false;
    try {
        call->family.prepare(REAL(rY), REAL(rX), q, w, K, n, threads);
        call->fits.resize(count);
        call->logliks.resize(count);
    } catch (const std::bad_alloc&) {
        refused = true;
    }
    if (refused)
        Rf_error("the fits of a linear mean could not be allocated");
    int setThreads = hv_region_threads(static_cast<double>(count) * K * dim * dim, hv_threads());
#pragma omp parallel for schedule(dynamic, 16) num_threads(setThreads) if (setThreads > 1)
    for (int64_t s = 0; s < count; s++) {
        const std::vector<int>& set = call->sets[s];
        try {
            call->family.fit(set.data(), static_cast<int>(set.size()), call->fits[s]);
            call->logliks[s] = call->family.loglik(call->fits[s], perCategory, floor);
        } catch (const std::bad_alloc&) {
#pragma omp atomic write
            refused = true;
        }
    }
    if (refused)
        Rf_error("the fits of a linear mean could not be allocated");
    SEXP out = family_result(*call);
    UNPROTECT(1);
    return out;
}
