// Member definitions of KOVNET; included by core/kovnet.h only.
#ifndef HALVIK_CORE_KOVNET_IMPL_H
#define HALVIK_CORE_KOVNET_IMPL_H

// Manages the network's storage and computes its joint tables: init copies the caller's
// description into arrays the network owns, and the joint computation multiplies per-node tables
// into one table over a set of nodes and their ancestors. findJointProb does this in two steps
// that share the work area: _buildJointPool lists the nodes, ancestors first, and _buildJointTable
// walks that list, taking its factors from _nodeRow. The second step relies on that order, because
// a node's parents must be placed before it. _resetBase clears the fields without freeing
// anything, so _release calls it last.
template <class N, class T>
void KOVNET<N, T>::_resetBase()
{
    m_numNodes = 0;
    m_nodeNames = nullptr;
    m_maxParents = 0;
    m_numParents = nullptr;
    m_parents = nullptr;
    m_maxCategories = 0;
    m_numCategories = nullptr;
    m_categoryLabels = nullptr;
    m_complexity = 0;
    m_loglik = 0;
    m_probLists = nullptr;
    m_jointStridesSize = 0;
    m_jointStrides = nullptr;
    m_jointProb = nullptr;
    m_jointProbSize = 0;
    m_jointPoolSize = 0;
    m_jointPool = nullptr;
    m_margProb = nullptr;
    m_margProbSize = 0;
    m_margRanks = nullptr;
    m_margRanksSize = 0;
}

// May run repeatedly: the closing _resetBase leaves null pointers and a node count of 0, so a
// second call finds nothing to free. Per-node blocks go first because they are reached through the
// arrays freed after the loop.
template <class N, class T>
void KOVNET<N, T>::_release()
{
    for (int i = 0; i < m_numNodes; i++) {
        if (m_probLists && m_probLists[i]) {
            m_probLists[i]->_release();
            delete m_probLists[i];
        }
        if (m_parents)
            KOVNET_FREE(m_parents[i]);
        if (m_nodeNames)
            KOVNET_FREE(m_nodeNames[i]);
        if (m_categoryLabels)
            KOVNET_FREE(m_categoryLabels[i]);
    }
    KOVNET_FREE(m_numParents);
    KOVNET_FREE(m_parents);
    KOVNET_FREE(m_numCategories);
    KOVNET_FREE(m_nodeNames);
    KOVNET_FREE(m_categoryLabels);
    KOVNET_FREE(m_probLists);
    KOVNET_FREE(m_jointPool);
    KOVNET_FREE(m_jointStrides);
    KOVNET_FREE(m_jointProb);
    KOVNET_FREE(m_margProb);
    KOVNET_FREE(m_margRanks);
    _resetBase();
}

// The old contents are released before the arguments are read, so these must not point into this
// network's own arrays. A negative maxParents or a node count below 1 leaves the network empty.
template <class N, class T>
void KOVNET<N, T>::init(int numNodes, int maxParents, int maxCategories, const N* const* names,
                        const int* numParents, const int* const* parents, const int* numCategories,
                        const PROB_LIST<T>* const* probLists, int complexity, T loglik)
{
    _release();
    if (maxParents < 0 || numNodes <= 0)
        return;
    m_maxParents = maxParents;
    m_numNodes = numNodes;
    m_maxCategories = maxCategories;
    m_numParents = kovnet_alloc<int>(numNodes);
    m_parents = kovnet_alloc<int*>(numNodes);
    m_numCategories = kovnet_alloc<int>(numNodes);
    m_categoryLabels = kovnet_alloc<int*>(numNodes);
    m_nodeNames = kovnet_alloc<N*>(numNodes);
    for (int i = 0; i < numNodes; i++) {
        m_numParents[i] = 0;
        m_parents[i] = nullptr;
        m_numCategories[i] = maxCategories;
        m_categoryLabels[i] = nullptr;
        m_nodeNames[i] = nullptr;
        if (names && names[i]) {
            size_t len = std::strlen(names[i]);
            m_nodeNames[i] = kovnet_alloc<N>(len + 1);
            std::memcpy(m_nodeNames[i], names[i], (len + 1) * sizeof(N));
        }
    }
    // With parent lists given, the argument maxParents gives way to the largest count present: 5
    // with counts 0, 2, 1 ends as 2.
    if (numParents && parents) {
        m_maxParents = 0;
        for (int i = 0; i < numNodes; i++) {
            int count = numParents[i];
            m_numParents[i] = count;
            if (count > m_maxParents)
                m_maxParents = count;
            if (count <= 0)
                continue;
            m_parents[i] = kovnet_alloc<int>(count);
            for (int k = 0; k < count; k++)
                m_parents[i][k] = parents[i] ? parents[i][k] : 0;
        }
    }
    if (numCategories)
        for (int i = 0; i < numNodes; i++)
            m_numCategories[i] = numCategories[i];
    m_probLists = kovnet_alloc<PROB_LIST<T>*>(numNodes);
    // Cleared in a pass of their own, because an R error in the next loop leaves init early and
    // _release then reads every slot.
    for (int i = 0; i < numNodes; i++)
        m_probLists[i] = nullptr;
    for (int i = 0; i < numNodes; i++) {
        if (probLists && probLists[i]) {
            m_probLists[i] = new (std::nothrow) PROB_LIST<T>(*probLists[i]);
            if (!m_probLists[i])
                KOVNET_MEM_ERR();
            continue;
        }
        int count = m_numParents[i];
        int* parCats = count > 0 ? kovnet_alloc<int>(count) : nullptr;
        for (int k = 0; k < count; k++) {
            int p = m_parents[i][k];
            // A parent index outside the network counts as having 0 categories instead of being
            // looked up.
            parCats[k] = (p >= 0 && p < numNodes) ? m_numCategories[p] : 0;
        }
        PROB_LIST<T>* table = new (std::nothrow)
            PROB_LIST<T>(m_numCategories[i], m_maxCategories, count, parCats);
        KOVNET_FREE(parCats);
        if (!table)
            KOVNET_MEM_ERR();
        m_probLists[i] = table;
    }
    m_complexity = complexity;
    m_loglik = loglik;
}

