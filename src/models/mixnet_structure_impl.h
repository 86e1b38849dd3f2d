// MIXNET members: construction, copy, release, reference counting,
// structure, node order and names, complexity, log-likelihood bookkeeping
// and the parameter arrays.  Included by models/mixnet.cpp only.
#ifndef HALVIK_MODELS_MIXNET_STRUCTURE_IMPL_H
#define HALVIK_MODELS_MIXNET_STRUCTURE_IMPL_H

#include <cstdio>
#include <new>

#include "models/mixnet_class.h"

// ------------------------------------------------------------- lifetime

template <class D, class S>
MIXNET<D, S>::MIXNET()
{
    // _reset runs first because the raw pointers hold no defined value until it sets them to null.
    // A new network starts with one reference, held by its creator. g_netcounter follows
    // references rather than objects, since addRef raises it too.
    _reset();
    m_refCount = 1;
    g_netcounter++;
}

// Frees only the arrays of this class; the base destructor runs afterwards and deals with the base
// part.
template <class D, class S>
MIXNET<D, S>::~MIXNET()
{
    _releaseModel();
}

// Puts the fields into the empty state without freeing anything, so a network that still holds
// arrays has to release them before this is called.
template <class D, class S>
void MIXNET<D, S>::_reset()
{
    _resetBase();
    m_sampleCache = nullptr;
    m_sampleCacheSize = 0;
    m_cacheCounts = cache_counts_none();
    m_betas = nullptr;
    m_sigmas = nullptr;
    m_logBetas = nullptr;
    m_posteriorNode = 0;
    m_parCatSetSize = 0;
    m_pc = nullptr;
    m_pcC = nullptr;
    m_qc = nullptr;
    m_qcC = nullptr;
    m_nodeLoglik = nullptr;
    m_posteriorSamples = 0;
}

template <class D, class S>
void MIXNET<D, S>::_releaseBetas()
{
    // The row arrays are sized by m_numNodes, so they go before the base.
    for (int i = 0; i < m_numNodes; i++) {
        // The two arrays are tested separately because one can exist without the other: a model
        // whose D::logBetaWidth is 0 gets no derived rows.
        if (m_betas)
            KOVNET_FREE(m_betas[i]);
        if (m_logBetas)
            KOVNET_FREE(m_logBetas[i]);
    }
    KOVNET_FREE(m_betas);
    KOVNET_FREE(m_logBetas);
    m_betas = nullptr;
    m_logBetas = nullptr;
}

template <class D, class S>
void MIXNET<D, S>::_releaseSampleCache()
{
    KOVNET_FREE(m_sampleCache);
    m_sampleCache = nullptr;
    m_sampleCacheSize = 0;
    cache_counts_release(m_cacheCounts);
}

// Each pointer becomes null once its array is freed, so a second call finds nothing left to free.
// That matters because _release runs this and the destructor runs it again later.
template <class D, class S>
void MIXNET<D, S>::_releaseModel()
{
    _releaseSampleCache();
    _releaseBetas();
    KOVNET_FREE(m_sigmas);
    m_sigmas = nullptr;
    KOVNET_FREE(m_nodeLoglik);
    m_nodeLoglik = nullptr;
    release_pqcC();
}

template <class D, class S>
void MIXNET<D, S>::_release()
{
    _releaseModel();
    // The qualified name is needed: a plain _release() would call this same method again without
    // end.
    KOVNET<char, double>::_release();
}

template <class D, class S>
int MIXNET<D, S>::addRef()
{
    g_netcounter++;
    return ++m_refCount;
}

// Gives up one reference and returns how many remain. With a count of 2 the first call returns 1
// and the second deletes the object and returns 0. The object must therefore have been created
// with new, and the caller must not touch it once 0 comes back.
template <class D, class S>
int MIXNET<D, S>::releaseRef()
{
    g_netcounter--;
    if (--m_refCount > 0)
        return m_refCount;
    delete this;
    return 0;
}

