// Inference given the observations, for the four mixture models: each
// observed value enters as its complete density under each of its node's
// categories (the Gaussian with -1/2 ln(2 pi sigma^2), the Poisson with
// -ln x!, the exponential as its model defines it); a missing value enters
// as no factor at all.  The junction tree (inference/junction_tree.h) does
// the rest, one block of observations at a time.
#ifndef HALVIK_INFERENCE_OBSERVED_INFERENCE_H
#define HALVIK_INFERENCE_OBSERVED_INFERENCE_H

#include <cmath>
#include <cstdint>

#include "core/simd.h"
#include "inference/junction_tree.h"
#include "models/mixnet.h"

// What a pass writes; every pointer may be null.
struct HV_INFERENCE_OUTPUT {
    double* loglik;            // per observation
    double* const* posterior;  // per node: numSamples x K(v), observations fastest
    double* filled;            // numSamples x numNodes, observations fastest:
                               // every value, a missing one replaced by its
                               // node's posterior mean
    int* classes;              // numSamples x numNodes, observations fastest:
                               // most probable category, 1-based; 0 for none
    double* entropy;           // per observation: entropy of the joint posterior
                               // of every node's hidden category
    // What `entropy` needs: per node the logarithms of its table
    // (`logTables`), and room for a block's log-densities of every node,
    // K(v) rows of blockSize each in node order, and its offsets
    // (`densities`, sum of K(v) plus 1 rows of blockSize).
    const double* const* logTables;
    double* densities;
};

// The part of the complete log-density that the model's kernel leaves out
// and that varies with the value: -ln x! for the Poisson model, x
// truncated toward zero as the model reads counts.
// It depends on the data alone: a pass that goes over the same
// observations many times (EM) sums it per observation once
// (hv_rest_of_rows) and leaves it out of every pass (`kRest` false).
template <class DENSITY>
struct HV_DENSITY_REST {
    static const bool none = true;
    static double of(double) { return 0; }
};

template <>
struct HV_DENSITY_REST<POISSON_DENSITY> {
    static const bool none = false;
    static double of(double x)
    {
        double n = std::floor(x);
        return n >= 1 ? -std::lgamma(n + 1) : 0;
    }
};

// out[j], per observation j of the samples matrix (numNodes rows,
// numSamples columns): the sum over its observed values of the density's
// data-only term.
template <class D>
void hv_rest_of_rows(const double* samples, int numNodes, int64_t numSamples, double* out)
{
    for (int64_t j = 0; j < numSamples; j++) {
        double sum = 0;
        for (int v = 0; v < numNodes; v++) {
            double x = samples[v + j * numNodes];
            if (!std::isnan(x))
                sum += HV_DENSITY_REST<D>::of(x);
        }
        out[j] = sum;
    }
}

// 0 when every node has the parameters its density needs (means, and a
// positive variance for the Gaussian models, derived rows for the others);
// otherwise -3 with the node at fault in `badNode`.
template <class D, class S>
int hv_observed_parameters(const MIXNET<D, S>& net, int& badNode)
{
    for (int v = 0; v < net.m_numNodes; v++) {
        badNode = v;
        if (!net.m_betas || !net.m_betas[v])
            return -3;
        if (D::hasVariance && !(net.m_sigmas && net.m_sigmas[v] > 0))
            return -3;
        if (D::logBetaWidth > 0 && !(net.m_logBetas && net.m_logBetas[v]))
            return -3;
        // A variance per category: every one positive.
        for (int c = 0; D::paramsPerCategory > 1 && c < net.m_numCategories[v]; c++)
            if (!(net.m_betas[v][net.m_numCategories[v] + c] > 0))
                return -3;
    }
    badNode = -1;
    return 0;
}

// Largest log-density, in magnitude, from which the junction tree's own
// subtraction of each observation's largest would lose more than 2^-42 of
// the differences between categories.
const double kFarLogDensity = 1024;

// Where an observed value's largest log-density is far from 0: its rows
// (out[c * B], c < K) as each category's log-density over the most
// probable category's, computed as ratios, whose log-density goes to
// `rest`; unchanged when that log-density is not finite.
template <class KERNEL>
void hv_far_log_densities(const KERNEL& k, double x, int K, int B, double* out, double& rest)
{
    int top = 0;
    for (int c = 1; c < K; c++)
        if (k.logRatio(c, top, x) > 0)
            top = c;
    double base = k.logDensity(top, x);
    if (!std::isfinite(base))
        return;
    for (int c = 0; c < K; c++)
        out[c * B] = k.logRatio(c, top, x);
    rest += base;
}

