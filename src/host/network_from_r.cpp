/*
 * Builds a network from an R object and runs a callback on it between opening and closing the
 * interrupt polls.
 */
#include "host/network_from_r.h"

#include "core/interrupt.h"
#include "host/interrupts.h"
#include "host/model_table.h"
#include "host/unwind.h"

I_NETPARAMS<double>* hv_network_from_r(SEXP rNet, HvModel model)
{
    if (model == HV_MODEL_NONE)
        Rf_error("Wrong model");
    return hv_model_row(model).readNetwork(rNet);
}

SEXP hv_with_network(SEXP rNet, HvModel model, HvNetworkWork work, void* data)
{
    // Read before the polls open, so a read error leaves no polls to close.
    I_NETPARAMS<double>* net = hv_network_from_r(rNet, model);
    bool interrupted = false;
    kovnet_polls_open();
    SEXP result = hv_unwind_protect([&] { return work(net, model, data); },
                                    [&](bool) {
                                        // Only noted here: raising the interrupt at this point
                                        // would skip the releaseRef below.
                                        interrupted = kovnet_polls_close();
                                        net->releaseRef();
                                    });
    if (interrupted)
        hv_raise_interrupt();
    return result;
}
