// Inference over many observations and many networks at once: the block
// size a junction tree is allocated for, and the observed-data
// log-likelihoods of several networks on one samples matrix, a stretch of
// observations at a time, on several threads.
//
// The networks of one search share most of their nodes' parameters (every
// network of an iteration is re-estimated from the same posteriors), and
// rescaling the evidence (a logarithm's exponential per observation, node
// and category) is most of the work of inference.  So the evidence of each
// distinct (node, parameters) pair is computed once per stretch, exactly as
// collect() computes it, and every network's tree takes it from there
// (CJunctionTree::collectScaled): the numbers are those of one network's
// inference alone.
//
// Every task writes only its own rows and sums, each network's
// observations are summed in their order, so the results do not depend on
// the thread count.  Nothing here calls R: the trees are planned and
// allocated before, on R's thread.
#ifndef HALVIK_INFERENCE_OBSERVED_BLOCKS_H
#define HALVIK_INFERENCE_OBSERVED_BLOCKS_H

#include <cmath>
#include <cstdint>
#include <cstring>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "core/vector_exp.h"
#include "inference/observed_inference.h"

// Observations per block when the network's clusters allow it, and the
// memory one tree's blocks may hold before they are made smaller.
const int kHvBlockSize = 256;
const double kHvBlockBudget = 64.0 * 1024 * 1024;

// Cluster states filled (observations times the states of their trees)
// between two polls of the user's interrupts: well under a second.
const double kHvStatesPerPoll = 1e7;

// The largest block that fits the budget.
inline int hv_block_size(const CJunctionTree& tree)
{
    int B = kHvBlockSize;
    while (B > 1 && tree.bytesFor(B) > kHvBlockBudget)
        B /= 2;
    return B;
}

// The evidence of node `node` under the parameters of network `net` for a
// stretch of observations (at most `stride` of them), as collect() makes
// it: per category the log-density over the observation's largest
// (`logs`) and its exponential (`scaled`), each row `stride` long, and per
// observation that largest (`largest`) and the part of the log-density
// the rows leave out (`rest`).
struct HV_SHARED_EVIDENCE {
    int net;
    int node;
    int K;
    double* scaled;
    double* logs;
    double* largest;
    double* rest;
};

// Doubles one shared evidence holds for a stretch of `stride`.
inline int64_t hv_shared_evidence_size(int K, int64_t stride)
{
    return (2 * static_cast<int64_t>(K) + 2) * stride;
}

// Whether node v has the same parameters in networks a and b (the derived
// rows of the Poisson and exponential models follow from the means).
template <class D, class S>
bool hv_same_node_parameters(const MIXNET<D, S>& a, const MIXNET<D, S>& b, int v)
{
    int K = a.m_numCategories[v];
    if (b.m_numCategories[v] != K)
        return false;
    if (std::memcmp(a.m_betas[v], b.m_betas[v], sizeof(double) * K) != 0)
        return false;
    return !D::hasVariance || std::memcmp(&a.m_sigmas[v], &b.m_sigmas[v], sizeof(double)) == 0;
}

// Observations first .. first+count-1 of the shared evidence `e`, at
// offset `at` of its stretch; `stride` is the stretch's row length.
template <class D, class S>
void hv_shared_evidence_block(const MIXNET<D, S>& net, const HV_SHARED_EVIDENCE& e, int64_t stride,
                              const double* samples, int64_t first, int64_t at, int count)
{
    double* logs = e.logs + at;
    double* mx = e.largest + at;
    double* rest = e.rest + at;
    for (int b = 0; b < count; b++)
        rest[b] = 0;
    hv_block_log_densities(net, e.node, samples, first, count, static_cast<int>(stride), logs,
                           rest);
    for (int b = 0; b < count; b++)
        mx[b] = logs[b];
    for (int c = 1; c < e.K; c++)
        for (int b = 0; b < count; b++)
            mx[b] = logs[c * stride + b] > mx[b] ? logs[c * stride + b] : mx[b];
    for (int c = 0; c < e.K; c++) {
        double* log = logs + c * stride;
        // without a finite largest term the node's value is left out
        for (int b = 0; b < count; b++)
            log[b] = std::isfinite(mx[b]) ? log[b] - mx[b] : 0;
        kovnet_exp_row(e.scaled + at + c * stride, log, count);
    }
}

