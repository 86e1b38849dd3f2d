#include "inference/junction_tree.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "core/allocator.h"
#include "core/simd.h"
#include "core/vector_exp.h"

namespace {

// Lanes of an entry's sum over the observations (see row_lane_sum).
const int kLanes = 8;

// Decodes cluster entry e into the categories of the cluster's nodes
// (the last node fastest).
void decode(int64_t e, const int* vars, int size, const int* cats, int* value)
{
    for (int k = size - 1; k >= 0; k--) {
        int K = cats[vars[k]];
        value[k] = static_cast<int>(e % K);
        e /= K;
    }
}

}  // namespace

CJunctionTree::CJunctionTree()
{
    hv_elimination_clear(m_elim);
    _clearArrays();
}

void CJunctionTree::_clearArrays()
{
    m_numNodes = 0;
    m_cats = nullptr;
    m_widestNodes = 0;
    m_widestEntries = 0;
    m_sumEntries = 0;
    m_sumSeparators = 0;
    m_sumMapEntries = 0;
    m_maxSeparator = 0;
    m_sumCategories = 0;
    m_entries = nullptr;
    m_tableOffset = nullptr;
    m_msgOffset = nullptr;
    m_mapOffset = nullptr;
    m_parentStep = nullptr;
    m_childStart = nullptr;
    m_children = nullptr;
    m_evidenceOffset = nullptr;
    m_familyStep = nullptr;
    m_familyOffset = nullptr;
    m_sumFamilyEntries = 0;
    m_psi = nullptr;
    m_buildScratch = nullptr;
    m_maps = nullptr;
    m_gather = nullptr;
    m_blockSize = 0;
    m_tables = nullptr;
    m_messages = nullptr;
    m_evidence = nullptr;
    m_scratch = nullptr;
    m_logScale = nullptr;
    m_logOffset = nullptr;
    m_rowMax = nullptr;
    m_scaleProduct = nullptr;
    m_scaleExponent = nullptr;
    m_msgInverse = nullptr;
    m_entrySums = nullptr;
    m_blockSums = nullptr;
    m_freshCounts = true;

    m_distributeRows = 0;
    m_logEvidence = nullptr;
    m_logBase = nullptr;
    m_underflow = nullptr;
    m_logTables = nullptr;
    m_logMessages = nullptr;
    m_familyMaps = nullptr;
}

void CJunctionTree::_release()
{
    hv_elimination_release(m_elim);
    KOVNET_FREE(m_entries);
    KOVNET_FREE(m_tableOffset);
    KOVNET_FREE(m_msgOffset);
    KOVNET_FREE(m_mapOffset);
    KOVNET_FREE(m_parentStep);
    KOVNET_FREE(m_childStart);
    KOVNET_FREE(m_children);
    KOVNET_FREE(m_evidenceOffset);
    KOVNET_FREE(m_familyStep);
    KOVNET_FREE(m_familyOffset);
    KOVNET_FREE(m_familyMaps);
    KOVNET_FREE(m_psi);
    KOVNET_FREE(m_buildScratch);
    KOVNET_FREE(m_maps);
    KOVNET_FREE(m_gather);
    KOVNET_FREE(m_tables);
    KOVNET_FREE(m_messages);
    KOVNET_FREE(m_evidence);
    KOVNET_FREE(m_scratch);
    KOVNET_FREE(m_logScale);
    KOVNET_FREE(m_logOffset);
    KOVNET_FREE(m_rowMax);
    KOVNET_FREE(m_scaleProduct);
    KOVNET_FREE(m_scaleExponent);
    KOVNET_FREE(m_msgInverse);
    KOVNET_FREE(m_entrySums);
    KOVNET_FREE(m_blockSums);
    KOVNET_FREE(m_logEvidence);
    KOVNET_FREE(m_logBase);
    KOVNET_FREE(m_underflow);
    KOVNET_FREE(m_logTables);
    KOVNET_FREE(m_logMessages);
    _clearArrays();
}

// ------------------------------------------------------------------ plan

int CJunctionTree::_check(const KOVNET<char, double>& net, int& badNode) const
{
    int n = net.m_numNodes;
    if (!net.m_numCategories)
        return -1;
    for (int v = 0; v < n; v++) {
        badNode = v;
        int K = net.m_numCategories[v];
        int P = net.m_numParents ? net.m_numParents[v] : 0;
        if (K <= 0 || P < 0 || (P > 0 && (!net.m_parents || !net.m_parents[v])))
            return -1;
        for (int k = 0; k < P; k++)
            if (net.m_parents[v][k] < 0 || net.m_parents[v][k] >= n)
                return -1;
        const PROB_LIST<double>* t = net.m_probLists ? net.m_probLists[v] : nullptr;
        if (!t || !t->m_probs || t->m_numCats != K || t->m_numPars != P)
            return -3;
        double rows = 1;
        for (int k = 0; k < P; k++) {
            if (t->m_parCats[k] != net.m_numCategories[net.m_parents[v][k]])
                return -3;
            rows *= t->m_parCats[k];
        }
        if (rows * K != t->m_probsSize)
            return -3;
    }
    badNode = -1;
    return 0;
}

int CJunctionTree::plan(const KOVNET<char, double>& net, int& badNode)
{
    _release();
    badNode = -1;
    int status = _check(net, badNode);
    if (status != 0)
        return status;
    m_numNodes = net.m_numNodes;
    m_cats = net.m_numCategories;
    hv_elimination_build(m_numNodes, m_cats, net.m_numParents, net.m_parents, m_elim);
    _sizeClusters();
    _placeFamilies(net);
    return 0;
}

// Every family goes to the cluster of its first eliminated node, which
// holds the whole family.
void CJunctionTree::_placeFamilies(const KOVNET<char, double>& net)
{
    int n = m_numNodes;
    m_familyStep = kovnet_alloc<int>(n);
    m_familyOffset = kovnet_alloc<int64_t>(n);
    double offset = 0;
    for (int w = 0; w < n; w++) {
        int P = net.m_numParents ? net.m_numParents[w] : 0;
        int first = w;
        for (int k = 0; k < P; k++)
            if (m_elim.position[net.m_parents[w][k]] < m_elim.position[first])
                first = net.m_parents[w][k];
        m_familyStep[w] = m_elim.position[first];
        m_familyOffset[w] = offset < 9e18 ? static_cast<int64_t>(offset) : 0;
        offset += static_cast<double>(m_entries[m_familyStep[w]]);
    }
    m_sumFamilyEntries = offset;
}

