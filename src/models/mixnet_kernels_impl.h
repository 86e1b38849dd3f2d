// MIXNET members that let the parent search score candidate sets from
// per-node kernels: the kernels, the priors of a list's configurations with
// the tests of the posterior operations, and the fit that ends parameter
// estimation.  Included by models/mixnet.cpp only.
#ifndef HALVIK_MODELS_MIXNET_KERNELS_IMPL_H
#define HALVIK_MODELS_MIXNET_KERNELS_IMPL_H

#include <cmath>

#include <R_ext/Error.h>

#include "core/simd.h"
#include "models/exact_marginals.h"
#include "models/mixnet_class.h"
#include "models/set_priors.h"

template <class D, class S>
bool MIXNET<D, S>::nodeKernels(int node, const double* x, int numSamples, double* out,
                               int64_t ld) const
{
    if (!D::shiftPosteriors) {
        if (!MIXNET<D, S>::nodeLogWeights(node, x, numSamples, out, ld))
            return false;
        for (int c = 0; c < m_numCategories[node]; c++) {
            double* row = out + c * ld;
            for (int64_t j = 0; j < numSamples; j++)
                row[j] = std::exp(row[j]);
        }
        return true;
    }
    Kernel k;
    if (!_kernelOf(node, k))
        return false;
    int K = m_numCategories[node];
    // The largest log-weight of a list is the sum of its nodes' largest
    // ones, so each node's kernel carries its own share of the shift.
    for (int64_t j = 0; j < numSamples; j++) {
        double xj = x[j];
        double top = KOVNET_LOGLIK_MISSING;
        for (int c = 0; c < K; c++) {
            double v = k.logWeight(c, xj);
            if (v > top)
                top = v;
        }
        for (int c = 0; c < K; c++)
            out[c * ld + j] = std::exp(k.logWeight(c, xj) - top);
    }
    return true;
}

template <class D, class S>
bool MIXNET<D, S>::nodeLogWeights(int node, const double* x, int numSamples, double* out,
                                  int64_t ld) const
{
    Kernel k;
    if (!_kernelOf(node, k))
        return false;
    int K = m_numCategories[node];
    for (int c = 0; c < K; c++) {
        double* row = out + c * ld;
        KOVNET_SIMD
        for (int64_t j = 0; j < numSamples; j++)
            row[j] = k.logWeight(c, x[j]);
    }
    return true;
}

// What configurationPrior and threadPrior test before an exact prior, in
// that order: -1 for a node without usable parameters or a list naming a
// node outside the network; 1 where the configurations do not match M (the
// two answer that differently); 2 when the prior came from the sample
// cache, into out; 0 when an exact prior is to be made.
template <class D, class S>
int MIXNET<D, S>::_priorTests(const int* list, int length, double* out, int64_t M) const
{
    if (length < 1)
        return -1;
    int node = list[length - 1];
    if (!_validNode(node) || !_hasDispersion() || !m_betas)
        return -1;
    if (length == 1) {
        int K = m_numCategories[node];
        Kernel k;
        if (K > 0 && !_kernelOf(node, k))
            return -1;
        if (K <= 0 || M != K)
            return 1;
    } else {
        if (!_validList(list, length))
            return -1;
        int64_t configurations = _configurations(list, length);
        if (configurations <= 0 || configurations != M)
            return 1;
    }
    if (_hasSampleCache()) {
        _cachePrior(list, length, out, static_cast<int>(M));
        return 2;
    }
    return 0;
}

template <class D, class S>
int MIXNET<D, S>::configurationPrior(const int* list, int length, double* out, int64_t M,
                                     SET_PRIORS* shared)
{
    int tested = _priorTests(list, length, out, M);
    if (tested != 0)
        return tested == 2 ? 0 : tested == 1 ? -2 : -1;
    bool exactShared = shared && !kovnet_enumerating();
    int m = static_cast<int>(M);
    if (length == 1) {
        int status = exactShared ? shared->prior(*this, list, 1, out, m)
                                 : kovnet_node_prior(*this, list[0], out);
        return status == 0 ? 0 : -2;
    }
    int status = exactShared ? shared->prior(*this, list, length, out, m)
                             : kovnet_set_prior(*this, list, length, out, m);
    if (status == -4)
        Rf_error("m_margProbSize != m_parCatSetSize");
    return status == 0 ? 0 : -2;
}

// configurationPrior's tests and answers without those that need R: a list
// naming a node twice, or one whose exact prior fails, goes back to R's
// thread.
template <class D, class S>
int MIXNET<D, S>::threadPrior(const int* list, int length, double* out, int64_t M,
                              SET_PRIORS* own) const
{
    int tested = _priorTests(list, length, out, M);
    if (tested != 0)
        return tested == 2 ? 0 : tested == 1 ? kPriorOnRThread : -1;
    if (!own || kovnet_enumerating())
        return kPriorOnRThread;
    return own->priorOnThread(*this, list, length, out, static_cast<int>(M));
}

template <class D, class S>
void MIXNET<D, S>::prepareThreadPrior(SET_PRIORS* own) const
{
    if (!_hasSampleCache() && own && !kovnet_enumerating())
        own->prepare(*this);
}

template <class D, class S>
bool MIXNET<D, S>::exactPriors() const
{
    return !_hasSampleCache() && !kovnet_enumerating();
}

template <class D, class S>
bool MIXNET<D, S>::planPriorTable(PRIOR_TABLE* table) const
{
    if (!table)
        return false;
    table->forget();
    return exactPriors() && table->plan(*this);
}

template <class D, class S>
double MIXNET<D, S>::fitNode(const double* Q, const double* x, int64_t stride, int numSamples,
                             int K, double* betas, double* sigma) const
{
    if (stride == 1)
        return D::fitLoglikInRow(Q, x, numSamples, K, betas, sigma);
    return D::fitLoglik(Q, x, stride, numSamples, K, betas, sigma);
}

#endif
