// A warm start of exact EM: a network whose parents include another's
// (the same nodes, the same categories) takes that network's distribution
// exactly.  Each of its table rows, for a configuration of its parents, is
// the smaller network's row for the configuration of the parents that
// network has there, flat over the parents it lacks; the category
// densities are the smaller network's.  Its log-likelihood is therefore
// the smaller network's, and since EM never lowers the log-likelihood, a
// fit from this start ends at least as high as the smaller network's fit.
#ifndef HALVIK_INFERENCE_EM_WARM_START_H
#define HALVIK_INFERENCE_EM_WARM_START_H

#include "models/mixnet.h"

// The place of `node` in the `count` parents of `parents`, or -1.
inline int hv_em_parent_place(const int* parents, int count, int node)
{
    for (int a = 0; a < count; a++)
        if (parents[a] == node)
            return a;
    return -1;
}

// `big` takes `small`'s distribution as the header says.  False, `big`
// unchanged, when the two differ in nodes or categories or a parent of
// `small` is not one of `big`'s.
template <class D, class S>
bool hv_em_warm_start(const MIXNET<D, S>& small, MIXNET<D, S>& big)
{
    int n = big.m_numNodes;
    if (small.m_numNodes != n)
        return false;
    for (int v = 0; v < n; v++) {
        const PROB_LIST<double>& s = *small.m_probLists[v];
        const PROB_LIST<double>& b = *big.m_probLists[v];
        if (small.m_numCategories[v] != big.m_numCategories[v] || !s.m_probs || !b.m_probs)
            return false;
        for (int a = 0; a < s.m_numPars; a++)
            if (hv_em_parent_place(big.m_parents[v], b.m_numPars, small.m_parents[v][a]) < 0)
                return false;
    }
    for (int v = 0; v < n; v++) {
        const PROB_LIST<double>& s = *small.m_probLists[v];
        PROB_LIST<double>& b = *big.m_probLists[v];
        int K = b.m_numCats;
        // row r of big's table: its configuration read off r, first parent
        // slowest, and each parent small also has moved by small's stride
        for (int r = 0; r + K <= b.m_probsSize; r += K) {
            int config = r / K;
            int at = 0;
            for (int a = b.m_numPars - 1; a >= 0; a--) {
                int category = config % b.m_parCats[a];
                config /= b.m_parCats[a];
                int place =
                    hv_em_parent_place(small.m_parents[v], s.m_numPars, big.m_parents[v][a]);
                if (place >= 0)
                    at += category * s.m_blockSizes[place];
            }
            for (int c = 0; c < K; c++)
                b.m_probs[r + c] = s.m_probs[at + c];
        }
        if (small.m_betas && small.m_betas[v])
            big.setNodeBetas(v, small.m_betas[v]);
        if (D::hasVariance && small.m_sigmas)
            big.setNodeSigma(v, small.m_sigmas[v]);
    }
    return true;
}

#endif
