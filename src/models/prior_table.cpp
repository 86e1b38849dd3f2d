#include "models/prior_table.h"

#include <cstring>

#include "core/allocator.h"

typedef KOVNET<char, double> Net;

namespace {

// Entries of the tree the table calibrates, per state, and values it holds.
const int64_t kMaxStateEntries = int64_t(1) << 16;
const int64_t kMaxValues = int64_t(1) << 23;
// Nodes of a network, and of a cluster or family, the table serves.
const int kMaxNodes = 256;
const int kMaxScope = 64;

// For every entry of a table over vars[0..count-1] (the last fastest), the
// entry of a table over sub[0..subCount-1] (a subset of vars, the last
// fastest) with the same categories of those nodes, into out.
void map_entries(const int* vars, int count, const int* sub, int subCount, const int* cats,
                 int* out)
{
    int stride[kMaxScope];
    int value[kMaxScope];
    int64_t entries = 1;
    for (int k = 0; k < count; k++) {
        stride[k] = 0;
        value[k] = 0;
        entries *= cats[vars[k]];
    }
    int s = 1;
    for (int j = subCount - 1; j >= 0; j--) {
        for (int k = 0; k < count; k++)
            if (vars[k] == sub[j])
                stride[k] = s;
        s *= cats[sub[j]];
    }
    int index = 0;
    for (int64_t e = 0; e < entries; e++) {
        out[e] = index;
        for (int k = count - 1; k >= 0; k--) {
            index += stride[k];
            if (++value[k] < cats[vars[k]])
                break;
            index -= stride[k] * cats[vars[k]];
            value[k] = 0;
        }
    }
}

}  // namespace

PRIOR_TABLE::PRIOR_TABLE()
    : m_numNodes(0),
      m_largest(0),
      m_numThreads(0),
      m_ready(false),
      m_setsPlaced(false),
      m_cats(nullptr),
      m_cum(nullptr),
      m_binom(nullptr),
      m_groupWork(nullptr),
      m_values(nullptr),
      m_numValues(0),
      m_single(nullptr),
      m_step(nullptr),
      m_parentStep(nullptr),
      m_clusterAt(nullptr),
      m_entries(nullptr),
      m_sepAt(nullptr),
      m_sepSize(nullptr),
      m_mapAt(nullptr),
      m_maps(nullptr),
      m_walk(nullptr),
      m_stateSize(0),
      m_largestSep(0),
      m_base(nullptr),
      m_scratch(nullptr),
      m_scratchStride(0)
{
    for (int k = 0; k < 4; k++) {
        m_mark[k] = nullptr;
        m_offset[k] = nullptr;
    }
    hv_elimination_clear(m_elim);
}

void PRIOR_TABLE::_releaseTree()
{
    hv_elimination_release(m_elim);
    KOVNET_FREE(m_step);
    KOVNET_FREE(m_parentStep);
    KOVNET_FREE(m_clusterAt);
    KOVNET_FREE(m_entries);
    KOVNET_FREE(m_sepAt);
    KOVNET_FREE(m_sepSize);
    KOVNET_FREE(m_mapAt);
    KOVNET_FREE(m_maps);
    KOVNET_FREE(m_walk);
    KOVNET_FREE(m_base);
    KOVNET_FREE(m_scratch);
    m_step = m_parentStep = m_maps = m_walk = nullptr;
    m_clusterAt = m_entries = m_sepAt = m_sepSize = m_mapAt = nullptr;
    m_base = m_scratch = nullptr;
    m_stateSize = m_largestSep = m_scratchStride = 0;
    m_ready = false;
}

void PRIOR_TABLE::_release()
{
    _releaseTree();
    KOVNET_FREE(m_cats);
    KOVNET_FREE(m_cum);
    KOVNET_FREE(m_binom);
    KOVNET_FREE(m_groupWork);
    KOVNET_FREE(m_values);
    KOVNET_FREE(m_single);
    for (int k = 0; k < 4; k++) {
        KOVNET_FREE(m_mark[k]);
        KOVNET_FREE(m_offset[k]);
        m_mark[k] = nullptr;
        m_offset[k] = nullptr;
    }
    m_cats = nullptr;
    m_cum = m_binom = nullptr;
    m_groupWork = m_values = m_single = nullptr;
    m_numNodes = m_largest = m_numThreads = 0;
    m_numValues = 0;
    m_setsPlaced = false;
}

