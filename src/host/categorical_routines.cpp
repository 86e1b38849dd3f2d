// Questions about the hidden categorical part of a network object, reached
// by name from R: ancestor pools, marginal and joint category tables, one
// entry of a marginal, and the category posteriors of a node's parent set.
//
// The questions themselves are answered in queries/categorical.h; here the
// arguments are marshalled.  Each routine reads the object as a Gaussian
// network whatever its model, since only the categorical structure and
// tables matter (and, for the posteriors, the Gaussian treatment of
// observed category numbers).  The work runs inside hv_with_network, which
// releases the network on every way out, an R error included; buffers that
// must outlive a possible R error are R vectors, so that nothing the module
// owns is left behind.
#include <cstring>

#include "core/allocator.h"
#include "host/network_from_r.h"
#include "host/routines.h"
#include "models/mixnet.h"
#include "queries/categorical.h"

namespace {

// The arguments a query hands to its work on the network.
struct QueryCall {
    SEXP nodes;    // node numbers, coerced to integers
    SEXP cats;     // category numbers (getProbSlot), coerced to integers
    SEXP parents;  // parent numbers (parentSetProb), coerced to integers
    SEXP samples;  // observations (parentSetProb), coerced to doubles
    const char* routine;
};

SEXP run_query(SEXP rNet, HvNetworkWork work, QueryCall& call)
{
    return hv_with_network(rNet, HV_MODEL_GAUS, work, &call);
}

HvCategorical& categorical(I_NETPARAMS<double>* net)
{
    return *kovnet_of(net);
}

// 0-based indices of the R node numbers, as a new R vector; -1 for a
// number outside 1..numNodes or NA.
SEXP node_indices(SEXP rNodes, int numNodes)
{
    R_xlen_t count = Rf_xlength(rNodes);
    SEXP out = PROTECT(Rf_allocVector(INTSXP, count));
    hv_node_indices(INTEGER(rNodes), count, numNodes, INTEGER(out));
    UNPROTECT(1);
    return out;
}

// A new R vector holding `n` doubles (R's NULL for none).
SEXP real_vector(const double* values, int n)
{
    if (!values || n <= 0)
        return R_NilValue;
    SEXP out = PROTECT(Rf_allocVector(REALSXP, n));
    std::memcpy(REAL(out), values, sizeof(double) * n);
    UNPROTECT(1);
    return out;
}

//--- ancestor pools ---------------------------------------------------------

SEXP pool_union(HvCategorical& net, const int* nodes, int count)
{
    if (net.m_numNodes <= 0)
        return R_NilValue;
    SEXP pool = PROTECT(Rf_allocVector(INTSXP, net.m_numNodes));
    SEXP inPool = PROTECT(Rf_allocVector(RAWSXP, net.m_numNodes));
    std::memset(RAW(inPool), 0, net.m_numNodes);
    int size = hv_pool_union(net, nodes, count, INTEGER(pool), RAW(inPool));
    SEXP out = size == 0 ? R_NilValue : Rf_lengthgets(pool, size);
    UNPROTECT(2);
    return out;
}

SEXP single_pool(HvCategorical& net, int node)
{
    int size = 0;
    int* pool = node >= 0 ? net._findParentPool(node, size) : nullptr;
    if (!pool)
        return R_NilValue;
    // Nothing between here and the copy can raise an R error but the
    // allocation itself.
    SEXP out = PROTECT(Rf_allocVector(INTSXP, size));
    for (int i = 0; i < size; i++)
        INTEGER(out)[i] = pool[i] + 1;
    KOVNET_FREE(pool);
    UNPROTECT(1);
    return out;
}

SEXP pool_work(I_NETPARAMS<double>* p, HvModel, void* data)
{
    QueryCall& call = *static_cast<QueryCall*>(data);
    HvCategorical& net = categorical(p);
    SEXP idx = PROTECT(node_indices(call.nodes, net.m_numNodes));
    int count = static_cast<int>(Rf_xlength(idx));
    SEXP out = count == 1 ? single_pool(net, INTEGER(idx)[0])
                          : pool_union(net, INTEGER(idx), count);
    UNPROTECT(1);
    return out;
}

//--- marginal and joint tables ----------------------------------------------

// The marginal table of the listed nodes, read through `view` (see
// hv_marginal), computed into an R vector that R reclaims.  False when
// there is nothing to return (NULL); a node listed twice is an R error.
bool build_marginal(HvCategorical& net, const int* nodes, int count, const char* routine,
                    KovnetMarginal& view)
{
    int repeated = -1;
    int M = hv_marginal_entries(net, nodes, count, repeated);
    if (repeated >= 0)
        Rf_error("%s: rNodes lists node %d more than once", routine, repeated + 1);
    if (M < 0)
        return false;
    SEXP out = PROTECT(Rf_allocVector(REALSXP, M));
    bool ok = hv_marginal(net, nodes, count, REAL(out), M, view);
    UNPROTECT(1);
    return ok;
}

SEXP marginal_work(I_NETPARAMS<double>* p, HvModel, void* data)
{
    QueryCall& call = *static_cast<QueryCall*>(data);
    HvCategorical& net = categorical(p);
    SEXP idx = PROTECT(node_indices(call.nodes, net.m_numNodes));
    int count = static_cast<int>(Rf_xlength(idx));
    SEXP out = R_NilValue;
    KovnetMarginal view;
    if (build_marginal(net, INTEGER(idx), count, call.routine, view))
        out = real_vector(view.probs, view.size);
    UNPROTECT(1);
    return out;
}

SEXP slot_work(I_NETPARAMS<double>* p, HvModel, void* data)
{
    QueryCall& call = *static_cast<QueryCall*>(data);
    HvCategorical& net = categorical(p);
    SEXP idx = PROTECT(node_indices(call.nodes, net.m_numNodes));
    int count = static_cast<int>(Rf_xlength(idx));
    SEXP out = R_NilValue;
    KovnetMarginal view;
    if (build_marginal(net, INTEGER(idx), count, call.routine, view)) {
        double value = 0;
        if (Rf_xlength(call.cats) == count) {
            long long position =
                hv_slot_position(net, view, INTEGER(idx), INTEGER(call.cats), count);
            if (position >= 0 && position < view.size)
                value = view.probs[position];
        }
        out = Rf_ScalarReal(value);
    }
    UNPROTECT(1);
    return out;
}

SEXP joint_work(I_NETPARAMS<double>* p, HvModel, void* data)
{
    QueryCall& call = *static_cast<QueryCall*>(data);
    HvCategorical& net = categorical(p);
    SEXP idx = PROTECT(node_indices(call.nodes, net.m_numNodes));
    int count = static_cast<int>(Rf_xlength(idx));
    SEXP out = R_NilValue;
    if (hv_joint(net, INTEGER(idx), count))
        out = real_vector(net.m_jointProb, net.m_jointProbSize);
    UNPROTECT(1);
    return out;
}

//--- parent-set posteriors --------------------------------------------------

// The category means of hv_set_category_means, in R's memory.
void set_category_means(I_NETPARAMS<double>* p, int rows)
{
    int M = hv_category_mean_count(categorical(p));
    if (M < 1 || rows < 1)
        return;
    SEXP means = PROTECT(Rf_allocVector(REALSXP, M));
    SEXP variances = PROTECT(Rf_allocVector(REALSXP, rows));
    const double** rowMeans = reinterpret_cast<const double**>(R_alloc(rows, sizeof(double*)));
    hv_set_category_means(p, rows, M, REAL(means), rowMeans, REAL(variances));
    UNPROTECT(2);
}

// The node's prior and posterior when `node` holds, and the parent set's
// when `joint` holds; the other elements stay NULL.
SEXP posterior_list(I_NETPARAMS<double>* p, bool node, bool joint)
{
    int pcSize = p->pc_size();
    int pcCSize = p->pcC_size();
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 4));
    if (node) {
        SET_VECTOR_ELT(out, 0, real_vector(p->pc(), pcSize));
        SET_VECTOR_ELT(out, 1, real_vector(p->qc(), pcSize));
    }
    if (joint) {
        SET_VECTOR_ELT(out, 2, real_vector(p->pcC(), pcCSize));
        SET_VECTOR_ELT(out, 3, real_vector(p->qcC(), pcCSize));
    }
    UNPROTECT(1);
    return out;
}