// Sizes of every cluster and message, and the children of every cluster.
void CJunctionTree::_sizeClusters()
{
    int n = m_numNodes;
    m_entries = kovnet_alloc<int64_t>(n);
    m_tableOffset = kovnet_alloc<int64_t>(n);
    m_msgOffset = kovnet_alloc<int64_t>(n);
    m_mapOffset = kovnet_alloc<int64_t>(n);
    m_parentStep = kovnet_alloc<int>(n);
    m_childStart = kovnet_alloc<int>(n + 1);
    m_children = kovnet_alloc<int>(n);
    m_evidenceOffset = kovnet_alloc<int64_t>(n);
    double entries[2] = {0, 0};  // running table and separator offsets
    for (int i = 0; i < n; i++) {
        int v = m_elim.order[i];
        const int* vars = m_elim.scopeVars + m_elim.scopeStart[i];
        int size = m_elim.scopeStart[i + 1] - m_elim.scopeStart[i];
        double E = 1;
        for (int k = 0; k < size; k++)
            E *= m_cats[vars[k]];
        if (E > m_widestEntries)
            m_widestEntries = E;
        if (size > m_widestNodes)
            m_widestNodes = size;
        double S = E / m_cats[v];
        int p = m_elim.parent[v];
        m_parentStep[i] = p >= 0 ? m_elim.position[p] : -1;
        // Offsets beyond the 64-bit range only arise for sizes that
        // bytesFor() refuses; they are never used then.
        m_entries[i] = E < 9e18 ? static_cast<int64_t>(E) : 0;
        m_tableOffset[i] = entries[0] < 9e18 ? static_cast<int64_t>(entries[0]) : 0;
        m_msgOffset[i] = p >= 0 && entries[1] < 9e18 ? static_cast<int64_t>(entries[1]) : -1;
        entries[0] += E;
        if (p >= 0)
            entries[1] += S;
        // A root's sum takes one scratch row too.
        if (S > m_maxSeparator)
            m_maxSeparator = S;
    }
    m_sumEntries = entries[0];
    m_sumSeparators = entries[1];
    // Children counts per cluster (the lists are filled by allocate) and
    // the offsets of the maps.
    for (int i = 0; i <= n; i++)
        m_childStart[i] = 0;
    for (int i = 0; i < n; i++)
        if (m_parentStep[i] >= 0)
            m_childStart[m_parentStep[i] + 1]++;
    for (int i = 0; i < n; i++)
        m_childStart[i + 1] += m_childStart[i];
    double maps = 0;
    for (int i = 0; i < n; i++) {
        m_mapOffset[i] = -1;
        if (m_parentStep[i] < 0)
            continue;
        m_mapOffset[i] = maps < 9e18 ? static_cast<int64_t>(maps) : 0;
        maps += static_cast<double>(m_entries[m_parentStep[i]]);
    }
    m_sumMapEntries = maps;
    // a distribute step's rows: the separators of the cluster's children,
    // which it adds up side by side, its node's posterior, 3 more and one
    // per child (_absorbMany's products of the later children)
    double* rows = kovnet_alloc<double>(n);
    for (int i = 0; i < n; i++)
        rows[i] = m_cats[m_elim.order[i]] + 3;
    for (int i = 0; i < n; i++)
        if (m_parentStep[i] >= 0)
            rows[m_parentStep[i]] +=
                static_cast<double>(m_entries[i] / m_cats[m_elim.order[i]]) + 1;
    for (int i = 0; i < n; i++)
        if (rows[i] > m_distributeRows)
            m_distributeRows = rows[i];
    KOVNET_FREE(rows);
    int64_t evidence = 0;
    for (int v = 0; v < n; v++) {
        m_evidenceOffset[v] = evidence;
        evidence += m_cats[v];
    }
    m_sumCategories = static_cast<int>(evidence);
}

double CJunctionTree::bytesFor(int blockSize, bool families) const
{
    // psi, the entries' running and block sums (kLanes each) and the
    // log-space tables of one observation
    double network = ((2 + 2 * kLanes) * m_sumEntries + m_sumSeparators + 1) * sizeof(double) +
                     2 * m_sumMapEntries * sizeof(int);
    if (families)
        network += m_sumFamilyEntries * sizeof(int);
    double perObservation =
        m_sumEntries + m_sumSeparators + 2 * m_sumCategories + _scratchRows() + m_numNodes + 9;
    return network + perObservation * sizeof(double) * blockSize;
}

// ------------------------------------------------------------- allocate

void CJunctionTree::allocate(const KOVNET<char, double>& net, int blockSize, bool families)
{
    int n = m_numNodes;
    m_blockSize = blockSize;
    // Children in ascending step order.
    int* cursor = kovnet_alloc<int>(n + 1);
    std::memcpy(cursor, m_childStart, sizeof(int) * (n + 1));
    for (int i = 0; i < n; i++)
        if (m_parentStep[i] >= 0)
            m_children[cursor[m_parentStep[i]]++] = i;
    KOVNET_FREE(cursor);
    m_psi = kovnet_alloc<double>(static_cast<uint64_t>(m_sumEntries));
    m_buildScratch = kovnet_alloc<int>(2 * static_cast<uint64_t>(n));
    _buildTables(net);
    _buildMaps();
    if (families)
        _buildFamilyMaps(net);
    uint64_t B = static_cast<uint64_t>(blockSize);
    m_tables = kovnet_alloc<double>(static_cast<uint64_t>(m_sumEntries) * B);
    m_messages = kovnet_alloc<double>(static_cast<uint64_t>(m_sumSeparators) * B + 1);
    m_evidence = kovnet_alloc<double>(static_cast<uint64_t>(m_sumCategories) * B);
    m_scratch = kovnet_alloc<double>(static_cast<uint64_t>(_scratchRows()) * B + 1);
    m_logScale = kovnet_alloc<double>(B);
    m_logOffset = kovnet_alloc<double>(B);
    for (uint64_t b = 0; b < B; b++)
        m_logOffset[b] = 0;
    m_rowMax = kovnet_alloc<double>(2 * B);
    m_scaleProduct = kovnet_alloc<double>(B);
    m_scaleExponent = kovnet_alloc<double>(B);
    m_msgInverse = kovnet_alloc<double>(static_cast<uint64_t>(n) * B);
    uint64_t lanes = static_cast<uint64_t>(m_sumEntries) * kLanes;
    m_entrySums = kovnet_alloc<double>(lanes + 1);
    m_blockSums = kovnet_alloc<double>(lanes + 1);
    clearFamilyCounts();
    m_logEvidence = kovnet_alloc<double>(static_cast<uint64_t>(m_sumCategories) * B);
    m_logBase = kovnet_alloc<double>(B);
    m_underflow = kovnet_alloc<double>(B);
    m_logTables = kovnet_alloc<double>(static_cast<uint64_t>(m_sumEntries));
    m_logMessages = kovnet_alloc<double>(static_cast<uint64_t>(m_sumSeparators) + 1);
}

void CJunctionTree::setTables(const KOVNET<char, double>& net)
{
    _buildTables(net);
}

// Every cluster's product of the conditional tables of the families it
// holds.
void CJunctionTree::_buildTables(const KOVNET<char, double>& net)
{
    int n = m_numNodes;
    for (int64_t e = 0; e < static_cast<int64_t>(m_sumEntries); e++)
        m_psi[e] = 1;
    // scope position of each node in the current cluster, and the decoded
    // categories of one entry
    int* where = m_buildScratch;
    int* value = where + n;
    for (int v = 0; v < n; v++)
        where[v] = -1;
    for (int w = 0; w < n; w++) {
        int P = net.m_numParents ? net.m_numParents[w] : 0;
        int step = m_familyStep[w];
        const int* vars = m_elim.scopeVars + m_elim.scopeStart[step];
        int size = m_elim.scopeStart[step + 1] - m_elim.scopeStart[step];
        for (int k = 0; k < size; k++)
            where[vars[k]] = k;
        const PROB_LIST<double>* t = net.m_probLists[w];
        double* psi = m_psi + m_tableOffset[step];
        for (int64_t e = 0; e < m_entries[step]; e++) {
            decode(e, vars, size, m_cats, value);
            int64_t at = value[where[w]];
            for (int k = 0; k < P; k++)
                at += static_cast<int64_t>(value[where[net.m_parents[w][k]]]) * t->m_blockSizes[k];
            psi[e] *= t->m_probs[at];
        }
        for (int k = 0; k < size; k++)
            where[vars[k]] = -1;
    }
}

