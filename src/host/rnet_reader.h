// The reader: fills an empty network of any model from a network object
// (`hvNetwork`, `kovNetwork` or `kovNetworkC`).
#ifndef HALVIK_HOST_RNET_READER_H
#define HALVIK_HOST_RNET_READER_H

#include <Rinternals.h>

#include "core/kovnet.h"
#include "core/netparams.h"

// `net` and `params` are the two faces of one empty network.  Whatever the
// object lacks leaves the network, or part of it, empty: not an S4 object,
// a NULL "nodes", "parents", "categories" or "probabilities" (nothing
// read), a "probabilities" list of another length than "numnodes" (warning
// "length(rproblist) != m_numNodes", no nodes), an unknown "objectName"
// (no tables), "betas" or "sigmas" of another length (no means or
// variances; for the model with a variance per category, "betas" or
// "variances", a list with a vector of K variances per node).  A malformed object raises an R error naming the slot: a
// scalar slot of the wrong type or empty, a negative or NA "numnodes",
// "nodes", "parents" or "categories" shorter than "numnodes", a parent
// number outside 1..numnodes, a "betas" (or "variances") row shorter than
// its node's category count.  These checks are made before the network receives any
// memory.  The network read is then checked as a whole
// (host/network_check.h): a table that does not fit its node, a cycle, a
// probability, mean or variance out of range is an R error too, raised
// while the network holds memory, so the caller must release it on error
// (host/network_from_r.h does).
void hv_read_network(SEXP rNet, KOVNET<char, double>& net, I_NETPARAMS<double>& params);

#endif