void PRIOR_TABLE::holdSets(int numNodes, const int* cats, int largest, int numThreads)
{
    _release();
    if (numNodes < 1 || numNodes > kMaxNodes || largest < 1 || largest > 3 || numThreads < 1)
        return;
    int n = m_numNodes = numNodes;
    m_largest = largest;
    m_numThreads = numThreads;
    m_cats = kovnet_alloc<int>(n);
    m_cum = kovnet_alloc<int64_t>(n + 1);
    m_cum[0] = 0;
    for (int v = 0; v < n; v++) {
        m_cats[v] = cats[v];
        m_cum[v + 1] = m_cum[v] + (cats[v] > 0 ? cats[v] : 0);
    }
    m_binom = kovnet_alloc<int64_t>(static_cast<uint64_t>(n + 1) * 4);
    for (int x = 0; x <= n; x++)
        for (int k = 0; k < 4; k++)
            m_binom[x * 4 + k] = k == 0   ? 1
                                 : x == 0 ? 0
                                          : m_binom[(x - 1) * 4 + k - 1] + m_binom[(x - 1) * 4 + k];
    for (int k = 1; k <= largest; k++) {
        int64_t count = m_binom[n * 4 + k];
        m_mark[k] = kovnet_alloc<char>(count);
        m_offset[k] = kovnet_alloc<int64_t>(count);
        for (int64_t r = 0; r < count; r++) {
            m_mark[k][r] = 0;
            m_offset[k][r] = -1;
        }
    }
    m_groupWork = kovnet_alloc<double>(n);
    for (int v = 0; v < n; v++)
        m_groupWork[v] = 0;
    m_single = kovnet_alloc<double>(m_cum[n] > 0 ? m_cum[n] : 1);
}

// The combinatorial rank of an ascending set among the sets of its size.
int64_t PRIOR_TABLE::_rank(const int* set, int size) const
{
    int64_t r = 0;
    for (int j = 0; j < size; j++)
        r += m_binom[set[j] * 4 + j + 1];
    return r;
}

void PRIOR_TABLE::hold(const int* set, int size)
{
    if (!m_cats || size < 1 || size > m_largest || m_setsPlaced)
        return;
    for (int j = 0; j < size; j++)
        if (set[j] < 0 || set[j] >= m_numNodes || (j > 0 && set[j] <= set[j - 1]))
            return;
    // Every prefix is a step of the conditioning: its passes count once.
    double passes = 1;
    for (int k = 1; k <= size; k++) {
        passes *= m_cats[set[k - 1]];
        int64_t r = _rank(set, k);
        char& mark = m_mark[k][r];
        if (mark == 0)
            m_groupWork[set[0]] += passes;
        mark |= k == size ? 1 : 2;
    }
    int64_t& offset = m_offset[size][_rank(set, size)];
    if (offset >= 0)
        return;
    int last = set[size - 1];
    offset = m_numValues;
    m_numValues += static_cast<int64_t>(passes) * (m_cum[m_numNodes] - m_cum[last + 1]);
}

bool PRIOR_TABLE::finishSets()
{
    if (!m_cats || m_setsPlaced)
        return false;
    if (m_numValues > kMaxValues)
        return false;
    m_values = kovnet_alloc<double>(m_numValues > 0 ? m_numValues : 1);
    m_setsPlaced = true;
    return true;
}

double PRIOR_TABLE::groupWork(int group) const
{
    return group >= 0 && group < m_numNodes && m_groupWork ? m_groupWork[group] : 0;
}

