// MIXNET members: the sample cache of simulated hidden categories, the
// priors of a node's categories and of node lists' configurations (from
// the cache, or exact), the per-sample posteriors, and the refit of a
// table from counted categories.  Included by models/mixnet.cpp only.
#ifndef HALVIK_MODELS_MIXNET_POSTERIORS_IMPL_H
#define HALVIK_MODELS_MIXNET_POSTERIORS_IMPL_H

#include <climits>
#include <cmath>

#include <R_ext/Error.h>
#include <R_ext/Print.h>

#include "core/interrupt.h"
#include "core/random.h"
#include "models/exact_marginals.h"
#include "models/mixnet_class.h"

// ---------------------------------------------------------- sample cache

// When no running sum reaches u (the row adds up to less than u, or is all
// zeros), the draw falls back on the last category with a positive
// probability, or on the last category when there is none, so that the
// result is always one of the node's categories.
template <class D, class S>
int MIXNET<D, S>::_drawCategory(const double* probs, int K)
{
    double u = kovnet_uniform();
    if (K <= 0)
        return 0;
    double sum = 0;
    int lastPositive = K - 1;
    for (int c = 0; c < K; c++) {
        sum += probs[c];
        if (sum >= u)
            return c;
        if (probs[c] > 0)
            lastPositive = c;
    }
    return lastPositive;
}

// A count beyond a signed 32-bit integer cannot be held by the cache size;
// it is reduced to the largest one with a warning.
template <class D, class S>
int MIXNET<D, S>::standardSampleCount() const
{
    double t = std::exp((m_maxParents + 1) * std::log(static_cast<double>(m_maxCategories)));
    double count = 1000.0 * std::trunc(t);
    if (!(count >= 0))
        return 0;
    if (count > INT_MAX) {
        Rf_warning("the sample cache of %.0f simulated samples is reduced to %d", count, INT_MAX);
        return INT_MAX;
    }
    return static_cast<int>(count);
}

template <class D, class S>
void MIXNET<D, S>::set_sample_cache(int verbose)
{
    int64_t P = m_maxParents;
    int64_t C = m_maxCategories;
    bool small = P <= 3 && C * P <= 9 && static_cast<int64_t>(m_numNodes) * C * P <= 256;
    if (small)
        return;
    int N = standardSampleCount();
    if (verbose)
        Rprintf("simulate sample cache %d\n", N);
    kovnetSample(N);
}

template <class D, class S>
int* MIXNET<D, S>::kovnetSample(int count)
{
    int n = m_numNodes;
    if (count <= 0 || n <= 0)
        return nullptr;
    int* order = getOrder();
    if (!order) {
        if (D::warnWithoutOrder)
            Rf_warning("porder is NULL");
        return nullptr;
    }
    _releaseSampleCache();
    m_sampleCacheSize = count;
    m_sampleCache = kovnet_alloc<int>(static_cast<uint64_t>(n) * count);
    int* cats = kovnet_alloc<int>(m_maxParents > 0 ? m_maxParents : 1);
    bool failed = false;
    for (int i = 0; i < n && !failed; i++) {
        int v = order[i];
        int P = m_numParents[v];
        // An ill-fitting or absent table (or more parents than the
        // scratch holds) leaves nothing to draw from.
        // An interrupt leaves no cache either.
        if (!_fittingTable(v) || P > m_maxParents ||
            kovnet_interrupted(static_cast<uint64_t>(count) * (P + 1))) {
            failed = true;
            break;
        }
        int K = m_numCategories[v];
        for (int64_t j = 0; j < count; j++) {
            int* column = m_sampleCache + j * n;
            for (int k = 0; k < P; k++)
                cats[k] = column[m_parents[v][k]];
            const double* row = _nodeRow(v, cats);
            if (!row) {
                failed = true;
                break;
            }
            column[v] = _drawCategory(row, K);
        }
    }
    KOVNET_FREE(cats);
    KOVNET_FREE(order);
    if (failed) {
        _releaseSampleCache();
        return nullptr;
    }
    m_cacheCounts = cache_counts_build(m_sampleCache, n, count, m_numCategories);
    return m_sampleCache;
}

// ---------------------------------------------------------------- priors

template <class D, class S>
bool MIXNET<D, S>::_kernelOf(int node, Kernel& kernel) const
{
    if (!_validNode(node) || !m_betas || !m_betas[node] || m_numCategories[node] <= 0 ||
        !_hasDispersion())
        return false;
    const double* logRow = nullptr;
    double sigma2 = 0;
    if (D::hasVariance) {
        sigma2 = m_sigmas[node];
    } else {
        logRow = m_logBetas[node];
        if (!logRow)
            return false;
    }
    D::makeKernel(kernel, m_betas[node], logRow, sigma2, m_numCategories[node]);
    return true;
}