// The shape checks guard against a table replaced or edited in place that no longer fits the node;
// callers treat null as "no factor".
template <class N, class T>
const T* KOVNET<N, T>::_nodeRow(int node, const int* cats) const
{
    if (!m_probLists || node < 0 || node >= m_numNodes)
        return nullptr;
    const PROB_LIST<T>* table = m_probLists[node];
    if (!table || table->m_numCats != m_numCategories[node] ||
        table->m_numPars != m_numParents[node])
        return nullptr;
    return table->getRow(table->m_numPars > 0 ? cats : nullptr);
}

// Post-order walk over the parents with an explicit stack, so that a long
// chain cannot exhaust the C stack, and every shared ancestor is expanded
// once.  The order equals the recursive definition: pool of the first
// parent, the first parent, pool of the second parent, ...
template <class N, class T>
void KOVNET<N, T>::_appendAncestors(int node, int* pool, int& count, char* inPool)
{
    if (!m_parents || !m_numParents)
        return;
    int n = m_numNodes;
    // A node is on the stack at most once, so n + 1 levels suffice. `node` itself must be in
    // range, which the callers check.
    int* stackNode = kovnet_alloc<int>(n + 1);
    int* stackNext = kovnet_alloc<int>(n + 1);
    char* onStack = kovnet_alloc<char>(n);
    std::memset(onStack, 0, n);
    int top = 0;
    stackNode[0] = node;
    stackNext[0] = 0;
    onStack[node] = 1;
    while (top >= 0) {
        int u = stackNode[top];
        int i = stackNext[top];
        if (m_parents[u] && i < m_numParents[u]) {
            // Advanced before descending, so that the walk resumes at the next parent when it
            // returns to u.
            stackNext[top] = i + 1;
            int p = m_parents[u][i];
            // The onStack test cuts cycles: a parent already on the current path is not entered
            // again.
            if (p < 0 || p >= n || inPool[p] || onStack[p])
                continue;
            top++;
            stackNode[top] = p;
            stackNext[top] = 0;
            onStack[p] = 1;
            continue;
        }
        onStack[u] = 0;
        top--;
        // With top below 0, u is the starting node, which is left to the caller. If node 3 has
        // parents 1 and 2, both children of 0, the pool becomes 0, 1, 2.
        if (top >= 0 && !inPool[u]) {
            inPool[u] = 1;
            pool[count++] = u;
        }
    }
    KOVNET_FREE(stackNode);
    KOVNET_FREE(stackNext);
    KOVNET_FREE(onStack);
}

template <class N, class T>
int* KOVNET<N, T>::_findParentPool(int node, int& count)
{
    count = 0;
    if (node < 0 || node >= m_numNodes || !m_parents || !m_numParents || !m_parents[node] ||
        m_numParents[node] <= 0)
        return nullptr;
    int* pool = kovnet_alloc<int>(m_numNodes);
    char* inPool = kovnet_alloc<char>(m_numNodes);
    std::memset(inPool, 0, m_numNodes);
    _appendAncestors(node, pool, count, inPool);
    KOVNET_FREE(inPool);
    // Happens when no listed parent is usable, for example when all are out of range.
    if (count == 0) {
        KOVNET_FREE(pool);
        return nullptr;
    }
    return pool;
}

template <class N, class T>
int KOVNET<N, T>::findJointProb(const int* nodes, int n)
{
    // Tested before the pool is rebuilt, so -3 leaves the previous work area untouched.
    if (!m_probLists)
        return -3;
    _buildJointPool(nodes, n);
    return _buildJointTable();
}