// Whether the table serves `net`: the node count and categories it was
// named for, tables present, every parent inside the network, named once
// and not the node itself, and no cycle.
bool PRIOR_TABLE::_check(const Net& net) const
{
    int n = m_numNodes;
    if (!m_setsPlaced || net.m_numNodes != n || !net.m_probLists)
        return false;
    for (int v = 0; v < n; v++) {
        if (net.m_numCategories[v] != m_cats[v] || m_cats[v] < 1 ||
            net.m_numParents[v] >= kMaxScope)
            return false;
        for (int k = 0; k < net.m_numParents[v]; k++) {
            int u = net.m_parents[v][k];
            if (u < 0 || u >= n || u == v)
                return false;
            for (int l = 0; l < k; l++)
                if (net.m_parents[v][l] == u)
                    return false;
        }
    }
    // Acyclic: nodes whose parents are all placed are placed, until none is left.
    char placed[kMaxNodes];
    for (int v = 0; v < n; v++)
        placed[v] = 0;
    for (int done = 0; done < n;) {
        int before = done;
        for (int v = 0; v < n; v++) {
            if (placed[v])
                continue;
            bool ready = true;
            for (int k = 0; k < net.m_numParents[v] && ready; k++)
                ready = placed[net.m_parents[v][k]] != 0;
            if (ready) {
                placed[v] = 1;
                done++;
            }
        }
        if (done == before)
            return false;
    }
    return true;
}

// The clusters of the elimination order, each below the cluster it hangs
// from; the roots of a network in several parts hang below the last
// cluster through an empty separator, so that one tree holds them all.
bool PRIOR_TABLE::_buildTree(const Net& net)
{
    _releaseTree();
    int n = m_numNodes;
    hv_elimination_build(n, m_cats, net.m_numParents, net.m_parents, m_elim);
    m_step = kovnet_alloc<int>(n);
    m_parentStep = kovnet_alloc<int>(n);
    m_clusterAt = kovnet_alloc<int64_t>(n);
    m_entries = kovnet_alloc<int64_t>(n);
    m_sepAt = kovnet_alloc<int64_t>(n);
    m_sepSize = kovnet_alloc<int64_t>(n);
    m_mapAt = kovnet_alloc<int64_t>(n + 1);
    for (int i = 0; i < n; i++)
        m_step[m_elim.order[i]] = i;
    int64_t at = 0;
    for (int i = 0; i < n; i++) {
        const int* vars = m_elim.scopeVars + m_elim.scopeStart[i];
        int count = m_elim.scopeStart[i + 1] - m_elim.scopeStart[i];
        double entries = 1;
        for (int k = 0; k < count; k++)
            entries *= m_cats[vars[k]];
        if (entries > kMaxStateEntries || count > kMaxScope)
            return false;
        m_entries[i] = static_cast<int64_t>(entries);
        m_clusterAt[i] = at;
        at += m_entries[i];
        int parent = m_elim.parent[m_elim.order[i]];
        m_parentStep[i] = parent >= 0 ? m_step[parent] : i == n - 1 ? -1 : n - 1;
    }
    m_largestSep = 1;
    for (int i = 0; i < n; i++) {
        m_sepSize[i] = 1;
        int count = m_elim.scopeStart[i + 1] - m_elim.scopeStart[i];
        const int* vars = m_elim.scopeVars + m_elim.scopeStart[i];
        for (int k = 0; k < count - 1; k++)
            m_sepSize[i] *= m_cats[vars[k]];
        m_sepAt[i] = at;
        at += m_sepSize[i];
        if (m_sepSize[i] > m_largestSep)
            m_largestSep = m_sepSize[i];
        if (at > kMaxStateEntries)
            return false;
    }
    m_stateSize = at;
    _buildMaps();
    _buildWalks();
    m_base = kovnet_alloc<double>(m_stateSize);
    m_scratchStride = 3 * m_stateSize + m_largestSep;
    m_scratch = kovnet_alloc<double>(static_cast<uint64_t>(m_scratchStride) * m_numThreads);
    return true;
}

