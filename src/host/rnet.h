// The R-bridge classes: a network of each model that can be read from a
// network object and written back as one.  They add no data and no virtual
// operation to their model classes; reading and writing are free functions
// (host/rnet_reader.h, host/rnet_writer.h) that the members call.
//
// Writing a plain model network, such as a clone made by the search: call
// hv_write_network(net, model) below, or the free writers with the
// network's two faces, e.g. for CMixNet* m:
//     hv_write_hvnetwork(*m, *m, HV_MODEL_GAUS, "hvNetwork")
// Because the bridge classes add nothing, this writes exactly what
// RMixNet::genRmixnet would write.
//
// Routines build networks through host/network_from_r.h, which also frees
// the network when reading it raises an R error.  The constructors from an
// object used directly leak the network's own storage in that case.
#ifndef HALVIK_HOST_RNET_H
#define HALVIK_HOST_RNET_H

#include <Rinternals.h>

#include "host/model_dispatch.h"
#include "host/rnet_reader.h"
#include "host/rnet_writer.h"
#include "models/mixnet.h"

class RMixNet : public CMixNet {
public:
    RMixNet() {}
    explicit RMixNet(SEXP rNet) { hv_read_network(rNet, *this, *this); }
    SEXP genRmixnet(const char* name) { return hv_write_hvnetwork(*this, *this, HV_MODEL_GAUS, name); }
    SEXP genRkovnet(const char* name) { return hv_write_kovnetwork(*this, *this, HV_MODEL_GAUS, name); }
    SEXP genProbList(int node, int depth, int* categoriesSoFar)
    {
        return hv_prob_list(*this, node, depth, categoriesSoFar);
    }
};

class RPoissonMix : public CPoissonNet {
public:
    RPoissonMix() {}
    explicit RPoissonMix(SEXP rNet) { hv_read_network(rNet, *this, *this); }
    SEXP genRmixnet(const char* name) { return hv_write_hvnetwork(*this, *this, HV_MODEL_POIS, name); }
    SEXP genRkovnet(const char* name) { return hv_write_kovnetwork(*this, *this, HV_MODEL_POIS, name); }
    SEXP genProbList(int node, int depth, int* categoriesSoFar)
    {
        return hv_prob_list(*this, node, depth, categoriesSoFar);
    }
};

class RExpMix : public CExpNet {
public:
    RExpMix() {}
    explicit RExpMix(SEXP rNet) { hv_read_network(rNet, *this, *this); }
    SEXP genRmixnet(const char* name) { return hv_write_hvnetwork(*this, *this, HV_MODEL_EXP, name); }
    SEXP genRkovnet(const char* name) { return hv_write_kovnetwork(*this, *this, HV_MODEL_EXP, name); }
    SEXP genProbList(int node, int depth, int* categoriesSoFar)
    {
        return hv_prob_list(*this, node, depth, categoriesSoFar);
    }
};

// The categorical base of a network of `model` (a model network or a
// bridge network), or null for HV_MODEL_NONE.
KOVNET<char, double>* hv_kovnet_of(I_NETPARAMS<double>* net, HvModel model);

// Writes a network of `model` given by its interface as an "hvNetwork"
// object (unprotected), as genRmixnet("hvNetwork") of its bridge class does.
SEXP hv_write_network(I_NETPARAMS<double>* net, HvModel model);

#endif
