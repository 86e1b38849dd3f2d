// Elimination order of a categorical network and the clusters it creates.
//
// The moral graph joins every node with its parents and the parents of a
// node with one another.  Nodes are eliminated greedily: each step takes
// the node whose elimination adds the fewest edges (min-fill), ties going
// to the smaller cluster table (min-weight) and then to the lower index.
// Eliminating v creates the cluster {v} + its remaining neighbours; the
// neighbours form v's separator, and v's cluster hangs below the cluster of
// the separator node eliminated first, which contains the whole separator.
// The clusters so form a forest (one tree per connected part of the moral
// graph) in which every family (a node with its parents) lies inside one
// cluster, as a junction tree needs.
#ifndef HALVIK_MODELS_ELIMINATION_ORDER_H
#define HALVIK_MODELS_ELIMINATION_ORDER_H

struct HV_ELIMINATION {
    int numNodes;
    int* order;     // order[i]: the node eliminated i-th
    int* position;  // position[v]: the step at which v is eliminated
    // Cluster made at step i: scopeVars[scopeStart[i] .. scopeStart[i + 1] - 1],
    // the separator in ascending elimination position, then order[i].
    int* scopeStart;  // numNodes + 1 entries
    int* scopeVars;
    // parent[v]: the node whose cluster v's cluster hangs below (the
    // separator node eliminated first), or -1 for a tree's root.
    int* parent;
    // The moral graph while it is eliminated (one block).
    void* scratch;
};

// Empty elimination (no arrays).
void hv_elimination_clear(HV_ELIMINATION& e);
void hv_elimination_release(HV_ELIMINATION& e);

// Orders the `numNodes` nodes of a network given by its category counts and
// parent lists, and fills `e` (released first).  Parent indices must lie in
// 0..numNodes-1; a node listed as its own parent or twice is joined once.
void hv_elimination_build(int numNodes, const int* numCategories, const int* numParents,
                          const int* const* parents, HV_ELIMINATION& e);

#endif
