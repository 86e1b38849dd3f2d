// The search behind hvSearchOrderC: converts a request from R into the
// search's internal form (samples and perturbations in order positions,
// pools translated to positions, corrected category counts, starting
// parameters), builds the parentless prototype, runs the EM search and
// writes every network found into an "hvNetwork" object.
#ifndef HALVIK_HOST_RMIX_SEARCH_H
#define HALVIK_HOST_RMIX_SEARCH_H

#include <Rinternals.h>

#include "core/netparams.h"
#include "host/model_dispatch.h"
#include "search/emsearch.h"

class RMixSearch : public EMSEARCH<double> {
public:
    RMixSearch();
    // The search object owns the internal form of the request, so that an R
    // error raised half-way (a refused allocation, a warning turned into an
    // error) loses nothing once the object is destroyed.
    ~RMixSearch() { _releaseInput(); }

    // The 14 arguments of hvSearchOrderC, type-checked by searchOrder.
    // Returns the list of networks in ascending complexity (unprotected),
    // or R's NULL when none was found.
    SEXP estimateNetworks(SEXP Samples, SEXP Perturbations, SEXP NodeCategories,
                          SEXP MaxParents, SEXP MaxComplexity, SEXP rOrder, SEXP ParentsPool,
                          SEXP FixedParentsPool, SEXP EmIterations, SEXP StopDelta,
                          SEXP StopDeltaAfter, SEXP SelectMode, SEXP rModel, SEXP Echo);

    void _releaseInput();

private:
    int m_inNodes;         // rows of the request's samples
    int* m_order;          // 1-based node number at each position
    int* m_categories;     // corrected category count at each position
    double* m_samples;     // value of position p in sample j at j * nodes + p
    int* m_perturbations;  // same layout, or null
    int** m_parentsPool;   // per position: nodes positions padded with -1, or null
    int** m_fixedParentsPool;
    double** m_betas;      // starting betas per position
    double* m_sigmas;      // starting sigmas per position
    I_NETPARAMS<double>* m_prototype;

    void _startingParameters(SEXP samples, int numSamples, const int* counts, int echo);
    int** _translatePool(SEXP pool, int* longest);
    void _releasePool(int**& pool);
    SEXP _writeNetworks(HvModel model, int echo);
};

#endif
