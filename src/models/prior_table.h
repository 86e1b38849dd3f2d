// The exact priors of the parent search, all made at once per iteration:
// every node alone, and every candidate set followed by a node after its
// last member (the search only offers a node parents that come before it).
//
// The clusters of the network's elimination order (models/elimination_order.h)
// form a junction tree; calibrated once, each cluster table holds the joint
// distribution of its nodes.  A set and its node rarely lie in one cluster,
// so the table conditions instead: it enters one category of the set's
// first node as evidence in that node's cluster and spreads it through the
// tree from there (the tree was calibrated, so one outward pass calibrates
// it again), then the same for the next member, and so on.  Afterwards the
// cluster of every later node holds its joint distribution with the
// evidence: one pass per configuration of the set gives the prior of the
// set with every node after it.  Sets that share their first members share
// those passes.  The values are sums and products of the network's tables,
// equal to the elimination's (models/set_priors.h) up to rounding.
//
// Use: holdSets() and hold() name the sets once per search (they depend on
// the candidate pools only); per iteration plan() calibrates the tree of
// the network on R's thread, fill() makes the priors of each group (the
// sets of one first member) on any thread, and lookup() reads on any
// thread.  A network the table cannot serve (no tables, a cycle, a node
// without categories, a parent outside the network, clusters beyond the
// budget) leaves the table unready and every prior to the elimination.
#ifndef HALVIK_MODELS_PRIOR_TABLE_H
#define HALVIK_MODELS_PRIOR_TABLE_H

#include <cstdint>

#include "core/kovnet.h"
#include "models/elimination_order.h"

class PRIOR_TABLE {
public:
    PRIOR_TABLE();
    ~PRIOR_TABLE() { _release(); }
    PRIOR_TABLE(const PRIOR_TABLE&) = delete;
    PRIOR_TABLE& operator=(const PRIOR_TABLE&) = delete;

    // Starts the list of sets: of 1 to `largest` (at most 3) of `numNodes`
    // (at most 256) nodes with category counts `cats`, filled by up to
    // `numThreads` threads.  Forgets every set.
    void holdSets(int numNodes, const int* cats, int largest, int numThreads);
    // Names one set (ascending, distinct nodes, `size` within the bounds).
    void hold(const int* set, int size);
    // Places the values of the named sets; false when they would pass the
    // memory budget (the table then stays unready).
    bool finishSets();

    // Calibrates the tree of `net` and makes every node's prior; false when
    // the table cannot serve the network.  The tables must not change until
    // the next plan() or forget().
    bool plan(const KOVNET<char, double>& net);
    void forget() { m_ready = false; }
    bool ready() const { return m_ready; }

    // Groups of sets to fill: group a holds the sets whose first member is
    // a.  fill() makes the priors of one group with the scratch of
    // `thread`; it reads the tree only, takes no memory and calls nothing
    // of R.  groupWork() is its number of passes over the tree.
    int numGroups() const { return m_numNodes; }
    double groupWork(int group) const;
    double treeEntries() const { return static_cast<double>(m_stateSize); }
    void fill(int group, int thread);

    // The prior of list[0..q-1] into out[0..M-1] (last list node fastest),
    // when the table holds it: true.  False for a list it does not hold
    // (its last node not after the others, a set not named, a node twice
    // or outside the network, M not the list's configuration count).
    bool lookup(const int* list, int q, double* out, int M) const;

private:
    int m_numNodes;
    int m_largest;
    int m_numThreads;
    bool m_ready;
    bool m_setsPlaced;
    int* m_cats;          // category count per node, at plan()
    int64_t* m_cum;       // m_cum[v]: sum of the counts before v
    int64_t* m_binom;     // m_binom[x * 4 + k] = x choose k
    double* m_groupWork;  // per first member, passes over the tree
    // Per set size k (1..3): per set, by its combinatorial rank, a mark
    // (1 named, 2 a prefix of a named set) and then the offset of its
    // values (-1 none).
    char* m_mark[4];
    int64_t* m_offset[4];
    double* m_values;
    int64_t m_numValues;
    double* m_single;  // every node's prior, at m_cum[v]

    HV_ELIMINATION m_elim;
    int* m_step;           // per node, the step of its own cluster
    int* m_parentStep;     // per step, the step it hangs below (-1: the root)
    int64_t* m_clusterAt;  // per step, its table in a state
    int64_t* m_entries;    // per step, its table's size
    int64_t* m_sepAt;      // per step, its separator in a state
    int64_t* m_sepSize;
    int64_t* m_mapAt;     // per step, its maps in m_maps: own entries, then the parent's
    int* m_maps;          // cluster entry -> separator entry
    int* m_walk;          // per step h, the n - 1 edges outward from h (see _spread)
    int64_t m_stateSize;  // cluster tables, then separators
    int64_t m_largestSep;
    double* m_base;     // the calibrated state
    double* m_scratch;  // per thread: 3 states and a separator
    int64_t m_scratchStride;

    void _release();
    void _releaseTree();
    int64_t _rank(const int* set, int size) const;
    bool _check(const KOVNET<char, double>& net) const;
    bool _buildTree(const KOVNET<char, double>& net);
    void _buildMaps();
    void _buildWalks();
    void _fillTables(const KOVNET<char, double>& net);
    void _calibrate();
    void _send(double* state, int child, bool up, double* sep) const;
    void _spread(double* state, int from, double* sep) const;
    void _condition(const double* from, double* to, int node, int category, double* sep) const;
    void _nodeMarginal(const double* state, int v, double* out) const;
    void _readOut(const double* state, const int* set, int size, int64_t config);
    void _fillFrom(const double* state, int* set, int size, int64_t config, double* levels,
                   double* sep);
};

#endif