// ------------------------------------------------------------------ copy

template <class D, class S>
MIXNET<D, S>& MIXNET<D, S>::operator=(const MIXNET& src)
{
    // init releases this network first, which would free a source that is
    // this very network.
    if (this == &src)
        return *this;
    // The base part is set up first, since the loops below size and fill the parameter arrays from
    // the new m_numNodes and m_numCategories.
    init(src.m_numNodes, src.m_maxParents, src.m_maxCategories, src.m_nodeNames, src.m_numParents,
         src.m_parents, src.m_numCategories, src.m_probLists, src.m_complexity, src.m_loglik);
    int n = m_numNodes;
    if (n <= 0)
        return *this;
    // The copy gets rows of its own. A source without means yields rows of zeros, and a node
    // without categories keeps a null row.
    m_betas = kovnet_alloc<double*>(n);
    for (int i = 0; i < n; i++) {
        int K = m_numCategories[i];
        m_betas[i] = nullptr;
        if (K <= 0)
            continue;
        int width = D::paramsPerCategory * K;
        m_betas[i] = kovnet_alloc<double>(width);
        const double* from = src.m_betas ? src.m_betas[i] : nullptr;
        for (int c = 0; c < width; c++)
            m_betas[i][c] = from ? from[c] : 0;
    }
    // Models with a variance copy it. The others recompute their derived rows from the means, so
    // this step has to follow the loop that fills m_betas.
    if (D::hasVariance) {
        m_sigmas = kovnet_alloc<double>(n);
        for (int i = 0; i < n; i++)
            m_sigmas[i] = src.m_sigmas ? src.m_sigmas[i] : 0;
    } else {
        for (int i = 0; i < n; i++)
            _updateLogBetas(i);
    }
    // The array is made even when the source has none. Its zeros then make getNodeLoglik answer 0
    // on the copy instead of KOVNET_LOGLIK_MISSING.
    m_nodeLoglik = kovnet_alloc<double>(n);
    for (int i = 0; i < n; i++)
        m_nodeLoglik[i] = src.m_nodeLoglik ? src.m_nodeLoglik[i] : 0;
    return *this;
}

// Creates an object of the derived type S and fills it by assignment. The downcast is valid only
// if this object really is an S. The constructor gives the copy a reference of its own, which the
// caller ends with releaseRef.
template <class D, class S>
I_NETPARAMS<double>* MIXNET<D, S>::clone()
{
    S* copy = new (std::nothrow) S();
    if (!copy)
        KOVNET_MEM_ERR();
    *copy = static_cast<const S&>(*this);
    return copy;
}

// A null source also fails the cast and leaves this network as it was. The return value is this
// network either way, so it does not tell whether anything was assigned.
template <class D, class S>
I_NETPARAMS<double>* MIXNET<D, S>::assign(const I_NETPARAMS<double>* source)
{
    // A source of another model is refused rather than misread.
    const MIXNET* src = dynamic_cast<const MIXNET*>(source);
    if (src)
        *this = *src;
    return this;
}

// ------------------------------------------------------------- structure

template <class D, class S>
int MIXNET<D, S>::getNumParents(int node)
{
    if (!_validNode(node) || !m_numParents)
        return 0;
    return m_numParents[node];
}

