// MIXNET members: drawing samples from the network, predicting missing
// values, and refitting the tables to data node by node.  Included by
// models/mixnet.cpp only.
#ifndef HALVIK_MODELS_MIXNET_SAMPLING_IMPL_H
#define HALVIK_MODELS_MIXNET_SAMPLING_IMPL_H

#include <cmath>

#include "core/interrupt.h"
#include "models/mixnet_class.h"

template <class D, class S>
int* MIXNET<D, S>::_wholeNetworkOrder(bool hasParameters, const double* samples, int numSamples,
                                      int& status)
{
    status = 0;
    if (!hasParameters)
        status = -3;
    else if (numSamples <= 0 || !samples)
        status = -1;
    int* order = status == 0 ? getOrder() : nullptr;
    if (status == 0 && !order)
        status = -4;
    return order;
}

// Hidden categories first, node by node in topological order, then one
// observation per entry in the same order.  A node whose table does not
// fit it, or whose parents' categories leave no row, still consumes its
// uniform and gets the category -1; an entry without a valid category or
// without parameters becomes missing (NaN), drawing nothing.  An interrupt
// stops the draws (KOVNET_INTERRUPTED) with the matrix half filled.
template <class D, class S>
int MIXNET<D, S>::sample(double* samples, int numSamples)
{
    int status;
    int* order =
        _wholeNetworkOrder(m_betas && (!D::hasVariance || m_sigmas), samples, numSamples, status);
    if (!order)
        return status;
    int n = m_numNodes;
    int* cats = kovnet_alloc<int>(m_maxParents > 0 ? m_maxParents : 1);
    for (int i = 0; i < n; i++) {
        int v = order[i];
        int P = m_numParents[v];
        int K = m_numCategories[v];
        bool fits = _fittingTable(v) && P <= m_maxParents;
        for (int64_t j = 0; j < numSamples; j++) {
            if (kovnet_interrupted(P + 1)) {
                KOVNET_FREE(cats);
                KOVNET_FREE(order);
                return KOVNET_INTERRUPTED;
            }
            double* column = samples + j * n;
            const double* row = nullptr;
            if (fits) {
                for (int k = 0; k < P; k++)
                    cats[k] = static_cast<int>(column[m_parents[v][k]]);
                row = _nodeRow(v, cats);
            }
            int c = _drawCategory(row, row ? K : 0);
            column[v] = row ? c : -1;
        }
    }
    KOVNET_FREE(cats);
    for (int i = 0; i < n; i++) {
        int v = order[i];
        int K = m_numCategories[v];
        Kernel k;
        bool usable = _kernelOf(v, k);
        for (int64_t j = 0; j < numSamples; j++) {
            if (kovnet_interrupted(4)) {
                KOVNET_FREE(order);
                return KOVNET_INTERRUPTED;
            }
            double* entry = samples + v + j * n;
            int c = static_cast<int>(*entry);
            *entry = usable && c >= 0 && c < K ? k.draw(c) : NAN;
        }
    }
    KOVNET_FREE(order);
    return 0;
}

// An interrupt stops the predictions (KOVNET_INTERRUPTED) with the nodes
// done so far filled in.
template <class D, class S>
int MIXNET<D, S>::predict(double* samples, int numSamples)
{
    int status;
    int* order =
        _wholeNetworkOrder(m_betas && (!D::hasVariance || m_sigmas), samples, numSamples, status);
    if (!order)
        return status;
    int64_t n = m_numNodes;
    for (int i = 0; i < n; i++) {
        if (kovnet_interrupted(numSamples)) {
            KOVNET_FREE(order);
            return KOVNET_INTERRUPTED;
        }
        int v = order[i];
        set_sample_cache(0);
        int P = m_numParents[v];
        int K = m_numCategories[v];
        const double* beta = m_betas[v];
        const double* q = _fittingTable(v);
        if (!beta || !q)
            continue;
        if (P == 0) {
            for (int64_t j = 0; j < numSamples; j++) {
                double* entry = samples + v + j * n;
                if (!std::isnan(*entry))
                    continue;
                double mean = 0;
                for (int c = 0; c < K; c++)
                    mean += beta[c] * q[c];
                *entry = mean;
            }
            continue;
        }
        if (findParentsJointProb(m_parents[v], P, samples, numSamples) != 0)
            continue;
        int64_t M = pcC_size();
        for (int64_t j = 0; j < numSamples; j++) {
            double* entry = samples + v + j * n;
            if (!std::isnan(*entry))
                continue;
            if (kovnet_interrupted(K * M))
                break;
            double mean = 0;
            for (int c = 0; c < K; c++) {
                double p = 0;
                for (int64_t r = 0; r < M; r++)
                    p += q[r * K + c] * m_qcC[j * M + r];
                mean += beta[c] * p;
            }
            *entry = mean;
        }
        if (D::predictReleasesCache)
            _releaseSampleCache();
    }
    KOVNET_FREE(order);
    return 0;
}

