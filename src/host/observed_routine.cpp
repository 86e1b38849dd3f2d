// hvObservedC: the observed-data log-likelihood of every network of a list
// on one samples matrix, the figures a search result keeps for its print
// and summary.  The networks are read once, each gets a junction tree, and
// the observations go through all of them a stretch at a time on the
// search's threads, the evidence of node parameters that several networks
// share computed once (inference/observed_blocks.h).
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
#include "core/threads.h"
#include "host/network_from_r.h"
#include "host/routines.h"
#include "host/unwind.h"
#include "inference/observed_blocks.h"

namespace {

// Memory the trees of the networks worked together may hold, and the
// shared evidence of one stretch; a stretch is at most 64 blocks.
const double kTreesBudget = 256.0 * 1024 * 1024;
const double kEvidenceBudget = 64.0 * 1024 * 1024;
const int64_t kMaxBlocksPerStretch = 64;

// Everything the routine owns, released on every way out.
struct ObservedCall {
    const double* samples;
    int rows;
    int64_t n;
    int threads;
    int count;                   // networks
    I_NETPARAMS<double>** read;  // as read from R
    CJunctionTree** trees;       // per network of the group worked, or null
    HV_SHARED_EVIDENCE* shared;  // per distinct node parameters of the group
    double* evidence;            // their rows
    long double* sums;           // per network (the module's allocator: R_alloc
                                 // aligns for double only)
    double* result;              // per network
};

void release(ObservedCall& call)
{
    for (int i = 0; i < call.count; i++) {
        delete call.trees[i];
        call.trees[i] = nullptr;
        if (call.read[i])
            call.read[i]->releaseRef();
        call.read[i] = nullptr;
    }
    KOVNET_FREE(call.shared);
    call.shared = nullptr;
    KOVNET_FREE(call.evidence);
    call.evidence = nullptr;
    KOVNET_FREE(call.sums);
    call.sums = nullptr;
}

// Plans network i's tree; false when the network cannot be scored.
template <class D, class S>
bool plan_network(MIXNET<D, S>* net, ObservedCall& call, int i)
{
    int bad = -1;
    if (!net || net->m_numNodes != call.rows || hv_observed_parameters(*net, bad) != 0)
        return false;
    call.trees[i] = new (std::nothrow) CJunctionTree();
    if (!call.trees[i])
        KOVNET_MEM_ERR();
    if (call.trees[i]->plan(*net, bad) != 0) {
        delete call.trees[i];
        call.trees[i] = nullptr;
        return false;
    }
    return true;
}

// The distinct node parameters of networks first .. last-1 (those with a
// tree): shared[i * rows + v] is node v's entry in call.shared, whose
// networks are numbered from `first`.
template <class D, class S>
int share_evidence(MIXNET<D, S>* const* nets, ObservedCall& call, int first, int last, int* shared)
{
    int count = 0;
    for (int v = 0; v < call.rows; v++) {
        int start = count;
        for (int i = first; i < last; i++) {
            if (!call.trees[i])
                continue;
            int d = start;
            while (d < count &&
                   !hv_same_node_parameters(*nets[first + call.shared[d].net], *nets[i], v))
                d++;
            if (d == count) {
                call.shared[count] =
                    HV_SHARED_EVIDENCE{i - first, v,       nets[i]->m_numCategories[v],
                                       nullptr,   nullptr, nullptr,
                                       nullptr};
                count++;
            }
            shared[static_cast<int64_t>(i) * call.rows + v] = d;
        }
    }
    return count;
}

// Networks first .. last-1 through every observation.
template <class D, class S>
void work_group(MIXNET<D, S>* const* nets, ObservedCall& call, int first, int last, int B,
                int* shared)
{
    for (int i = first; i < last; i++)
        if (call.trees[i])
            call.trees[i]->allocate(*nets[i], B);
    call.shared =
        kovnet_alloc<HV_SHARED_EVIDENCE>(static_cast<uint64_t>(call.rows) * (last - first));
    int numShared = share_evidence(nets, call, first, last, shared);
    double perObservation = 0;
    for (int d = 0; d < numShared; d++)
        perObservation += hv_shared_evidence_size(call.shared[d].K, 1);
    int64_t blocks = static_cast<int64_t>(kEvidenceBudget / (perObservation * 8 * B));
    // a stretch is the work between two polls of the user's interrupts
    double states = 0;
    for (int i = first; i < last; i++)
        if (call.trees[i])
            states += call.trees[i]->sumEntries();
    double polled = kHvStatesPerPoll * call.threads / (states * B);
    if (polled < blocks)
        blocks = static_cast<int64_t>(polled);
    blocks = blocks < 1 ? 1 : blocks > kMaxBlocksPerStretch ? kMaxBlocksPerStretch : blocks;
    int64_t stride = blocks * B;
    if (stride > call.n)
        stride = call.n;
    call.evidence = kovnet_alloc<double>(static_cast<uint64_t>(perObservation * stride));
    double* next = call.evidence;
    for (int d = 0; d < numShared; d++) {
        HV_SHARED_EVIDENCE& e = call.shared[d];
        e.scaled = next;
        e.logs = next + e.K * stride;
        e.largest = next + 2 * e.K * stride;
        e.rest = next + (2 * e.K + 1) * stride;
        next += hv_shared_evidence_size(e.K, stride);
    }
    double* scratch = reinterpret_cast<double*>(R_alloc(2 * B * call.threads, sizeof(double)));
    for (int64_t at = 0; at < call.n; at += stride) {
        int64_t count = call.n - at < stride ? call.n - at : stride;
        hv_shared_stretch(nets + first, call.trees + first, last - first, call.rows,
                          shared + static_cast<int64_t>(first) * call.rows, call.shared, numShared,
                          stride, B, call.samples, at, count, scratch, call.sums + first,
                          hv_region_threads(states * count, call.threads));
        R_CheckUserInterrupt();
    }
    for (int i = first; i < last; i++) {
        if (call.trees[i])
            call.result[i] = static_cast<double>(call.sums[i]);
        delete call.trees[i];
        call.trees[i] = nullptr;
    }
    KOVNET_FREE(call.shared);
    call.shared = nullptr;
    KOVNET_FREE(call.evidence);
    call.evidence = nullptr;
}

// Every network, in groups whose trees fit the budget; `model` is the first
// network, of the class every one has.
template <class D, class S>
void work_all(MIXNET<D, S>&, ObservedCall& call)
{
    MIXNET<D, S>** nets =
        reinterpret_cast<MIXNET<D, S>**>(R_alloc(call.count, sizeof(MIXNET<D, S>*)));
    call.sums = kovnet_alloc<long double>(static_cast<uint64_t>(call.count));
    int B = kHvBlockSize;
    for (int i = 0; i < call.count; i++) {
        call.result[i] = NA_REAL;
        call.sums[i] = 0;
        nets[i] = dynamic_cast<MIXNET<D, S>*>(call.read[i]);
        if (plan_network(nets[i], call, i)) {
            int own = hv_block_size(*call.trees[i]);
            B = own < B ? own : B;
        }
    }
    int* shared =
        reinterpret_cast<int*>(R_alloc(static_cast<size_t>(call.count) * call.rows, sizeof(int)));
    double limit = static_cast<double>(g_ask_mem_alloc);
    for (int first = 0; first < call.count;) {
        double bytes = 0;
        int last = first;
        while (last < call.count) {
            double own = call.trees[last] ? call.trees[last]->bytesFor(B) : 0;
            if (g_ask_mem_alloc != KOVNET_ASK_NEVER && !(own <= limit)) {
                delete call.trees[last];  // beyond the allocation limit
                call.trees[last] = nullptr;
                own = 0;
            }
            if (last > first && bytes + own > kTreesBudget)
                break;
            bytes += own;
            last++;
        }
        work_group(nets, call, first, last, B, shared);
        first = last;
    }
}

SEXP run(ObservedCall& call, SEXP rNets, HvModel model)
{
    for (int i = 0; i < call.count; i++)
        call.read[i] = hv_network_from_r(VECTOR_ELT(rNets, i), model);
    bool known = hv_with_model_class(call.read[0], [&](auto& net) { work_all(net, call); });
    if (!known)
        Rf_error("Wrong model");
    return R_NilValue;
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
    int count = static_cast<int>(XLENGTH(rNets));
    SEXP result = PROTECT(Rf_allocVector(REALSXP, count));
    ObservedCall call;
    call.samples = REAL(rSamples);
    call.rows = Rf_nrows(rSamples);
    call.n = Rf_ncols(rSamples);
    if (count == 0 || call.n == 0) {
        for (int i = 0; i < count; i++)
            REAL(result)[i] = call.n == 0 ? 0 : NA_REAL;
        UNPROTECT(1);
        return result;
    }
    call.count = count;
    call.result = REAL(result);
    call.threads = hv_threads();
    call.read =
        reinterpret_cast<I_NETPARAMS<double>**>(R_alloc(count, sizeof(I_NETPARAMS<double>*)));
    call.trees = reinterpret_cast<CJunctionTree**>(R_alloc(count, sizeof(CJunctionTree*)));
    call.sums = nullptr;
    for (int i = 0; i < count; i++) {
        call.read[i] = nullptr;
        call.trees[i] = nullptr;
    }
    call.shared = nullptr;
    call.evidence = nullptr;
    hv_unwind_protect([&] { return run(call, rNets, model); }, [&](bool) { release(call); });
    UNPROTECT(1);
    return result;
}