// Every node of the list is in the network and has its parameters.
template <class D, class S>
bool MIXNET<D, S>::_validList(const int* list, int length) const
{
    Kernel k;
    for (int l = 0; l < length; l++)
        if (!_kernelOf(list[l], k))
            return false;
    return true;
}

template <class D, class S>
int64_t MIXNET<D, S>::_configurations(const int* list, int length) const
{
    int64_t M = 1;
    for (int l = 0; l < length; l++) {
        M *= m_numCategories[list[l]];
        if (M > INT_MAX)
            return -1;
    }
    return M;
}

// Relative frequencies of the list's configurations in the sample cache.
template <class D, class S>
void MIXNET<D, S>::_cachePrior(const int* list, int length, double* out, int M) const
{
    int n = m_numNodes;
    if (cache_counts_ready(m_cacheCounts)) {
        cache_counts_count(m_cacheCounts, m_numCategories, list, length, out, M);
        for (int m = 0; m < M; m++)
            out[m] = out[m] / m_sampleCacheSize;
        return;
    }
    for (int m = 0; m < M; m++)
        out[m] = 0;
    for (int64_t j = 0; j < m_sampleCacheSize; j++) {
        const int* column = m_sampleCache + j * n;
        int64_t m = 0;
        bool inRange = true;
        for (int l = 0; l < length && inRange; l++) {
            int c = column[list[l]];
            int K = m_numCategories[list[l]];
            inRange = c >= 0 && c < K;
            m = m * K + c;
        }
        if (inRange)
            out[m] += 1;
    }
    for (int m = 0; m < M; m++)
        out[m] = out[m] / m_sampleCacheSize;
}

// Prior of the list's configurations: 0, -2 (not computable exactly) or
// -4 (the exact table does not have M entries).
template <class D, class S>
int MIXNET<D, S>::_listPrior(const int* list, int length, double* out, int M, bool singleNode)
{
    if (_hasSampleCache()) {
        _cachePrior(list, length, out, M);
        return 0;
    }
    if (singleNode)
        return kovnet_node_prior(*this, list[0], out) == 0 ? 0 : -2;
    return kovnet_set_prior(*this, list, length, out, M);
}

// ------------------------------------------------------------ posteriors

// Below this largest log-weight a row's unshifted weights lose their digits
// (exp(-600) is 1e-261, so that priors down to 1e-40 keep products normal).
const double kFarLogWeight = -600;

// A row whose largest unshifted log-weight lies below kFarLogWeight has
// weights near or below the smallest double: they would round to a row of
// zeros (the observation dropped without a word) or keep few digits.  Such
// a row is worked from each node's log-density ratios to its most probable
// category instead, which hold their digits however far the values lie.
// Kernels without a usable density (a zero variance) keep the plain
// arithmetic.  Writes each node's ratios into `terms`.
template <class D, class S>
bool MIXNET<D, S>::_farRow(const Kernel* kernels, const int* start, const int* list, int length,
                           const double* column, double* terms) const
{
    for (int l = 0; l < length; l++)
        if (!kernels[l].loglikUsable())
            return false;
    for (int l = 0; l < length; l++) {
        double x = column[list[l]];
        int K = m_numCategories[list[l]];
        int top = 0;
        for (int c = 1; c < K; c++)
            if (kernels[l].logRatio(c, top, x) > 0)
                top = c;
        for (int c = 0; c < K; c++)
            terms[start[l] + c] = kernels[l].logRatio(c, top, x);
    }
    return true;
}

// The posterior row of a far observation from the ratios in `terms`: the
// configuration of every node's most probable category has log-weight 0.
template <class D, class S>
void MIXNET<D, S>::_ratioRow(const double* terms, const int* start, const int* list, int length,
                             const double* prior, int M, bool zeroToPrior, int* digit,
                             double* row) const
{
    for (int l = 0; l < length; l++)
        digit[l] = 0;
    double sum = 0;
    for (int m = 0; m < M; m++) {
        double T = terms[digit[0]];
        for (int l = 1; l < length; l++)
            T += terms[start[l] + digit[l]];
        row[m] = std::exp(T) * prior[m];
        sum += row[m];
        for (int l = length - 1; l >= 0; l--) {  // last list node fastest
            if (++digit[l] < m_numCategories[list[l]])
                break;
            digit[l] = 0;
        }
    }
    for (int m = 0; m < M; m++)
        row[m] = sum > 0 ? row[m] / sum : (zeroToPrior ? prior[m] : 0);
}

