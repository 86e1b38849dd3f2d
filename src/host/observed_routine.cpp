// hvObservedC: the observed-data log-likelihood of every network of a list
// on one samples matrix, the figures a search result keeps for its print
// and summary.  One pass per network over the observations, in blocks on
// the search's threads, each thread with a junction tree of its own.
//
// Arguments: rNets, a list of networks of the model rModel whose nodes are
// the rows of rSamples in order; rSamples, a double matrix with one row per
// node (NA for a missing value, which contributes no factor).  Returns one
// log-likelihood per network, the observations' summed in their order in
// extended precision as R's sum() does, so that each equals
// sum(logLik(network, data, perObservation = TRUE)); NA for a network that
// cannot be scored (a node without the parameters of its density, a table
// that does not fit its parents, or a junction tree beyond the allocation
// limit).
#include <cstdint>
#include <new>

#include <R_ext/Utils.h>

#include "core/allocator.h"
#include "host/network_from_r.h"
#include "host/routines.h"
#include "host/unwind.h"
#include "inference/observed_blocks.h"
#include "search/emsearch_threads.h"

namespace {

// Blocks per thread between two interrupt checks.
const int64_t kBlocksPerCheck = 64;

struct ObservedCall {
    const double* samples;
    int rows;
    int64_t n;
    int threads;
    CJunctionTree** trees;  // one per thread, re-planned for every network
    double* loglik;         // per observation, scratch
    double value;           // the network's log-likelihood
};

// Plans and allocates every thread's tree for `net`; false when the network
// cannot be scored.
template <class D, class S>
bool prepare_trees(MIXNET<D, S>& net, ObservedCall& call)
{
    int bad = -1;
    if (net.m_numNodes != call.rows || hv_observed_parameters(net, bad) != 0)
        return false;
    for (int t = 0; t < call.threads; t++)
        if (call.trees[t]->plan(net, bad) != 0)
            return false;
    int B = hv_block_size(*call.trees[0]);
    double limit = static_cast<double>(g_ask_mem_alloc);
    if (g_ask_mem_alloc != KOVNET_ASK_NEVER && !(call.trees[0]->bytesFor(B) <= limit))
        return false;
    for (int t = 0; t < call.threads; t++)
        call.trees[t]->allocate(net, B);
    return true;
}

template <class D, class S>
double observed_loglik(MIXNET<D, S>& net, ObservedCall& call)
{
    if (!prepare_trees(net, call))
        return NA_REAL;
    int64_t B = call.trees[0]->blockSize();
    int64_t numBlocks = (call.n + B - 1) / B;
    int64_t step = kBlocksPerCheck * call.threads;
    for (int64_t first = 0; first < numBlocks; first += step) {
        int64_t last = numBlocks - first < step ? numBlocks : first + step;
        hv_loglik_blocks(net, call.trees, call.threads, call.samples, call.n, first, last,
                         call.loglik);
        R_CheckUserInterrupt();
    }
    long double sum = 0;
    for (int64_t i = 0; i < call.n; i++)
        sum += call.loglik[i];
    return static_cast<double>(sum);
}

SEXP network_work(I_NETPARAMS<double>* net, HvModel, void* data)
{
    ObservedCall& call = *static_cast<ObservedCall*>(data);
    call.value = NA_REAL;
    hv_with_model_class(net, [&](auto& model) { call.value = observed_loglik(model, call); });
    return R_NilValue;
}

void release_trees(ObservedCall& call)
{
    for (int t = 0; t < call.threads; t++)
        delete call.trees[t];
    call.trees = nullptr;
}

SEXP all_networks(SEXP rNets, HvModel model, ObservedCall& call, SEXP result)
{
    for (R_xlen_t i = 0; i < XLENGTH(rNets); i++) {
        hv_with_network(VECTOR_ELT(rNets, i), model, network_work, &call);
        REAL(result)[i] = call.value;
    }
    return result;
}

}  // namespace

extern "C" SEXP observedLogliks(SEXP rNets, SEXP rModel, SEXP rSamples)
{
    if (!Rf_isNewList(rNets))
        Rf_error("rNets is not a list");
    if (!Rf_isMatrix(rSamples) || !Rf_isReal(rSamples))
        Rf_error("rSamples is not a double matrix");
    HvModel model = hv_model_from_r(rModel);
    if (model == HV_MODEL_NONE)
        Rf_error("Wrong model");
    SEXP result = PROTECT(Rf_allocVector(REALSXP, XLENGTH(rNets)));
    ObservedCall call;
    call.samples = REAL(rSamples);
    call.rows = Rf_nrows(rSamples);
    call.n = Rf_ncols(rSamples);
    if (XLENGTH(rNets) == 0 || call.n == 0) {
        for (R_xlen_t i = 0; i < XLENGTH(rNets); i++)
            REAL(result)[i] = call.n == 0 ? 0 : NA_REAL;
        UNPROTECT(1);
        return result;
    }
    call.loglik = reinterpret_cast<double*>(R_alloc(call.n, sizeof(double)));
    call.threads = emsearch_threads();
    int64_t blocks = (call.n + kHvBlockSize - 1) / kHvBlockSize;
    if (call.threads > blocks)
        call.threads = static_cast<int>(blocks);
    call.trees = reinterpret_cast<CJunctionTree**>(R_alloc(call.threads, sizeof(CJunctionTree*)));
    for (int t = 0; t < call.threads; t++)
        call.trees[t] = nullptr;
    CJunctionTree** trees = call.trees;
    hv_unwind_protect(
        [&] {
            for (int t = 0; t < call.threads; t++) {
                trees[t] = new (std::nothrow) CJunctionTree();
                if (!trees[t])
                    KOVNET_MEM_ERR();
            }
            return all_networks(rNets, model, call, result);
        },
        [&](bool) { release_trees(call); });
    UNPROTECT(1);
    return result;
}
