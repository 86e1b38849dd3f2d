// The expected sufficient statistics of one E-step of exact EM, and their
// accumulation over a block of observations.
//
// One flat vector of doubles holds them all:
//   [kEmLoglik]      the observed-data log-likelihood of the observations
//   [kEmImpossible]  observations of likelihood 0 (left out of the rest)
//   per node v, at tableOffset[v]: the expected count of every entry of
//       v's table (its family's configurations, the table's layout)
//   per node v, at momentOffset[v]: for every category c, over the rows
//       where v is observed, W[c] = sum q, then D1[c] = sum q (x - mu[c]),
//       then D2[c] = sum q (x - mu[c])^2, with q the posterior of c and
//       mu[c] the category's current mean.
// Deviations from the current means keep the variance free of the
// cancellation that raw second moments suffer when the spread is small
// beside the means; near a fixed point D1 is close to 0.
#ifndef HALVIK_INFERENCE_EM_STATISTICS_H
#define HALVIK_INFERENCE_EM_STATISTICS_H

#include <cmath>
#include <cstdint>

#include "core/simd.h"
#include "inference/junction_tree.h"
#include "inference/observed_inference.h"

enum { kEmLoglik = 0, kEmImpossible = 1, kEmHeader = 2 };

struct HV_EM_LAYOUT {
    int numNodes;
    int64_t* tableOffset;
    int64_t* momentOffset;
    int64_t size;  // doubles in all
};

void hv_em_layout_clear(HV_EM_LAYOUT& layout);
void hv_em_layout_release(HV_EM_LAYOUT& layout);
// The layout of `net`'s statistics (released first); its tables must fit
// its nodes (CJunctionTree::plan checks that).
void hv_em_layout_build(const KOVNET<char, double>& net, HV_EM_LAYOUT& layout);

// The block's values a node at a time, so that the per-node loops over the
// block read them contiguously: values[v * B + b] is node v's value of
// observation first + b, 0 when it is missing, and seen[v * B + b] 1 when
// it is observed, 0 when missing.  Products with `seen` take the missing
// values out where a select would keep the compiler from vector registers.
KOVNET_VECTOR_VERSIONS inline void hv_em_block_values(const double* samples, int numNodes,
                                                      int64_t first, int count, int B,
                                                      double* values, double* seen)
{
    const double* block = samples + first * numNodes;
    for (int v = 0; v < numNodes; v++) {
        double* __restrict__ x = values + static_cast<int64_t>(v) * B;
        double* __restrict__ o = seen + static_cast<int64_t>(v) * B;
        KOVNET_SIMD
        for (int b = 0; b < count; b++) {
            double value = block[v + static_cast<int64_t>(b) * numNodes];
            x[b] = value == value ? value : 0;
            o[b] = value == value ? 1.0 : 0.0;
        }
    }
}

// Doubles of the room hv_em_block needs beside its tree: the block's values
// and which are seen, and a row of scratch.
inline int64_t hv_em_block_room(int numNodes, int B)
{
    return (2 * static_cast<int64_t>(numNodes) + 1) * B;
}

// Node v's moments of the block's values x[b] where seen[b] is 1, from its
// posterior.
template <class D, class S>
KOVNET_VECTOR_VERSIONS void hv_em_block_moments(const MIXNET<D, S>& net, const CJunctionTree& tree,
                                                int v, const double* __restrict__ x,
                                                const double* __restrict__ seen, int count,
                                                double* moments)
{
    int K = net.m_numCategories[v];
    int B = tree.blockSize();
    const double* mu = net.m_betas[v];
    for (int c = 0; c < K; c++) {
        const double* __restrict__ post = tree.posterior(v) + static_cast<int64_t>(c) * B;
        double mean = mu[c];
        double W = 0, D1 = 0, D2 = 0;
        KOVNET_SIMD_SUM(W, D1, D2)
        for (int b = 0; b < count; b++) {
            double q = post[b] * seen[b];
            double d = x[b] - mean;
            W += q;
            D1 += q * d;
            D2 += q * d * d;
        }
        moments[c] += W;
        moments[K + c] += D1;
        moments[2 * K + c] += D2;
    }
}

// Adds the statistics of observations first .. first+count-1 (count <=
// the tree's block size) to `stats`, but for the family counts, which the
// tree adds up until hv_em_family_counts() reads them.  A block holding an
// observation of likelihood 0 adds only its count of those (the caller
// stops then).
// `rest`: per observation, the data-only term of its log-density
// (hv_rest_of_rows), or null for a model without one.  `room`:
// hv_em_block_room doubles.
template <class D, class S>
void hv_em_block(const MIXNET<D, S>& net, CJunctionTree& tree, const double* samples,
                 const double* rest, int64_t first, int count, const HV_EM_LAYOUT& layout,
                 double* stats, double* room)
{
    int n = net.m_numNodes;
    int B = tree.blockSize();
    double* values = room;
    double* seen = room + static_cast<int64_t>(n) * B;
    double* scratch = seen + static_cast<int64_t>(n) * B;
    hv_em_block_values(samples, n, first, count, B, values, seen);
    double* offset = tree.logOffset();
    if (rest)
        for (int b = 0; b < count; b++)
            offset[b] += rest[first + b];
    for (int v = 0; v < n; v++)
        hv_row_log_densities(net, v, values + static_cast<int64_t>(v) * B,
                             seen + static_cast<int64_t>(v) * B, count, B, tree.evidence(v), offset,
                             scratch);
    tree.collect(count);
    const double* ll = tree.logLikelihood();
    double sum = 0;
    int impossible = 0;
    for (int b = 0; b < count; b++) {
        if (std::isfinite(ll[b]))
            sum += ll[b];
        else
            impossible++;
    }
    if (impossible > 0) {
        stats[kEmImpossible] += impossible;
        return;
    }
    stats[kEmLoglik] += sum;
    tree.distribute(count, false);
    for (int v = 0; v < n; v++)
        hv_em_block_moments(net, tree, v, values + static_cast<int64_t>(v) * B,
                            seen + static_cast<int64_t>(v) * B, count,
                            stats + layout.momentOffset[v]);
}

// The family counts the tree added up over the blocks since its last
// clearFamilyCounts(), into `stats`.
inline void hv_em_family_counts(const CJunctionTree& tree, const HV_EM_LAYOUT& layout,
                                double* stats)
{
    for (int v = 0; v < layout.numNodes; v++)
        tree.addFamilyCounts(v, stats + layout.tableOffset[v]);
}

#endif