template <class D, class S>
void MIXNET<D, S>::_posteriorRows(const int* list, int length, const double* samples,
                                  int numSamples, const double* prior, int M, bool shift,
                                  bool zeroToPrior, double* out)
{
    int n = m_numNodes;
    Kernel* kernels = kovnet_alloc<Kernel>(length);
    int* start = kovnet_alloc<int>(length + 1);
    int* digit = kovnet_alloc<int>(length);
    start[0] = 0;
    for (int l = 0; l < length; l++) {
        _kernelOf(list[l], kernels[l]);
        start[l + 1] = start[l] + m_numCategories[list[l]];
    }
    double* terms = kovnet_alloc<double>(start[length]);
    for (int64_t j = 0; j < numSamples; j++) {
        if (kovnet_interrupted(static_cast<uint64_t>(M) * length)) {
            // The caller stops at its own next poll; the rows left are zero.
            for (int64_t r = j * M; r < static_cast<int64_t>(numSamples) * M; r++)
                out[r] = 0;
            break;
        }
        const double* column = samples + j * n;
        for (int l = 0; l < length; l++) {
            double x = column[list[l]];
            for (int c = 0; c < m_numCategories[list[l]]; c++)
                terms[start[l] + c] = kernels[l].logWeight(c, x);
        }
        double* row = out + j * M;
        for (int l = 0; l < length; l++)
            digit[l] = 0;
        for (int m = 0; m < M; m++) {
            double T = terms[digit[0]];
            for (int l = 1; l < length; l++)
                T += terms[start[l] + digit[l]];
            row[m] = T;
            for (int l = length - 1; l >= 0; l--) {  // last list node fastest
                if (++digit[l] < m_numCategories[list[l]])
                    break;
                digit[l] = 0;
            }
        }
        double Tmax = KOVNET_LOGLIK_MISSING;
        for (int m = 0; m < M; m++)
            if (row[m] > Tmax)
                Tmax = row[m];
        if (!shift && Tmax < kFarLogWeight &&
            _farRow(kernels, start, list, length, column, terms)) {
            _ratioRow(terms, start, list, length, prior, M, zeroToPrior, digit, row);
            continue;
        }
        double sum = 0;
        for (int m = 0; m < M; m++) {
            row[m] = shift ? std::exp(row[m] - Tmax) * prior[m] : prior[m] * std::exp(row[m]);
            sum += row[m];
        }
        if (sum > 0)
            for (int m = 0; m < M; m++)
                row[m] = row[m] / sum;
        else
            for (int m = 0; m < M; m++)
                row[m] = zeroToPrior ? prior[m] : 0;
    }
    KOVNET_FREE(terms);
    KOVNET_FREE(digit);
    KOVNET_FREE(start);
    KOVNET_FREE(kernels);
}

template <class D, class S>
int MIXNET<D, S>::findNodeMarginalProb(int node, const double* samples, int numSamples)
{
    if (!_validNode(node) || !_hasDispersion() || !samples || !m_betas || numSamples <= 0)
        return -1;
    int K = m_numCategories[node];
    Kernel k;
    if (K > 0 && !_kernelOf(node, k))
        return -1;
    KOVNET_FREE(m_pc);
    KOVNET_FREE(m_qc);
    m_pc = m_qc = nullptr;
    m_posteriorNode = node;
    // A node without categories has no posterior to hold.
    if (K <= 0)
        return -2;
    m_pc = kovnet_alloc<double>(K);
    if (_listPrior(&node, 1, m_pc, K, true) != 0)
        return -2;
    m_qc = kovnet_alloc<double>(static_cast<uint64_t>(numSamples) * K);
    m_posteriorSamples = numSamples;
    _posteriorRows(&node, 1, samples, numSamples, m_pc, K, D::shiftPosteriors,
                   D::zeroPosteriorGivesPrior, m_qc);
    return 0;
}