// Replaces the node's parent list and gives it a new table of the matching shape, so probabilities
// set earlier for this node are lost. Returns the new parent count; 0 can mean either refused
// input or an empty list.
template <class D, class S>
int MIXNET<D, S>::setParents(int node, const int* parents, int count)
{
    if (!_validNode(node) || !m_numParents || !m_parents || count < 0 || (count > 0 && !parents))
        return 0;
    if (count != m_numParents[node]) {
        m_numParents[node] = count;
        KOVNET_FREE(m_parents[node]);
        m_parents[node] = count > 0 ? kovnet_alloc<int>(count) : nullptr;
    }
    for (int k = 0; k < count; k++)
        m_parents[node][k] = parents[k];
    // The maximum only rises here; giving a node fewer parents does not lower it.
    if (m_numParents[node] > m_maxParents)
        m_maxParents = m_numParents[node];
    // The entries must be null before the test below reads one of them.
    if (!m_probLists) {
        m_probLists = kovnet_alloc<PROB_LIST<double>*>(m_numNodes);
        for (int i = 0; i < m_numNodes; i++)
            m_probLists[i] = nullptr;
    }
    if (m_probLists[node]) {
        m_probLists[node]->_release();
        delete m_probLists[node];
        m_probLists[node] = nullptr;
    }
    // The table's shape follows the parents' category counts in the order listed. A parent index
    // outside the network is kept in the list and enters the shape as 0 categories.
    int* parCats = count > 0 ? kovnet_alloc<int>(count) : nullptr;
    for (int k = 0; k < count; k++) {
        int p = parents[k];
        parCats[k] = _validNode(p) ? m_numCategories[p] : 0;
    }
    PROB_LIST<double>* table = new (std::nothrow)
        PROB_LIST<double>(m_numCategories[node], m_maxCategories, count, parCats);
    KOVNET_FREE(parCats);
    if (!table)
        KOVNET_MEM_ERR();
    m_probLists[node] = table;
    return m_numParents[node];
}

template <class D, class S>
PROB_LIST<double>* MIXNET<D, S>::getNodeProb(int node)
{
    if (!_validNode(node) || !m_probLists)
        return nullptr;
    return m_probLists[node];
}

template <class D, class S>
int MIXNET<D, S>::setNodeProb(int node, const PROB_LIST<double>* table)
{
    if (node < 0 || !m_probLists || node >= m_numNodes)
        return 0;
    // A node without a table gets an empty one, even when the argument is null. With a null
    // argument an existing table stays unchanged.
    if (!m_probLists[node]) {
        m_probLists[node] = new (std::nothrow) PROB_LIST<double>();
        if (!m_probLists[node])
            KOVNET_MEM_ERR();
    }
    if (table)
        *m_probLists[node] = *table;
    return 0;
}

// Hands out the raw probabilities only if the table still fits the network: same category count,
// same number of parents, and the same category count for each parent in order. Otherwise the
// answer is null.
template <class D, class S>
double* MIXNET<D, S>::_fittingTable(int node) const
{
    if (!_validNode(node) || !m_probLists || !m_probLists[node] || !m_numCategories)
        return nullptr;
    const PROB_LIST<double>* t = m_probLists[node];
    int K = m_numCategories[node];
    int P = m_numParents ? m_numParents[node] : 0;
    if (!t->m_probs || K <= 0 || t->m_numCats != K || t->m_numPars != P)
        return nullptr;
    int64_t rows = 1;
    for (int k = 0; k < P; k++) {
        int p = m_parents[node] ? m_parents[node][k] : -1;
        if (!_validNode(p) || t->m_parCats[k] != m_numCategories[p])
            return nullptr;
        rows *= t->m_parCats[k];
    }
    // With 3 categories and parents of 2 and 4 categories there are 8 rows, so the table must hold
    // exactly 24 entries.
    return rows * K == t->m_probsSize ? t->m_probs : nullptr;
}

// Counts free parameters. The return value covers both the D parameters and the probability
// tables, while m_complexity keeps the table part alone.
template <class D, class S>
int MIXNET<D, S>::complexity()
{
    int S_ = 0;
    int G = 0;
    for (int i = 0; i < m_numNodes; i++) {
        int K = m_numCategories[i];
        S_ += D::paramsPerCategory * K + D::extraParamsPerNode;
        int rows = 1;
        int P = m_numParents ? m_numParents[i] : 0;
        for (int k = 0; k < P; k++) {
            int p = m_parents[i] ? m_parents[i][k] : -1;
            // a parent outside the network counts as one configuration
            if (_validNode(p))
                rows *= m_numCategories[p];
        }
        // The last probability of a row follows from the others, so each row adds K - 1. With K =
        // 3 and parents of 2 and 4 categories that is 8 * 2 = 16.
        G += rows * (K - 1);
    }
    m_complexity = G;
    return S_ + G;
}

