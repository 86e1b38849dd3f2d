// The writers: network objects made from a network of any of the three
// models.  They read the categorical fields directly and everything else
// through the network's interface, so a plain model network (a clone made
// by the search) is written exactly as its bridge class would write it.
#ifndef HALVIK_HOST_RNET_WRITER_H
#define HALVIK_HOST_RNET_WRITER_H

#include <Rinternals.h>

#include "core/kovnet.h"
#include "core/netparams.h"
#include "host/model_dispatch.h"

// A new "hvNetwork" object, returned unprotected, or R's NULL when `name`
// is not exactly "hvNetwork".  `net` and `params` are the two faces of one
// network of `model`.  The "likelihood" slot holds getLoglik() for the
// Gaussian model and loglik() for the others.  Missing parameters are not
// read: a node without means gets a NULL "betas" element, and missing
// Gaussian variances are written as zeros.
SEXP hv_write_hvnetwork(KOVNET<char, double>& net, I_NETPARAMS<double>& params, HvModel model,
                        const char* name);

// A new "kovNetwork" object (categorical part only), unprotected, or R's
// NULL when `name` is not exactly "kovNetwork".  "likelihood" follows the
// reverse rule: loglik() for the Gaussian model, getLoglik() otherwise.
SEXP hv_write_kovnetwork(KOVNET<char, double>& net, I_NETPARAMS<double>& params, HvModel model,
                         const char* name);

// Nested probability list of `node` below `depth`, `categoriesSoFar`
// holding the categories chosen for its first `depth` parents.  Returned
// protected once (the caller unprotects it after storing it), or R's NULL
// unprotected when the network has no tables, the node's table is absent or
// has no row for every configuration of its parents (it does not fit the
// node's categories and parents), or `depth` is negative.
SEXP hv_prob_list(const KOVNET<char, double>& net, int node, int depth, int* categoriesSoFar);

#endif