template <class D, class S>
int MIXNET<D, S>::findNodeJointProb(int node, const int* parents, int numParents,
                                    const double* samples, int numSamples)
{
    if (!_validNode(node) || !_hasDispersion() || !samples || !m_betas || numSamples <= 0)
        return -1;
    if (numParents <= 0 || !parents)
        return 0;
    int L = numParents + 1;
    int* list = kovnet_alloc<int>(L);
    for (int l = 0; l < numParents; l++)
        list[l] = parents[l];
    list[numParents] = node;
    if (!_validList(list, L)) {
        KOVNET_FREE(list);
        return -1;
    }
    int64_t M64 = _configurations(list, L);
    if (M64 <= 0) {
        KOVNET_FREE(list);
        return -2;
    }
    int M = static_cast<int>(M64);
    KOVNET_FREE(m_pcC);
    KOVNET_FREE(m_qcC);
    m_pcC = m_qcC = nullptr;
    m_posteriorNode = node;
    m_parCatSetSize = M;
    m_pcC = kovnet_alloc<double>(M);
    int status = _listPrior(list, L, m_pcC, M, false);
    if (status == -4) {
        KOVNET_FREE(list);
        Rf_error("m_margProbSize != m_parCatSetSize");
    }
    if (status != 0) {
        KOVNET_FREE(list);
        return -2;
    }
    m_qcC = kovnet_alloc<double>(static_cast<uint64_t>(numSamples) * M);
    _posteriorRows(list, L, samples, numSamples, m_pcC, M, D::shiftPosteriors,
                   D::zeroPosteriorGivesPrior, m_qcC);
    KOVNET_FREE(list);

    // The node's own posterior, summed over its parents' configurations.
    int K = m_numCategories[node];
    int R = M / K;
    KOVNET_FREE(m_pc);
    KOVNET_FREE(m_qc);
    m_pc = kovnet_alloc<double>(K);
    m_qc = kovnet_alloc<double>(static_cast<uint64_t>(numSamples) * K);
    m_posteriorSamples = numSamples;
    for (int c = 0; c < K; c++) {
        double sum = 0;
        for (int r = 0; r < R; r++)
            sum += m_pcC[r * K + c];
        m_pc[c] = sum;
    }
    for (int64_t j = 0; j < numSamples; j++)
        for (int c = 0; c < K; c++) {
            double sum = 0;
            for (int r = 0; r < R; r++)
                sum += m_qcC[j * M + r * K + c];
            m_qc[j * K + c] = sum;
        }
    return 0;
}

// Prior and posterior of the parents' configurations into m_pcC and
// m_qcC, weighted without a shift; a row whose weights sum to 0 is zero.
template <class D, class S>
int MIXNET<D, S>::_parentsPosterior(const int* parents, int numParents, const double* samples,
                                    int numSamples)
{
    if (!_validList(parents, numParents))
        return -1;
    int64_t M64 = _configurations(parents, numParents);
    if (M64 <= 0)
        return -2;
    int M = static_cast<int>(M64);
    KOVNET_FREE(m_pcC);
    KOVNET_FREE(m_qcC);
    m_pcC = m_qcC = nullptr;
    m_parCatSetSize = M;
    m_pcC = kovnet_alloc<double>(M);
    int status = _listPrior(parents, numParents, m_pcC, M, false);
    if (status != 0)
        return status == -4 ? -4 : -2;
    m_qcC = kovnet_alloc<double>(static_cast<uint64_t>(numSamples) * M);
    _posteriorRows(parents, numParents, samples, numSamples, m_pcC, M, false, false, m_qcC);
    return 0;
}

template <class D, class S>
int MIXNET<D, S>::findParentsJointProb(const int* parents, int numParents, const double* samples,
                                       int numSamples)
{
    if (!_hasDispersion() || !samples || !m_betas || numSamples <= 0 || numParents <= 0 || !parents)
        return -1;
    return _parentsPosterior(parents, numParents, samples, numSamples);
}

// ------------------------------------------------- refit from categories

template <class D, class S>
double MIXNET<D, S>::setNodeSampleProb(int node, const int* categories, int numSamples)
{
    if (!categories || !m_probLists || numSamples <= 0 || !_validNode(node))
        return 0;
    PROB_LIST<double>* table = m_probLists[node];
    int K = m_numCategories[node];
    int P = m_numParents[node];
    if (!table || !table->m_probs || K <= 0 || table->m_numCats != K || table->m_numPars != P)
        return 0;
    for (int k = 0; k < P; k++)
        if (!_validNode(m_parents[node][k]))
            return 0;
    int n = m_numNodes;
    for (int i = 0; i < table->m_probsSize; i++)
        table->m_probs[i] = 0;
    int* cats = kovnet_alloc<int>(P > 0 ? P : 1);
    for (int64_t j = 0; j < numSamples; j++) {
        const int* column = categories + j * n;
        for (int k = 0; k < P; k++)
            cats[k] = column[m_parents[node][k]];
        int c = column[node];
        double* row = table->getRow(cats);
        if (!row || c < 0 || c >= K || (row - table->m_probs) + c >= table->m_probsSize)
            continue;
        row[c] += 1;
    }
    KOVNET_FREE(cats);
    int rows = table->m_probsSize / K;
    double L = 0;
    for (int r = 0; r < rows; r++) {
        double* row = table->m_probs + static_cast<int64_t>(r) * K;
        double total = 0;
        for (int c = 0; c < K; c++)
            total += row[c];
        if (total > 0)
            for (int c = 0; c < K; c++)
                if (row[c] > 0)
                    L += row[c] * std::log(row[c] / total);
        for (int c = 0; c < K; c++)
            row[c] = total > 0 ? row[c] / total : row[c] * total;
    }
    table->m_loglik = L;
    return L;
}

#endif
