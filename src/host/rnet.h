// The R-bridge classes: a network of each model that can be read from a
// network object and written back as one.  One template makes all four;
// it adds no data and no virtual operation to its model class, so the
// writers (host/rnet_writer.h), which take the interface and the model,
// write any network of the model, a clone made by the search included,
// exactly as the bridge class would.
//
// Routines build networks through the model table (host/model_table.h),
// whose reader frees the network when reading raises an R error.  The
// constructor from an object used directly leaks the network's own storage
// in that case.
#ifndef HALVIK_HOST_RNET_H
#define HALVIK_HOST_RNET_H

#include <new>

#include <Rinternals.h>

#include "core/allocator.h"
#include "host/model_dispatch.h"
#include "host/rnet_reader.h"
#include "host/rnet_writer.h"
#include "host/unwind.h"
#include "models/mixnet.h"

template <class MODEL, HvModel M>
class R_BRIDGE : public MODEL {
public:
    R_BRIDGE() {}
    explicit R_BRIDGE(SEXP rNet) { hv_read_network(rNet, *this, *this); }

    SEXP genRmixnet(const char* name) { return hv_write_hvnetwork(this, M, name); }
    SEXP genRkovnet(const char* name) { return hv_write_kovnetwork(this, M, name); }
    SEXP genProbList(int node, int depth, int* categoriesSoFar)
    {
        return hv_prob_list(*this, node, depth, categoriesSoFar);
    }

    // The model table's factories.  create: an empty network holding one
    // reference.  fromR: a network read from `rNet`, released before an R
    // error raised while reading travels on.
    static I_NETPARAMS<double>* create()
    {
        R_BRIDGE* net = new (std::nothrow) R_BRIDGE();
        if (!net)
            KOVNET_MEM_ERR();
        return net;
    }
    static I_NETPARAMS<double>* fromR(SEXP rNet)
    {
        PROTECT(rNet);
        R_BRIDGE* net = new (std::nothrow) R_BRIDGE();
        if (!net) {
            UNPROTECT(1);
            KOVNET_MEM_ERR();
        }
        hv_unwind_protect(
            [&] {
                hv_read_network(rNet, *net, *net);
                return R_NilValue;
            },
            [&](bool jumped) {
                if (jumped)
                    net->releaseRef();
            });
        UNPROTECT(1);
        return net;
    }
};

typedef R_BRIDGE<CMixNet, HV_MODEL_GAUS> RMixNet;
typedef R_BRIDGE<CPoissonNet, HV_MODEL_POIS> RPoissonMix;
typedef R_BRIDGE<CExpNet, HV_MODEL_EXP> RExpMix;
typedef R_BRIDGE<CGaussCatNet, HV_MODEL_GAUS_CAT> RGaussCatMix;

#endif
