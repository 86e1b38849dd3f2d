// The writers: network objects made from a network of any of the three
// models, given by its interface and its model.  They read the categorical
// fields through the network's categorical base and everything else
// through the interface, so a plain model network (a clone made by the
// search) is written exactly as its bridge class would write it.
#ifndef HALVIK_HOST_RNET_WRITER_H
#define HALVIK_HOST_RNET_WRITER_H

#include <Rinternals.h>

#include "core/kovnet.h"
#include "core/netparams.h"
#include "host/model_dispatch.h"

// A new "hvNetwork" object, returned unprotected, or R's NULL when `name`
// is not exactly "hvNetwork" or `model` is HV_MODEL_NONE.  The
// "likelihood" slot follows the model's rule (host/model_table.h):
// getLoglik() for the Gaussian model and loglik() for the others.  Missing
// parameters are not read: a node without means gets a NULL "betas"
// element, and missing variances are written as zeros.
SEXP hv_write_hvnetwork(I_NETPARAMS<double>* net, HvModel model, const char* name);

// A new "kovNetwork" object (categorical part only), unprotected, or R's
// NULL when `name` is not exactly "kovNetwork" or `model` is HV_MODEL_NONE.
// "likelihood" follows the reverse rule: loglik() for the Gaussian model,
// getLoglik() otherwise.
SEXP hv_write_kovnetwork(I_NETPARAMS<double>* net, HvModel model, const char* name);

// hv_write_hvnetwork(net, model, "hvNetwork"): what the search and the
// refit return.
SEXP hv_write_network(I_NETPARAMS<double>* net, HvModel model);

// Nested probability list of `node` below `depth`, `categoriesSoFar`
// holding the categories chosen for its first `depth` parents.  Returned
// protected once (the caller unprotects it after storing it), or R's NULL
// unprotected when the network has no tables, the node's table is absent or
// has no row for every configuration of its parents (it does not fit the
// node's categories and parents), or `depth` is negative.
SEXP hv_prob_list(const KOVNET<char, double>& net, int node, int depth, int* categoriesSoFar);

#endif
