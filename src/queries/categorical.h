// Questions about the hidden categorical part of a network: ancestor pools,
// marginal and joint category tables, one entry of a marginal, and the
// category posteriors of a node's parent set.  Nodes are numbered from 0.
// A failed allocation of the module raises its owner's error, so the
// buffers that must not be lost then are the caller's: each function that
// needs one takes it as an argument.
#ifndef HALVIK_QUERIES_CATEGORICAL_H
#define HALVIK_QUERIES_CATEGORICAL_H

#include <cstdint>

#include "core/kovnet.h"
#include "core/netparams.h"
#include "models/exact_marginals.h"

typedef KOVNET<char, double> HvCategorical;

// 0-based indices of the node numbers (from 1) into out[0..count-1]; -1 for
// a number outside 1..numNodes, a missing one included.
void hv_node_indices(const int* numbers, int64_t count, int numNodes, int* out);

// Whether no node is -1.
bool hv_all_valid(const int* nodes, int count);

// The first node listed twice, or -1.  The nodes must be valid.
int hv_repeated_node(const HvCategorical& net, const int* nodes, int count);

// Union of the listed nodes' ancestor pools in list order, every node at
// its first occurrence, as node numbers (from 1) into pool: the order in
// which a joint table over the list places the ancestors.  Nodes outside
// the network (-1) contribute nothing.  `pool` and `inPool` hold numNodes
// entries (inPool all 0); returns the size of the union.
int hv_pool_union(HvCategorical& net, const int* nodes, int count, int* pool,
                  unsigned char* inPool);

// Builds the pool of `nodes` and their ancestors and checks that every pool
// node has categories and a table.
bool hv_pool_has_tables(HvCategorical& net, const int* nodes, int count);

// Entries of the marginal table of the listed nodes, or -1 when there is
// nothing to return: a node outside the network, a pool node without a
// table, a table above the size limit, or a node listed twice (then
// `repeated` names it; else it is -1).
int hv_marginal_entries(HvCategorical& net, const int* nodes, int count, int& repeated);

// The marginal table of nodes whose hv_marginal_entries gave M, computed
// into out[0..M-1] and read through `view`: in pool order of the listed
// nodes (the last fastest) and, for more than one node, with each listed
// node's rank in that order.  False when it cannot be given.
bool hv_marginal(HvCategorical& net, const int* nodes, int count, double* out, int M,
                 KovnetMarginal& view);

// Position of the listed categories (from 1) in the marginal table, or -1
// when a category does not belong to its node.
long long hv_slot_position(const HvCategorical& net, const KovnetMarginal& view, const int* nodes,
                           const int* cats, int count);

// The joint table over the listed nodes and their ancestors, left in
// m_jointProb; false when it cannot be given.  A node listed twice is
// harmless: the pool holds every node once.
bool hv_joint(HvCategorical& net, const int* nodes, int count);

// Variance the parent-set posteriors give every node: an observed category
// number points, almost surely, to that category.
const double kHvCategoryVariance = 0.1;

// Means the parent-set posteriors need per node: the largest category
// count present, so that no node reads past them.
int hv_category_mean_count(const HvCategorical& net);

// Sets means 1, 2, ..., M for every one of `rows` nodes and the variance
// kHvCategoryVariance, so that a node's observation is read as its
// category number.  `means` holds M values, `rowMeans` and `variances`
// rows values.
void hv_set_category_means(I_NETPARAMS<double>* p, int rows, int M, double* means,
                           const double** rowMeans, double* variances);

// What the posteriors of hv_parent_set_posteriors computed: 0 for success.
struct HvPosteriorStatus {
    int marginal;
    int joint;
};

// The node's prior and posterior, and the parent set's when the parents are
// distinct nodes other than the node and have tables, for the observations
// samples[v + j * numNodes] (j < cols), left in the network's work area.
// The category means must be set.  A failed computation may leave a cache
// without defined content, so when the joint computation fails the node's
// own posterior is redone.  `list` holds numParents + 1 ints.
HvPosteriorStatus hv_parent_set_posteriors(I_NETPARAMS<double>* p, int node, const int* parents,
                                           int numParents, const double* samples, int cols,
                                           int* list);

#endif