// Per step with a parent: its own entries, then its parent's, to entries
// of its separator (the cluster's nodes but the eliminated one).
void PRIOR_TABLE::_buildMaps()
{
    int n = m_numNodes;
    m_mapAt[0] = 0;
    for (int i = 0; i < n; i++) {
        int p = m_parentStep[i];
        m_mapAt[i + 1] = m_mapAt[i] + (p >= 0 ? m_entries[i] + m_entries[p] : 0);
    }
    m_maps = kovnet_alloc<int>(m_mapAt[n] > 0 ? m_mapAt[n] : 1);
    for (int i = 0; i < n; i++) {
        int p = m_parentStep[i];
        if (p < 0)
            continue;
        const int* vars = m_elim.scopeVars + m_elim.scopeStart[i];
        int count = m_elim.scopeStart[i + 1] - m_elim.scopeStart[i];
        const int* pvars = m_elim.scopeVars + m_elim.scopeStart[p];
        int pcount = m_elim.scopeStart[p + 1] - m_elim.scopeStart[p];
        int* own = m_maps + m_mapAt[i];
        map_entries(vars, count, vars, count - 1, m_cats, own);
        map_entries(pvars, pcount, vars, count - 1, m_cats, own + m_entries[i]);
    }
}

// For every step h, the n - 1 edges of the tree in an order that leaves h
// outward (breadth first): edge 2c + 1 goes from step c up to its parent,
// edge 2c from the parent down to c.
void PRIOR_TABLE::_buildWalks()
{
    int n = m_numNodes;
    m_walk = kovnet_alloc<int>(static_cast<uint64_t>(n) * n);
    int queue[kMaxNodes];
    char seen[kMaxNodes];
    for (int h = 0; h < n; h++) {
        int* walk = m_walk + static_cast<int64_t>(h) * n;
        int edges = 0;
        for (int s = 0; s < n; s++)
            seen[s] = 0;
        int head = 0, tail = 0;
        queue[tail++] = h;
        seen[h] = 1;
        while (head < tail) {
            int s = queue[head++];
            int p = m_parentStep[s];
            if (p >= 0 && !seen[p]) {
                walk[edges++] = 2 * s + 1;
                seen[p] = 1;
                queue[tail++] = p;
            }
            for (int c = 0; c < n; c++)
                if (m_parentStep[c] == s && !seen[c]) {
                    walk[edges++] = 2 * c;
                    seen[c] = 1;
                    queue[tail++] = c;
                }
        }
    }
}

// Every node's conditional table multiplied into the cluster of its
// family's first eliminated node, which holds the whole family; a missing
// row counts as 1, as in the elimination.
void PRIOR_TABLE::_fillTables(const Net& net)
{
    int n = m_numNodes;
    for (int64_t e = 0; e < m_stateSize; e++)
        m_base[e] = 1;
    int value[kMaxScope];
    int parCats[kMaxScope];
    int where[kMaxScope + 1];
    for (int u = 0; u < n; u++) {
        int np = net.m_numParents[u];
        int step = m_step[u];
        for (int k = 0; k < np; k++)
            if (m_step[net.m_parents[u][k]] < step)
                step = m_step[net.m_parents[u][k]];
        const int* vars = m_elim.scopeVars + m_elim.scopeStart[step];
        int count = m_elim.scopeStart[step + 1] - m_elim.scopeStart[step];
        for (int k = 0; k <= np; k++) {
            int node = k < np ? net.m_parents[u][k] : u;
            where[k] = 0;
            for (int j = 0; j < count; j++)
                if (vars[j] == node)
                    where[k] = j;
        }
        for (int j = 0; j < count; j++)
            value[j] = 0;
        double* table = m_base + m_clusterAt[step];
        for (int64_t e = 0; e < m_entries[step]; e++) {
            for (int k = 0; k < np; k++)
                parCats[k] = value[where[k]];
            const double* row = net._nodeRow(u, parCats);
            table[e] *= row ? row[value[where[np]]] : 1.0;
            for (int j = count - 1; j >= 0; j--) {
                if (++value[j] < m_cats[vars[j]])
                    break;
                value[j] = 0;
            }
        }
    }
}