SEXP posterior_work(I_NETPARAMS<double>* p, HvModel, void* data)
{
    QueryCall& call = *static_cast<QueryCall*>(data);
    HvCategorical& net = categorical(p);
    int rows = Rf_nrows(call.samples), cols = Rf_ncols(call.samples);
    // The posteriors address sample j of node v at v + j * numNodes.
    if (rows != net.m_numNodes)
        Rf_error("parentSetProb: rSamples has %d rows; rNet has %d nodes", rows, net.m_numNodes);
    int first = Rf_xlength(call.nodes) > 0 ? INTEGER(call.nodes)[0] : NA_INTEGER;
    int node = (first != NA_INTEGER && first >= 1 && first <= net.m_numNodes) ? first - 1 : -1;
    SEXP parentIdx = PROTECT(node_indices(call.parents, net.m_numNodes));
    int numParents = static_cast<int>(Rf_xlength(parentIdx));
    SEXP list = PROTECT(Rf_allocVector(INTSXP, numParents + 1));
    set_category_means(p, rows);
    // The posteriors only read the samples, so the coerced matrix serves
    // as it is.
    HvPosteriorStatus status = hv_parent_set_posteriors(p, node, INTEGER(parentIdx), numParents,
                                                        REAL(call.samples), cols, INTEGER(list));
    SEXP out = posterior_list(p, status.marginal == 0 || status.joint == 0, status.joint == 0);
    UNPROTECT(2);
    return out;
}