template <class D, class S>
int MIXNET<D, S>::setProbability(const double* samples, int numSamples)
{
    int status;
    int* order = _wholeNetworkOrder(m_betas && _hasDispersion(), samples, numSamples, status);
    if (!order)
        return status;
    for (int i = 0; i < m_numNodes; i++) {
        int v = order[i];
        set_sample_cache(0);
        // An interrupt answers KOVNET_INTERRUPTED here and stops the loop.
        if (estimateNodeProb(v, m_parents[v], m_numParents[v], samples, numSamples) != 0)
            break;
        _releaseSampleCache();
    }
    KOVNET_FREE(order);
    return 0;
}

// Refits the node's table from the kernel weights of its own values (and,
// with parents, the posterior of the parents' configurations).  The
// Gaussian kernel uses the same weight rule as the posteriors, so a zero
// variance gives the sentinel factor instead of 0.5 / 0 (whose product
// with a zero deviation would be NaN).  A node without a table that fits
// the given parents answers -3.
template <class D, class S>
int MIXNET<D, S>::estimateNodeProb(int node, const int* parents, int numParents,
                                   const double* samples, int numSamples)
{
    if (!_validNode(node) || !_hasDispersion() || !samples || !m_betas || numSamples < 1)
        return -1;
    Kernel k;
    if (!_kernelOf(node, k))
        return -1;
    double* q = _fittingTable(node);
    if (!q)
        return -3;
    int K = m_numCategories[node];
    const double* x = samples + node;
    int64_t n = m_numNodes;
    if (kovnet_interrupted(numSamples))
        return KOVNET_INTERRUPTED;
    double* kernel = kovnet_alloc<double>(static_cast<uint64_t>(numSamples) * K);
    for (int64_t j = 0; j < numSamples; j++)
        for (int c = 0; c < K; c++)
            kernel[j * K + c] = std::exp(k.logWeight(c, x[j * n]));

    if (numParents <= 0 || !parents) {
        for (int c = 0; c < K; c++) {
            double e = 0;
            for (int64_t j = 0; j < numSamples; j++)
                e += kernel[j * K + c];
            q[c] = e;
        }
        double E = 0;
        for (int c = 0; c < K; c++)
            E += q[c];
        for (int c = 0; c < K; c++)
            q[c] = E > 0 ? q[c] / E : q[c] * E;
        KOVNET_FREE(kernel);
        return 0;
    }

    int status = _parentsPosterior(parents, numParents, samples, numSamples);
    int64_t M = m_parCatSetSize;
    if (status == 0 && M * K != getNodeProb(node)->m_probsSize)
        status = -3;
    if (status != 0) {
        KOVNET_FREE(kernel);
        return status;
    }
    for (int64_t m = 0; m < M; m++) {
        if (kovnet_interrupted(static_cast<uint64_t>(K) * numSamples)) {
            KOVNET_FREE(kernel);
            return KOVNET_INTERRUPTED;
        }
        double* row = q + m * K;
        double E = 0;
        for (int c = 0; c < K; c++) {
            double e = 0;
            for (int64_t j = 0; j < numSamples; j++)
                e += kernel[j * K + c] * m_qcC[j * M + m];
            row[c] = e;
            E += e;
        }
        if (E > 0) {
            double inv = 1 / E;
            for (int c = 0; c < K; c++)
                row[c] = row[c] * inv;
        } else if (D::uniformUnreachedRow) {
            PROB_LIST<double>::_fillUniform(row, K);
        } else {
            for (int c = 0; c < K; c++)
                row[c] = row[c] * E;
        }
    }
    KOVNET_FREE(kernel);
    KOVNET_FREE(m_pcC);
    KOVNET_FREE(m_qcC);
    m_pcC = m_qcC = nullptr;

    status = findNodeMarginalProb(node, samples, numSamples);
    if (status != 0)
        return status;
    double unused = 0;
    double* sigma = D::hasVariance ? &m_sigmas[node] : &unused;
    estimateParameters(node, samples, numSamples, m_betas[node], sigma);
    _updateLogBetas(node);
    KOVNET_FREE(m_pc);
    KOVNET_FREE(m_qc);
    m_pc = m_qc = nullptr;
    return 0;
}

#endif