// One message over the separator of step `child`: up, from it to its
// parent, or down, from the parent to it.  The receiving table is
// multiplied by the new separator over the old (0 where the old is 0: the
// receiving entries are 0 there), which becomes the separator.
void PRIOR_TABLE::_send(double* state, int child, bool up, double* sep) const
{
    int parent = m_parentStep[child];
    const int* childMap = m_maps + m_mapAt[child];
    const int* parentMap = childMap + m_entries[child];
    int from = up ? child : parent, to = up ? parent : child;
    const int* fromMap = up ? childMap : parentMap;
    const int* toMap = up ? parentMap : childMap;
    int64_t S = m_sepSize[child];
    double* old = state + m_sepAt[child];
    for (int64_t s = 0; s < S; s++)
        sep[s] = 0;
    const double* source = state + m_clusterAt[from];
    for (int64_t e = 0; e < m_entries[from]; e++)
        sep[fromMap[e]] += source[e];
    for (int64_t s = 0; s < S; s++) {
        double ratio = old[s] > 0 ? sep[s] / old[s] : 0;
        old[s] = sep[s];
        sep[s] = ratio;
    }
    double* target = state + m_clusterAt[to];
    for (int64_t e = 0; e < m_entries[to]; e++)
        target[e] *= sep[toMap[e]];
}

// After evidence in the cluster of step `from` of a calibrated state, one
// outward pass calibrates it again.
void PRIOR_TABLE::_spread(double* state, int from, double* sep) const
{
    const int* walk = m_walk + static_cast<int64_t>(from) * m_numNodes;
    for (int j = 0; j < m_numNodes - 1; j++)
        _send(state, walk[j] >> 1, walk[j] & 1, sep);
}

// Collect toward the last cluster, then distribute from it: every cluster
// table becomes the joint distribution of its nodes.
void PRIOR_TABLE::_calibrate()
{
    int n = m_numNodes;
    double* sep = m_scratch;
    for (int i = 0; i < n; i++)
        if (m_parentStep[i] >= 0)
            for (int64_t s = 0; s < m_sepSize[i]; s++)
                m_base[m_sepAt[i] + s] = 1;
    // A cluster hangs below a later one, so ascending steps send children first.
    for (int i = 0; i < n; i++)
        if (m_parentStep[i] >= 0)
            _send(m_base, i, true, sep);
    for (int i = n - 1; i >= 0; i--)
        if (m_parentStep[i] >= 0)
            _send(m_base, i, false, sep);
}

// `to` becomes `from` with node in `category` as evidence, calibrated.
void PRIOR_TABLE::_condition(const double* from, double* to, int node, int category,
                             double* sep) const
{
    std::memcpy(to, from, sizeof(double) * m_stateSize);
    int step = m_step[node];
    int K = m_cats[node];
    double* table = to + m_clusterAt[step];
    // The node is its cluster's last, so its category runs fastest.
    for (int64_t e = 0; e < m_entries[step]; e++)
        if (e % K != category)
            table[e] = 0;
    _spread(to, step, sep);
}

// The joint of configuration `config` of the set with every later node,
// from a state conditioned on that configuration.
void PRIOR_TABLE::_readOut(const double* state, const int* set, int size, int64_t config)
{
    int last = set[size - 1];
    int64_t configs = 1;
    for (int j = 0; j < size; j++)
        configs *= m_cats[set[j]];
    double* values = m_values + m_offset[size][_rank(set, size)];
    for (int v = last + 1; v < m_numNodes; v++)
        _nodeMarginal(state, v,
                      values + configs * (m_cum[v] - m_cum[last + 1]) + config * m_cats[v]);
}

// Node v's distribution (with the state's evidence) from its own cluster,
// where it is the last node.
void PRIOR_TABLE::_nodeMarginal(const double* state, int v, double* out) const
{
    int K = m_cats[v];
    int step = m_step[v];
    for (int c = 0; c < K; c++)
        out[c] = 0;
    const double* table = state + m_clusterAt[step];
    for (int64_t r = 0; r < m_entries[step]; r += K)
        for (int c = 0; c < K; c++)
            out[c] += table[r + c];
}

bool PRIOR_TABLE::plan(const Net& net)
{
    m_ready = false;
    if (!_check(net) || !_buildTree(net)) {
        _releaseTree();
        return false;
    }
    _fillTables(net);
    _calibrate();
    for (int v = 0; v < m_numNodes; v++)
        _nodeMarginal(m_base, v, m_single + m_cum[v]);
    m_ready = true;
    return true;
}

