// One EM iteration on the current network W: refresh the parameters, build
// the parentless base network, then offer every node the best parent set of
// each size, keeping per complexity the network with the highest
// log-likelihood (search/emsearch_plans_impl.h).  Scores are expected complete-data log-likelihoods: the
// categorical part from the posterior category counts plus the continuous
// part that parameter estimation returns.
#ifndef HALVIK_SEARCH_EMSEARCH_STEP_IMPL_H
#define HALVIK_SEARCH_EMSEARCH_STEP_IMPL_H

#include <climits>
#include <cmath>
#include <new>

#include <R_ext/Utils.h>

#include "search/emsearch.h"

namespace emsearch_detail {
// A new array holding the `rows` x `cols` values of `from` (row r at
// r * cols) with rows and columns swapped: one layout of the samples made
// from the other.
template <class T>
T* transposed(const T* from, int64_t rows, int64_t cols)
{
    T* to = kovnet_alloc<T>(rows * cols > 0 ? rows * cols : 1);
    for (int64_t r = 0; r < rows; r++)
        for (int64_t c = 0; c < cols; c++)
            to[c * rows + r] = from[r * cols + c];
    return to;
}
}  // namespace emsearch_detail

// The samples sample-major, copied from the node-major ones the first time
// an iteration needs them that way.
template <class T>
const T* EMSEARCH<T>::_bySample()
{
    EM_WORK<T>& w = m_work;
    if (!w.samples) {
        w.copied = emsearch_detail::transposed(w.values, w.numNodes, w.numSamples);
        w.samples = w.copied;
    }
    return w.samples;
}

// The samples usable for `position`: all of them, or with perturbations the
// samples whose entry for the position is 0, copied in sample order.
template <class T>
const T* EMSEARCH<T>::_nodeData(int position, int& n)
{
    EM_WORK<T>& w = m_work;
    const T* samples = _bySample();
    if (!w.perturbations) {
        n = w.numSamples;
        return samples;
    }
    int numNodes = w.numNodes;
    n = 0;
    for (int j = 0; j < w.numSamples; j++) {
        if (w.perturbations[static_cast<size_t>(j) * numNodes + position] != 0)
            continue;
        const T* from = samples + static_cast<size_t>(j) * numNodes;
        T* to = w.filtered + static_cast<size_t>(n) * numNodes;
        for (int v = 0; v < numNodes; v++)
            to[v] = from[v];
        n++;
    }
    return w.filtered;
}

// A posterior call, retried once after drawing a sample cache on `net` when
// the exact prior is unavailable.  `count` 0 asks for the node's marginal.
template <class T>
int EMSEARCH<T>::_posterior(I_NETPARAMS<T>* net, int position, const int* parents, int count,
                            const T* data, int n)
{
    for (int attempt = 0;; attempt++) {
        int r = count > 0 ? net->findNodeJointProb(position, parents, count, data, n)
                          : net->findNodeMarginalProb(position, data, n);
        if (r != -2 || attempt > 0)
            return r;
        net->kovnetSample(_retrySampleSize(net));
    }
}

namespace emsearch_detail {
// Sum of u ln u over the positive counts u of one row; the row's maximised
// categorical log-likelihood is this minus U ln U, U the row total.  Writes
// the row's relative frequencies into `entries`.
template <class T>
T rowCountTerm(const T* counts, int numCats, T total, T* entries)
{
    T sum = 0;
    for (int c = 0; c < numCats; c++) {
        if (counts[c] > 0)
            sum += counts[c] * std::log(counts[c]);
        entries[c] = counts[c] / total;
    }
    return sum;
}

// Column sums over n rows of `width` values.
template <class T>
void columnSums(const T* rows, int n, int width, T* sums)
{
    for (int c = 0; c < width; c++)
        sums[c] = 0;
    for (int j = 0; j < n; j++) {
        const T* row = rows + static_cast<size_t>(j) * width;
        for (int c = 0; c < width; c++)
            sums[c] += row[c];
    }
}

template <class T>
PROB_LIST<T>* newTable(int numCats, int maxCats, int numPars, const int* parCats, const T* entries,
                       int size)
{
    PROB_LIST<T>* table = new (std::nothrow)
        PROB_LIST<T>(numCats, maxCats, numPars, parCats, entries, size);
    if (!table)
        KOVNET_MEM_ERR();
    return table;
}
}  // namespace emsearch_detail