// Node v's log-densities of observations first .. first+count-1 into
// out[c * B + b] (0 for a missing value), less the part that does not
// depend on the category, which is added to offset[b].  Where the largest
// log-density is far from 0, the rows hold each category's log-density
// over the most probable category's, computed as ratios: near 1e150 every
// category's Gaussian log-density rounds to the same number, and only the
// ratio keeps what the means say.  A value whose log-density is not
// finite keeps its rows, which the tree then leaves out of the posterior.
// Without `kRest`, the data-only term (HV_DENSITY_REST) is left out of
// the offset.
template <class D, class S, bool kRest = true>
void hv_block_log_densities(const MIXNET<D, S>& net, int v, const double* samples, int64_t first,
                            int count, int B, double* out, double* offset)
{
    int n = net.m_numNodes;
    int K = net.m_numCategories[v];
    typename D::Kernel k;
    D::makeKernel(k, net.m_betas[v], net.m_logBetas ? net.m_logBetas[v] : nullptr,
                  net.m_sigmas ? net.m_sigmas[v] : 0, K);
    double constant = k.loglikConstant(1);
    for (int b = 0; b < count; b++) {
        double x = samples[v + (first + b) * n];
        if (std::isnan(x)) {
            for (int c = 0; c < K; c++)
                out[c * B + b] = 0;
            continue;
        }
        double largest = -HUGE_VAL;
        for (int c = 0; c < K; c++) {
            double l = k.logDensity(c, x);
            out[c * B + b] = l;
            largest = l > largest ? l : largest;
        }
        double rest = kRest ? constant + HV_DENSITY_REST<D>::of(x) : constant;
        if (!(std::fabs(largest) < kFarLogDensity))
            hv_far_log_densities(k, x, K, B, out + b, rest);
        offset[b] += rest;
    }
}

// hv_block_log_densities<D, S, false> of values already in a row of their
// own, x[b] where seen[b] is 1 (hv_em_block_values), the same numbers a
// category at a time, on vector registers where the kernel allows;
// `largest` holds `count` doubles of scratch.
template <class D, class S>
KOVNET_VECTOR_VERSIONS void
hv_row_log_densities(const MIXNET<D, S>& net, int v, const double* __restrict__ x,
                     const double* __restrict__ seen, int count, int B, double* __restrict__ out,
                     double* __restrict__ offset, double* __restrict__ largest)
{
    int K = net.m_numCategories[v];
    typename D::Kernel k;
    D::makeKernel(k, net.m_betas[v], net.m_logBetas ? net.m_logBetas[v] : nullptr,
                  net.m_sigmas ? net.m_sigmas[v] : 0, K);
    double constant = k.loglikConstant(1);
    KOVNET_SIMD
    for (int b = 0; b < count; b++)
        largest[b] = -HUGE_VAL;
    for (int c = 0; c < K; c++) {
        double* row = out + static_cast<int64_t>(c) * B;
        KOVNET_SIMD
        for (int b = 0; b < count; b++) {
            double l = k.logDensity(c, x[b]);
            row[b] = seen[b] > 0 ? l : 0;
            largest[b] = l > largest[b] ? l : largest[b];
        }
    }
    KOVNET_SIMD
    for (int b = 0; b < count; b++)
        offset[b] += seen[b] > 0 ? constant : 0;
    // largest is never NaN: the far rows are those of largest >= kFarLogDensity
    int far = 0;
    KOVNET_SIMD_SUM(far)
    for (int b = 0; b < count; b++)
        far += (seen[b] > 0) & (std::fabs(largest[b]) >= kFarLogDensity);
    for (int b = 0; far > 0 && b < count; b++)
        if (seen[b] > 0 && std::fabs(largest[b]) >= kFarLogDensity) {
            double rest = 0;
            hv_far_log_densities(k, x[b], K, B, out + b, rest);
            offset[b] += rest;
        }
}

// Writes the node's posterior-derived outputs of the block.
template <class D, class S>
void hv_block_node_outputs(const MIXNET<D, S>& net, const CJunctionTree& tree, int v,
                           const double* samples, int64_t numSamples, int64_t first, int count,
                           const HV_INFERENCE_OUTPUT& out)
{
    int n = net.m_numNodes;
    int K = net.m_numCategories[v];
    int B = tree.blockSize();
    const double* post = tree.posterior(v);
    if (out.posterior)
        for (int c = 0; c < K; c++)
            for (int b = 0; b < count; b++)
                out.posterior[v][c * numSamples + first + b] = post[c * B + b];
    if (out.filled) {
        const double* beta = net.m_betas[v];
        double* column = out.filled + v * numSamples + first;
        for (int b = 0; b < count; b++) {
            double x = samples[v + (first + b) * n];
            if (!std::isnan(x)) {
                column[b] = x;
                continue;
            }
            double mean = 0;
            for (int c = 0; c < K; c++)
                mean += post[c * B + b] * beta[c];
            column[b] = mean;
        }
    }
    if (out.classes)
        for (int b = 0; b < count; b++) {
            int best = 0;
            for (int c = 1; c < K; c++)
                if (post[c * B + b] > post[best * B + b])
                    best = c;
            bool known = post[best * B + b] == post[best * B + b];
            out.classes[first + b + v * numSamples] = known ? best + 1 : 0;
        }
}

// Doubles of the room `densities` needs for blocks of B observations.
inline int64_t hv_density_room(const KOVNET<char, double>& net, int B)
{
    int64_t rows = 1;
    for (int v = 0; v < net.m_numNodes; v++)
        rows += net.m_numCategories[v];
    return rows * B;
}