// -------------------------------------------------- order and node names

template <class D, class S>
void MIXNET<D, S>::setNodesOrder(const int* order)
{
    // The entries of order are node numbers counted from 1, and position i receives the name made
    // from order[i]: a 3 gives "N3".
    if (!order)
        return;
    if (!m_nodeNames && m_numNodes > 0) {
        m_nodeNames = kovnet_alloc<char*>(m_numNodes);
        for (int i = 0; i < m_numNodes; i++)
            m_nodeNames[i] = nullptr;
    }
    for (int i = 0; i < m_numNodes; i++) {
        KOVNET_FREE(m_nodeNames[i]);
        m_nodeNames[i] = nullptr;
        // A number out of range ends the renaming. This node is left without a name, and the nodes
        // after it keep the names they had.
        if (order[i] < 1 || order[i] > m_numNodes)
            return;
        char name[16];
        int len = std::snprintf(name, sizeof name, "N%d", order[i]);
        m_nodeNames[i] = kovnet_alloc<char>(len + 1);
        std::memcpy(m_nodeNames[i], name, len + 1);
    }
}

// The topological order that always takes the lowest-indexed available
// node: Kahn's algorithm with a min-heap of the available nodes, in
// O((nodes + edges) log nodes) instead of rescanning from node 0 after
// every placement.  A parent index outside the network can never be
// placed, so its child is never available and there is no order.
template <class D, class S>
int* MIXNET<D, S>::getOrder()
{
    int n = m_numNodes;
    if (n <= 0 || !m_numParents || !m_parents)
        return nullptr;
    int* waiting = kovnet_alloc<int>(n);  // unplaced parent entries per node
    int* childStart = kovnet_alloc<int>(n + 1);
    int edges = 0;
    for (int v = 0; v < n; v++) {
        // Counts list entries, not distinct parents. A parent listed twice counts twice here and
        // also appears twice among the children below, so the two balance.
        waiting[v] = m_numParents[v] > 0 ? m_numParents[v] : 0;
        edges += waiting[v];
    }
    for (int v = 0; v <= n; v++)
        childStart[v] = 0;
    for (int v = 0; v < n; v++)
        for (int k = 0; k < waiting[v]; k++) {
            int p = m_parents[v] ? m_parents[v][k] : -1;
            // The count goes one slot further on, so that after the running sum childStart[p] is
            // where p's children begin. If node 0 has two children and node 1 has one, childStart
            // begins 0, 2, 3.
            if (_validNode(p))
                childStart[p + 1]++;
        }
    for (int v = 0; v < n; v++)
        childStart[v + 1] += childStart[v];
    int* children = kovnet_alloc<int>(edges > 0 ? edges : 1);
    // A moving write position per node; childStart itself must stay intact for the main loop.
    int* fill = kovnet_alloc<int>(n);
    for (int v = 0; v < n; v++)
        fill[v] = childStart[v];
    for (int v = 0; v < n; v++)
        for (int k = 0; k < waiting[v]; k++) {
            int p = m_parents[v] ? m_parents[v][k] : -1;
            if (_validNode(p))
                children[fill[p]++] = v;
        }
    KOVNET_FREE(fill);

    // A node enters the heap once, when its count reaches 0, so n slots are enough.
    int* heap = kovnet_alloc<int>(n);
    int heapSize = 0;
    int* order = kovnet_alloc<int>(n);
    int placed = 0;
    for (int v = 0; v < n; v++)
        if (waiting[v] == 0)
            heap[heapSize++] = v;  // ascending, so already a min-heap
    while (heapSize > 0) {
        int v = heap[0];
        heap[0] = heap[--heapSize];
        for (int i = 0;;) {  // sift down
            int l = 2 * i + 1, r = l + 1, m = i;
            if (l < heapSize && heap[l] < heap[m])
                m = l;
            if (r < heapSize && heap[r] < heap[m])
                m = r;
            if (m == i)
                break;
            int t = heap[i];
            heap[i] = heap[m];
            heap[m] = t;
            i = m;
        }
        order[placed++] = v;
        for (int e = childStart[v]; e < childStart[v + 1]; e++) {
            int w = children[e];
            if (--waiting[w] != 0)
                continue;
            int i = heapSize++;  // sift up
            heap[i] = w;
            while (i > 0 && heap[(i - 1) / 2] > heap[i]) {
                int t = heap[i];
                heap[i] = heap[(i - 1) / 2];
                heap[(i - 1) / 2] = t;
                i = (i - 1) / 2;
            }
        }
    }
    KOVNET_FREE(heap);
    KOVNET_FREE(children);
    KOVNET_FREE(childStart);
    KOVNET_FREE(waiting);
    // Nodes on a cycle, or below one, never reach a count of 0 and so remain unplaced.
    if (placed < n) {
        KOVNET_FREE(order);
        return nullptr;
    }
    // The array holds node indices counted from 0 and passes to the caller, who has to free it.
    return order;
}

