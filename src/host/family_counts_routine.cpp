// hvFamilyCountsC: the configuration counts of candidate families under
// the categorical network of `rNet` (read as a Gaussian network, whose
// means and variance go unused) from evidence computed in R
// (search/family_counts.h).  Arguments: rNet; rEvidence, per node a
// matrix of log-densities, one row per observation and one column per
// category (as hvEvidenceC takes it; a row of no finite value says
// nothing of the node); rFamilies, a list of integer vectors, each a
// family's nodes (1-based, the candidate parents, then the node).
// Returns per family its counts, one per configuration (the first node
// slowest, the node fastest: the layout of its table), or NULL where the
// prior of the family could not be computed exactly.  The families are
// summed on the threads, each alone, so the counts are the same on any
// number of them; the user may interrupt between groups of families.
#include <climits>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include <Rinternals.h>

#include "core/interrupt.h"
#include "core/threads.h"
#include "host/call_holder.h"
#include "host/network_from_r.h"
#include "host/observed_checks.h"
#include "host/routines.h"
#include "search/family_counts.h"

namespace {

struct CountsCall {
    SEXP evidence;
    SEXP families;
    std::vector<FAMILY_LIST> lists;
    std::vector<std::vector<double>> kernels;
    std::vector<const double*> kernelRows;
    std::vector<double> priors;
    std::vector<double> counts;
    std::vector<char> made;
    std::vector<std::vector<double>> scratch;
};

void read_families(const KOVNET<char, double>& net, CountsCall& call)
{
    SEXP families = call.families;
    if (TYPEOF(families) != VECSXP)
        Rf_error("rFamilies must be a list of integer vectors");
    int N = net.m_numNodes;
    R_xlen_t count = XLENGTH(families);
    call.lists.resize(count);
    int64_t at = 0;
    for (R_xlen_t f = 0; f < count; f++) {
        SEXP nodes = VECTOR_ELT(families, f);
        if (TYPEOF(nodes) != INTSXP || XLENGTH(nodes) < 1)
            Rf_error("rFamilies[[%d]] must be a non-empty integer vector", static_cast<int>(f + 1));
        FAMILY_LIST& l = call.lists[f];
        l.nodes.resize(XLENGTH(nodes));
        l.configs = 1;
        for (R_xlen_t i = 0; i < XLENGTH(nodes); i++) {
            int v = INTEGER(nodes)[i];
            if (v == NA_INTEGER || v < 1 || v > N)
                Rf_error("rFamilies[[%d]] names a node outside 1..%d", static_cast<int>(f + 1), N);
            l.nodes[i] = v - 1;
            l.configs *= net.m_numCategories[v - 1];
            // the priors count configurations in int
            if (l.configs > INT_MAX)
                Rf_error("rFamilies[[%d]] has more than %d configurations", static_cast<int>(f + 1),
                         INT_MAX);
        }
        l.offset = at;
        at += l.configs;
    }
}

// Each node's kernels: the exponential of its log-densities less their
// largest per observation; 1 in every category where none is finite.
void make_kernels(const KOVNET<char, double>& net, int64_t n, CountsCall& call)
{
    int N = net.m_numNodes;
    call.kernels.resize(N);
    call.kernelRows.resize(N);
    // the evidence is read through R's accessors here, on R's thread
    std::vector<const double*> logs(N);
    for (int v = 0; v < N; v++) {
        call.kernels[v].resize(static_cast<size_t>(n) * net.m_numCategories[v]);
        call.kernelRows[v] = call.kernels[v].data();
        logs[v] = REAL(VECTOR_ELT(call.evidence, v));
    }
    int threads = hv_region_threads(static_cast<double>(n) * N, hv_threads());
#pragma omp parallel for schedule(static) num_threads(threads) if (threads > 1)
    for (int v = 0; v < N; v++) {
        int K = net.m_numCategories[v];
        const double* d = logs[v];
        double* k = call.kernels[v].data();
        for (int64_t j = 0; j < n; j++) {
            double top = -INFINITY;
            for (int c = 0; c < K; c++)
                if (d[c * n + j] > top)
                    top = d[c * n + j];
            for (int c = 0; c < K; c++)
                k[c * n + j] = std::isfinite(top) ? std::exp(d[c * n + j] - top) : 1.0;
        }
    }
}

// The counts of every family whose prior was made, in groups between
// which the user may interrupt; false when interrupted.
bool sum_families(FAMILY_COUNTS& fc, int64_t n, CountsCall& call)
{
    int64_t count = static_cast<int64_t>(call.lists.size());
    int most = hv_threads();
    call.scratch.resize(most);
    int64_t group = 16 * static_cast<int64_t>(most);
    for (int64_t g0 = 0; g0 < count; g0 += group) {
        int64_t g1 = g0 + group < count ? g0 + group : count;
        double work = 0;
        for (int64_t f = g0; f < g1; f++)
            work += static_cast<double>(n) * call.lists[f].configs * call.lists[f].nodes.size();
        for (int t = 0; t < most; t++) {
            int64_t need = 0;
            for (int64_t f = g0; f < g1; f++) {
                int64_t s = FAMILY_COUNTS::scratchSize(call.lists[f].configs);
                need = s > need ? s : need;
            }
            if (static_cast<int64_t>(call.scratch[t].size()) < need)
                call.scratch[t].resize(need);
        }
        int threads = hv_region_threads(work, most);
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads) if (threads > 1)
        for (int64_t f = g0; f < g1; f++) {
            const FAMILY_LIST& l = call.lists[f];
            if (call.made[f])
                fc.counts(l, call.priors.data() + l.offset, call.counts.data() + l.offset,
                          call.scratch[hv_thread()].data());
        }
        if (kovnet_interrupted(static_cast<uint64_t>(work)))
            return false;
    }
    return true;
}

