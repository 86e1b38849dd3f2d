// hvSearchOrderC: the argument checks, and the course of a search from its
// request (host/search_request.h) to the list of networks found.
#include <R_ext/Print.h>

#include "host/rmix_search.h"
#include "host/rnet_writer.h"
#include "host/routines.h"
#include "host/symbols.h"
#include "search/emsearch_reference.h"

// Runs between estimate and _writeNetworks, while m_request still holds the order array. With
// order {3, 1, 2}, position 0 of each network stands for node 3. A null m_nets or an empty slot is
// passed over.
void RMixSearch::_nameNetworks()
{
    // Position p of every network stands for node order[p].
    for (int c = 0; m_nets && c < m_numNets; c++)
        if (m_nets[c])
            m_nets[c]->setNodesOrder(m_request.order);
}

// Returns the list unprotected, or R's NULL when the search left no network, so callers must
// handle both.
SEXP RMixSearch::_writeNetworks()
{
    // Counting first lets the list be allocated at its exact length: slots {A, null, B} give a
    // count of 2, and B lands at index 1, not 2.
    int count = 0;
    for (int c = 0; m_nets && c < m_numNets; c++)
        if (m_nets[c])
            count++;
    if (count == 0)
        return R_NilValue;
    if (m_request.echo)
        Rprintf("Found %d networks\n", count);
    int nprot = 0;
    SEXP list = PROTECT(Rf_allocVector(VECSXP, count));
    nprot++;
    int index = 0;
    // m_nets needs no null test here, since a count above zero proves it is set.
    for (int c = 0; c < m_numNets; c++) {
        if (!m_nets[c])
            continue;
        // The networks found are clones, plain networks of the model; the
        // writer writes them as their bridge class would.
        SEXP obj = hv_write_network(m_nets[c], m_request.model);
        PROTECT(obj);
        SET_VECTOR_ELT(list, index++, obj);
        UNPROTECT(1);
    }
    UNPROTECT(nprot);
    return list;
}

// Runs one search from the 14 arguments, indexed in searchOrder's parameter order. The request is
// a member, so an R error in a step leaves its arrays with an owner that can still free them.
SEXP RMixSearch::_search(const SEXP* a, HvStartingValues start, void* startData)
{
    HvSearchRequest& r = m_request;
    // Returns the same object when Samples is already double, and otherwise a new one that only
    // this PROTECT keeps alive.
    SEXP samples = PROTECT(Rf_coerceVector(a[0], REALSXP));
    hv_request_sizes(r, samples);
    hv_request_scalars(r, a[3], a[4], a[8], a[9], a[10], a[11], a[13]);
    hv_request_categories(r, a[2]);
    hv_request_order(r, a[5]);
    hv_request_check_shapes(r, a[1], a[6], a[7]);
    // Borrowing is allowed only when the coercion made no new object. A coerced copy loses its
    // protection on the next line and could be collected while the search still read it, whereas
    // a[0] is held by the caller.
    hv_request_samples(r, samples, emsearch_kernel_scoring(!Rf_isNull(a[1])), samples == a[0]);
    UNPROTECT(1);
    if (r.echo)
        Rprintf("Starting parameters:\n");
    // Needs the samples and category counts already in order positions, and must precede the
    // prototype, which is built from these means and variances.
    start(r, startData);
    hv_request_perturbations(r, a[1]);
    // The fixed pool may raise maxParents and the floor step depends on the model, so both limits
    // are final only after these steps, just before estimate reads them.
    hv_request_pools(r, a[6], a[7]);
    hv_request_model(r, a[12]);
    hv_request_floor(r);
    hv_request_prototype(r);

    // Both r.samples and r.values are passed although the request fills one layout only; the other
    // is null.
    estimate(r.prototype, r.numSamples, r.samples, r.perturbations, r.maxParents, r.maxComplexity,
             r.parentsPool, r.fixedParentsPool, r.emIterations, r.stopDelta, r.stopDeltaAfter,
             r.selectMode, r.echo, r.values);

    _nameNetworks();
    // The networks are written before the request is released, and the list stays protected across
    // the release.
    SEXP result = PROTECT(_writeNetworks());
    hv_release_request(r);
    UNPROTECT(1);
    return result;
}

SEXP RMixSearch::estimateNetworks(SEXP Samples, SEXP Perturbations, SEXP NodeCategories,
                                  SEXP MaxParents, SEXP MaxComplexity, SEXP rOrder,
                                  SEXP ParentsPool, SEXP FixedParentsPool, SEXP EmIterations,
                                  SEXP StopDelta, SEXP StopDeltaAfter, SEXP SelectMode, SEXP rModel,
                                  SEXP Echo)
{
    const SEXP args[14] = {Samples,       Perturbations, NodeCategories, MaxParents,
                           MaxComplexity, rOrder,        ParentsPool,    FixedParentsPool,
                           EmIterations,  StopDelta,     StopDeltaAfter, SelectMode,
                           rModel,        Echo};
    return _search(args, hv_request_starting_values, nullptr);
}