// Conditions `state` on each category of the set's last member in turn;
// each conditioned state gives the set's values, when it is named, and is
// conditioned further for the named sets it begins.  The depth is the set
// size, at most 3.
void PRIOR_TABLE::_fillFrom(const double* state, int* set, int size, int64_t config, double* levels,
                            double* sep)
{
    int node = set[size - 1];
    double* mine = levels + static_cast<int64_t>(size - 1) * m_stateSize;
    char mark = m_mark[size][_rank(set, size)];
    for (int c = 0; c < m_cats[node]; c++) {
        _condition(state, mine, node, c, sep);
        int64_t here = config * m_cats[node] + c;
        if (mark & 1)
            _readOut(mine, set, size, here);
        if (!(mark & 2) || size >= m_largest)
            continue;
        for (int b = node + 1; b < m_numNodes; b++) {
            set[size] = b;
            if (m_mark[size + 1][_rank(set, size + 1)])
                _fillFrom(mine, set, size + 1, here, levels, sep);
        }
    }
}

void PRIOR_TABLE::fill(int group, int thread)
{
    if (!m_ready || group < 0 || group >= m_numNodes || thread < 0 || thread >= m_numThreads)
        return;
    if (!m_mark[1][group])
        return;
    double* levels = m_scratch + static_cast<int64_t>(thread) * m_scratchStride;
    int set[3] = {group, 0, 0};
    _fillFrom(m_base, set, 1, 0, levels, levels + 3 * m_stateSize);
}

bool PRIOR_TABLE::lookup(const int* list, int q, double* out, int M) const
{
    int n = m_numNodes;
    if (!m_ready || q < 1 || q - 1 > m_largest)
        return false;
    for (int l = 0; l < q; l++)
        if (list[l] < 0 || list[l] >= n)
            return false;
    int p = list[q - 1];
    int K = m_cats[p];
    if (q == 1) {
        if (M != K)
            return false;
        for (int c = 0; c < K; c++)
            out[c] = m_single[m_cum[p] + c];
        return true;
    }
    // The set ascending, and where each list member went.
    int k = q - 1;
    int sorted[3];
    for (int l = 0; l < k; l++) {
        int j = l;
        while (j > 0 && sorted[j - 1] > list[l]) {
            sorted[j] = sorted[j - 1];
            j--;
        }
        sorted[j] = list[l];
    }
    for (int j = 1; j < k; j++)
        if (sorted[j] == sorted[j - 1])
            return false;
    int last = sorted[k - 1];
    if (p <= last)
        return false;
    int64_t r = _rank(sorted, k);
    if (!(m_mark[k][r] & 1))
        return false;
    int64_t configs = 1;
    for (int j = 0; j < k; j++)
        configs *= m_cats[sorted[j]];
    if (configs * K != M)
        return false;
    const double* src = m_values + m_offset[k][r] + configs * (m_cum[p] - m_cum[last + 1]);
    bool ascending = true;
    for (int l = 0; l < k; l++)
        ascending = ascending && list[l] == sorted[l];
    if (ascending) {
        std::memcpy(out, src, sizeof(double) * M);
        return true;
    }
    // Strides of the members in the stored layout (ascending, p fastest).
    int64_t stride[3];
    int64_t s = K;
    for (int j = k - 1; j >= 0; j--) {
        stride[j] = s;
        s *= m_cats[sorted[j]];
    }
    int64_t listStride[3];
    for (int l = 0; l < k; l++)
        for (int j = 0; j < k; j++)
            if (sorted[j] == list[l])
                listStride[l] = stride[j];
    for (int m = 0; m < M; m++) {
        int rest = m / K;
        int64_t at = m % K;
        for (int l = k - 1; l >= 0; l--) {
            int Kl = m_cats[list[l]];
            at += (rest % Kl) * listStride[l];
            rest /= Kl;
        }
        out[m] = src[at];
    }
    return true;
}