// The entry points over a list of nodes (and, for getProbSlot, their
// categories): the arguments coerced to integers and the work run on the
// network read as a Gaussian one.
SEXP node_query(const char* routine, HvNetworkWork work, SEXP rNet, SEXP rNodes, bool withCats,
                SEXP rCats)
{
    int nprot = 0;
    SEXP nodes = PROTECT(Rf_coerceVector(rNodes, INTSXP));
    nprot++;
    SEXP cats = R_NilValue;
    if (withCats) {
        cats = PROTECT(Rf_coerceVector(rCats, INTSXP));
        nprot++;
    }
    QueryCall call = {nodes, cats, R_NilValue, R_NilValue, routine};
    SEXP out = run_query(rNet, work, call);
    UNPROTECT(nprot);
    return out;
}

}  // namespace

extern "C" SEXP findParentPool(SEXP rNet, SEXP rNodes)
{
    return node_query("findParentPool", pool_work, rNet, rNodes, false, R_NilValue);
}

extern "C" SEXP marginalProb(SEXP rNet, SEXP rNodes)
{
    return node_query("marginalProb", marginal_work, rNet, rNodes, false, R_NilValue);
}

extern "C" SEXP getProbSlot(SEXP rNet, SEXP rNodes, SEXP rCats)
{
    return node_query("getProbSlot", slot_work, rNet, rNodes, true, rCats);
}

extern "C" SEXP jointProb(SEXP rNet, SEXP rNodes)
{
    return node_query("jointProb", joint_work, rNet, rNodes, false, R_NilValue);
}

extern "C" SEXP parentSetProb(SEXP rNet, SEXP rnode, SEXP rparents, SEXP rSamples,
                              SEXP rPerturbations)
{
    if (!Rf_isMatrix(rSamples))
        Rf_error("rSamples is not a matrix");
    if (rPerturbations != R_NilValue && !Rf_isMatrix(rPerturbations))
        Rf_error("rPerturbations is not a vector");
    int nprot = 0;
    SEXP node = PROTECT(Rf_coerceVector(rnode, INTSXP));
    nprot++;
    if (!Rf_isInteger(node)) {
        UNPROTECT(nprot);
        Rf_error("rnode is not an integer");
    }
    if (rparents != R_NilValue && !Rf_isVector(rparents)) {
        UNPROTECT(nprot);
        Rf_error("rparents is not a vector");
    }
    SEXP parents = PROTECT(Rf_coerceVector(rparents, INTSXP));
    nprot++;
    SEXP samples = PROTECT(Rf_coerceVector(rSamples, REALSXP));
    nprot++;
    QueryCall call = {node, R_NilValue, parents, samples, "parentSetProb"};
    SEXP out = run_query(rNet, posterior_work, call);
    UNPROTECT(nprot);
    return out;
}