// ------------------------------------------------- log-likelihood store

template <class D, class S>
double MIXNET<D, S>::loglik()
{
    // Without per-node values the result is 0 and m_loglik keeps its earlier value.
    if (!m_nodeLoglik)
        return 0;
    double sum = 0;
    for (int i = 0; i < m_numNodes; i++)
        sum += m_nodeLoglik[i];
    m_loglik = sum;
    return sum;
}

// Only copies have per-node log-likelihoods; elsewhere nothing is stored
// and nothing read outside the array.
template <class D, class S>
double MIXNET<D, S>::setNodeLoglik(int node, double value)
{
    if (m_nodeLoglik && _validNode(node))
        m_nodeLoglik[node] = value;
    return value;
}

template <class D, class S>
double MIXNET<D, S>::getNodeLoglik(int node)
{
    if (!m_nodeLoglik || !_validNode(node))
        return KOVNET_LOGLIK_MISSING;
    return m_nodeLoglik[node];
}

// ------------------------------------------------------------ parameters

template <class D, class S>
bool MIXNET<D, S>::_hasDispersion() const
{
    return D::hasVariance ? m_sigmas != nullptr : m_logBetas != nullptr;
}

// Recomputes the node's derived row from its means (models without a
// variance), creating the array and the row when absent.
template <class D, class S>
void MIXNET<D, S>::_updateLogBetas(int node)
{
    if (D::logBetaWidth == 0 || !_validNode(node))
        return;
    if (!m_logBetas) {
        m_logBetas = kovnet_alloc<double*>(m_numNodes);
        for (int i = 0; i < m_numNodes; i++)
            m_logBetas[i] = nullptr;
    }
    int K = m_numCategories[node];
    const double* beta = m_betas ? m_betas[node] : nullptr;
    // With no means to derive from, an old row would be out of date, so it is dropped.
    if (K <= 0 || !beta) {
        KOVNET_FREE(m_logBetas[node]);
        m_logBetas[node] = nullptr;
        return;
    }
    // An existing row is reused as it stands, which relies on the node's category count being the
    // same as when the row was made.
    if (!m_logBetas[node])
        m_logBetas[node] = kovnet_alloc<double>(static_cast<int64_t>(D::logBetaWidth) * K);
    D::fillLogRow(beta, K, m_logBetas[node]);
}