// For every node: the entry of its table that each entry of its family's
// cluster falls in.
void CJunctionTree::_buildFamilyMaps(const KOVNET<char, double>& net)
{
    int n = m_numNodes;
    m_familyMaps = kovnet_alloc<int>(static_cast<uint64_t>(m_sumFamilyEntries) + 1);
    int* where = kovnet_alloc<int>(2 * static_cast<uint64_t>(n));
    int* value = where + n;
    for (int v = 0; v < n; v++)
        where[v] = -1;
    for (int w = 0; w < n; w++) {
        int P = net.m_numParents ? net.m_numParents[w] : 0;
        int step = m_familyStep[w];
        const int* vars = m_elim.scopeVars + m_elim.scopeStart[step];
        int size = m_elim.scopeStart[step + 1] - m_elim.scopeStart[step];
        for (int k = 0; k < size; k++)
            where[vars[k]] = k;
        const PROB_LIST<double>* t = net.m_probLists[w];
        int* map = m_familyMaps + m_familyOffset[w];
        for (int64_t e = 0; e < m_entries[step]; e++) {
            decode(e, vars, size, m_cats, value);
            int64_t at = value[where[w]];
            for (int k = 0; k < P; k++)
                at += static_cast<int64_t>(value[where[net.m_parents[w][k]]]) * t->m_blockSizes[k];
            map[e] = static_cast<int>(at);
        }
        for (int k = 0; k < size; k++)
            where[vars[k]] = -1;
    }
    KOVNET_FREE(where);
}

// For every cluster with a parent: the separator entry of each entry of
// the parent's table.
void CJunctionTree::_buildMaps()
{
    int n = m_numNodes;
    m_maps = kovnet_alloc<int>(static_cast<uint64_t>(m_sumMapEntries) + 1);
    m_gather = kovnet_alloc<int>(static_cast<uint64_t>(m_sumMapEntries) + 1);
    int* where = kovnet_alloc<int>(3 * static_cast<uint64_t>(n));
    int* value = where + n;
    int* stride = value + n;
    for (int v = 0; v < n; v++)
        where[v] = -1;
    for (int i = 0; i < n; i++) {
        int p = m_parentStep[i];
        if (p < 0)
            continue;
        const int* sep = m_elim.scopeVars + m_elim.scopeStart[i];
        int sepSize = m_elim.scopeStart[i + 1] - m_elim.scopeStart[i] - 1;
        const int* vars = m_elim.scopeVars + m_elim.scopeStart[p];
        int size = m_elim.scopeStart[p + 1] - m_elim.scopeStart[p];
        for (int k = 0; k < size; k++)
            where[vars[k]] = k;
        int s = 1;
        for (int l = sepSize - 1; l >= 0; l--) {
            stride[l] = s;
            s *= m_cats[sep[l]];
        }
        int* map = m_maps + m_mapOffset[i];
        for (int64_t e = 0; e < m_entries[p]; e++) {
            decode(e, vars, size, m_cats, value);
            int at = 0;
            for (int l = 0; l < sepSize; l++)
                at += value[where[sep[l]]] * stride[l];
            map[e] = at;
        }
        for (int k = 0; k < size; k++)
            where[vars[k]] = -1;
        _invertMap(i);
    }
    KOVNET_FREE(where);
}

// The gather lists of cluster i: every separator entry is reached by the
// same number of the parent's entries (the parent's table over the
// separator's), so entry s lists its entries at s * that number.
void CJunctionTree::_invertMap(int i)
{
    int64_t parentEntries = m_entries[m_parentStep[i]];
    int64_t S = m_entries[i] / m_cats[m_elim.order[i]];
    int64_t per = parentEntries / S;
    const int* map = m_maps + m_mapOffset[i];
    int* gather = m_gather + m_mapOffset[i];
    int64_t* cursor = kovnet_alloc<int64_t>(static_cast<uint64_t>(S));
    for (int64_t s = 0; s < S; s++)
        cursor[s] = s * per;
    for (int64_t e = 0; e < parentEntries; e++)
        gather[cursor[map[e]]++] = static_cast<int>(e);
    KOVNET_FREE(cursor);
}

// -------------------------------------------------------------- passes