// Copies the current parameters into the work arrays the refresh updates
// and clones `current` as the base network (pending until it has a slot).
// False without a clone.
template <class T>
bool EMSEARCH<T>::_startBase(I_NETPARAMS<T>* current, I_NETPARAMS<T>*& base)
{
    EM_WORK<T>& w = m_work;
    T** currentBetas = current->betas();
    T* currentSigmas = current->sigmas();
    for (int p = 0; p < w.numNodes; p++) {
        for (int c = 0; c < w.paramWidth * w.numCategories[p]; c++)
            w.betas[p][c] = currentBetas && currentBetas[p] ? currentBetas[p][c] : 0;
        w.sigmas[p] = currentSigmas ? currentSigmas[p] : 0;
    }
    _rowBuffers(w.maxCategories);
    base = w.pending = current->clone();
    return base != nullptr;
}

// Position p of the base network gets the table of its category `counts`
// (uniform when they are all zero) and both networks its log-likelihoods,
// `L` being the fit of the node's values.
template <class T>
void EMSEARCH<T>::_setBaseNode(I_NETPARAMS<T>* current, I_NETPARAMS<T>* base, int p,
                               const T* counts, T L)
{
    EM_WORK<T>& w = m_work;
    int K = w.numCategories[p];
    T* entries = w.entries;
    T S = 0;
    for (int c = 0; c < K; c++)
        S += counts[c];
    T Lcat = KOVNET_LOGLIK_MISSING;
    if (S > 0) {
        Lcat = emsearch_detail::rowCountTerm(counts, K, S, entries) - S * std::log(S);
    } else {
        for (int c = 0; c < K; c++)
            entries[c] = 0;
    }
    _replaceTable(emsearch_detail::newTable<T>(K, w.maxCategories, 0, nullptr, entries, K));
    base->setNodeProb(p, w.table);
    _replaceTable(nullptr);
    current->setNodeLoglik(p, L);
    base->setNodeLoglik(p, L < KOVNET_LOGLIK_UNBOUNDED ? Lcat + L : Lcat);
}

// Installs the refreshed parameters in both networks and puts the base
// network in the slot of its complexity.  False (the base network
// released) when that complexity has no slot.
template <class T>
bool EMSEARCH<T>::_installBase(I_NETPARAMS<T>* current, I_NETPARAMS<T>*& base)
{
    EM_WORK<T>& w = m_work;
    current->setBetas(w.betas, w.numNodes);
    current->setSigmas(w.sigmas, w.numNodes);
    base->setBetas(w.betas, w.numNodes);
    base->setSigmas(w.sigmas, w.numNodes);
    int c0 = base->complexity();
    w.pending = nullptr;
    if (c0 < 0 || c0 >= m_numNets) {
        base->releaseRef();
        base = nullptr;
        return false;
    }
    m_newNets[c0] = base;
    return true;
}

// Refreshes the parameters from W, builds the parentless base network and
// installs the new parameters in both.  False without a clone or
// when the base network's complexity has no slot.
template <class T>
bool EMSEARCH<T>::_baseNetwork(I_NETPARAMS<T>* current, I_NETPARAMS<T>*& base)
{
    EM_WORK<T>& w = m_work;
    if (!_startBase(current, base))
        return false;
    for (int p = 0; p < w.numNodes; p++) {
        base->setParents(p, nullptr, 0);
        int n;
        const T* data = _nodeData(p, n);
        if (n == 0) {
            current->setNodeLoglik(p, 0);
            base->setNodeLoglik(p, 0);
            continue;
        }
        if (_posterior(current, p, nullptr, 0, data, n) != 0)
            continue;
        T L = current->estimateParameters(p, data, n, w.betas[p], &w.sigmas[p]);
        emsearch_detail::columnSums(current->qc(), n, w.numCategories[p], w.counts);
        current->release_pqcC();
        _setBaseNode(current, base, p, w.counts, L);
    }
    return _installBase(current, base);
}

