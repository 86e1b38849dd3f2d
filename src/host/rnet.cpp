/*
 * Reaches the KOVNET part of a network held by its parameter interface, casting through the
 * model's concrete class, and writes both parts as one "hvNetwork" object.
 */
#include "host/rnet.h"

KOVNET<char, double>* hv_kovnet_of(I_NETPARAMS<double>* net, HvModel model)
{
    switch (model) {
    case HV_MODEL_GAUS: return static_cast<CMixNet*>(net);
    case HV_MODEL_POIS: return static_cast<CPoissonNet*>(net);
    case HV_MODEL_EXP: return static_cast<CExpNet*>(net);
    default: return nullptr;
    }
}

SEXP hv_write_network(I_NETPARAMS<double>* net, HvModel model)
{
    KOVNET<char, double>* base = hv_kovnet_of(net, model);
    if (!base)
        return R_NilValue;
    return hv_write_hvnetwork(*base, *net, model, "hvNetwork");
}