namespace {

// Row operations over the observations of a block; rows never overlap.
// The loops are free of branches (a choice between two values is a
// select) so that they run on vector registers.
#define HV_ROW double* __restrict__
#define HV_CROW const double* __restrict__

inline void row_set(HV_ROW out, HV_CROW in, double p, int count)
{
    KOVNET_SIMD
    for (int b = 0; b < count; b++)
        out[b] = p * in[b];
}
inline void row_mul(HV_ROW out, HV_CROW in, int count)
{
    KOVNET_SIMD
    for (int b = 0; b < count; b++)
        out[b] *= in[b];
}
inline void row_add(HV_ROW out, HV_CROW in, int count)
{
    KOVNET_SIMD
    for (int b = 0; b < count; b++)
        out[b] += in[b];
}
inline void row_max(HV_ROW out, HV_CROW in, int count)
{
    KOVNET_SIMD
    for (int b = 0; b < count; b++)
        out[b] = in[b] > out[b] ? in[b] : out[b];
}
inline void row_fill(HV_ROW out, double x, int count)
{
    KOVNET_SIMD
    for (int b = 0; b < count; b++)
        out[b] = x;
}
// out = p * in * m
inline void row_set_mul(HV_ROW out, HV_CROW in, double p, HV_CROW m, int count)
{
    KOVNET_SIMD
    for (int b = 0; b < count; b++)
        out[b] = p * in[b] * m[b];
}
// out (+)= the rows at[0], ..., at[n - 1], added in that order to out,
// which the first pass of a sum sets instead (`start`).  Up to four rows
// per pass, so that out is written once for every four rows.  Called, not
// inlined, from the sums: it has versions of its own.
KOVNET_VECTOR_VERSIONS
void row_add_rows(HV_ROW out, const double* const* at, int64_t n, bool start, int count)
{
    int64_t k = 0;
    if (start) {
        const double* r0 = at[0];
        if (n >= 4) {
            const double *r1 = at[1], *r2 = at[2], *r3 = at[3];
            KOVNET_SIMD
            for (int b = 0; b < count; b++)
                out[b] = r0[b] + r1[b] + r2[b] + r3[b];
            k = 4;
        } else if (n == 3) {
            const double *r1 = at[1], *r2 = at[2];
            KOVNET_SIMD
            for (int b = 0; b < count; b++)
                out[b] = r0[b] + r1[b] + r2[b];
            k = 3;
        } else if (n == 2) {
            const double* r1 = at[1];
            KOVNET_SIMD
            for (int b = 0; b < count; b++)
                out[b] = r0[b] + r1[b];
            k = 2;
        } else {
            KOVNET_SIMD
            for (int b = 0; b < count; b++)
                out[b] = r0[b];
            k = 1;
        }
    }
    for (; k + 4 <= n; k += 4) {
        const double *r0 = at[k], *r1 = at[k + 1], *r2 = at[k + 2], *r3 = at[k + 3];
        KOVNET_SIMD
        for (int b = 0; b < count; b++)
            out[b] = out[b] + r0[b] + r1[b] + r2[b] + r3[b];
    }
    for (; k < n; k++)
        row_add(out, at[k], count);
}
// p * in[b] * m0[b] * m1[b], the first C of the messages, in
// _fillCluster's order.
template <int C>
KOVNET_ROW_INLINE double entry_product(double p, HV_CROW in, HV_CROW m0, HV_CROW m1, int b)
{
    double x = p * in[b];
    if (C > 0)
        x = x * m0[b];
    if (C > 1)
        x = x * m1[b];
    return x;
}
// sum = entry_product when `first`, sum += it otherwise.
template <int C>
KOVNET_ROW_INLINE void row_fill_sum(double p, HV_CROW in, HV_CROW m0, HV_CROW m1, HV_ROW sum,
                                    bool first, int count)
{
    if (first) {
        KOVNET_SIMD
        for (int b = 0; b < count; b++)
            sum[b] = entry_product<C>(p, in, m0, m1, b);
        return;
    }
    KOVNET_SIMD
    for (int b = 0; b < count; b++)
        sum[b] += entry_product<C>(p, in, m0, m1, b);
}
// The categories up to which a cluster's message is made a separator
// entry at a time (row_fill_message).
const int kFusedCategories = 3;

// One separator entry's message row of a cluster of K categories and C
// children: sum = the sum over c of entry_product(p[c], ev + c * B,
// m0[c], m1[c]) added in c's order, held in registers until it is
// stored, and mx = the larger of mx and sum.  The categories are spelt
// out: as an inner loop, the compiler left the largest case (3
// categories, 2 children) off vector registers.
template <int C, int K>
KOVNET_ROW_INLINE void row_fill_message_of(const double* p, HV_CROW ev, int64_t B,
                                           const double* const* m0, const double* const* m1,
                                           HV_ROW sum, HV_ROW mx, int count)
{
    const int k1 = K > 1 ? 1 : 0, k2 = K > 2 ? 2 : 0;
    HV_CROW e0 = ev;
    HV_CROW e1 = ev + k1 * B;
    HV_CROW e2 = ev + k2 * B;
    HV_CROW a0 = m0[0];
    HV_CROW a1 = m0[k1];
    HV_CROW a2 = m0[k2];
    HV_CROW z0 = m1[0];
    HV_CROW z1 = m1[k1];
    HV_CROW z2 = m1[k2];
    double q0 = p[0], q1 = p[k1], q2 = p[k2];
    KOVNET_SIMD
    for (int b = 0; b < count; b++) {
        double x = entry_product<C>(q0, e0, a0, z0, b);
        if (K > 1)
            x += entry_product<C>(q1, e1, a1, z1, b);
        if (K > 2)
            x += entry_product<C>(q2, e2, a2, z2, b);
        sum[b] = x;
        mx[b] = x > mx[b] ? x : mx[b];
    }
}
template <int K>
KOVNET_ROW_INLINE void row_fill_message_k(int children, const double* p, HV_CROW ev, int64_t B,
                                          const double* const* m0, const double* const* m1,
                                          HV_ROW sum, HV_ROW mx, int count)
{
    if (children == 0)
        row_fill_message_of<0, K>(p, ev, B, m0, m1, sum, mx, count);
    else if (children == 1)
        row_fill_message_of<1, K>(p, ev, B, m0, m1, sum, mx, count);
    else
        row_fill_message_of<2, K>(p, ev, B, m0, m1, sum, mx, count);
}
// K at most kFusedCategories.
KOVNET_ROW_INLINE void row_fill_message(int children, int K, const double* p, HV_CROW ev, int64_t B,
                                        const double* const* m0, const double* const* m1,
                                        HV_ROW sum, HV_ROW mx, int count)
{
    if (K == 1)
        row_fill_message_k<1>(children, p, ev, B, m0, m1, sum, mx, count);
    else if (K == 2)
        row_fill_message_k<2>(children, p, ev, B, m0, m1, sum, mx, count);
    else
        row_fill_message_k<3>(children, p, ev, B, m0, m1, sum, mx, count);
}

// A row's sum over the observations in lanes: observation b of a block
// goes to lane b % kLanes, every lane adds its observations in their order
// (across the blocks too), and the lanes are added in a fixed tree once
// they are read (lanes_total).  The lanes fill one vector register (or
// two, or four), so the sum runs as fast as the row is read, it is free of
// a reduction across a register per entry and block, and its order, so its
// rounding, is the same on every processor.  A block's observations after
// its last whole lane group (`tail`, the others 0) join its lanes in one
// vector addition, so that they stay in registers.  The first block of a
// run (`fresh`) sets the lanes, so that they need no clearing.
KOVNET_ROW_INLINE void lanes_add(double* __restrict__ lanes, const double* __restrict__ acc,
                                 const double* __restrict__ tail, bool fresh)
{
    if (fresh) {
        KOVNET_SIMD
        for (int j = 0; j < kLanes; j++)
            lanes[j] = acc[j] + tail[j];
        return;
    }
    KOVNET_SIMD
    for (int j = 0; j < kLanes; j++)
        lanes[j] += acc[j] + tail[j];
}
KOVNET_ROW_INLINE double lanes_total(const double* lanes)
{
    double half[kLanes / 2];
    for (int j = 0; j < kLanes / 2; j++)
        half[j] = lanes[j] + lanes[j + kLanes / 2];
    return (half[0] + half[2]) + (half[1] + half[3]);
}
// lanes (kLanes of them) += the row's lanes (= with `fresh`).
KOVNET_ROW_INLINE void row_lane_sum(HV_CROW row, int count, double* __restrict__ lanes, bool fresh)
{
    double acc[kLanes] = {0, 0, 0, 0, 0, 0, 0, 0};
    double tail[kLanes] = {0, 0, 0, 0, 0, 0, 0, 0};
    int full = count - count % kLanes;
    for (int b0 = 0; b0 < full; b0 += kLanes) {
        KOVNET_SIMD
        for (int j = 0; j < kLanes; j++)
            acc[j] += row[b0 + j];
    }
    for (int b = full; b < count; b++)
        tail[b - full] = row[b];
    lanes_add(lanes, acc, tail, fresh);
}
// One entry of a cluster in the distribute pass, observation b: d = p *
// ev * f is the entry without its children's messages times the factor
// from the cluster's parent, x = d * m0 * m1 (the first C of the
// children's messages) its posterior, stored in t with kStore (and,
// without children, added to post) and returned; each child's separator
// entry s0, s1 gets d times the other child's message.
template <int C, bool kStore>
KOVNET_ROW_INLINE double absorb_at(HV_ROW t, double p, HV_CROW ev, HV_CROW f, HV_CROW m0,
                                   HV_CROW m1, HV_ROW post, HV_ROW s0, HV_ROW s1, int b)
{
    double d = p * ev[b] * f[b];
    double x = d;
    if (C == 1) {
        x = d * m0[b];
        s0[b] += d;
    }
    if (C == 2) {
        x = d * m0[b] * m1[b];
        s0[b] += d * m1[b];
        s1[b] += d * m0[b];
    }
    if (kStore)
        t[b] = x;
    if (C == 0)
        post[b] += x;
    return x;
}
// absorb_at over the block; the posteriors x go to `lanes` as
// row_lane_sum adds a row.
template <int C, bool kStore>
KOVNET_ROW_INLINE void row_absorb(HV_ROW t, double p, HV_CROW ev, HV_CROW f, HV_CROW m0, HV_CROW m1,
                                  HV_ROW post, HV_ROW s0, HV_ROW s1, double* __restrict__ lanes,
                                  bool fresh, int count)
{
    double acc[kLanes] = {0, 0, 0, 0, 0, 0, 0, 0};
    double tail[kLanes] = {0, 0, 0, 0, 0, 0, 0, 0};
    int full = count - count % kLanes;
    for (int b0 = 0; b0 < full; b0 += kLanes) {
        KOVNET_SIMD
        for (int j = 0; j < kLanes; j++)
            acc[j] += absorb_at<C, kStore>(t, p, ev, f, m0, m1, post, s0, s1, b0 + j);
    }
    for (int b = full; b < count; b++)
        tail[b - full] = absorb_at<C, kStore>(t, p, ev, f, m0, m1, post, s0, s1, b);
    lanes_add(lanes, acc, tail, fresh);
}
template <bool kStore>
KOVNET_ROW_INLINE void row_absorb_children(int children, HV_ROW t, double p, HV_CROW ev, HV_CROW f,
                                           HV_CROW m0, HV_CROW m1, HV_ROW post, HV_ROW s0,
                                           HV_ROW s1, double* lanes, bool fresh, int count)
{
    if (children == 0)
        row_absorb<0, kStore>(t, p, ev, f, m0, m1, post, s0, s1, lanes, fresh, count);
    else if (children == 1)
        row_absorb<1, kStore>(t, p, ev, f, m0, m1, post, s0, s1, lanes, fresh, count);
    else
        row_absorb<2, kStore>(t, p, ev, f, m0, m1, post, s0, s1, lanes, fresh, count);
}
// The entries of a cluster that sum to one separator entry of its only
// child, at most this many of them, go through the distribute pass
// together (CJunctionTree::_absorbGathered).
const int kGatheredEntries = 3;

// The G entries (ascending) of a cluster that gather to one separator
// entry of its only child, whose message row is m: each entry's d = p[g] *
// ev[g] * f[g] and posterior x = d * m, which goes to its lanes (and to
// t[g] with kStore), as row_absorb makes them.  The sum of the entries' d
// in their order (the separator entry, as row_absorb adds it up from 0) is
// held in registers: times m it goes to the node's posterior row post (the
// entries share the node's category), and times `inverse` it becomes the
// child's factor in place of m, as _postFromChild makes both.
template <int G, bool kStore>
KOVNET_ROW_INLINE void row_absorb_gathered(const double* p, const double* const* ev,
                                           const double* const* f, double* __restrict__ m,
                                           HV_ROW post, HV_CROW inverse, double* const* t,
                                           double* const* lanes, bool fresh, int count)
{
    const int g1 = G > 1 ? 1 : 0, g2 = G > 2 ? 2 : 0;
    HV_CROW e0 = ev[0];
    HV_CROW e1 = ev[g1];
    HV_CROW e2 = ev[g2];
    HV_CROW f0 = f[0];
    HV_CROW f1 = f[g1];
    HV_CROW f2 = f[g2];
    HV_ROW t0 = t[0];
    HV_ROW t1 = t[g1];
    HV_ROW t2 = t[g2];
    double p0 = p[0], p1 = p[g1], p2 = p[g2];
    double a0[kLanes] = {0, 0, 0, 0, 0, 0, 0, 0};
    double a1[kLanes] = {0, 0, 0, 0, 0, 0, 0, 0};
    double a2[kLanes] = {0, 0, 0, 0, 0, 0, 0, 0};
    double z0[kLanes] = {0, 0, 0, 0, 0, 0, 0, 0};
    double z1[kLanes] = {0, 0, 0, 0, 0, 0, 0, 0};
    double z2[kLanes] = {0, 0, 0, 0, 0, 0, 0, 0};
    int full = count - count % kLanes;
    for (int b0 = 0; b0 < full; b0 += kLanes) {
        KOVNET_SIMD
        for (int j = 0; j < kLanes; j++) {
            int b = b0 + j;
            double d = p0 * e0[b] * f0[b];
            double sum = d;
            double x = d * m[b];
            a0[j] += x;
            if (kStore)
                t0[b] = x;
            if (G > 1) {
                d = p1 * e1[b] * f1[b];
                sum = sum + d;
                x = d * m[b];
                a1[j] += x;
                if (kStore)
                    t1[b] = x;
            }
            if (G > 2) {
                d = p2 * e2[b] * f2[b];
                sum = sum + d;
                x = d * m[b];
                a2[j] += x;
                if (kStore)
                    t2[b] = x;
            }
            post[b] += sum * m[b];
            m[b] = 1.0 * sum * inverse[b];
        }
    }
    for (int b = full; b < count; b++) {
        double d = p0 * e0[b] * f0[b];
        double sum = d;
        z0[b - full] = d * m[b];
        if (kStore)
            t0[b] = z0[b - full];
        if (G > 1) {
            d = p1 * e1[b] * f1[b];
            sum = sum + d;
            z1[b - full] = d * m[b];
            if (kStore)
                t1[b] = z1[b - full];
        }
        if (G > 2) {
            d = p2 * e2[b] * f2[b];
            sum = sum + d;
            z2[b - full] = d * m[b];
            if (kStore)
                t2[b] = z2[b - full];
        }
        post[b] += sum * m[b];
        m[b] = 1.0 * sum * inverse[b];
    }
    lanes_add(lanes[0], a0, z0, fresh);
    if (G > 1)
        lanes_add(lanes[1], a1, z1, fresh);
    if (G > 2)
        lanes_add(lanes[2], a2, z2, fresh);
}
template <bool kStore>
KOVNET_ROW_INLINE void row_absorb_gathered_of(int G, const double* p, const double* const* ev,
                                              const double* const* f, double* m, double* post,
                                              const double* inverse, double* const* t,
                                              double* const* lanes, bool fresh, int count)
{
    if (G == 1)
        row_absorb_gathered<1, kStore>(p, ev, f, m, post, inverse, t, lanes, fresh, count);
    else if (G == 2)
        row_absorb_gathered<2, kStore>(p, ev, f, m, post, inverse, t, lanes, fresh, count);
    else
        row_absorb_gathered<3, kStore>(p, ev, f, m, post, inverse, t, lanes, fresh, count);
}
// post += sep * msg, then msg = the child's factor, sep times the
// reciprocal of the child's scale (as row_set_mul makes it)
KOVNET_ROW_INLINE void row_post_and_factor(HV_ROW post, HV_CROW sep, HV_ROW msg, HV_CROW inverse,
                                           int count)
{
    KOVNET_SIMD
    for (int k = 0; k < count; k++) {
        post[k] += sep[k] * msg[k];
        msg[k] = 1.0 * sep[k] * inverse[k];
    }
}
// row_post_and_factor of two rows in one pass: post is read and written
// once for both, each added in their order, so the sums are the same.
KOVNET_ROW_INLINE void row_post_and_factor2(HV_ROW post, HV_CROW sep0, HV_ROW msg0, HV_CROW sep1,
                                            HV_ROW msg1, HV_CROW inverse, int count)
{
    KOVNET_SIMD
    for (int k = 0; k < count; k++) {
        double p = post[k] + sep0[k] * msg0[k];
        post[k] = p + sep1[k] * msg1[k];
        msg0[k] = 1.0 * sep0[k] * inverse[k];
        msg1[k] = 1.0 * sep1[k] * inverse[k];
    }
}
// Rows of a sum, a few at a time, for row_add_rows.
const int kSumRows = 16;

// out = in[0] + in[stride] + ... + in[(n - 1) stride], added in that
// order.  n >= 1.
inline void row_sum(HV_ROW out, HV_CROW in, int64_t n, int64_t stride, int count)
{
    const double* at[kSumRows];
    for (int64_t k = 0; k < n; k += kSumRows) {
        int64_t m = n - k < kSumRows ? n - k : kSumRows;
        for (int64_t j = 0; j < m; j++)
            at[j] = in + (k + j) * stride;
        row_add_rows(out, at, m, k == 0, count);
    }
}
// out = 1 / x where x is positive, `none` elsewhere, on vector registers.
// The division runs on every entry, of x plus 3 where x is not positive,
// and a second loop puts `none` in: a division whose result one select
// keeps, or of a select, the compiler makes a branch.
KOVNET_ROW_INLINE void row_reciprocal(HV_ROW out, HV_CROW x, double none, int count)
{
    KOVNET_SIMD
    for (int b = 0; b < count; b++)
        out[b] = 1 / (x[b] + (x[b] > 0 ? 0.0 : 3.0));
    KOVNET_SIMD
    for (int b = 0; b < count; b++)
        out[b] = x[b] > 0 ? out[b] : none;
}
}  // namespace

