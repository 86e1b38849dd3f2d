// The networks of the running iteration, kept as plans.  Every network an
// iteration makes is its base network with some positions given the best
// set of one size, each position at most once and in position order.  A
// plan records that as a chain of choices (a position, a size) back to the
// base network, with the network's complexity and log-likelihood, so a
// position's offers and merges cost no copy of a network: only the winner
// of each complexity slot after the last position is made, once.  The
// best set of each size of every position, with its table, betas, sigma
// and score, is kept until then.
#ifndef HALVIK_SEARCH_EMSEARCH_PLANS_IMPL_H
#define HALVIK_SEARCH_EMSEARCH_PLANS_IMPL_H

#include "search/emsearch.h"

// The plans start from the base network in its slot, which they take over
// until _finishPlans.
template <class T>
void EMSEARCH<T>::_startPlans()
{
    EM_WORK<T>& w = m_work;
    _releasePlans();
    int c0 = -1;
    for (int c = 0; c < m_numNets && c0 < 0; c++)
        if (m_newNets[c])
            c0 = c;
    if (c0 < 0)
        return;
    w.planBase = m_newNets[c0];
    m_newNets[c0] = nullptr;
    w.probe = w.planBase->clone();
    for (int i = 0; i < w.numNodes; i++)
        w.baseLogliks[i] = w.planBase->getNodeLoglik(i);
    for (int c = 0; c < m_numNets; c++)
        w.slotPlan[c] = -1;
    _addPlan(EM_PLAN<T>{-1, -1, 0, c0, w.planBase->loglik()});
    w.slotPlan[c0] = 0;
    w.slotPrefix[c0] = 0;
}

template <class T>
int64_t EMSEARCH<T>::_addPlan(const EM_PLAN<T>& plan)
{
    EM_WORK<T>& w = m_work;
    if (w.planCount == w.planCapacity) {
        int64_t capacity = w.planCapacity < 64 ? 64 : 2 * w.planCapacity;
        EM_PLAN<T>* grown = kovnet_alloc<EM_PLAN<T>>(capacity);
        for (int64_t q = 0; q < w.planCount; q++)
            grown[q] = w.plans[q];
        KOVNET_FREE(w.plans);
        w.plans = grown;
        w.planCapacity = capacity;
    }
    w.plans[w.planCount] = plan;
    return w.planCount++;
}

// Index of the choice of `size` parents for `position`.
template <class T>
int64_t EMSEARCH<T>::_choice(int position, int size) const
{
    return static_cast<int64_t>(position) * m_work.sizeSlots + size;
}

// Keeps the best set of `setSize` parents for `position` (its table in
// m_work.table, taken over here) and offers it to every plan of the
// iteration; the offers wait in the buckets, the highest log-likelihood per
// complexity (the first of ones equal to rounding) staying.  Every plan
// still has `position` without parents, and a node's share of the
// complexity depends on its own parents only, so the change of complexity
// is the same for all and measured once, on the probe.  A plan's
// log-likelihood is its nodes' sum, in node order as loglik() adds them,
// with the node's score in place: the slot's sum of the nodes before the
// position, the score, then the base network's nodes after it, which no
// plan has changed yet.
template <class T>
void EMSEARCH<T>::_offer(int position, const int* set, int setSize, T best)
{
    EM_WORK<T>& w = m_work;
    if (!w.planBase)
        return;
    int K = w.numCategories[position];
    int64_t k = _choice(position, setSize);
    delete w.choiceTables[k];
    w.choiceTables[k] = w.table;
    w.table = nullptr;
    int64_t stride = static_cast<int64_t>(w.paramWidth) * w.maxCategories;
    for (int c = 0; c < w.paramWidth * K; c++)
        w.choiceBetas[k * stride + c] = w.bestBetas[c];
    w.choiceSigma[k] = w.bestSigma;
    w.choiceBest[k] = best;
    int width = w.sizeSlots > 2 ? w.sizeSlots - 1 : 1;
    for (int l = 0; l < setSize; l++)
        w.choiceSets[k * width + l] = set[l];
    int before = w.probe->complexity();
    w.probe->setParents(position, set, setSize);
    int change = w.probe->complexity() - before;
    w.probe->setParents(position, nullptr, 0);
    for (int c = 0; c < m_numNets; c++) {
        int64_t g = w.slotPlan[c];
        if (g < 0)
            continue;
        int64_t d = static_cast<int64_t>(w.plans[g].complexity) + change;
        if (d < 0 || d > w.maxComplexity)
            continue;
        T prefix = w.slotPrefix[c] + best;
        T v = prefix;
        for (int i = position + 1; i < w.numNodes; i++)
            v += w.baseLogliks[i];
        EM_OFFER<T>& bucket = w.buckets[d];
        if (bucket.from < 0 || emsearch_beats(v, bucket.loglik))
            bucket = EM_OFFER<T>{g, setSize, v, prefix};
    }
}

