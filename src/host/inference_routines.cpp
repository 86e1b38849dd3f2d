// The routine of inference given the observations (registered as
// hvInferenceC): per-observation log-likelihoods, every node's posterior
// over its categories, the values with the missing ones filled by posterior
// means (one row per observation, as R lays out a matrix), each node's most
// probable category, the entropy of the hidden categories' posterior, or
// the size of the junction tree.  The observations go in blocks, a wave of
// blocks at a time on the threads (core/threads.h), each thread with a
// junction tree of its own; a block writes only its own observations'
// outputs, so the results are those of one thread, to the last bit.  The
// user's interrupts are polled between waves.  The network is released on
// every way out (host/network_from_r.h), and so are the junction trees.
#include <cmath>
#include <cstring>
#include <new>

#include <R_ext/Utils.h>

#include "core/allocator.h"
#include "core/threads.h"
#include "host/network_from_r.h"
#include "host/observed_checks.h"
#include "host/routines.h"
#include "host/unwind.h"
#include "inference/observed_blocks.h"

namespace {

enum Output { OUT_LOGLIK, OUT_POSTERIOR, OUT_RESPONSE, OUT_CLASS, OUT_PLAN, OUT_ENTROPY };

struct InferenceCall {
    SEXP samples;  // double matrix, one row per node
    Output output;
    I_NETPARAMS<double>* net;
    CJunctionTree* trees;  // one per thread
    int numTrees;
};

// Memory the trees beyond the first may take, and the blocks a thread
// works between two polls of the user's interrupts at most.
const double kTreesBudget = 256.0 * 1024 * 1024;
const int64_t kBlocksPerPoll = 64;

Output output_of(SEXP rOutput)
{
    static const char* const names[] = {"loglik", "posterior", "response",
                                        "class",  "plan",      "entropy"};
    if (TYPEOF(rOutput) == STRSXP && XLENGTH(rOutput) == 1 && STRING_ELT(rOutput, 0) != NA_STRING)
        for (int k = 0; k < 6; k++)
            if (std::strcmp(CHAR(STRING_ELT(rOutput, 0)), names[k]) == 0)
                return static_cast<Output>(k);
    Rf_error("rOutput must be one of \"loglik\", \"posterior\", \"response\", \"class\", "
             "\"plan\" or \"entropy\"");
}

template <class D, class S>
void check_network(MIXNET<D, S>& net, CJunctionTree& tree, int rows)
{
    hv_check_observed(net, rows);
    int bad = -1;
    int status = tree.plan(net, bad);
    if (status != 0)
        hv_plan_error(net, status, bad);
}

// The block size, or an R error naming the width when even one observation
// at a time needs more than the allocator grants without asking (unless
// asking is turned off).
int checked_block_size(const CJunctionTree& tree)
{
    int B = hv_block_size(tree);
    if (g_ask_mem_alloc == KOVNET_ASK_NEVER)
        return B;
    double limit = static_cast<double>(g_ask_mem_alloc);
    if (!(tree.bytesFor(B) <= limit))
        Rf_error("exact inference on this network needs %.0f bytes, above the allocation limit "
                 "of %.0f bytes: the network's width is %d (its largest cluster joins %d nodes "
                 "with %.0f category combinations)",
                 tree.bytesFor(1), limit, tree.width(), tree.width() + 1, tree.widestEntries());
    return B;
}

SEXP new_result(Output output, const KOVNET<char, double>& net, int64_t n, HV_INFERENCE_OUTPUT& out)
{
    int N = net.m_numNodes;
    out.loglik = nullptr;
    out.posterior = nullptr;
    out.filled = nullptr;
    out.classes = nullptr;
    out.entropy = nullptr;
    out.logTables = nullptr;
    out.densities = nullptr;
    SEXP result = R_NilValue;
    switch (output) {
    case OUT_LOGLIK:
        result = PROTECT(Rf_allocVector(REALSXP, n));
        out.loglik = REAL(result);
        break;
    case OUT_POSTERIOR: {
        result = PROTECT(Rf_allocVector(VECSXP, N));
        double** rows = reinterpret_cast<double**>(R_alloc(N, sizeof(double*)));
        for (int v = 0; v < N; v++) {
            SET_VECTOR_ELT(result, v, Rf_allocMatrix(REALSXP, n, net.m_numCategories[v]));
            rows[v] = REAL(VECTOR_ELT(result, v));
        }
        out.posterior = rows;
        break;
    }
    case OUT_RESPONSE:
        // in R's layout, written by the blocks on the threads
        result = PROTECT(Rf_allocMatrix(REALSXP, static_cast<int>(n), N));
        out.filled = REAL(result);
        break;
    case OUT_CLASS:
        result = PROTECT(Rf_allocMatrix(INTSXP, n, N));
        out.classes = INTEGER(result);
        break;
    case OUT_ENTROPY:
        result = PROTECT(Rf_allocVector(REALSXP, n));
        out.entropy = REAL(result);
        break;
    case OUT_PLAN: return R_NilValue;
    }
    UNPROTECT(1);
    return result;
}

// What the entropy output needs besides its result: every node's log-table
// and, per tree, room for a block's log-densities and offsets (R_alloc,
// released when the routine returns).
void entropy_room(const KOVNET<char, double>& net, int B, int numTrees, HV_INFERENCE_OUTPUT& out)
{
    int N = net.m_numNodes;
    double** logs = reinterpret_cast<double**>(R_alloc(N, sizeof(double*)));
    for (int v = 0; v < N; v++) {
        const PROB_LIST<double>& table = *net.m_probLists[v];
        logs[v] = reinterpret_cast<double*>(R_alloc(table.m_probsSize + 1, sizeof(double)));
        for (int e = 0; e < table.m_probsSize; e++)
            logs[v][e] = std::log(table.m_probs[e]);
    }
    out.logTables = logs;
    out.densities = reinterpret_cast<double*>(
        R_alloc(static_cast<size_t>(hv_density_room(net, B)) * numTrees, sizeof(double)));
}

// The junction tree's width, its widest cluster's category combinations,
// the bytes of module memory that inference holds and the category
// combinations of all its clusters (the work per observation).
SEXP plan_of(const CJunctionTree& tree)
{
    SEXP out = PROTECT(Rf_allocVector(REALSXP, 4));
    REAL(out)[0] = tree.width();
    REAL(out)[1] = tree.widestEntries();
    REAL(out)[2] = tree.bytesFor(hv_block_size(tree));
    REAL(out)[3] = tree.sumEntries();
    UNPROTECT(1);
    return out;
}

// `threads` trees planned for `net` in place of the one checked, fewer
// when their blocks of `B` observations would pass the memory budget.
template <class D, class S>
void more_trees(MIXNET<D, S>& net, InferenceCall& call, int threads, int B, bool families)
{
    double bytes = call.trees[0].bytesFor(B);
    while (threads > 1 && threads * bytes > kTreesBudget)
        threads--;
    hv_plan_trees(net, call.trees, threads, B, families);
    if (threads > 1)
        call.numTrees = threads;
}

// Every block of observations through the trees, a wave at a time.
template <class D, class S>
void infer_blocks(const MIXNET<D, S>& net, InferenceCall& call, int64_t n, int B,
                  const HV_INFERENCE_OUTPUT& out)
{
    const double* samples = REAL(call.samples);
    double rowWork = call.trees[0].sumEntries();
    int64_t blocks = (n + B - 1) / B;
    // a thread's share of a wave stays well under a second of work
    double polled = kHvStatesPerPoll / (rowWork * B);
    int64_t perThread = polled < kBlocksPerPoll ? static_cast<int64_t>(polled) : kBlocksPerPoll;
    int64_t wave = (perThread < 1 ? 1 : perThread) * call.numTrees;
    CJunctionTree* trees = call.trees;
    int64_t room = out.entropy ? hv_density_room(net, B) : 0;
    for (int64_t w0 = 0; w0 < blocks; w0 += wave) {
        int64_t count = blocks - w0 < wave ? blocks - w0 : wave;
        int threads = hv_region_threads(rowWork * B * count, call.numTrees);
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads) if (threads > 1)
        for (int64_t k = 0; k < count; k++) {
            int64_t first = (w0 + k) * B;
            int rows = n - first < B ? static_cast<int>(n - first) : B;
            int t = hv_thread();
            // the entropy's room for log-densities is the thread's own
            HV_INFERENCE_OUTPUT mine = out;
            if (out.entropy)
                mine.densities = out.densities + room * t;
            hv_infer_block(net, trees[t], samples, n, first, rows, mine);
        }
        R_CheckUserInterrupt();
    }
}

