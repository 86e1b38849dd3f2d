// The routines that sample, predict, refit and score a network held by R
// as a network object.  Each checks its arguments in a fixed order, reads
// the network of the requested model and works on it through I_NETPARAMS.
// The network is released on every way out (host/network_from_r.h).
#include <R_ext/Random.h>

#include "core/allocator.h"
#include "host/network_from_r.h"
#include "host/rnet_writer.h"
#include "host/routines.h"

namespace {

// Columns of a samples matrix with one row per node of a network of
// `numNodes` nodes.  Refuses another row count, since the network addresses
// observation j of node i at i + j * numNodes, and a matrix whose size does
// not fit a signed 32-bit count.
int sample_columns(SEXP samples, int numNodes)
{
    SEXP dim = Rf_getAttrib(samples, R_DimSymbol);
    int rows = INTEGER(dim)[0];
    int cols = INTEGER(dim)[1];
    if (rows != numNodes)
        Rf_error("rSamples has %d rows but the network has %d nodes: one row per node is needed",
                 rows, numNodes);
    if (static_cast<long long>(rows) * cols > 0x7fffffffLL)
        Rf_error("rSamples is too large: %d x %d values do not fit a 32-bit count", rows, cols);
    return cols;
}

SEXP copy_doubles(SEXP x)
{
    R_xlen_t n = XLENGTH(x);
    kovnet_confirm_request(static_cast<uint64_t>(n) * sizeof(double));
    SEXP out = PROTECT(Rf_allocVector(REALSXP, n));
    const double* in = REAL(x);
    double* to = REAL(out);
    for (R_xlen_t i = 0; i < n; i++)
        to[i] = in[i];
    UNPROTECT(1);
    return out;
}

SEXP draw_samples(I_NETPARAMS<double>* net, HvModel, void* data)
{
    int count = *static_cast<int*>(data);
    int numNodes = net->numNodes();
    if (count <= 0)
        return R_NilValue;
    if (static_cast<long long>(numNodes) * count > 0x7fffffffLL)
        Rf_error("rNumSamples is too large: %d nodes x %d samples do not fit a 32-bit count",
                 numNodes, count);
    // The result vector is the buffer the network fills; its size is the
    // caller's choice, so it passes the allocator's question first.
    kovnet_confirm_request(static_cast<uint64_t>(numNodes) * count * sizeof(double));
    SEXP out = PROTECT(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(numNodes) * count));
    int code = net->sample(REAL(out), count);
    UNPROTECT(1);
    return code == 0 ? out : R_NilValue;
}

SEXP fill_missing(I_NETPARAMS<double>* net, HvModel, void* data)
{
    SEXP samples = static_cast<SEXP>(data);
    int cols = sample_columns(samples, net->numNodes());
    SEXP out = PROTECT(copy_doubles(samples));
    // When prediction cannot be done the values come back unchanged.
    net->predict(REAL(out), cols);
    UNPROTECT(1);
    return out;
}

SEXP refit(I_NETPARAMS<double>* net, HvModel model, void* data)
{
    SEXP samples = static_cast<SEXP>(data);
    int cols = sample_columns(samples, net->numNodes());
    // A refit that stops early still leaves a network worth writing.
    net->setProbability(REAL(samples), cols);
    return hv_write_network(net, model);
}

struct LoglikCall {
    SEXP nodes;    // integer, 1-based
    SEXP samples;  // double matrix
};

SEXP node_logliks(I_NETPARAMS<double>* net, HvModel, void* data)
{
    LoglikCall& call = *static_cast<LoglikCall*>(data);
    int cols = sample_columns(call.samples, net->numNodes());
    R_xlen_t count = XLENGTH(call.nodes);
    SEXP out = PROTECT(Rf_allocVector(REALSXP, count));
    net->set_sample_cache(0);
    const int* numbers = INTEGER(call.nodes);
    for (R_xlen_t k = 0; k < count; k++) {
        // 0 and below pass unchanged: 0 names the first node, a negative
        // number (NA included) gets the failure value.
        int index = numbers[k] > 0 ? numbers[k] - 1 : numbers[k];
        REAL(out)[k] = net->findNodeLoglik(index, REAL(call.samples), cols);
    }
    UNPROTECT(1);
    return out;
}

// The course of predict and setProbability: the matrix test, the model,
// then `work` on the network with the samples as doubles.  Either may draw
// a sample cache.
SEXP on_samples(SEXP rNet, SEXP rModel, SEXP rSamples, HvNetworkWork work)
{
    if (!Rf_isMatrix(rSamples))
        Rf_error("rSamples is not a matrix");
    HvModel model = hv_model_from_r(rModel);
    SEXP samples = PROTECT(Rf_coerceVector(rSamples, REALSXP));
    GetRNGstate();
    SEXP out = PROTECT(hv_with_network(rNet, model, work, samples));
    PutRNGstate();
    UNPROTECT(2);
    return out;
}

}  // namespace

extern "C" {

SEXP sample(SEXP rNet, SEXP rModel, SEXP rNumSamples)
{
    if (!Rf_isInteger(rNumSamples))
        Rf_error("rNumSamples should be integer");
    if (XLENGTH(rNumSamples) < 1)
        Rf_error("rNumSamples is empty: one number of samples is needed");
    int count = INTEGER(rNumSamples)[0];
    HvModel model = hv_model_from_r(rModel);
    GetRNGstate();
    SEXP out = hv_with_network(rNet, model, draw_samples, &count);
    PutRNGstate();
    return out;
}

SEXP predict(SEXP rNet, SEXP rModel, SEXP rSamples)
{
    return on_samples(rNet, rModel, rSamples, fill_missing);
}

SEXP setProbability(SEXP rNet, SEXP rModel, SEXP rSamples)
{
    return on_samples(rNet, rModel, rSamples, refit);
}

SEXP nodeLoglik(SEXP rNet, SEXP rModel, SEXP rNodes, SEXP rSamples, SEXP rPerturbations)
{
    if (!Rf_isMatrix(rSamples))
        Rf_error("rSamples should be a matrix");
    if (rPerturbations != R_NilValue && !Rf_isMatrix(rPerturbations))
        Rf_error("rPerturbations should be a vector");
    if (!Rf_isVector(rNodes))
        Rf_error("rNodes should be a vector");
    HvModel model = hv_model_from_r(rModel);
    int nprot = 0;
    LoglikCall call;
    call.samples = PROTECT(Rf_coerceVector(rSamples, REALSXP));
    nprot++;
    call.nodes = PROTECT(Rf_coerceVector(rNodes, INTSXP));
    nprot++;
    GetRNGstate();
    SEXP out = PROTECT(hv_with_network(rNet, model, node_logliks, &call));
    nprot++;
    PutRNGstate();
    UNPROTECT(nprot);
    return out;
}
}