// Replaces the means of all nodes. A wrong count returns null and leaves the old ones in place. A
// null array or row gives zeros. The old rows are freed before the input is read, so betas must
// not point to this network's own rows.
template <class D, class S>
double** MIXNET<D, S>::setBetas(const double* const* betas, int count)
{
    if (count != m_numNodes)
        return nullptr;
    _releaseBetas();
    if (m_numNodes <= 0)
        return nullptr;
    m_betas = kovnet_alloc<double*>(m_numNodes);
    for (int i = 0; i < m_numNodes; i++) {
        int K = m_numCategories[i];
        m_betas[i] = nullptr;
        if (K <= 0)
            continue;
        int width = D::paramsPerCategory * K;
        m_betas[i] = kovnet_alloc<double>(width);
        const double* from = betas ? betas[i] : nullptr;
        for (int c = 0; c < width; c++)
            m_betas[i][c] = from ? from[c] : 0;
    }
    for (int i = 0; i < m_numNodes; i++)
        _updateLogBetas(i);
    return m_betas;
}

// Returns null for models without a variance or for a wrong count, and in both cases changes
// nothing. A null input sets each variance to 0.
template <class D, class S>
double* MIXNET<D, S>::setSigmas(const double* sigmas, int count)
{
    if (!D::hasVariance || count != m_numNodes)
        return nullptr;
    KOVNET_FREE(m_sigmas);
    m_sigmas = nullptr;
    if (m_numNodes <= 0)
        return nullptr;
    m_sigmas = kovnet_alloc<double>(m_numNodes);
    for (int i = 0; i < m_numNodes; i++)
        m_sigmas[i] = sigmas ? sigmas[i] : 0;
    return m_sigmas;
}

template <class D, class S>
void MIXNET<D, S>::setNodeBetas(int node, const double* betas)
{
    if (!_validNode(node))
        return;
    if (!m_betas) {
        m_betas = kovnet_alloc<double*>(m_numNodes);
        for (int i = 0; i < m_numNodes; i++)
            m_betas[i] = nullptr;
    }
    int width = D::paramsPerCategory * m_numCategories[node];
    // A new row starts at zero, which is what remains when betas is null; an existing row then
    // keeps its values.
    if (width > 0 && !m_betas[node]) {
        m_betas[node] = kovnet_alloc<double>(width);
        for (int c = 0; c < width; c++)
            m_betas[node][c] = 0;
    }
    if (betas && m_betas[node])
        for (int c = 0; c < width; c++)
            m_betas[node][c] = betas[c];
    // Runs last so that the derived row reflects the means just written.
    _updateLogBetas(node);
}

template <class D, class S>
void MIXNET<D, S>::setNodeSigma(int node, double sigma)
{
    if (!D::hasVariance || !_validNode(node))
        return;
    // The first call creates the whole array, so the other nodes read 0 until they are set.
    if (!m_sigmas) {
        m_sigmas = kovnet_alloc<double>(m_numNodes);
        for (int i = 0; i < m_numNodes; i++)
            m_sigmas[i] = 0;
    }
    m_sigmas[node] = sigma;
}

// ------------------------------------------------------ posterior caches

template <class D, class S>
int MIXNET<D, S>::pc_size()
{
    if (!_validNode(m_posteriorNode) || !m_numCategories)
        return 0;
    return m_numCategories[m_posteriorNode];
}

template <class D, class S>
int MIXNET<D, S>::pcC_size()
{
    if (!_validNode(m_posteriorNode) || m_parCatSetSize < 0)
        return 0;
    return m_parCatSetSize;
}

// Frees the arrays only. m_posteriorNode and m_parCatSetSize stay, so pc_size and pcC_size go on
// giving their sizes.
template <class D, class S>
void MIXNET<D, S>::release_pqcC()
{
    KOVNET_FREE(m_pc);
    KOVNET_FREE(m_pcC);
    KOVNET_FREE(m_qc);
    KOVNET_FREE(m_qcC);
    m_pc = m_pcC = m_qc = m_qcC = nullptr;
}

#endif
