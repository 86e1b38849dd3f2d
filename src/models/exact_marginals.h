// Exact prior probabilities of hidden categories, computed from the
// categorical network alone (no sample cache).  Both work in the network's
// work area and leave there what later computations may read:
// m_margProb/m_margProbSize, m_margRanks/m_margRanksSize, m_jointStrides.
#ifndef HALVIK_MODELS_EXACT_MARGINALS_H
#define HALVIK_MODELS_EXACT_MARGINALS_H

#include "core/kovnet.h"

// Largest joint table, in bytes, that the set prior builds.
#define KOVNET_MAX_JOINT_BYTES 4000000000.0

// Prior of each category of node v into out[0..K(v)-1].  Returns 0, or -2
// when the network has no probability tables or the table over v and its
// ancestors cannot be indexed.
int kovnet_node_prior(KOVNET<char, double>& net, int v, double* out);

// Prior of every configuration of list[0..q-1] into out[0..M-1]; M is the
// product of the list's category counts and configuration m numbers the
// list's categories with the last list node fastest.  Returns 0; -2 when
// there are no tables or the joint table would exceed the size limit; -4
// when the marginal table does not have M entries (a list naming a node
// twice).
int kovnet_set_prior(KOVNET<char, double>& net, const int* list, int q, double* out, int M);

#endif