// Empties the buckets.
template <class T>
void EMSEARCH<T>::_clearOffers()
{
    EM_WORK<T>& w = m_work;
    for (int c = 0; c < m_numNets; c++)
        w.buckets[c] = EM_OFFER<T>{-1, 0, 0, 0};
}

// Keeps per slot the better of its plan and the bucket's offer, which
// becomes a plan of its own where it wins, and moves every slot's sum of
// node log-likelihoods past the position.
template <class T>
void EMSEARCH<T>::_merge(int position)
{
    EM_WORK<T>& w = m_work;
    for (int c = 0; c < m_numNets; c++) {
        const EM_OFFER<T>& b = w.buckets[c];
        int64_t held = w.slotPlan[c];
        if (b.from >= 0 && (held < 0 || emsearch_beats(b.loglik, w.plans[held].loglik))) {
            w.slotPlan[c] = _addPlan(EM_PLAN<T>{b.from, position, b.size, c, b.loglik});
            w.slotPrefix[c] = b.prefix;
        } else if (held >= 0) {
            w.slotPrefix[c] += w.baseLogliks[position];
        }
    }
    _clearOffers();
}

// The network of plan `g`: a copy of the base network with the plan's
// choices; pending until the caller keeps it.
template <class T>
I_NETPARAMS<T>* EMSEARCH<T>::_planned(int64_t g)
{
    EM_WORK<T>& w = m_work;
    I_NETPARAMS<T>* h = w.pending = w.planBase->clone();
    int width = w.sizeSlots > 2 ? w.sizeSlots - 1 : 1;
    int64_t stride = static_cast<int64_t>(w.paramWidth) * w.maxCategories;
    for (int64_t q = g; w.plans[q].prev >= 0; q = w.plans[q].prev) {
        int p = w.plans[q].position;
        int size = w.plans[q].size;
        int64_t k = _choice(p, size);
        h->setNodeBetas(p, w.choiceBetas + k * stride);
        h->setNodeSigma(p, w.choiceSigma[k]);
        h->setNodeLoglik(p, w.choiceBest[k]);
        h->setParents(p, w.choiceSets + k * width, size);
        h->setNodeProb(p, w.choiceTables[k]);
    }
    return h;
}

// Makes the network of every slot's plan; the base network stays in its
// slot when no plan beat it there.
template <class T>
void EMSEARCH<T>::_finishPlans()
{
    EM_WORK<T>& w = m_work;
    if (!w.planBase)
        return;
    int baseSlot = -1;
    for (int c = 0; c < m_numNets; c++) {
        int64_t g = w.slotPlan[c];
        if (g == 0)
            baseSlot = c;
        if (g <= 0)
            continue;
        m_newNets[c] = _planned(g);
        w.pending = nullptr;
    }
    if (baseSlot >= 0) {
        m_newNets[baseSlot] = w.planBase;
        w.planBase = nullptr;
    }
    _releasePlans();
}

// Releases what the plans hold: the base network (unless a slot took it),
// the probe and the best sets' tables.
template <class T>
void EMSEARCH<T>::_releasePlans()
{
    EM_WORK<T>& w = m_work;
    if (w.planBase)
        w.planBase->releaseRef();
    if (w.probe)
        w.probe->releaseRef();
    w.planBase = w.probe = nullptr;
    w.planCount = 0;
    if (w.choiceTables)
        for (int64_t k = 0; k < static_cast<int64_t>(w.numNodes) * w.sizeSlots; k++) {
            delete w.choiceTables[k];
            w.choiceTables[k] = nullptr;
        }
}

#endif
