// The categorical Bayesian network every mixture model stands on: nodes,
// names, category counts, parent lists, one conditional table per node, and
// a work area in which joint and marginal category tables are built.
#ifndef HALVIK_CORE_KOVNET_H
#define HALVIK_CORE_KOVNET_H

#include <cstring>
#include <new>

#include "core/allocator.h"
#include "core/interrupt.h"
#include "core/prob_list.h"

template <class N, class T>
class KOVNET {
public:
    int m_numNodes;
    N** m_nodeNames;
    int m_maxParents;
    int* m_numParents;
    int** m_parents;
    int m_maxCategories;
    int* m_numCategories;
    int** m_categoryLabels;
    int m_complexity;
    T m_loglik;
    PROB_LIST<T>** m_probLists;
    // work area: valid until the next computation on this network
    int m_jointStridesSize;
    int* m_jointStrides;
    T* m_jointProb;
    int m_jointProbSize;
    int m_jointPoolSize;
    int* m_jointPool;
    T* m_margProb;
    int m_margProbSize;
    int* m_margRanks;
    int m_margRanksSize;

    KOVNET() { _resetBase(); }
    virtual ~KOVNET() { KOVNET::_release(); }

    virtual void _release();

    void init(int numNodes, int maxParents, int maxCategories, const N* const* names,
              const int* numParents, const int* const* parents, const int* numCategories,
              const PROB_LIST<T>* const* probLists, int complexity, T loglik);

    // Ancestors of `node`, every node after its own ancestors, each once;
    // owned by the caller.  Null with count 0 when there are none.
    int* _findParentPool(int node, int& count);

    // Joint table of `nodes` and all their ancestors in the work area.
    // 0 on success, -3 without tables, -2 when the table would have more
    // entries than a signed 32-bit count holds.
    int findJointProb(const int* nodes, int n);

    // Row of `node`'s table for its parents' categories `cats` (parent-list
    // order), or null when there is no table, a category is out of range, or
    // the table does not match the node's parents and categories.
    const T* _nodeRow(int node, const int* cats) const;

    // The two halves of findJointProb: the pool of `nodes` and their
    // ancestors, then the table over the current pool (0, -2 when it
    // would have more entries than a signed 32-bit count holds, or
    // KOVNET_INTERRUPTED).
    void _buildJointPool(const int* nodes, int n);
    int _buildJointTable();
    // Entries the table over the current pool would have.
    double _jointPoolEntries() const;

protected:
    void _resetBase();
    // Appends to `pool` the ancestors of `node` not yet marked in `inPool`,
    // in ancestor-pool order, without appending `node` itself.
    void _appendAncestors(int node, int* pool, int& count, char* inPool);
};

#include "core/kovnet_impl.h"

#endif