// Evidence rows to densities scaled so that each observation's largest is
// 1; the logarithm of the scale goes to the observation's log-likelihood,
// and the rows' logarithms are kept for the log-space pass.
KOVNET_VECTOR_VERSIONS
void CJunctionTree::_rescaleEvidence(int v, int count)
{
    int B = m_blockSize;
    int K = m_cats[v];
    double* ev = evidence(v);
    double* mx = m_rowMax;
    row_set(mx, ev, 1.0, count);
    for (int c = 1; c < K; c++)
        row_max(mx, ev + c * B, count);
    row_add(m_logScale, mx, count);
    // Without a finite largest term (an infinite value) the log-likelihood
    // is infinite or undefined, and the posterior ignores the node's value.
    // Such terms are rare: they are counted on vector registers first.
    int infinite = 0;
    KOVNET_SIMD_SUM(infinite)
    for (int b = 0; b < count; b++)
        infinite += !(mx[b] - mx[b] == 0);
    for (int b = 0; infinite > 0 && b < count; b++)
        if (!std::isfinite(mx[b])) {
            for (int c = 0; c < K; c++)
                ev[c * B + b] = 0;
            mx[b] = 0;
        }
    double* logs = m_logEvidence + m_evidenceOffset[v] * B;
    for (int c = 0; c < K; c++) {
        double* row = ev + c * B;
        double* log = logs + c * B;
        KOVNET_SIMD
        for (int b = 0; b < count; b++)
            log[b] = row[b] - mx[b];
        kovnet_exp_row(row, log, count);
    }
}