// One block of one network from the shared evidence: observations at
// offset `at` of the stretch, `count` of them, node v's evidence being
// ev[shared[v]].  `scratch` holds 2 x blockSize doubles.  Adds the block's
// log-likelihoods, in order, to `sum`.
template <class D, class S>
void hv_scaled_block(const MIXNET<D, S>& net, CJunctionTree& tree, const int* shared,
                     const HV_SHARED_EVIDENCE* ev, int64_t stride, int64_t at, int count,
                     double* scratch, long double& sum)
{
    int B = tree.blockSize();
    double* offset = scratch;
    double* scale = scratch + B;
    for (int b = 0; b < count; b++)
        offset[b] = 0;
    for (int v = 0; v < net.m_numNodes; v++) {
        const HV_SHARED_EVIDENCE& e = ev[shared[v]];
        double* scaled = tree.evidence(v);
        double* logs = tree.logEvidence(v);
        for (int c = 0; c < e.K; c++) {
            std::memcpy(scaled + c * B, e.scaled + c * stride + at, sizeof(double) * count);
            std::memcpy(logs + c * B, e.logs + c * stride + at, sizeof(double) * count);
        }
        for (int b = 0; b < count; b++)
            offset[b] += e.rest[at + b];
    }
    // collect() starts from the offsets and adds every node's largest
    for (int b = 0; b < count; b++)
        scale[b] = offset[b];
    for (int v = 0; v < net.m_numNodes; v++) {
        const double* mx = ev[shared[v]].largest + at;
        for (int b = 0; b < count; b++)
            scale[b] += mx[b];
    }
    tree.collectScaled(count, scale);
    const double* ll = tree.logLikelihood();
    for (int b = 0; b < count; b++)
        sum += ll[b];
}

// A stretch of observations first .. first+count-1: the shared evidence of
// every distinct node parameters, then every network's blocks.  Network i
// (nets[i], trees[i]; skipped when trees[i] is null) reads node v's
// evidence at ev[shared[i * numNodes + v]], and its log-likelihoods go to
// sums[i].  `scratch` holds 2 x blockSize doubles per thread.
template <class D, class S>
void hv_shared_stretch(MIXNET<D, S>* const* nets, CJunctionTree* const* trees, int numNets,
                       int numNodes, const int* shared, const HV_SHARED_EVIDENCE* ev, int numShared,
                       int64_t stride, int B, const double* samples, int64_t first, int64_t count,
                       double* scratch, long double* sums, int numThreads)
{
    int64_t blocks = (count + B - 1) / B;
#pragma omp parallel for schedule(dynamic, 1) num_threads(numThreads) if (numThreads > 1)
    for (int64_t task = 0; task < numShared * blocks; task++) {
        const HV_SHARED_EVIDENCE& e = ev[task / blocks];
        int64_t at = (task % blocks) * B;
        int n = count - at < B ? static_cast<int>(count - at) : B;
        hv_shared_evidence_block(*nets[e.net], e, stride, samples, first + at, at, n);
    }
#pragma omp parallel for schedule(dynamic, 1) num_threads(numThreads) if (numThreads > 1)
    for (int i = 0; i < numNets; i++) {
        if (!trees[i])
            continue;
        int thread = 0;
#ifdef _OPENMP
        thread = omp_get_thread_num();
#endif
        for (int64_t at = 0; at < count; at += B) {
            int n = count - at < B ? static_cast<int>(count - at) : B;
            hv_scaled_block(*nets[i], *trees[i], shared + static_cast<int64_t>(i) * numNodes, ev,
                            stride, at, n, scratch + 2 * static_cast<int64_t>(B) * thread, sums[i]);
        }
    }
}

#endif
