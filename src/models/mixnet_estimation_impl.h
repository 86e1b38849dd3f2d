// MIXNET members: parameter estimation from the current posteriors, the
// expected complete-data log-likelihood of a node, the network's summed
// log-likelihood and the observed-data log-likelihood of a node under its
// mixture.  Included by models/mixnet.cpp only.
#ifndef HALVIK_MODELS_MIXNET_ESTIMATION_IMPL_H
#define HALVIK_MODELS_MIXNET_ESTIMATION_IMPL_H

#include <cmath>

#include "core/interrupt.h"
#include "models/mixnet_class.h"

template <class D, class S>
double MIXNET<D, S>::estimateParameters(int node, const double* samples, int numSamples,
                                        double* betas, double* sigma)
{
    if (node != m_posteriorNode || !sigma)
        return KOVNET_LOGLIK_MISSING;
    int K = _validNode(node) ? m_numCategories[node] : 0;
    if (K <= 0)
        return D::noCategories(sigma);
    // Without a posterior of this node (for at least these samples) there
    // is nothing to estimate from.
    if (!m_qc || !samples || !betas || numSamples > m_posteriorSamples)
        return KOVNET_LOGLIK_MISSING;
    const double* x = samples + node;
    int64_t n = m_numNodes;
    for (int c = 0; c < K; c++) {
        double W = 0;
        double Wx = 0;
        for (int64_t j = 0; j < numSamples; j++) {
            double q = m_qc[j * K + c];
            W += q;
            Wx += q * x[j * n];
        }
        if (numSamples > 0 && W > 0)
            betas[c] = Wx / W;
    }
    return D::fitLoglik(m_qc, x, n, numSamples, K, betas, sigma);
}

// The tests both log-likelihoods run first: a node with usable parameters,
// samples, and a table that fits the node (a node without one has no
// categorical part to measure, so the result is missing rather than read
// from an absent table).  Returns the table, or null.
template <class D, class S>
const double* MIXNET<D, S>::_loglikTable(int node, const double* samples, int numSamples,
                                         Kernel& k) const
{
    if (!_kernelOf(node, k) || !k.loglikUsable() || numSamples <= 0 || !samples)
        return nullptr;
    return _fittingTable(node);
}

template <class D, class S>
double MIXNET<D, S>::findNodeLoglik(int node, const double* samples, int numSamples)
{
    Kernel k;
    const double* q = _loglikTable(node, samples, numSamples, k);
    if (!q)
        return KOVNET_LOGLIK_MISSING;
    int P = m_numParents[node];
    int K = m_numCategories[node];
    const double* x = samples + node;
    int64_t n = m_numNodes;
    double sum = 0;
    if (P == 0) {
        int status = findNodeMarginalProb(node, samples, numSamples);
        if (status == -2) {
            kovnetSample(standardSampleCount());
            status = findNodeMarginalProb(node, samples, numSamples);
        }
        if (status != 0)
            return KOVNET_LOGLIK_MISSING;
        for (int64_t j = 0; j < numSamples; j++) {
            if (kovnet_interrupted(K))
                return KOVNET_LOGLIK_MISSING;
            for (int c = 0; c < K; c++) {
                double p = q[c];
                double T = (p > 0 ? std::log(p) : 0) + k.logDensity(c, x[j * n]);
                sum += m_qc[j * K + c] * T;
            }
        }
    } else {
        if (findNodeJointProb(node, m_parents[node], P, samples, numSamples) != 0)
            return KOVNET_LOGLIK_MISSING;
        int64_t M = pcC_size();
        int64_t R = M / K;
        for (int64_t j = 0; j < numSamples; j++) {
            if (kovnet_interrupted(M))
                return KOVNET_LOGLIK_MISSING;
            for (int64_t r = 0; r < R; r++)
                for (int c = 0; c < K; c++) {
                    double p = q[r * K + c];
                    double T = (p > 0 ? std::log(p) : 0) + k.logDensity(c, x[j * n]);
                    sum += m_qcC[j * M + r * K + c] * T;
                }
        }
    }
    return k.loglikConstant(numSamples) + sum;
}

template <class D, class S>
double MIXNET<D, S>::findLogNodeLikelihood(int node, const double* samples, int numSamples)
{
    Kernel k;
    const double* q = _loglikTable(node, samples, numSamples, k);
    if (!q)
        return KOVNET_LOGLIK_MISSING;
    int P = m_numParents[node];
    int K = m_numCategories[node];
    int64_t M = 0;
    if (P > 0) {
        if (findParentsJointProb(m_parents[node], P, samples, numSamples) != 0)
            return KOVNET_LOGLIK_MISSING;
        M = pcC_size();
    }
    const double* x = samples + node;
    int64_t n = m_numNodes;
    double sum = 0;
    for (int64_t j = 0; j < numSamples; j++) {
        if (kovnet_interrupted(K * (M + 1)))
            return KOVNET_LOGLIK_MISSING;
        double xj = x[j * n];
        double F = D::observedOffset(xj);
        double L = 0;
        for (int c = 0; c < K; c++) {
            double w = 0;
            if (P == 0) {
                w = q[c];
            } else {
                for (int64_t r = 0; r < M; r++)
                    w += q[r * K + c] * m_qcC[j * M + r];
            }
            L += w * std::exp(k.logDensity(c, xj) - F);
        }
        sum += std::log(L);
    }
    return k.loglikConstant(numSamples) + sum;
}

#endif