// The cluster's table for the block: its conditional tables, its node's
// evidence and the messages of its children.
KOVNET_VECTOR_VERSIONS
void CJunctionTree::_fillCluster(int step, int count)
{
    int B = m_blockSize;
    int v = m_elim.order[step];
    int K = m_cats[v];
    int64_t E = m_entries[step];
    const double* psi = m_psi + m_tableOffset[step];
    double* table = m_tables + m_tableOffset[step] * B;
    const double* ev = evidence(v);
    int first = m_childStart[step];
    if (first == m_childStart[step + 1]) {
        for (int64_t e = 0; e < E; e++)
            row_set(table + e * B, ev + (e % K) * B, psi[e], count);
        return;
    }
    // The first child's message joins in the same pass.
    const double* msg = m_messages + m_msgOffset[m_children[first]] * B;
    const int* map = m_maps + m_mapOffset[m_children[first]];
    for (int64_t e = 0; e < E; e++)
        row_set_mul(table + e * B, ev + (e % K) * B, psi[e], msg + static_cast<int64_t>(map[e]) * B,
                    count);
    for (int c = first + 1; c < m_childStart[step + 1]; c++) {
        int child = m_children[c];
        msg = m_messages + m_msgOffset[child] * B;
        map = m_maps + m_mapOffset[child];
        for (int64_t e = 0; e < E; e++)
            row_mul(table + e * B, msg + static_cast<int64_t>(map[e]) * B, count);
    }
}

// The message of a cluster of at most two children, without its table:
// each entry's product of _fillCluster is added to its separator entry's
// as it is made, in row_sum's order, and the distribute pass makes the
// products again instead of reading them back.  A root's message goes to
// the scratch rows.  Leaves the largest entry of every observation's
// message in m_rowMax; up to kFusedCategories, a separator entry's row is
// made in one loop, its sum in registers.
KOVNET_VECTOR_VERSIONS
void CJunctionTree::_fillAndSum(int step, int count)
{
    int B = m_blockSize;
    int v = m_elim.order[step];
    int K = m_cats[v];
    int64_t S = m_entries[step] / K;
    const double* psi = m_psi + m_tableOffset[step];
    const double* ev = evidence(v);
    double* msg = m_parentStep[step] < 0 ? m_scratch : m_messages + m_msgOffset[step] * B;
    int first = m_childStart[step];
    int children = m_childStart[step + 1] - first;
    const double* in[2] = {nullptr, nullptr};
    const int* map[2] = {nullptr, nullptr};
    for (int k = 0; k < children; k++) {
        in[k] = m_messages + m_msgOffset[m_children[first + k]] * B;
        map[k] = m_maps + m_mapOffset[m_children[first + k]];
    }
    double* mx = m_rowMax;
    row_fill(mx, 0, count);
    for (int64_t s = 0; s < S; s++) {
        const double* m0[kFusedCategories] = {nullptr};
        const double* m1[kFusedCategories] = {nullptr};
        double* sum = msg + s * B;
        if (K <= kFusedCategories) {
            for (int c = 0; c < K; c++) {
                int64_t e = s * K + c;
                m0[c] = children > 0 ? in[0] + static_cast<int64_t>(map[0][e]) * B : nullptr;
                m1[c] = children > 1 ? in[1] + static_cast<int64_t>(map[1][e]) * B : nullptr;
            }
            row_fill_message(children, K, psi + s * K, ev, B, m0, m1, sum, mx, count);
            continue;
        }
        for (int c = 0; c < K; c++) {
            int64_t e = s * K + c;
            const double* r0 = children > 0 ? in[0] + static_cast<int64_t>(map[0][e]) * B : nullptr;
            const double* r1 = children > 1 ? in[1] + static_cast<int64_t>(map[1][e]) * B : nullptr;
            if (children == 0)
                row_fill_sum<0>(psi[e], ev + c * B, r0, r1, sum, c == 0, count);
            else if (children == 1)
                row_fill_sum<1>(psi[e], ev + c * B, r0, r1, sum, c == 0, count);
            else
                row_fill_sum<2>(psi[e], ev + c * B, r0, r1, sum, c == 0, count);
        }
        row_max(mx, sum, count);
    }
}

// Below this largest entry a message may have lost entries to underflow.
const double kUnderflow = 0x1p-600;

// Sums the cluster's node out (unless _fillAndSum did).  A root's sum is
// the observation's likelihood of its tree; any other message is rescaled
// to a largest entry of 1, whose reciprocal the distribute pass reads.  The
// scales (the roots' sums and the largest entries) wait for their logarithm
// as a product kept near 1 and a sum of the exponents taken out of it,
// until the pass ends (_endScales): one logarithm per observation instead
// of one per cluster.
KOVNET_VECTOR_VERSIONS
void CJunctionTree::_sendMessage(int step, int count, bool summed)
{
    int B = m_blockSize;
    int v = m_elim.order[step];
    int K = m_cats[v];
    int64_t S = m_entries[step] / K;
    const double* table = m_tables + m_tableOffset[step] * B;
    bool root = m_parentStep[step] < 0;
    double* msg = root ? m_scratch : m_messages + m_msgOffset[step] * B;
    double* mx = m_rowMax;
    if (!summed) {
        row_fill(mx, 0, count);
        for (int64_t s = 0; s < S; s++) {
            row_sum(msg + s * B, table + s * K * B, K, B, count);
            row_max(mx, msg + s * B, count);
        }
    }
    double* under = m_underflow;
    KOVNET_SIMD
    for (int b = 0; b < count; b++)
        under[b] = mx[b] >= kUnderflow ? under[b] : 1.0;
    _carryScale(mx, count);
    if (root)
        return;
    double* inverse = m_msgInverse + static_cast<int64_t>(step) * B;
    row_reciprocal(inverse, mx, 0, count);
    for (int64_t s = 0; s < S; s++)
        row_mul(msg + s * B, inverse, count);
}

// Multiplies the observations' products of scales by x[b] (positive),
// moving the exponent of each product into its sum.  Zeros and numbers
// below the smallest normal double are underflows, which the log-space
// pass works again.
KOVNET_VECTOR_VERSIONS
void CJunctionTree::_carryScale(const double* x, int count)
{
    double* product = m_scaleProduct;
    double* exponents = m_scaleExponent;
    KOVNET_SIMD
    for (int b = 0; b < count; b++) {
        double inverse;
        double p = product[b] * x[b];
        exponents[b] += kovnet_exponent_of(p, inverse);
        product[b] = p * inverse;
    }
}

// The scales' logarithms into the log-likelihood.
void CJunctionTree::_endScales(int count)
{
    const double kLn2 = 0.69314718055994530942;
    for (int b = 0; b < count; b++)
        m_logScale[b] += std::log(m_scaleProduct[b]) + kLn2 * m_scaleExponent[b];
}