template <class N, class T>
void KOVNET<N, T>::_buildJointPool(const int* nodes, int n)
{
    KOVNET_FREE(m_jointPool);
    m_jointPool = nullptr;
    m_jointPoolSize = 0;
    int capacity = m_numNodes + (n > 0 ? n : 0);
    m_jointPool = kovnet_alloc<int>(capacity);
    char* inPool = kovnet_alloc<char>(m_numNodes);
    std::memset(inPool, 0, m_numNodes);
    for (int r = 0; r < n; r++) {
        int v = nodes[r];
        if (v >= 0 && v < m_numNodes && m_parents && m_parents[v] && m_numParents[v] > 0)
            _appendAncestors(v, m_jointPool, m_jointPoolSize, inPool);
    }
    // The listed nodes follow in a second pass, once all ancestors are in. For nodes 3 and 1,
    // where 1 is a parent of 3, the first pass has already placed 1 and only 3 is added;
    // duplicates are dropped the same way.
    for (int r = 0; r < n; r++) {
        int v = nodes[r];
        if (v >= 0 && v < m_numNodes && !inPool[v]) {
            inPool[v] = 1;
            m_jointPool[m_jointPoolSize++] = v;
        }
    }
    KOVNET_FREE(inPool);
}

template <class N, class T>
double KOVNET<N, T>::_jointPoolEntries() const
{
    // A double, since the product may pass 64-bit integers: forty nodes of 3 categories give about
    // 1.2e19. An empty pool gives 1.
    double size = 1;
    for (int i = 0; i < m_jointPoolSize; i++)
        size *= m_numCategories[m_jointPool[i]];
    return size;
}

// Strides (last pool node fastest) and the product of every pool node's
// conditional probability given its parents' categories in each entry.
template <class N, class T>
int KOVNET<N, T>::_buildJointTable()
{
    int poolSize = m_jointPoolSize;
    KOVNET_FREE(m_jointStrides);
    m_jointStrides = kovnet_alloc<int>(poolSize);
    m_jointStridesSize = poolSize;
    long long size = 1;
    // Category counts 2, 3, 2 give strides 6, 2, 1 and size 12. Testing the size after each factor
    // keeps the next product within 64 bits and each stride within an int. After -2 the strides
    // are incomplete and m_jointProb is not rebuilt, so the work area must not be read.
    for (int i = poolSize - 1; i >= 0; i--) {
        m_jointStrides[i] = static_cast<int>(size);
        size *= m_numCategories[m_jointPool[i]];
        if (size > 0x7fffffffLL)
            return -2;
    }
    KOVNET_FREE(m_jointProb);
    m_jointProb = nullptr;
    m_jointProbSize = static_cast<int>(size);
    m_jointProb = kovnet_alloc<T>(m_jointProbSize);
    for (int e = 0; e < m_jointProbSize; e++)
        m_jointProb[e] = 1;

    // Pool index of each node already multiplied in, -1 for the others.
    int* position = kovnet_alloc<int>(m_numNodes);
    for (int v = 0; v < m_numNodes; v++)
        position[v] = -1;
    int maxNp = 1;
    for (int i = 0; i < poolSize; i++)
        if (m_numParents[m_jointPool[i]] > maxNp)
            maxNp = m_numParents[m_jointPool[i]];
    int* cats = kovnet_alloc<int>(maxNp);
    for (int i = 0; i < poolSize; i++) {
        int u = m_jointPool[i];
        int s = m_jointStrides[i];
        int g = m_numCategories[u];
        int np = m_numParents[u];
        // Each block of s * g entries fixes the categories of all earlier pool nodes, the parents
        // among them, so one row serves the whole block.
        for (long long e = 0; e < m_jointProbSize; e += static_cast<long long>(s) * g) {
            // After an interrupt m_jointProb holds only part of the factors.
            if (kovnet_interrupted(static_cast<uint64_t>(s) * g + np)) {
                KOVNET_FREE(cats);
                KOVNET_FREE(position);
                return KOVNET_INTERRUPTED;
            }
            for (int k = 0; k < np; k++) {
                int q = position[m_parents[u][k]];
                // Decodes the parent's category from the entry number: with strides 6, 2, 1, entry
                // 8 is categories 1, 1, 0. The -1 of an unplaced parent is out of range and yields
                // no row.
                cats[k] = q < 0 ? -1
                                : static_cast<int>((e / m_jointStrides[q]) %
                                                   m_numCategories[m_jointPool[q]]);
            }
            const T* row = _nodeRow(u, cats);
            // Without a row the block keeps its values, as if the factor were 1.
            if (!row)
                continue;
            // For the middle node of that example (g 3, s 2) at e = 6, row[0] scales entries 6 and
            // 7, row[1] 8 and 9, row[2] 10 and 11.
            for (int l = 0; l < g; l++)
                for (int t = 0; t < s; t++)
                    m_jointProb[e + l * s + t] *= row[l];
        }
        position[u] = i;
    }
    KOVNET_FREE(cats);
    KOVNET_FREE(position);
    return 0;
}

#endif
