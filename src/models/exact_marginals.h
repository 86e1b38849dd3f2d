// Exact prior probabilities of hidden categories, computed from the
// categorical network alone (no sample cache).  Both work in the network's
// work area and leave there what later computations may read:
// m_margProb/m_margProbSize, m_margRanks/m_margRanksSize, m_jointStrides.
#ifndef HALVIK_MODELS_EXACT_MARGINALS_H
#define HALVIK_MODELS_EXACT_MARGINALS_H

#include "core/kovnet.h"

// Largest joint table, in bytes, that the set prior builds.
#define KOVNET_MAX_JOINT_BYTES 4000000000.0

// Prior of each category of node v into out[0..K(v)-1], by eliminating its
// ancestors one at a time.  Returns 0, or -2 when the network has no
// probability tables or an intermediate table would exceed the size limit.
int kovnet_node_prior(KOVNET<char, double>& net, int v, double* out);

// Prior of every configuration of list[0..q-1] into out[0..M-1]; M is the
// product of the list's category counts and configuration m numbers the
// list's categories with the last list node fastest.  Returns 0; -2 when
// there are no tables or an intermediate table would exceed the size limit
// (decided before it is allocated); -4 when the marginal table does not have
// M entries (a list naming a node twice) or the list names a node outside
// the network.
int kovnet_set_prior(KOVNET<char, double>& net, const int* list, int q, double* out, int M);

// The same two priors by enumerating the joint table over the requested
// nodes and all their ancestors (the table is left in m_jointProb).  Their
// cost grows with the product of the pool's category counts; they serve as
// the reference the elimination is checked and measured against.
int kovnet_node_prior_enumerated(KOVNET<char, double>& net, int v, double* out);
int kovnet_set_prior_enumerated(KOVNET<char, double>& net, const int* list, int q, double* out,
                                int M);

// What an exact prior leaves for its caller to read, as a view into the
// network's work area (valid until the next computation on the network):
// the marginal table over the requested nodes in joint-pool order, the last
// fastest (`probs`, `size` entries), and, for more than one node, each
// requested node's rank in that order (`ranks`, `numRanks` entries; none
// for a single node).
struct KovnetMarginal {
    const double* probs;
    int size;
    const int* ranks;
    int numRanks;
};

// The prior of `nodes` (count >= 1) as kovnet_node_prior (one node) or
// kovnet_set_prior (several) computes it into out[0..M-1], with its view.
// Returns their status; the view is filled only on success.
int kovnet_marginal(KOVNET<char, double>& net, const int* nodes, int count, double* out, int M,
                    KovnetMarginal& view);

// Makes kovnet_node_prior and kovnet_set_prior enumerate (true) or
// eliminate (false, the default); returns the previous setting.  Only the
// benchmarks switch it, to time whole searches both ways.
bool kovnet_use_enumeration(bool enumerate);
bool kovnet_enumerating();

#endif
