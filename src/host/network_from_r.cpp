#include "host/network_from_r.h"

namespace {

struct ReadCall {
    SEXP rNet;
    KOVNET<char, double>* base;
    I_NETPARAMS<double>* net;
};

SEXP read_into(void* data)
{
    ReadCall& call = *static_cast<ReadCall*>(data);
    hv_read_network(call.rNet, *call.base, *call.net);
    return R_NilValue;
}

void release_on_error(void* data, Rboolean jump)
{
    if (jump)
        static_cast<ReadCall*>(data)->net->releaseRef();
}

template <class BRIDGE>
BRIDGE* read_bridge(SEXP rNet)
{
    int nprot = 0;
    PROTECT(rNet); nprot++;
    BRIDGE* bridge = new BRIDGE();
    ReadCall call = {rNet, bridge, bridge};
    SEXP token = PROTECT(R_MakeUnwindCont()); nprot++;
    R_UnwindProtect(read_into, &call, release_on_error, &call, token);
    UNPROTECT(nprot);
    return bridge;
}

struct WorkCall {
    I_NETPARAMS<double>* net;
    HvModel model;
    HvNetworkWork work;
    void* data;
};

SEXP run_work(void* data)
{
    WorkCall& call = *static_cast<WorkCall*>(data);
    return call.work(call.net, call.model, call.data);
}

void release_always(void* data, Rboolean)
{
    static_cast<WorkCall*>(data)->net->releaseRef();
}

}  // namespace

I_NETPARAMS<double>* hv_network_from_r(SEXP rNet, HvModel model)
{
    switch (model) {
    case HV_MODEL_GAUS: return read_bridge<RMixNet>(rNet);
    case HV_MODEL_POIS: return read_bridge<RPoissonMix>(rNet);
    case HV_MODEL_EXP: return read_bridge<RExpMix>(rNet);
    default: Rf_error("Wrong model");
    }
    return nullptr;
}

RMixNet* hv_gaussian_from_r(SEXP rNet)
{
    return read_bridge<RMixNet>(rNet);
}

SEXP hv_with_network(SEXP rNet, HvModel model, HvNetworkWork work, void* data)
{
    int nprot = 0;
    SEXP token = PROTECT(R_MakeUnwindCont()); nprot++;
    WorkCall call = {hv_network_from_r(rNet, model), model, work, data};
    SEXP result = R_UnwindProtect(run_work, &call, release_always, &call, token);
    UNPROTECT(nprot);
    return result;
}
