// hvSearchFromC: the search of hvSearchOrderC started from means and
// variances given by the caller (the restarts of hvSearch draw them), for
// the nodes it gives them for; the others start as hvSearchOrderC starts.
//
// Arguments: the 14 of hvSearchOrderC, then
//   Betas   a list with one element per node (caller's numbering): NULL, or
//           the node's starting means, one per (corrected) category, finite,
//           and positive for the models of non-negative data;
//   Sigmas  NULL, or one finite non-negative starting variance per node.
// The networks carry how the search ended, as hvSearchProgressC's do.
#include <cmath>

#include "host/model_table.h"
#include "host/rmix_search.h"
#include "host/routines.h"

namespace {
struct GivenStart {
    SEXP betas;   // list of NULL or double vectors, one per node
    SEXP sigmas;  // NULL or a double vector, one per node
};

bool all_finite(SEXP x)
{
    for (R_xlen_t i = 0; i < XLENGTH(x); i++)
        if (!std::isfinite(REAL(x)[i]))
            return false;
    return true;
}

// Betas and Sigmas coerced and checked against the node count and the model
// (all that is known before the request is made); the category counts are
// checked once the request has corrected them.  Returns the coerced list
// of Betas, protected once (the caller unprotects).
SEXP checked_betas(SEXP Betas, SEXP Sigmas, SEXP Samples, SEXP rModel)
{
    int numNodes = Rf_nrows(Samples);
    if (!Rf_isNewList(Betas) || XLENGTH(Betas) != numNodes)
        Rf_error("Betas should be a list with one element per node (%d)", numNodes);
    HvModel model = hv_model_from_r(rModel);
    bool positive = hv_model_row(model).nonNegativeData;
    SEXP betas = PROTECT(Rf_allocVector(VECSXP, numNodes));
    for (int k = 0; k < numNodes; k++) {
        SEXP element = VECTOR_ELT(Betas, k);
        if (Rf_isNull(element))
            continue;
        if (!Rf_isNumeric(element))
            Rf_error("Betas[[%d]] should be NULL or numeric", k + 1);
        SEXP values = Rf_coerceVector(element, REALSXP);
        SET_VECTOR_ELT(betas, k, values);
        if (!all_finite(values))
            Rf_error("Betas[[%d]] should hold finite values", k + 1);
        for (R_xlen_t i = 0; positive && i < XLENGTH(values); i++)
            if (REAL(values)[i] <= 0)
                Rf_error("Betas[[%d]] should hold positive means for this model", k + 1);
    }
    if (!Rf_isNull(Sigmas)) {
        if (!Rf_isReal(Sigmas) || XLENGTH(Sigmas) != numNodes || !all_finite(Sigmas))
            Rf_error("Sigmas should be NULL or %d finite numbers", numNodes);
        for (int k = 0; k < numNodes; k++)
            if (REAL(Sigmas)[k] < 0)
                Rf_error("Sigmas should not be negative");
    }
    return betas;
}

// The request's starting values: the search's own, then the given ones in
// their place (positions take node order[p]'s values).
void given_starting_values(HvSearchRequest& r, void* data)
{
    const GivenStart& given = *static_cast<const GivenStart*>(data);
    int echo = r.echo;
    r.echo = 0;
    hv_request_starting_values(r, nullptr);
    r.echo = echo;
    for (int p = 0; p < r.numNodes; p++) {
        int node = r.order[p] - 1;
        int K = r.categories[p];
        SEXP b = VECTOR_ELT(given.betas, node);
        if (!Rf_isNull(b)) {
            if (XLENGTH(b) != K)
                Rf_error("Betas[[%d]] should hold %d values (one per category)", node + 1, K);
            for (int k = 0; k < K; k++)
                r.betas[p][k] = REAL(b)[k];
        }
        if (!Rf_isNull(given.sigmas))
            r.sigmas[p] = REAL(given.sigmas)[node];
        if (echo)
            hv_request_echo_start(r, p);
    }
}
}  // namespace

extern "C" SEXP searchFrom(SEXP Samples, SEXP Perturbations, SEXP NodeCategories, SEXP MaxParents,
                           SEXP MaxComplexity, SEXP rOrder, SEXP ParentsPool, SEXP FixedParentsPool,
                           SEXP EmIterations, SEXP StopDelta, SEXP StopDeltaAfter, SEXP SelectMode,
                           SEXP rModel, SEXP Echo, SEXP Betas, SEXP Sigmas)
{
    hv_check_search_arguments(Samples, Perturbations, NodeCategories, MaxParents, MaxComplexity,
                              rOrder, ParentsPool, FixedParentsPool, EmIterations, StopDelta);
    GivenStart given{checked_betas(Betas, Sigmas, Samples, rModel), Sigmas};
    const SEXP args[14] = {Samples,       Perturbations, NodeCategories, MaxParents,
                           MaxComplexity, rOrder,        ParentsPool,    FixedParentsPool,
                           EmIterations,  StopDelta,     StopDeltaAfter, SelectMode,
                           rModel,        Echo};
    SEXP result = hv_run_search([&](RMixSearch& search) {
        search.m_relativeStop = hv_relative_stop(StopDelta);
        return search.withStopFacts(search._search(args, given_starting_values, &given));
    });
    UNPROTECT(1);  // the coerced Betas
    return result;
}
