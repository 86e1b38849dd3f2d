// Exact inference over the hidden categories of a network, for blocks of
// observations at a time.
//
// The clusters of an elimination order (models/elimination_order.h)
// form a junction tree.  Every node's conditional table goes into the
// cluster of its family's first eliminated node, and every node's evidence
// (its observation's density under each of its categories) into the
// node's own cluster.  One collect pass, in elimination order, sends each
// cluster's message to the cluster it hangs below and yields each
// observation's log-likelihood; one distribute pass, in reverse order,
// makes every cluster's posterior, from which each node's posterior over
// its categories is read.  The distribute pass divides by nothing: each
// cluster passes to each child the sum over the child's separator of its
// own table times the factor from its parent, less that child's message
// (the other children's messages kept in), so a child's posterior is its
// table times that factor.  Neither pass reads a cluster's table back:
// the collect pass sums each entry into its message as it is made, and
// the distribute pass makes it again, adding up in the same pass the
// node's posterior, the children's factors and each entry's sum over the
// block (the family counts of EM).
//
// All tables of a block hold the block's observations fastest (entry e of
// observation b at e * blockSize + b), so every table operation is a loop
// over contiguous observations.  Evidence is rescaled per node and every
// message per cluster (to a largest entry of 1), the logarithms of the
// scales adding up to the log-likelihood, so that values far in the tails
// keep a finite log-likelihood.  Where a message's largest entry still
// falls below 2^-600 (evidence that the tables make conflict, for instance
// a value far out whose likeliest category the tables rule out), the
// products may have underflowed: that observation is worked again alone
// in log space (inference/junction_tree_log.cpp), so that the result is
// the one exact arithmetic gives whenever the log-likelihood is finite.
// Work and memory per observation grow with the sum of the cluster
// tables, which is linear in the nodes for networks of bounded width.
//
// Use: plan(), then ask bytesFor() before allocate(); per block write every
// node's log-densities into evidence(v), then collect() and, for the
// posteriors, distribute().  For EM, allocate with `families`; the
// distribute passes of a run of blocks add up every node's expected
// family counts, which addFamilyCounts() reads after the last of them and
// clearFamilyCounts() sets back to 0 (after distribute() with the tables
// kept, addFamilyLogExpectation() gives the expected log-tables);
// setTables() takes new conditional tables of the same structure without
// allocating, so it may run off R's thread.
#ifndef HALVIK_INFERENCE_JUNCTION_TREE_H
#define HALVIK_INFERENCE_JUNCTION_TREE_H

#include <cstdint>

#include "core/kovnet.h"
#include "models/elimination_order.h"

class CJunctionTree {
public:
    CJunctionTree();
    ~CJunctionTree() { _release(); }
    CJunctionTree(const CJunctionTree&) = delete;
    CJunctionTree& operator=(const CJunctionTree&) = delete;

    // Chooses the elimination order of `net` and sizes its clusters; only
    // small arrays are allocated.  0 on success; -1 when a node has no
    // categories or a parent outside the network; -3 when a node's table is
    // absent or does not fit its parents and categories.  `badNode` gets
    // the node at fault.
    int plan(const KOVNET<char, double>& net, int& badNode);

    // Nodes of the largest cluster, less one (the order's width), and its
    // number of category combinations.
    int width() const { return m_widestNodes - 1; }
    double widestEntries() const { return m_widestEntries; }
    // Category combinations of all clusters together: the entries every
    // observation's collect pass fills, so its work per observation.
    double sumEntries() const { return m_sumEntries; }

    // Bytes that allocate(blockSize, families) will hold: the network's
    // cluster tables and index maps, plus the tables of one block (and the
    // family maps).
    double bytesFor(int blockSize, bool families = false) const;

    // Builds the cluster tables of the conditional probabilities, the index
    // maps between clusters and the block tables; with `families`, also the
    // map of every node's family inside its cluster.  After plan() succeeded.
    void allocate(const KOVNET<char, double>& net, int blockSize, bool families = false);

