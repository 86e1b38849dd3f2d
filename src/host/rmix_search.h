// The search behind hvSearchOrderC: turns the routine's arguments into a
// search request (host/search_request.h), runs the EM search from the
// request's prototype and writes every network found into an "hvNetwork"
// object.
#ifndef HALVIK_HOST_RMIX_SEARCH_H
#define HALVIK_HOST_RMIX_SEARCH_H

#include <new>

#include <R_ext/Random.h>
#include <Rinternals.h>

#include "core/allocator.h"
#include "host/search_request.h"
#include "host/unwind.h"
#include "search/emsearch.h"

class RMixSearch : public EMSEARCH<double> {
public:
    RMixSearch() { hv_init_request(m_request); }
    // The search object owns the request, so that an R error raised half-way
    // loses nothing once the object is destroyed.
    ~RMixSearch() { hv_release_request(m_request); }

    // Samples will have one column per node (numSamples x numNodes), R's
    // layout of a data matrix, instead of one row per node.
    void takeSamplesByColumn() { m_request.samplesByColumn = true; }

    // The 14 arguments of hvSearchOrderC, type-checked by searchOrder.
    // Returns the list of networks in ascending complexity (unprotected),
    // or R's NULL when none was found.
    SEXP estimateNetworks(SEXP Samples, SEXP Perturbations, SEXP NodeCategories, SEXP MaxParents,
                          SEXP MaxComplexity, SEXP rOrder, SEXP ParentsPool, SEXP FixedParentsPool,
                          SEXP EmIterations, SEXP StopDelta, SEXP StopDeltaAfter, SEXP SelectMode,
                          SEXP rModel, SEXP Echo);

    // The course of estimateNetworks with the starting means and variances
    // filled by `start` (given `startData`) instead of taken from the data.
    // `args` holds the 14 arguments in their order.
    SEXP _search(const SEXP* args, HvStartingValues start, void* startData);

    // `nets` (a list of networks, or NULL) with the attribute "emStop": the
    // iterations the last search ran, its last change of log-likelihood
    // (NA when the network it followed had no successor), 1 when it
    // ended at the iteration bound, else 0, and the period of the cycle of
    // networks it settled on (0 for none).  Unprotected.
    SEXP withStopFacts(SEXP nets);

private:
    HvSearchRequest m_request;

    void _nameNetworks();
    SEXP _writeNetworks();
};

// Whether StopDelta asks for a relative stop (search/emsearch.h,
// m_relativeStop): it carries the attribute "relative" = TRUE.  Only the
// routines that report how the search ended honour it.
bool hv_relative_stop(SEXP StopDelta);

// The type checks of hvSearchOrderC's first ten arguments, in their order;
// every routine that runs a search makes them first.
void hv_check_search_arguments(SEXP Samples, SEXP Perturbations, SEXP NodeCategories,
                               SEXP MaxParents, SEXP MaxComplexity, SEXP rOrder, SEXP ParentsPool,
                               SEXP FixedParentsPool, SEXP EmIterations, SEXP StopDelta);

// The course of hvSearchOrderC for its 14 arguments `args`: the argument
// checks, then the search, reporting to `progress` (may be null) between
// nodes; with `stopFacts` the networks carry how the search ended
// (withStopFacts) and stop relatively when StopDelta asks it
// (hv_relative_stop); with `byColumn` Samples has one column per node.
SEXP hv_search_order(const SEXP* args, EM_PROGRESS progress, void* progressData,
                     bool stopFacts = false, bool byColumn = false);

// Makes a search object that reports to `progress` (may be null), returns
// run(search) with R's generator state fetched around it (sample caches
// draw from it), and deletes the object on every way out: on an R error
// inside the search, the object and everything it owns go before the error
// travels on.  The result is returned unprotected.
template <class RUN>
SEXP hv_run_search(RUN&& run, EM_PROGRESS progress = nullptr, void* progressData = nullptr)
{
    RMixSearch* search = new (std::nothrow) RMixSearch();
    if (!search)
        KOVNET_MEM_ERR();
    search->m_progress = progress;
    search->m_progressData = progressData;
    GetRNGstate();
    SEXP result = hv_unwind_protect([&] { return run(*search); },
                                    [&](bool jumped) {
                                        if (jumped)
                                            delete search;
                                    });
    PROTECT(result);
    PutRNGstate();
    delete search;
    UNPROTECT(1);
    return result;
}

#endif
