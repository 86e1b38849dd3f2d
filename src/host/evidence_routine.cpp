// The routine of inference given evidence (registered as hvEvidenceC): the
// categorical network of `rNet` (read as a Gaussian network, whose means
// and variance go unused) and per node a matrix of log-densities, one row
// per observation and one column per category; returns the observations'
// log-likelihoods and, as asked, every node's posterior over its
// categories and the expected family counts of every node's table.  The
// networks whose columns carry models of their own compute their evidence
// in R and go through here.  The network and the trees are released on
// every way out.
#include <new>

#include "core/interrupt.h"
#include "core/threads.h"
#include "host/network_from_r.h"
#include "host/observed_checks.h"
#include "host/routines.h"
#include "host/unwind.h"
#include "inference/given_evidence.h"

namespace {

struct EvidenceCall {
    SEXP evidence;  // list of double matrices
    bool posteriors;
    bool families;
    CEvidencePass* pass;
};

SEXP named_list(int size, const char* const* names)
{
    SEXP out = PROTECT(Rf_allocVector(VECSXP, size));
    SEXP nm = PROTECT(Rf_allocVector(STRSXP, size));
    for (int k = 0; k < size; k++)
        SET_STRING_ELT(nm, k, Rf_mkChar(names[k]));
    Rf_setAttrib(out, R_NamesSymbol, nm);
    UNPROTECT(2);
    return out;
}

SEXP run_pass(const KOVNET<char, double>& net, EvidenceCall& call)
{
    int64_t n = hv_evidence_rows(net, call.evidence);
    int N = net.m_numNodes;
    CEvidencePass& pass = *call.pass;
    int bad = -1;
    int status = pass.plan(net, n, hv_threads(), call.families, bad);
    if (status != 0)
        hv_plan_error(net, status, bad);
    double bytes = pass.bytesFor();
    if (g_ask_mem_alloc != KOVNET_ASK_NEVER && !(bytes <= static_cast<double>(g_ask_mem_alloc)))
        Rf_error("exact inference on this network needs %.0f bytes, above the allocation limit "
                 "of %.0f bytes: the network's width is %d",
                 bytes, static_cast<double>(g_ask_mem_alloc), pass.tree().width());
    pass.allocate(net);
    static const char* const names[] = {"loglik", "posterior", "families"};
    SEXP out = PROTECT(named_list(3, names));
    SET_VECTOR_ELT(out, 0, Rf_allocVector(REALSXP, n));
    HV_GIVEN_EVIDENCE io;
    io.n = n;
    io.loglik = REAL(VECTOR_ELT(out, 0));
    const double** ev = reinterpret_cast<const double**>(R_alloc(N, sizeof(double*)));
    for (int v = 0; v < N; v++)
        ev[v] = REAL(VECTOR_ELT(call.evidence, v));
    io.evidence = ev;
    io.posterior = nullptr;
    io.families = nullptr;
    if (call.posteriors) {
        SET_VECTOR_ELT(out, 1, Rf_allocVector(VECSXP, N));
        double** post = reinterpret_cast<double**>(R_alloc(N, sizeof(double*)));
        for (int v = 0; v < N; v++) {
            SET_VECTOR_ELT(VECTOR_ELT(out, 1), v,
                           Rf_allocMatrix(REALSXP, static_cast<int>(n), net.m_numCategories[v]));
            post[v] = REAL(VECTOR_ELT(VECTOR_ELT(out, 1), v));
        }
        io.posterior = post;
    }
    double* counts = nullptr;
    if (call.families) {
        SET_VECTOR_ELT(out, 2, Rf_allocVector(VECSXP, N));
        counts = reinterpret_cast<double*>(R_alloc(pass.familySize() + 1, sizeof(double)));
        io.families = counts;
    }
    bool done =
        pass.run(io, [](double work) { return kovnet_interrupted(static_cast<uint64_t>(work)); });
    if (done && call.families) {
        int64_t at = 0;
        for (int v = 0; v < N; v++) {
            int size = net.m_probLists[v]->m_probsSize;
            SEXP table = Rf_allocVector(REALSXP, size);
            SET_VECTOR_ELT(VECTOR_ELT(out, 2), v, table);
            for (int e = 0; e < size; e++)
                REAL(table)[e] = counts[at + e];
            at += size;
        }
    }
    UNPROTECT(1);
    return out;
}

SEXP with_pass(I_NETPARAMS<double>* net, HvModel, void* data)
{
    EvidenceCall& call = *static_cast<EvidenceCall*>(data);
    KOVNET<char, double>* categorical = dynamic_cast<KOVNET<char, double>*>(net);
    if (!categorical)
        Rf_error("Wrong model");
    call.pass = new (std::nothrow) CEvidencePass();
    if (!call.pass)
        KOVNET_MEM_ERR();
    return hv_unwind_protect([&]() { return run_pass(*categorical, call); },
                             [&](bool) {
                                 delete call.pass;
                                 call.pass = nullptr;
                             });
}

bool flag_of(SEXP x, const char* what)
{
    if (TYPEOF(x) != LGLSXP || XLENGTH(x) != 1 || LOGICAL(x)[0] == NA_LOGICAL)
        Rf_error("%s must be TRUE or FALSE", what);
    return LOGICAL(x)[0] != 0;
}

}  // namespace

extern "C" SEXP givenEvidence(SEXP rNet, SEXP rEvidence, SEXP rPosteriors, SEXP rFamilies)
{
    EvidenceCall call;
    call.evidence = rEvidence;
    call.posteriors = flag_of(rPosteriors, "rPosteriors");
    call.families = flag_of(rFamilies, "rFamilies");
    call.pass = nullptr;
    return hv_with_network(rNet, HV_MODEL_GAUS, with_pass, &call);
}
