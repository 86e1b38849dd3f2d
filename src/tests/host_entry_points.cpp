// Test-only entry points of the reader and writers, reached by name from
// tests/testthat and never registered for users.
#include <Rinternals.h>

#include <cstring>

#include "core/allocator.h"
#include "host/network_from_r.h"
#include "host/prob_vector.h"
#include "host/rnet.h"

namespace {

struct RewriteCall {
    SEXP writer;  // "mix" or "kov"
    SEXP name;
};

template <class BRIDGE>
SEXP rewrite(BRIDGE* net, const RewriteCall& call)
{
    const char* writer = CHAR(STRING_ELT(call.writer, 0));
    const char* name = CHAR(STRING_ELT(call.name, 0));
    return std::strcmp(writer, "kov") == 0 ? net->genRkovnet(name) : net->genRmixnet(name);
}

SEXP rewrite_work(I_NETPARAMS<double>* net, HvModel model, void* data)
{
    const RewriteCall& call = *static_cast<RewriteCall*>(data);
    switch (model) {
    case HV_MODEL_GAUS: return rewrite(static_cast<RMixNet*>(net), call);
    case HV_MODEL_POIS: return rewrite(static_cast<RPoissonMix*>(net), call);
    case HV_MODEL_GAUS_CAT: return rewrite(static_cast<RGaussCatMix*>(net), call);
    default: return rewrite(static_cast<RExpMix*>(net), call);
    }
}

}  // namespace

extern "C" {

// Reads `rNet` as a network of `rModel` and writes it again with the
// bridge class's genRmixnet ("mix") or genRkovnet ("kov") under `rName`.
SEXP hv_test_rewrite(SEXP rNet, SEXP rModel, SEXP rWriter, SEXP rName)
{
    HvModel model = hv_model_from_r(rModel);
    RewriteCall call = {rWriter, rName};
    return hv_with_network(rNet, model, rewrite_work, &call);
}

// The flat vector of one node's nested list, with the number of places
// that did not match as attribute "mismatches"; `node` is 0-based.
SEXP hv_test_gen_prob_vector(SEXP node, SEXP parents, SEXP categories, SEXP element)
{
    double* values = nullptr;
    int count = -1;
    int mismatches =
        gen_prob_vector(Rf_asInteger(node), parents, 0, categories, element, values, count);
    SEXP out = PROTECT(Rf_allocVector(REALSXP, count));
    for (int i = 0; i < count; i++)
        REAL(out)[i] = values[i];
    KOVNET_FREE(values);
    Rf_setAttrib(out, Rf_install("mismatches"), Rf_ScalarInteger(mismatches));
    UNPROTECT(1);
    return out;
}

// Networks currently alive.
SEXP hv_test_netcounter()
{
    return Rf_ScalarInteger(g_netcounter);
}

// The most bytes the module held since the last call, and what it holds
// now; the count starts again from there.
SEXP hv_test_peak_bytes()
{
    SEXP out = PROTECT(Rf_allocVector(REALSXP, 2));
    REAL(out)[0] = static_cast<double>(kovnet_peak_bytes());
    REAL(out)[1] = static_cast<double>(kovnet_held_bytes());
    kovnet_reset_peak();
    UNPROTECT(1);
    return out;
}
}
