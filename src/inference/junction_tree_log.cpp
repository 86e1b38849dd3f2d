// The junction tree's passes over one observation in log space, for the
// observations whose scaled products may have underflowed
// (inference/junction_tree.h).  Same tables, maps and order as the block
// passes; every product is a sum of logarithms and every sum a
// log-sum-exp, so nothing underflows whose logarithm is finite.
#include <cmath>
#include <limits>

#include "inference/junction_tree.h"

namespace {

// log(sum of exp(x[k * stride])), k < n; minus infinity for an empty sum.
double log_sum(const double* x, int64_t n, int64_t stride)
{
    double top = -HUGE_VAL;
    for (int64_t k = 0; k < n; k++)
        top = x[k * stride] > top ? x[k * stride] : top;
    if (!(top > -HUGE_VAL))
        return top;
    double sum = 0;
    for (int64_t k = 0; k < n; k++)
        sum += std::exp(x[k * stride] - top);
    return top + std::log(sum);
}

// The same over x[at[k]], k < n.
double log_sum_at(const double* x, const int* at, int64_t n)
{
    double top = -HUGE_VAL;
    for (int64_t k = 0; k < n; k++)
        top = x[at[k]] > top ? x[at[k]] : top;
    if (!(top > -HUGE_VAL))
        return top;
    double sum = 0;
    for (int64_t k = 0; k < n; k++)
        sum += std::exp(x[at[k]] - top);
    return top + std::log(sum);
}

}  // namespace

// Observation b's cluster tables and messages in log space, and its
// log-likelihood in place of the block pass's.
void CJunctionTree::_logCollect(int b)
{
    int B = m_blockSize;
    double total = m_logBase[b];
    for (int i = 0; i < m_numNodes; i++) {
        int v = m_elim.order[i];
        int K = m_cats[v];
        int64_t E = m_entries[i];
        const double* psi = m_psi + m_tableOffset[i];
        const double* ev = m_logEvidence + m_evidenceOffset[v] * B + b;
        double* table = m_logTables + m_tableOffset[i];
        for (int64_t e = 0; e < E; e++)
            table[e] = std::log(psi[e]) + ev[(e % K) * B];
        for (int c = m_childStart[i]; c < m_childStart[i + 1]; c++) {
            int child = m_children[c];
            const double* msg = m_logMessages + m_msgOffset[child];
            const int* map = m_maps + m_mapOffset[child];
            for (int64_t e = 0; e < E; e++)
                table[e] += msg[map[e]];
        }
        if (m_parentStep[i] < 0) {
            total += log_sum(table, E, 1);
            continue;
        }
        double* msg = m_logMessages + m_msgOffset[i];
        for (int64_t s = 0; s < E / K; s++)
            msg[s] = log_sum(table + s * K, K, 1);
    }
    m_logScale[b] = total;
}

// After _logCollect(b): observation b's posteriors of every cluster and
// node, written over those of the block pass (NaN for an observation of
// likelihood 0).
void CJunctionTree::_logDistribute(int b)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    int B = m_blockSize;
    for (int i = m_numNodes - 1; i >= 0; i--) {
        int v = m_elim.order[i];
        int K = m_cats[v];
        int64_t E = m_entries[i];
        int64_t S = E / K;
        double* table = m_logTables + m_tableOffset[i];
        int p = m_parentStep[i];
        if (p < 0) {
            double total = log_sum(table, E, 1);
            for (int64_t e = 0; e < E; e++)
                table[e] = std::isfinite(total) ? table[e] - total : nan;
        } else {
            const double* parent = m_logTables + m_tableOffset[p];
            const int* gather = m_gather + m_mapOffset[i];
            int64_t per = m_entries[p] / S;
            for (int64_t s = 0; s < S; s++) {
                double own = log_sum(table + s * K, K, 1);
                if (!(own > -HUGE_VAL))
                    continue;
                double shift = log_sum_at(parent, gather + s * per, per) - own;
                for (int c = 0; c < K; c++)
                    table[s * K + c] += shift;
            }
        }
        // The cluster's posterior, for the family counts of EM.
        double* block = m_tables + m_tableOffset[i] * B + b;
        for (int64_t e = 0; e < E; e++)
            block[e * B] = std::exp(table[e]);
        double* post = m_evidence + m_evidenceOffset[v] * B + b;
        for (int c = 0; c < K; c++)
            post[c * B] = log_sum(table + c, S, K);
        double total = 0;
        for (int c = 0; c < K; c++)
            total += std::exp(post[c * B]);
        for (int c = 0; c < K; c++)
            post[c * B] = total > 0 ? std::exp(post[c * B]) / total : nan;
    }
}