void CJunctionTree::collect(int count)
{
    for (int b = 0; b < count; b++) {
        m_logScale[b] = m_logOffset[b];
        m_logOffset[b] = 0;
    }
    for (int v = 0; v < m_numNodes; v++)
        _rescaleEvidence(v, count);
    _collectClusters(count);
}

void CJunctionTree::collectScaled(int count, const double* logScale)
{
    for (int b = 0; b < count; b++)
        m_logScale[b] = logScale[b];
    _collectClusters(count);
}

// The clusters' part of the collect pass, once the evidence is rescaled.
void CJunctionTree::_collectClusters(int count)
{
    for (int b = 0; b < count; b++) {
        m_logBase[b] = m_logScale[b];
        m_underflow[b] = 0;
        m_scaleProduct[b] = 1;
        m_scaleExponent[b] = 0;
    }
    for (int i = 0; i < m_numNodes; i++) {
        bool fused = m_childStart[i + 1] - m_childStart[i] <= 2;
        if (fused)
            _fillAndSum(i, count);
        else
            _fillCluster(i, count);
        _sendMessage(i, count, fused);
    }
    _endScales(count);
    for (int b = 0; b < count; b++)
        if (m_underflow[b] != 0)
            _logCollect(b);
}

// The factor a root passes to its own entries: 1 over its table's sum,
// made again as the collect pass made it (NaN where that sum is 0), in
// m_rowMax.
void CJunctionTree::_rootFactor(int step, int count)
{
    int B = m_blockSize;
    int64_t S = m_entries[step] / m_cats[m_elim.order[step]];
    if (m_childStart[step + 1] - m_childStart[step] <= 2) {
        _fillAndSum(step, count);
        row_sum(m_rowMax + B, m_scratch, S, B, count);
    } else {
        _fillCluster(step, count);
        row_sum(m_rowMax + B, m_tables + m_tableOffset[step] * B, m_entries[step], B, count);
    }
    row_reciprocal(m_rowMax, m_rowMax + B, std::numeric_limits<double>::quiet_NaN(), count);
}

// The cluster's posterior, without dividing: every entry's product of
// _fillCluster less its children's messages, times its separator entry's
// factor from the parent (a root's: 1 over its sum), then times the
// children's messages.  In the same pass the node's posterior, every
// entry's sum over the block and each child's factor (the same product
// less that child's message, summed over its separator entry, and times
// the reciprocal of the child's scale) are added up, in ascending entry
// order.  With `store` the posterior goes to the cluster's table.  An
// observation of likelihood 0 gets NaN at its root, which passes on to
// every cluster.
KOVNET_VECTOR_VERSIONS
void CJunctionTree::_absorbParent(int step, int count, bool store, double* entrySums, bool fresh)
{
    int B = m_blockSize;
    int v = m_elim.order[step];
    int K = m_cats[v];
    int64_t E = m_entries[step];
    int64_t S = E / K;
    const double* factor = m_rowMax;
    int64_t stride = 0;
    if (m_parentStep[step] < 0) {
        _rootFactor(step, count);
    } else {
        factor = m_messages + m_msgOffset[step] * B;
        stride = B;
    }
    // scratch: the children's separators, the node's posterior, then the
    // rows of the pass
    int first = m_childStart[step];
    int children = m_childStart[step + 1] - first;
    double* sep = m_scratch;
    double* post = sep;
    for (int k = 0; k < children; k++)
        post += m_entries[m_children[first + k]] / m_cats[m_elim.order[m_children[first + k]]] * B;
    // an only child whose separator entries gather few entries each has its
    // separator set, not added to
    bool gathered = children == 1 && E <= kGatheredEntries * ((post - sep) / B);
    for (double* at = gathered ? post : sep; at < post + K * B; at += B)
        row_fill(at, 0, count);
    double* sums = entrySums + m_tableOffset[step] * kLanes;
    if (gathered) {
        _absorbGathered(step, count, store, factor, stride, post, sums, fresh);
    } else if (children > 2) {
        _absorbMany(step, count, store, factor, stride, sep, post, sums, fresh);
    } else {
        const double* in[2] = {nullptr, nullptr};
        const int* map[2] = {nullptr, nullptr};
        double* to[2] = {sep, nullptr};
        for (int k = 0; k < children; k++) {
            int child = m_children[first + k];
            in[k] = m_messages + m_msgOffset[child] * B;
            map[k] = m_maps + m_mapOffset[child];
        }
        if (children == 2)
            to[1] =
                sep + m_entries[m_children[first]] / m_cats[m_elim.order[m_children[first]]] * B;
        const double* psi = m_psi + m_tableOffset[step];
        const double* ev = evidence(v);
        double* table = m_tables + m_tableOffset[step] * B;
        for (int64_t s = 0; s < S; s++)
            for (int c = 0; c < K; c++) {
                int64_t e = s * K + c;
                int64_t r0 = children > 0 ? static_cast<int64_t>(map[0][e]) * B : 0;
                int64_t r1 = children > 1 ? static_cast<int64_t>(map[1][e]) * B : 0;
                const double* m0 = children > 0 ? in[0] + r0 : nullptr;
                const double* m1 = children > 1 ? in[1] + r1 : nullptr;
                double* s0 = children > 0 ? to[0] + r0 : nullptr;
                double* s1 = children > 1 ? to[1] + r1 : nullptr;
                const double* f = factor + s * stride;
                double* lanes = sums + e * kLanes;
                if (store)
                    row_absorb_children<true>(children, table + e * B, psi[e], ev + c * B, f, m0,
                                              m1, post + c * B, s0, s1, lanes, fresh, count);
                else
                    row_absorb_children<false>(children, table + e * B, psi[e], ev + c * B, f, m0,
                                               m1, post + c * B, s0, s1, lanes, fresh, count);
            }
    }
    // the children's factors in place of their messages (the first's
    // with the node's posterior, when the pass left that out)
    int k = gathered ? 1 : 0;
    if (!gathered && children > 0 && children <= 2) {
        _postFromChild(step, count, post);
        sep += m_entries[m_children[first]] / m_cats[m_elim.order[m_children[first]]] * B;
        k = 1;
    }
    for (; k < children; k++) {
        int child = m_children[first + k];
        int64_t Sc = m_entries[child] / m_cats[m_elim.order[child]];
        double* msg = m_messages + m_msgOffset[child] * B;
        const double* inverse = m_msgInverse + static_cast<int64_t>(child) * B;
        for (int64_t s = 0; s < Sc; s++)
            row_set_mul(msg + s * B, sep + s * B, 1.0, inverse, count);
        sep += Sc * B;
    }
    // the node's posterior, normalised against rounding, over its evidence
    double* total = m_rowMax;
    row_sum(m_rowMax + B, post, K, B, count);
    row_reciprocal(total, m_rowMax + B, std::numeric_limits<double>::quiet_NaN(), count);
    double* out = evidence(v);
    for (int c = 0; c < K; c++)
        row_set_mul(out + c * B, post + c * B, 1.0, total, count);
}

// The node's posterior, unnormalised, into `post` (K rows of 0), from its
// first child's separator (the first rows of scratch) as they become the
// child's factor, in the same pass: the node is the separator's first,
// slowest, and an entry's posterior summed over the entries of the cluster
// it gathers is its sum there times the child's message.
KOVNET_VECTOR_VERSIONS
void CJunctionTree::_postFromChild(int step, int count, double* post)
{
    int B = m_blockSize;
    int K = m_cats[m_elim.order[step]];
    int child = m_children[m_childStart[step]];
    int64_t per = m_entries[child] / m_cats[m_elim.order[child]] / K;
    const double* sep = m_scratch;
    double* msg = m_messages + m_msgOffset[child] * B;
    const double* inverse = m_msgInverse + static_cast<int64_t>(child) * B;
    for (int c = 0; c < K; c++) {
        int64_t j = 0;
        for (; j + 2 <= per; j += 2) {
            int64_t s = (c * per + j) * B;
            row_post_and_factor2(post + c * B, sep + s, msg + s, sep + s + B, msg + s + B, inverse,
                                 count);
        }
        if (j < per) {
            int64_t s = (c * per + j) * B;
            row_post_and_factor(post + c * B, sep + s, msg + s, inverse, count);
        }
    }
}

