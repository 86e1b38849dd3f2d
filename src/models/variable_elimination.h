// Marginal of some pool nodes under the categorical network, by summing the
// other pool nodes out one at a time (in pool order) over products of the
// conditional tables.  Work and memory grow with the largest intermediate
// table instead of with the product over the whole pool.
#ifndef HALVIK_MODELS_VARIABLE_ELIMINATION_H
#define HALVIK_MODELS_VARIABLE_ELIMINATION_H

#include "core/kovnet.h"

// With the pool of `net` built (KOVNET::_buildJointPool), fills
// net.m_margProb with the joint distribution of the pool positions marked in
// `keep` (pool order, the last kept position fastest) and sets
// m_margProbSize.  A table entry whose row is missing counts as 1, as in the
// full joint table.  Returns 0, or -2 when an intermediate table would have
// more than `maxEntries` entries.
int kovnet_eliminate(KOVNET<char, double>& net, const char* keep, double maxEntries);

// Entries of the largest table the last elimination built (for benchmarks).
double kovnet_elimination_peak();

#endif
