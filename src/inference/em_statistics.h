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

// Node v's moments of the block's observed values, from its posterior.
template <class D, class S>
void hv_em_block_moments(const MIXNET<D, S>& net, const CJunctionTree& tree, int v,
                         const double* samples, int64_t first, int count, double* moments)
{
    int n = net.m_numNodes;
    int K = net.m_numCategories[v];
    int B = tree.blockSize();
    const double* post = tree.posterior(v);
    const double* mu = net.m_betas[v];
    double* W = moments;
    double* D1 = moments + K;
    double* D2 = moments + 2 * K;
    for (int b = 0; b < count; b++) {
        double x = samples[v + (first + b) * n];
        if (std::isnan(x))
            continue;
        for (int c = 0; c < K; c++) {
            double q = post[c * B + b];
            double d = x - mu[c];
            W[c] += q;
            D1[c] += q * d;
            D2[c] += q * d * d;
        }
    }
}

// Adds the statistics of observations first .. first+count-1 (count <=
// the tree's block size) to `stats`.  A block holding an observation of
// likelihood 0 adds only its count of those (the caller stops then).
// `rest`: per observation, the data-only term of its log-density
// (hv_rest_of_rows), or null for a model without one.
template <class D, class S>
void hv_em_block(const MIXNET<D, S>& net, CJunctionTree& tree, const double* samples,
                 const double* rest, int64_t first, int count, const HV_EM_LAYOUT& layout,
                 double* stats)
{
    int B = tree.blockSize();
    double* offset = tree.logOffset();
    if (rest)
        for (int b = 0; b < count; b++)
            offset[b] += rest[first + b];
    for (int v = 0; v < net.m_numNodes; v++)
        hv_block_log_densities<D, S, false>(net, v, samples, first, count, B, tree.evidence(v),
                                            offset);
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
    for (int v = 0; v < net.m_numNodes; v++) {
        tree.addFamilyCounts(v, stats + layout.tableOffset[v]);
        hv_em_block_moments(net, tree, v, samples, first, count, stats + layout.momentOffset[v]);
    }
}

#endif