// _absorbParent's pass for a cluster whose only child's separator entries
// each gather at most kGatheredEntries of its entries: one separator entry
// at a time, its entries together (the gather lists, ascending), so that
// the separator's rows stay in registers, giving the node's posterior
// (`post`, K rows of 0) and the child's factor there.
KOVNET_VECTOR_VERSIONS
void CJunctionTree::_absorbGathered(int step, int count, bool store, const double* factor,
                                    int64_t stride, double* post, double* sums, bool fresh)
{
    int B = m_blockSize;
    int v = m_elim.order[step];
    int K = m_cats[v];
    int child = m_children[m_childStart[step]];
    int64_t Sc = m_entries[child] / m_cats[m_elim.order[child]];
    int G = static_cast<int>(m_entries[step] / Sc);
    const int* gather = m_gather + m_mapOffset[child];
    double* msg = m_messages + m_msgOffset[child] * B;
    const double* inverse = m_msgInverse + static_cast<int64_t>(child) * B;
    // the node is the separator's first, slowest
    int64_t per = Sc / K;
    const double* psi = m_psi + m_tableOffset[step];
    const double* ev = evidence(v);
    double* table = m_tables + m_tableOffset[step] * B;
    for (int64_t r = 0; r < Sc; r++) {
        double p[kGatheredEntries];
        const double* e[kGatheredEntries];
        const double* f[kGatheredEntries];
        double* t[kGatheredEntries];
        double* lanes[kGatheredEntries];
        for (int g = 0; g < G; g++) {
            int64_t at = gather[r * G + g];
            p[g] = psi[at];
            e[g] = ev + (at % K) * B;
            f[g] = factor + (at / K) * stride;
            t[g] = table + at * B;
            lanes[g] = sums + at * kLanes;
        }
        double* to = post + (r / per) * B;
        if (store)
            row_absorb_gathered_of<true>(G, p, e, f, msg + r * B, to, inverse, t, lanes, fresh,
                                         count);
        else
            row_absorb_gathered_of<false>(G, p, e, f, msg + r * B, to, inverse, t, lanes, fresh,
                                          count);
    }
}

// _absorbParent's pass for a cluster of more than two children, a row at a
// time, in the scratch rows after the node's posterior.  A child's
// separator gathers the entry's product less that child's message: the
// product of the earlier children's messages times that of the later
// ones, made once per entry from the last child back, so that the cost is
// linear in the children (no division: a message can be 0).
void CJunctionTree::_absorbMany(int step, int count, bool store, const double* factor,
                                int64_t stride, double* sep, double* post, double* sums, bool fresh)
{
    int B = m_blockSize;
    int v = m_elim.order[step];
    int K = m_cats[v];
    int64_t E = m_entries[step];
    int first = m_childStart[step];
    int children = m_childStart[step + 1] - first;
    const double* psi = m_psi + m_tableOffset[step];
    const double* ev = evidence(v);
    double* table = m_tables + m_tableOffset[step] * B;
    // the entry's product up to the child at hand, then the later
    // children's products (children - 1 rows)
    double* x = post + K * B;
    double* later = x + B;
    auto message = [&](int k, int64_t e) {
        int child = m_children[first + k];
        return m_messages + (m_msgOffset[child] + m_maps[m_mapOffset[child] + e]) * B;
    };
    for (int64_t e = 0; e < E; e++) {
        row_set_mul(x, ev + (e % K) * B, psi[e], factor + (e / K) * stride, count);
        double* tail = later + static_cast<int64_t>(children - 2) * B;
        std::memcpy(tail, message(children - 1, e), sizeof(double) * count);
        for (int k = children - 3; k >= 0; k--)
            row_set_mul(later + k * B, message(k + 1, e), 1.0, later + (k + 1) * B, count);
        double* to = sep;
        for (int k = 0; k < children; k++) {
            int child = m_children[first + k];
            double* at = to + static_cast<int64_t>(m_maps[m_mapOffset[child] + e]) * B;
            if (k + 1 < children) {
                row_mul(later + k * B, x, count);
                row_add(at, later + k * B, count);
            } else {
                row_add(at, x, count);
            }
            row_mul(x, message(k, e), count);
            to += m_entries[child] / m_cats[m_elim.order[child]] * B;
        }
        row_add(post + (e % K) * B, x, count);
        if (store)
            std::memcpy(table + e * B, x, sizeof(double) * count);
        row_lane_sum(x, count, sums + e * kLanes, fresh);
    }
}

void CJunctionTree::distribute(int count, bool tables)
{
    bool any = false;
    for (int b = 0; b < count; b++)
        any = any || m_underflow[b] != 0;
    // A block with an underflow sums its entries again once the log-space
    // pass has mended its tables: its first sums go to a row put aside.
    double* sums = any ? m_blockSums : m_entrySums;
    bool fresh = m_freshCounts;
    m_freshCounts = false;
    for (int i = m_numNodes - 1; i >= 0; i--)
        _absorbParent(i, count, tables || any, sums, fresh || any);
    if (!any)
        return;
    for (int b = 0; b < count; b++)
        if (m_underflow[b] != 0) {
            _logCollect(b);
            _logDistribute(b);
        }
    _sumEntries(count, fresh);
}

// Every entry's sum over the block, from the tables as they stand, into
// the running sums, added as the distribute pass adds them.
KOVNET_VECTOR_VERSIONS
void CJunctionTree::_sumEntries(int count, bool fresh)
{
    int B = m_blockSize;
    for (int64_t e = 0; e < static_cast<int64_t>(m_sumEntries); e++)
        row_lane_sum(m_tables + e * B, count, m_entrySums + e * kLanes, fresh);
}

void CJunctionTree::clearFamilyCounts()
{
    m_freshCounts = true;
}

void CJunctionTree::addFamilyCounts(int v, double* out) const
{
    int step = m_familyStep[v];
    const double* sums = m_entrySums + m_tableOffset[step] * kLanes;
    const int* map = m_familyMaps + m_familyOffset[v];
    for (int64_t e = 0; !m_freshCounts && e < m_entries[step]; e++)
        out[map[e]] += lanes_total(sums + e * kLanes);
}

void CJunctionTree::addFamilyLogExpectation(int v, int count, const double* logTable,
                                            double* out) const
{
    int B = m_blockSize;
    int step = m_familyStep[v];
    const double* table = m_tables + m_tableOffset[step] * B;
    const int* map = m_familyMaps + m_familyOffset[v];
    for (int64_t e = 0; e < m_entries[step]; e++) {
        const double* row = table + e * B;
        double l = logTable[map[e]];
        for (int b = 0; b < count; b++)
            if (row[b] > 0)
                out[b] += row[b] * l;
    }
}

void hv_plan_trees(const KOVNET<char, double>& net, CJunctionTree*& trees, int count, int blockSize,
                   bool families)
{
    if (count > 1) {
        CJunctionTree* more = new (std::nothrow) CJunctionTree[count];
        if (!more)
            KOVNET_MEM_ERR();
        delete[] trees;
        trees = more;
        int bad = -1;
        for (int t = 0; t < count; t++)
            trees[t].plan(net, bad);
    }
    int all = count > 1 ? count : 1;
    for (int t = 0; t < all; t++)
        trees[t].allocate(net, blockSize, families);
}