template <class D, class S>
SEXP infer_with(MIXNET<D, S>& net, InferenceCall& call)
{
    SEXP dim = Rf_getAttrib(call.samples, R_DimSymbol);
    int rows = INTEGER(dim)[0];
    int64_t n = INTEGER(dim)[1];
    check_network(net, call.trees[0], rows);
    if (call.output == OUT_PLAN)
        return plan_of(call.trees[0]);
    int B = checked_block_size(call.trees[0]);
    HV_INFERENCE_OUTPUT out;
    SEXP result = PROTECT(new_result(call.output, net, n, out));
    double work = call.trees[0].sumEntries() * static_cast<double>(n);
    more_trees(net, call, hv_work_threads(work, hv_threads()), B, out.entropy != nullptr);
    if (out.entropy)
        entropy_room(net, B, call.numTrees, out);
    infer_blocks(net, call, n, B, out);
    if (out.classes)
        for (int64_t k = 0; k < n * net.m_numNodes; k++)
            if (out.classes[k] == 0)
                out.classes[k] = NA_INTEGER;
    UNPROTECT(1);
    return result;
}

SEXP run_inference(InferenceCall& call)
{
    SEXP result = R_NilValue;
    if (!hv_with_model_class(call.net, [&](auto& net) { result = infer_with(net, call); }))
        Rf_error("Wrong model");
    return result;
}

SEXP with_tree(I_NETPARAMS<double>* net, HvModel, void* data)
{
    InferenceCall& call = *static_cast<InferenceCall*>(data);
    call.net = net;
    call.trees = new (std::nothrow) CJunctionTree[1];
    if (!call.trees)
        KOVNET_MEM_ERR();
    call.numTrees = 1;
    return hv_unwind_protect([&]() { return run_inference(call); },
                             [&](bool) {
                                 delete[] call.trees;
                                 call.trees = nullptr;
                             });
}

}  // namespace

extern "C" SEXP observedInference(SEXP rNet, SEXP rModel, SEXP rSamples, SEXP rOutput)
{
    if (!Rf_isMatrix(rSamples) ||
        !(Rf_isReal(rSamples) || Rf_isInteger(rSamples) || Rf_isLogical(rSamples)))
        Rf_error("rSamples is not a numeric matrix");
    InferenceCall call;
    call.output = output_of(rOutput);
    HvModel model = hv_model_from_r(rModel);
    call.samples = PROTECT(Rf_coerceVector(rSamples, REALSXP));
    SEXP out = hv_with_network(rNet, model, with_tree, &call);
    UNPROTECT(1);
    return out;
}
