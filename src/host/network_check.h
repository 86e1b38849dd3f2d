// The rules a network read from a network object must satisfy before any
// routine works on it.  The reader reads leniently; this check turns every
// inconsistency it let through into an R error that names the slot, the
// node and the rule, so that no routine computes on a broken network.
#ifndef HALVIK_HOST_NETWORK_CHECK_H
#define HALVIK_HOST_NETWORK_CHECK_H

#include "core/kovnet.h"
#include "core/netparams.h"

// How the object's tables were read: not at all (unknown "objectName"), as
// nested lists, or as flat vectors.  The reader leaves a node's table
// absent when its list or vector did not match the node's shape.
enum HvTablesRead { HV_TABLES_NOT_READ, HV_TABLES_NESTED, HV_TABLES_FLAT };

// Raises an R error at the first broken rule, in this order:
//   "maxCategories" at least every node's category count;
//   "nodes" no name given to two nodes;
//   "parents" never the node itself, no parent twice, no cycle;
//   "probabilities" (when read) the length the node and its parents need,
//     entries in [0, 1], every row summing to 1 within 1e-6 or all zeros;
//   "betas" (when read) finite, and >= 0 in a model without variances
//     (Poisson, exponential);
//   "sigmas" (when read, Gaussian) finite and >= 0.
// Scratch memory comes from R_alloc, so an error leaves nothing behind.
void hv_check_network(const KOVNET<char, double>& net, I_NETPARAMS<double>& params,
                      HvTablesRead tables);

#endif