    // Rebuilds the cluster tables from `net`'s conditional tables, which
    // must have the structure the tree was planned for.  After allocate().
    void setTables(const KOVNET<char, double>& net);

    int blockSize() const { return m_blockSize; }

    // Node v's evidence of the current block: K(v) rows of blockSize
    // log-densities (0 for a missing value).  Afterwards, distribute()
    // leaves the node's posterior there.
    double* evidence(int v) { return m_evidence + m_evidenceOffset[v] * m_blockSize; }
    const double* posterior(int v) const { return m_evidence + m_evidenceOffset[v] * m_blockSize; }

    // Per observation of the block, a term of its log-likelihood that the
    // evidence leaves out (its rows may hold log-densities over a common
    // part, kept here).  0 after allocate(); collect() adds it to the
    // log-likelihood and sets it back to 0.
    double* logOffset() { return m_logOffset; }

    // The collect pass over the first `count` observations of the block;
    // logLikelihood()[b] is then observation b's log-likelihood (minus
    // infinity when it is impossible under the network).
    void collect(int count);
    const double* logLikelihood() const { return m_logScale; }

    // The collect pass over evidence already rescaled as collect() does it:
    // evidence(v) holding node v's densities over each observation's
    // largest, logEvidence(v) their logarithms, and `logScale` per
    // observation the log offsets and every node's largest log-density,
    // summed as collect() sums them.  Networks whose nodes share parameters
    // rescale their evidence once for all of them, with the same numbers.
    void collectScaled(int count, const double* logScale);
    double* logEvidence(int v) { return m_logEvidence + m_evidenceOffset[v] * m_blockSize; }

    // The distribute pass after collect(); every node's posterior rows sum
    // to 1 (NaN for an observation of likelihood 0).  The clusters'
    // posteriors, which addFamilyLogExpectation() reads, are kept only with
    // `tables`; addFamilyCounts() needs none.
    void distribute(int count, bool tables = true);

    // Adds to out[i] (node v's table layout: the first parent slowest, v's
    // own category fastest) the sum of the posterior of v's family in
    // entry i over the observations of every distribute() since
    // clearFamilyCounts() (or allocate()): each distribute pass adds every
    // cluster entry's sum over its block to a running sum, once for all the
    // families its cluster holds, so the counts of many blocks are read
    // once.  Needs allocate(..., families = true).
    void addFamilyCounts(int v, double* out) const;
    void clearFamilyCounts();

    // After distribute(), adds to out[b], for each of the block's first
    // `count` observations, the posterior expectation of node v's
    // log-table entry: the sum over v's family's entries i of their
    // posterior times logTable[i] (node v's table layout; an entry of
    // posterior 0 adds nothing, whatever its logarithm).  Needs
    // allocate(..., families = true).
    void addFamilyLogExpectation(int v, int count, const double* logTable, double* out) const;

private:
    HV_ELIMINATION m_elim;
    int m_numNodes;
    const int* m_cats;  // the network's category counts
    int m_widestNodes;
    double m_widestEntries;
    double m_sumEntries;     // over all clusters
    double m_sumSeparators;  // over clusters that have a parent
    double m_sumMapEntries;  // entries of the parents of those clusters
    double m_maxSeparator;
    int m_sumCategories;

    // Per step i (the cluster made when order[i] is eliminated):
    int64_t* m_entries;         // size of its table
    int64_t* m_tableOffset;     // of its table in m_psi, and / blockSize in m_tables
    int64_t* m_msgOffset;       // of its message in m_messages (-1: root)
    int64_t* m_mapOffset;       // of its index map into its parent's table
    int* m_parentStep;          // step of the cluster it hangs below, or -1
    int* m_childStart;          // its children: m_children[m_childStart[i] ..
    int* m_children;            //   m_childStart[i + 1] - 1] (steps)
    int64_t* m_evidenceOffset;  // per node, of its rows in m_evidence
    int* m_familyStep;          // per node, the step whose cluster holds its family
    int64_t* m_familyOffset;    // per node, of its map in m_familyMaps
    double m_sumFamilyEntries;  // entries of the clusters holding families