// Scores every set of one size for `position`.  The best set (the highest
// score, the earliest of sets equal to rounding: emsearch_beats) leaves its table in
// m_work.table (null when no set could be scored) and its betas and sigma in
// m_work.bestBetas and m_work.bestSigma.
template <class T>
void EMSEARCH<T>::_scoreSets(I_NETPARAMS<T>* current, int position, int** sets, int setCount,
                             int setSize, const T* data, int n, T& best, int& bestIndex)
{
    EM_WORK<T>& w = m_work;
    int K = w.numCategories[position];
    _replaceTable(nullptr);
    best = KOVNET_LOGLIK_MISSING;
    bestIndex = -1;
    w.bestSigma = 0;
    for (int t = 0; t < setCount; t++) {
        if (_posterior(current, position, sets[t], setSize, data, n) != 0)
            continue;
        T L =
            current->estimateParameters(position, data, n, w.betas[position], &w.sigmas[position]);
        int P = current->pcC_size();
        _rowBuffers(P);
        T* counts = w.counts;
        T* entries = w.entries;
        emsearch_detail::columnSums(current->qcC(), n, P, counts);
        T score = 0;
        for (int b = 0; b < P / K; b++) {
            T U = 0;
            for (int c = 0; c < K; c++)
                U += counts[b * K + c];
            if (U > 0 && U < KOVNET_LOGLIK_UNBOUNDED) {
                T term = emsearch_detail::rowCountTerm(counts + b * K, K, U, entries + b * K);
                score = score + term - U * std::log(U);
            } else {
                score = KOVNET_LOGLIK_MISSING;
                for (int c = 0; c < K; c++)
                    entries[b * K + c] = 0;
            }
        }
        if (L < KOVNET_LOGLIK_UNBOUNDED)
            score += L;
        if (emsearch_beats(score, best)) {
            best = score;
            bestIndex = t;
            for (int c = 0; c < w.paramWidth * K; c++)
                w.bestBetas[c] = w.betas[position][c];
            w.bestSigma = w.sigmas[position];
            _replaceTable(nullptr);
            for (int i = 0; i < setSize; i++)
                w.parentCategories[i] = w.numCategories[sets[t][i]];
            _replaceTable(emsearch_detail::newTable<T>(K, w.maxCategories, setSize,
                                                       w.parentCategories, entries, P));
        }
        current->release_pqcC();
    }
}

template <class T>
void EMSEARCH<T>::_searchParents(I_NETPARAMS<T>* current, int position)
{
    // A long search can be interrupted between nodes: every network and
    // buffer is then held by the search object, whose owner releases it.
    R_CheckUserInterrupt();
    if (m_progress)
        m_progress(m_progressData, position, m_work.numNodes);
    EM_WORK<T>& w = m_work;
    int n;
    const T* data = _nodeData(position, n);
    int numFree;
    int numFixed = _splitCandidates(position, numFree);
    int largest = w.maxParents < numFixed + numFree ? w.maxParents : numFixed + numFree;
    _clearOffers();
    for (int s = numFixed + 1; n > 0 && s <= largest; s++) {
        w.sets = _setList(s, w.fixedParents, numFixed, w.freeCandidates, numFree, w.setCount);
        T best;
        int bestIndex;
        _scoreSets(current, position, w.sets, w.setCount, s, data, n, best, bestIndex);
        if (w.table && bestIndex >= 0)
            _offer(position, w.sets[bestIndex], s, best);
        _replaceTable(nullptr);
        _releaseSetList(w.sets, w.setCount);
        w.sets = nullptr;
        w.setCount = 0;
    }
    _merge(position);
}

template <class T>
bool EMSEARCH<T>::_iterate(I_NETPARAMS<T>* current)
{
    I_NETPARAMS<T>* base = nullptr;
    if (_useKernels(current)) {
        if (!_baseNetworkKernels(current, base))
            return false;
        _startPlans();
        _sweepParents(current);
    } else {
        if (!_baseNetwork(current, base))
            return false;
        _startPlans();
        for (int p = 0; p < m_work.numNodes; p++)
            _searchParents(current, p);
    }
    _finishPlans();
    return true;
}

#endif