// The coerced vectors serve the checks alone and are dropped at the end; the request steps coerce
// or read the original arguments again. An error needs no UNPROTECT, because R restores the
// protection stack itself.
void hv_check_search_arguments(SEXP Samples, SEXP Perturbations, SEXP NodeCategories,
                               SEXP MaxParents, SEXP MaxComplexity, SEXP rOrder, SEXP ParentsPool,
                               SEXP FixedParentsPool, SEXP EmIterations, SEXP StopDelta)
{
    int nprot = 0;
    if (!Rf_isMatrix(Samples))
        Rf_error("Samples should be a matrix");
    if (!Rf_isNull(Perturbations) && !Rf_isMatrix(Perturbations))
        Rf_error("Perturbations should be a matrix");
    SEXP x = PROTECT(Rf_coerceVector(NodeCategories, INTSXP));
    nprot++;
    if (!Rf_isInteger(x))
        Rf_error("NodeCategories should be integer");
    if (!Rf_isVector(x))
        Rf_error("NodeCategories should be a vector");
    x = PROTECT(Rf_coerceVector(MaxParents, INTSXP));
    nprot++;
    if (!Rf_isInteger(x))
        Rf_error("MaxParents should be an integer");
    x = PROTECT(Rf_coerceVector(MaxComplexity, INTSXP));
    nprot++;
    if (!Rf_isInteger(x))
        Rf_error("MaxComplexity should be an integer");
    if (!Rf_isVector(rOrder))
        Rf_error("rOrder should be a vector");
    if (!Rf_isNull(ParentsPool) && !Rf_isVector(ParentsPool))
        Rf_error("ParentsPool should be a list");
    if (!Rf_isNull(FixedParentsPool) && !Rf_isVector(FixedParentsPool))
        Rf_error("FixedParentsPool should be a list");
    x = PROTECT(Rf_coerceVector(EmIterations, INTSXP));
    nprot++;
    if (!Rf_isInteger(x))
        Rf_error("EmIterations should be an integer");
    x = PROTECT(Rf_coerceVector(StopDelta, REALSXP));
    nprot++;
    if (!Rf_isNumeric(x))
        Rf_error("StopDelta should be numeric");
    UNPROTECT(nprot);
}

extern "C" SEXP searchOrder(SEXP Samples, SEXP Perturbations, SEXP NodeCategories, SEXP MaxParents,
                            SEXP MaxComplexity, SEXP rOrder, SEXP ParentsPool,
                            SEXP FixedParentsPool, SEXP EmIterations, SEXP StopDelta,
                            SEXP StopDeltaAfter, SEXP SelectMode, SEXP rModel, SEXP Echo)
{
    const SEXP args[14] = {Samples,       Perturbations, NodeCategories, MaxParents,
                           MaxComplexity, rOrder,        ParentsPool,    FixedParentsPool,
                           EmIterations,  StopDelta,     StopDeltaAfter, SelectMode,
                           rModel,        Echo};
    return hv_search_order(args, nullptr, nullptr);
}

// Arguments are checked before hv_run_search provides the search object, so a refused one raises
// its error with no search to clean up.
SEXP hv_search_order(const SEXP* a, EM_PROGRESS progress, void* progressData, bool stopFacts,
                     bool byColumn)
{
    hv_check_search_arguments(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]);
    return hv_run_search(
        [&](RMixSearch& search) {
            // The layout must be set before estimateNetworks, whose first step takes the node and
            // sample counts from the matrix dimensions.
            if (byColumn)
                search.takeSamplesByColumn();
            search.m_relativeStop = stopFacts && hv_relative_stop(a[9]);
            SEXP nets = search.estimateNetworks(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7],
                                                a[8], a[9], a[10], a[11], a[12], a[13]);
            return stopFacts ? search.withStopFacts(nets) : nets;
        },
        progress, progressData);
}

// True only for a single logical TRUE in the attribute. A missing attribute reads as NULL and
// fails the type test, NA differs from TRUE, and the length test guards the element read.
bool hv_relative_stop(SEXP StopDelta)
{
    SEXP flag = Rf_getAttrib(StopDelta, hv_sym_relative);
    return Rf_isLogical(flag) && XLENGTH(flag) == 1 && LOGICAL(flag)[0] == TRUE;
}

// Attaches four doubles in fixed order: iterations run, last delta, stopped-at-bound flag as 1 or
// 0, and cycle period. R's NULL is returned as it is, since it cannot carry attributes.
SEXP RMixSearch::withStopFacts(SEXP nets)
{
    if (Rf_isNull(nets))
        return nets;
    PROTECT(nets);
    SEXP facts = PROTECT(Rf_allocVector(REALSXP, 4));
    REAL(facts)[0] = m_iterationsRun;
    // A last delta at or above KOVNET_LOGLIK_UNBOUNDED, or NaN, fails this comparison and is
    // reported as NA.
    bool known = m_lastDelta < static_cast<double>(KOVNET_LOGLIK_UNBOUNDED);
    REAL(facts)[1] = known ? m_lastDelta : NA_REAL;
    REAL(facts)[2] = m_stoppedAtBound ? 1 : 0;
    REAL(facts)[3] = m_cyclePeriod;
    Rf_setAttrib(nets, hv_sym_emStop, facts);
    UNPROTECT(2);
    return nets;
}