    double* m_psi;  // cluster tables of the conditional probabilities
    // per node its scope position and category while the tables are built,
    // held so that setTables() allocates nothing and may run off R's thread
    int* m_buildScratch;
    int* m_maps;    // entry of a parent's table -> separator entry
    int* m_gather;  // the same maps inverted: per separator entry, the
                    // parent's entries that sum to it, in ascending order
    int m_blockSize;
    double* m_tables;     // cluster tables of the block
    double* m_messages;   // messages of the block
    double* m_evidence;   // evidence, then posteriors, of the block
    double* m_scratch;    // _scratchRows() x blockSize
    double* m_logScale;   // per observation
    double* m_logOffset;  // per observation
    double* m_rowMax;     // per observation, two rows: a largest or a
                          // reciprocal, and a sum
    // Per observation, the collect pass's scales waiting for their
    // logarithm: their product, taken near 1 by a power of two after each
    // cluster, and the sum of the exponents of those powers.
    double* m_scaleProduct;
    double* m_scaleExponent;
    // Per cluster with a parent, a row of the block: the reciprocal of the
    // largest entry its message was divided by.
    double* m_msgInverse;
    // Per cluster entry, the sum of its posterior over the observations of
    // every distribute() since clearFamilyCounts() (the family counts read
    // it), in lanes that the family counts add up, and a block's sums put
    // aside while the log-space pass mends them.
    double* m_entrySums;
    double* m_blockSums;
    bool m_freshCounts;       // no distribute() since clearFamilyCounts(): the
                              // sums are 0, and the next pass sets them
    double m_distributeRows;  // of scratch, in one distribute step at most

    // The log-space pass of single observations: the block's evidence as
    // log-densities over each observation's largest, the part of each
    // observation's log-likelihood the evidence scales make, which
    // observations need the pass, and the tables of one observation.
    double* m_logEvidence;
    double* m_logBase;
    double* m_underflow;    // 1 or 0
    double* m_logTables;    // m_sumEntries
    double* m_logMessages;  // m_sumSeparators (+1)
    int* m_familyMaps;      // entry of a family's cluster -> entry of its table

    // Rows of m_scratch: a root's message, or a distribute step's rows.
    double _scratchRows() const
    {
        return m_maxSeparator > m_distributeRows ? m_maxSeparator : m_distributeRows;
    }
    void _release();
    void _clearArrays();
    int _check(const KOVNET<char, double>& net, int& badNode) const;
    void _sizeClusters();
    void _placeFamilies(const KOVNET<char, double>& net);
    void _buildTables(const KOVNET<char, double>& net);
    void _buildFamilyMaps(const KOVNET<char, double>& net);
    void _buildMaps();
    void _invertMap(int i);
    void _rescaleEvidence(int v, int count);
    void _collectClusters(int count);
    void _fillCluster(int step, int count);
    void _fillAndSum(int step, int count);
    void _sendMessage(int step, int count, bool summed);
    void _carryScale(const double* x, int count);
    void _endScales(int count);
    void _rootFactor(int step, int count);
    void _absorbParent(int step, int count, bool store, double* entrySums, bool fresh);
    void _postFromChild(int step, int count, double* post);
    void _absorbGathered(int step, int count, bool store, const double* factor, int64_t stride,
                         double* post, double* sums, bool fresh);
    void _absorbMany(int step, int count, bool store, const double* factor, int64_t stride,
                     double* sep, double* post, double* sums, bool fresh);
    void _sumEntries(int count, bool fresh);
    void _logCollect(int b);
    void _logDistribute(int b);
};

// One tree per thread: `trees`, an array holding one tree planned for `net`,
// becomes `count` trees planned for it (when count > 1), and every one is
// allocated for blocks of `blockSize` (with the family maps when
// `families`).  A refused array raises the module's memory error, `trees`
// left as it was.
void hv_plan_trees(const KOVNET<char, double>& net, CJunctionTree*& trees, int count, int blockSize,
                   bool families);

#endif