SEXP counts_result(CountsCall& call)
{
    R_xlen_t count = static_cast<R_xlen_t>(call.lists.size());
    SEXP out = PROTECT(Rf_allocVector(VECSXP, count));
    for (R_xlen_t f = 0; f < count; f++) {
        if (!call.made[f])
            continue;
        const FAMILY_LIST& l = call.lists[f];
        SEXP c = Rf_allocVector(REALSXP, l.configs);
        SET_VECTOR_ELT(out, f, c);
        for (int64_t m = 0; m < l.configs; m++)
            REAL(c)[m] = call.counts[l.offset + m];
    }
    UNPROTECT(1);
    return out;
}

SEXP with_counts(I_NETPARAMS<double>* inet, HvModel, void* data)
{
    CountsCall& call = *static_cast<CountsCall*>(data);
    KOVNET<char, double>* net = dynamic_cast<KOVNET<char, double>*>(inet);
    if (!net)
        Rf_error("Wrong model");
    int64_t n = hv_evidence_rows(*net, call.evidence);
    read_families(*net, call);
    int64_t total = 0;
    for (const FAMILY_LIST& l : call.lists)
        total += l.configs;
    bool refused = false;
    try {
        call.priors.assign(total, 0.0);
        call.counts.assign(total, 0.0);
        make_kernels(*net, n, call);
    } catch (const std::bad_alloc&) {
        refused = true;
    }
    if (refused)
        Rf_error("the family counts could not be allocated");
    bool interrupted = false;
    {
        // released before any R error or allocation below can jump past it
        FAMILY_COUNTS fc(*net, call.kernelRows.data(), n);
        try {
            fc.priors(call.lists, call.priors.data(), call.made);
            interrupted = !sum_families(fc, n, call);
        } catch (const std::bad_alloc&) {
            refused = true;
        }
    }
    if (refused)
        Rf_error("the family counts could not be allocated");
    if (interrupted)
        return R_NilValue;
    return counts_result(call);
}

}  // namespace

extern "C" SEXP familyCounts(SEXP rNet, SEXP rEvidence, SEXP rFamilies)
{
    SEXP holder;
    CountsCall* call = hv_held_call<CountsCall>(&holder, "the family counts");
    call->evidence = rEvidence;
    call->families = rFamilies;
    SEXP out = PROTECT(hv_with_network(rNet, HV_MODEL_GAUS, with_counts, call));
    UNPROTECT(2);
    return out;
}