// The entropy of the hidden categories' joint posterior given an
// observation is its log-likelihood less the posterior expectation of the
// complete log-density: every node's log-table entry of its family and the
// log-density of its value under its category.  Before collect(), the
// block's log-densities and offsets are kept (collect() rescales them in
// place); the log-likelihood's share is set then, the expectations taken
// after distribute().
template <class D, class S>
void hv_block_keep_densities(const MIXNET<D, S>& net, CJunctionTree& tree, int count,
                             const HV_INFERENCE_OUTPUT& out)
{
    int B = tree.blockSize();
    double* at = out.densities;
    for (int v = 0; v < net.m_numNodes; v++) {
        int K = net.m_numCategories[v];
        const double* ev = tree.evidence(v);
        for (int64_t k = 0; k < static_cast<int64_t>(K) * B; k++)
            at[k] = ev[k];
        at += static_cast<int64_t>(K) * B;
    }
    for (int b = 0; b < count; b++)
        at[b] = tree.logOffset()[b];
}

template <class D, class S>
void hv_block_entropy(const MIXNET<D, S>& net, const CJunctionTree& tree, int64_t first, int count,
                      const HV_INFERENCE_OUTPUT& out)
{
    int B = tree.blockSize();
    double* expected = out.entropy + first;  // holds the log-likelihood less the offsets
    double* dens = out.densities;
    for (int v = 0; v < net.m_numNodes; v++) {
        int K = net.m_numCategories[v];
        const double* post = tree.posterior(v);
        for (int c = 0; c < K; c++)
            for (int b = 0; b < count; b++)
                if (post[c * B + b] > 0)
                    expected[b] -= post[c * B + b] * dens[c * B + b];
        dens += static_cast<int64_t>(K) * B;
    }
    // the offsets, already taken off, leave their row free for the sum of
    // the family terms
    double* family = dens;
    for (int b = 0; b < count; b++)
        family[b] = 0;
    for (int v = 0; v < net.m_numNodes; v++)
        tree.addFamilyLogExpectation(v, count, out.logTables[v], family);
    for (int b = 0; b < count; b++)
        expected[b] -= family[b];
}

// Whether an observation (its column of the samples matrix) has a value.
inline bool hv_any_observed(const double* column, int numNodes)
{
    for (int v = 0; v < numNodes; v++)
        if (!std::isnan(column[v]))
            return true;
    return false;
}

// One block: observations first .. first+count-1 (count <= blockSize) of
// the samples matrix (numSamples columns, one row per node).  The tree was
// planned and allocated for `net`.  An observation without a value has
// likelihood 1, its log-likelihood 0 exactly (the tree's product of
// scales would round it).
template <class D, class S>
void hv_infer_block(const MIXNET<D, S>& net, CJunctionTree& tree, const double* samples,
                    int64_t numSamples, int64_t first, int count, const HV_INFERENCE_OUTPUT& out)
{
    int B = tree.blockSize();
    for (int v = 0; v < net.m_numNodes; v++)
        hv_block_log_densities(net, v, samples, first, count, B, tree.evidence(v),
                               tree.logOffset());
    if (out.entropy)
        hv_block_keep_densities(net, tree, count, out);
    tree.collect(count);
    if (out.loglik)
        for (int b = 0; b < count; b++)
            out.loglik[first + b] =
                hv_any_observed(samples + (first + b) * net.m_numNodes, net.m_numNodes)
                    ? tree.logLikelihood()[b]
                    : 0;
    if (out.entropy) {
        const double* offset = out.densities;
        for (int v = 0; v < net.m_numNodes; v++)
            offset += static_cast<int64_t>(net.m_numCategories[v]) * B;
        for (int b = 0; b < count; b++)
            out.entropy[first + b] =
                hv_any_observed(samples + (first + b) * net.m_numNodes, net.m_numNodes)
                    ? tree.logLikelihood()[b] - offset[b]
                    : 0;
    }
    if (!out.posterior && !out.filled && !out.classes && !out.entropy)
        return;
    tree.distribute(count, out.entropy != nullptr);
    for (int v = 0; v < net.m_numNodes; v++)
        hv_block_node_outputs(net, tree, v, samples, numSamples, first, count, out);
    if (out.entropy)
        hv_block_entropy(net, tree, first, count, out);
}

// Calls work(model) with the network as its model class (CMixNet,
// CPoissonNet, CExpNet or CGaussCatNet); false, without calling, for any
// other network.
template <class WORK>
bool hv_with_model_class(I_NETPARAMS<double>* net, WORK&& work)
{
    if (CMixNet* gauss = dynamic_cast<CMixNet*>(net)) {
        work(*gauss);
        return true;
    }
    if (CPoissonNet* poisson = dynamic_cast<CPoissonNet*>(net)) {
        work(*poisson);
        return true;
    }
    if (CExpNet* exponential = dynamic_cast<CExpNet*>(net)) {
        work(*exponential);
        return true;
    }
    if (CGaussCatNet* perCategory = dynamic_cast<CGaussCatNet*>(net)) {
        work(*perCategory);
        return true;
    }
    return false;
}

#endif
