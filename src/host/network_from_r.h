// Networks of the module built from network objects, for the routines.
#ifndef HALVIK_HOST_NETWORK_FROM_R_H
#define HALVIK_HOST_NETWORK_FROM_R_H

#include <Rinternals.h>

#include "core/netparams.h"
#include "host/model_dispatch.h"

// The bridge network of `model` read from `rNet` (the model table's
// reader); the caller holds its one reference and releases it with
// releaseRef.  When reading raises an R error (a missing or malformed slot)
// the network is freed first.  HV_MODEL_NONE raises "Wrong model".
I_NETPARAMS<double>* hv_network_from_r(SEXP rNet, HvModel model);

// Work done on a network inside a routine; returns the routine's result.
typedef SEXP (*HvNetworkWork)(I_NETPARAMS<double>* net, HvModel model, void* data);

// Reads the network of `model` from `rNet`, runs `work` on it and releases
// the network on every way out, also when `work` raises an R error.  The
// module's interrupt polls (core/interrupt.h) are open while `work` runs;
// when the user interrupted, the interrupt is raised once the network is
// released.  The result of `work` is returned unprotected.
SEXP hv_with_network(SEXP rNet, HvModel model, HvNetworkWork work, void* data);

#endif
