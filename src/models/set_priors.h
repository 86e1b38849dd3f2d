// Exact priors of many node lists under one categorical network, for a
// caller that asks for hundreds of them while the tables stay the same (the
// parent search asks for every candidate set of every node).  What the
// lists share is prepared once: each node's table as a factor, each node's
// ancestors, and one elimination order for the whole network, chosen by
// least fill-in on the moral graph (models/elimination_order.h).  A list's
// prior then sums the other nodes of its ancestral set out in that order.
// A PRIOR_TABLE made for the same tables answers first, where it holds the
// list.
#ifndef HALVIK_MODELS_SET_PRIORS_H
#define HALVIK_MODELS_SET_PRIORS_H

#include <cstdint>

#include "core/kovnet.h"
#include "models/prior_table.h"

// The answer of priorOnThread where only R's thread can answer.
const int kPriorOnRThread = -100;

class SET_PRIORS {
public:
    SET_PRIORS();
    ~SET_PRIORS() { _release(); }
    SET_PRIORS(const SET_PRIORS&) = delete;
    SET_PRIORS& operator=(const SET_PRIORS&) = delete;

    // Forgets the network; the next prior prepares again.  Call it whenever
    // the tables, the parents or the network itself may have changed.
    void reset() { m_prepared = false; }

    // Answers the lists `table` holds from it while it is ready (null: none).
    // The table must describe the tables of the network asked.
    void useTable(const PRIOR_TABLE* table) { m_table = table; }

    // Prior of every configuration of list[0..q-1] into out[0..M-1] (last
    // list node fastest), as kovnet_set_prior gives it: 0; -2 without
    // tables, with a node of no categories in the ancestral set, or an
    // intermediate table above the size limit; -4 for a node outside the
    // network, a node named twice, or M not the list's configuration count.
    // A network with a cycle is answered by kovnet_set_prior itself.
    int prior(KOVNET<char, double>& net, const int* list, int q, double* out, int M);

    // Prepares for `net` as prior does, with scratch for any list, so that
    // priorOnThread may follow; on R's thread.
    void prepare(const KOVNET<char, double>& net);

    // prior on any thread, for a network prepared above (and unchanged
    // since): reads only, takes no memory and calls nothing of R.  0 with
    // the prior in out; kPriorOnRThread where only prior can answer (not
    // prepared, a network prior falls back on, a status other than 0, or
    // intermediate tables beyond the scratch).  One thread per object.
    int priorOnThread(const KOVNET<char, double>& net, const int* list, int q, double* out, int M);

    void _release();

private:
    // A table over `numVars` nodes (the last fastest).
    struct FACTOR {
        int numVars;
        const int* vars;
        const double* table;
        int64_t size;
    };

    const PRIOR_TABLE* m_table;
    bool m_prepared;
    bool m_usable;  // tables present and the parents acyclic
    int m_numNodes;
    int m_words;      // 64-bit words of one node set
    int* m_cats;      // category count per node
    int* m_varStart;  // node u's factor variables at m_vars[m_varStart[u]..]
    int* m_vars;
    int64_t* m_tableStart;
    double* m_tables;
    uint64_t* m_ancestors;  // per node, m_words words
    int* m_order;           // nodes in elimination order
    // scratch of one prior
    uint64_t* m_pool;
    FACTOR* m_active;
    FACTOR* m_used;
    int* m_scratchInts;  // stride and odometer space
    int m_scratchIntsSize;
    int* m_varArena;
    int64_t m_varArenaSize;
    int64_t m_varArenaUsed;
    double** m_blocks;  // arena blocks of intermediate tables, never moved
    int64_t* m_blockSizes;
    int m_numBlocks;
    int m_blockCapacity;
    int m_block;  // block being filled
    int64_t m_blockUsed;

    void _prepare(const KOVNET<char, double>& net);
    bool _ancestorsInOrder(const KOVNET<char, double>& net);
    void _eliminationOrder(const KOVNET<char, double>& net);
    double* _tableSpace(int64_t size, bool onThread);
    int* _varSpace(int count);
    int* _ints(int count, bool onThread);
    bool _combine(FACTOR* factors, int numFactors, int x, const int* outVars, int numOut,
                  double* table, bool onThread);
    int _prior(const KOVNET<char, double>& net, const int* list, int q, double* out, int M,
               bool onThread);
    int _eliminate(double maxEntries);
};

#endif
