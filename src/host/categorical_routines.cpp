// Questions about the hidden categorical part of a network object, reached
// by name from R: ancestor pools, marginal and joint category tables, one
// entry of a marginal, and the category posteriors of a node's parent set.
//
// Each routine reads the object as a Gaussian network whatever its model,
// since only the categorical structure and tables matter (and, for the
// posteriors, the Gaussian treatment of observed category numbers).  The
// work runs inside hv_with_network, which releases the network on every
// way out, an R error included; buffers that must outlive a possible R error
// are R vectors, so that nothing the module owns is left behind.
#include <cstring>

#include "core/allocator.h"
#include "host/network_from_r.h"
#include "host/routines.h"
#include "models/exact_marginals.h"
#include "models/mixnet.h"

namespace {

typedef KOVNET<char, double> Net;

// Marginal tables above this many bytes are refused (NULL) before any table
// is built, so that such a request never reaches the allocator's prompt.
const double kMaxMarginalBytes = 4000000000.0;

// Variance given to every node by parentSetProb: an observed category
// number points, almost surely, to that category.
const double kCategoryVariance = 0.1;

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

Net& categorical(I_NETPARAMS<double>* net)
{
    return *kovnet_of(net);
}

// 0-based indices of the R node numbers, as a new R vector; -1 for a
// number outside 1..numNodes or NA.
SEXP node_indices(SEXP rNodes, int numNodes)
{
    R_xlen_t count = Rf_xlength(rNodes);
    SEXP out = PROTECT(Rf_allocVector(INTSXP, count));
    for (R_xlen_t i = 0; i < count; i++) {
        int v = INTEGER(rNodes)[i];
        INTEGER(out)[i] = (v != NA_INTEGER && v >= 1 && v <= numNodes) ? v - 1 : -1;
    }
    UNPROTECT(1);
    return out;
}

bool all_valid(const int* nodes, int count)
{
    for (int i = 0; i < count; i++)
        if (nodes[i] < 0)
            return false;
    return true;
}

// The first node listed twice, or -1.  The nodes must be valid.
int repeated_node(const Net& net, const int* nodes, int count)
{
    if (count < 2)
        return -1;
    char* seen = kovnet_alloc<char>(net.m_numNodes);
    std::memset(seen, 0, net.m_numNodes);
    int repeated = -1;
    for (int i = 0; i < count && repeated < 0; i++) {
        if (seen[nodes[i]])
            repeated = nodes[i];
        seen[nodes[i]] = 1;
    }
    KOVNET_FREE(seen);
    return repeated;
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

// Union of the listed nodes' ancestor pools in list order, every node at its
// first occurrence: the order in which a joint table over the list places
// the ancestors.  Nodes outside the network (-1) contribute nothing.
SEXP pool_union(Net& net, const int* nodes, int count)
{
    if (net.m_numNodes <= 0)
        return R_NilValue;
    SEXP pool = PROTECT(Rf_allocVector(INTSXP, net.m_numNodes));
    SEXP inPool = PROTECT(Rf_allocVector(RAWSXP, net.m_numNodes));
    std::memset(RAW(inPool), 0, net.m_numNodes);
    int size = 0;
    for (int i = 0; i < count; i++) {
        int ancestors = 0;
        int* own = nodes[i] >= 0 ? net._findParentPool(nodes[i], ancestors) : nullptr;
        for (int a = 0; a < ancestors; a++)
            if (!RAW(inPool)[own[a]]) {
                RAW(inPool)[own[a]] = 1;
                INTEGER(pool)[size++] = own[a] + 1;
            }
        KOVNET_FREE(own);
    }
    SEXP out = size == 0 ? R_NilValue : Rf_lengthgets(pool, size);
    UNPROTECT(2);
    return out;
}

SEXP single_pool(Net& net, int node)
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
    Net& net = categorical(p);
    SEXP idx = PROTECT(node_indices(call.nodes, net.m_numNodes));
    int count = static_cast<int>(Rf_xlength(idx));
    SEXP out = count == 1 ? single_pool(net, INTEGER(idx)[0])
                          : pool_union(net, INTEGER(idx), count);
    UNPROTECT(1);
    return out;
}

//--- marginal and joint tables ----------------------------------------------

// True when node v has a table with entries.  The reader leaves the records
// absent when the object carries no usable tables; a joint table would then
// silently take such a node's factor as 1.
bool has_table(const Net& net, int v)
{
    const PROB_LIST<double>* table = net.m_probLists ? net.m_probLists[v] : nullptr;
    return table && table->m_probs && table->m_probsSize > 0;
}

// Builds the pool of `nodes` and their ancestors and checks that every pool
// node has categories and a table.
bool pool_has_tables(Net& net, const int* nodes, int count)
{
    if (!net.m_probLists)
        return false;
    net._buildJointPool(nodes, count);
    for (int i = 0; i < net.m_jointPoolSize; i++) {
        int v = net.m_jointPool[i];
        if (net.m_numCategories[v] <= 0 || !has_table(net, v))
            return false;
    }
    return true;
}

// The marginal table of the listed nodes, read through `view`: in pool
// order of the listed nodes (the last fastest) and, for more than one node,
// with each listed node's rank in that order.  False when there is nothing
// to return (NULL); a node listed twice is an R error.
bool build_marginal(Net& net, const int* nodes, int count, const char* routine,
                    KovnetMarginal& view)
{
    if (count < 1 || !all_valid(nodes, count))
        return false;
    int repeated = repeated_node(net, nodes, count);
    if (repeated >= 0)
        Rf_error("%s: rNodes lists node %d more than once", routine, repeated + 1);
    if (!pool_has_tables(net, nodes, count) ||
        net._jointPoolEntries() * sizeof(double) > kMaxMarginalBytes)
        return false;
    double size = 1;
    for (int i = 0; i < count; i++)
        size *= net.m_numCategories[nodes[i]];
    int M = static_cast<int>(size);
    SEXP out = PROTECT(Rf_allocVector(REALSXP, M));
    int status = kovnet_marginal(net, nodes, count, REAL(out), M, view);
    UNPROTECT(1);
    return status == 0 && view.size == M;
}

SEXP marginal_work(I_NETPARAMS<double>* p, HvModel, void* data)
{
    QueryCall& call = *static_cast<QueryCall*>(data);
    Net& net = categorical(p);
    SEXP idx = PROTECT(node_indices(call.nodes, net.m_numNodes));
    int count = static_cast<int>(Rf_xlength(idx));
    SEXP out = R_NilValue;
    KovnetMarginal view;
    if (build_marginal(net, INTEGER(idx), count, call.routine, view))
        out = real_vector(view.probs, view.size);
    UNPROTECT(1);
    return out;
}

// Position of the listed categories (1-based) in the marginal table, or -1
// when a category does not belong to its node.
long long slot_position(const Net& net, const KovnetMarginal& view, const int* nodes,
                        const int* cats, int count)
{
    for (int j = 0; j < count; j++) {
        int c = cats[j];
        if (c == NA_INTEGER || c < 1 || c > net.m_numCategories[nodes[j]])
            return -1;
    }
    if (count == 1)
        return cats[0] - 1;
    long long position = 0;
    for (int j = 0; j < count; j++) {
        // Block size: the categories of the listed nodes after it in pool
        // order.
        long long block = 1;
        for (int l = 0; l < count; l++)
            if (view.ranks[l] > view.ranks[j])
                block *= net.m_numCategories[nodes[l]];
        position += static_cast<long long>(cats[j] - 1) * block;
    }
    return position;
}

SEXP slot_work(I_NETPARAMS<double>* p, HvModel, void* data)
{
    QueryCall& call = *static_cast<QueryCall*>(data);
    Net& net = categorical(p);
    SEXP idx = PROTECT(node_indices(call.nodes, net.m_numNodes));
    int count = static_cast<int>(Rf_xlength(idx));
    SEXP out = R_NilValue;
    KovnetMarginal view;
    if (build_marginal(net, INTEGER(idx), count, call.routine, view)) {
        double value = 0;
        if (Rf_xlength(call.cats) == count) {
            long long position = slot_position(net, view, INTEGER(idx), INTEGER(call.cats), count);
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
    Net& net = categorical(p);
    SEXP idx = PROTECT(node_indices(call.nodes, net.m_numNodes));
    int count = static_cast<int>(Rf_xlength(idx));
    const int* nodes = INTEGER(idx);
    SEXP out = R_NilValue;
    // A node listed twice is harmless here: the pool holds every node once.
    if (count >= 1 && all_valid(nodes, count) && pool_has_tables(net, nodes, count) &&
        net.findJointProb(nodes, count) == 0)
        out = real_vector(net.m_jointProb, net.m_jointProbSize);
    UNPROTECT(1);
    return out;
}

//--- parent-set posteriors --------------------------------------------------

// Means 1, 2, ..., M for every node and the variance 0.1, so that a node's
// observation is read as its category number.  M covers the largest
// category count actually present, so that no node reads past the means.
void set_category_means(I_NETPARAMS<double>* p, int rows)
{
    const Net& net = categorical(p);
    int M = net.m_maxCategories;
    for (int i = 0; i < net.m_numNodes; i++)
        if (net.m_numCategories[i] > M)
            M = net.m_numCategories[i];
    if (M < 1 || rows < 1)
        return;
    SEXP means = PROTECT(Rf_allocVector(REALSXP, M));
    for (int c = 0; c < M; c++)
        REAL(means)[c] = c + 1;
    SEXP variances = PROTECT(Rf_allocVector(REALSXP, rows));
    const double** rowMeans = reinterpret_cast<const double**>(R_alloc(rows, sizeof(double*)));
    for (int r = 0; r < rows; r++) {
        rowMeans[r] = REAL(means);
        REAL(variances)[r] = kCategoryVariance;
    }
    p->setBetas(rowMeans, rows);
    p->setSigmas(REAL(variances), rows);
    UNPROTECT(2);
}

// True when the parent list names distinct nodes of the network, none of
// them the node itself.
bool valid_parent_set(const Net& net, int node, const int* parents, int count)
{
    if (!all_valid(parents, count))
        return false;
    for (int k = 0; k < count; k++)
        if (parents[k] == node)
            return false;
    return repeated_node(net, parents, count) < 0;
}

// True when the parents, the node and all their ancestors have categories
// and tables, so that the exact priors have something to work on.
bool parent_set_has_tables(Net& net, int node, const int* parents, int count)
{
    SEXP list = PROTECT(Rf_allocVector(INTSXP, count + 1));
    std::memcpy(INTEGER(list), parents, sizeof(int) * count);
    INTEGER(list)[count] = node;
    bool ok = pool_has_tables(net, INTEGER(list), count + 1);
    UNPROTECT(1);
    return ok;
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
    Net& net = categorical(p);
    int rows = Rf_nrows(call.samples), cols = Rf_ncols(call.samples);
    // The posteriors address sample j of node v at v + j * numNodes.
    if (rows != net.m_numNodes)
        Rf_error("parentSetProb: rSamples has %d rows; rNet has %d nodes", rows, net.m_numNodes);
    int first = Rf_xlength(call.nodes) > 0 ? INTEGER(call.nodes)[0] : NA_INTEGER;
    int node = (first != NA_INTEGER && first >= 1 && first <= net.m_numNodes) ? first - 1 : -1;
    SEXP parentIdx = PROTECT(node_indices(call.parents, net.m_numNodes));
    int numParents = static_cast<int>(Rf_xlength(parentIdx));
    const int* parents = INTEGER(parentIdx);
    set_category_means(p, rows);
    // The posteriors only read the samples, so the coerced matrix serves
    // as it is.  A failed computation may leave a cache without defined
    // content, so only the results of successful calls are returned; when
    // the joint computation fails, the node's own posterior is redone.
    const double* samples = REAL(call.samples);
    int marginalStatus = -1, jointStatus = -1;
    if (node >= 0 && pool_has_tables(net, &node, 1)) {
        marginalStatus = p->findNodeMarginalProb(node, samples, cols);
        if (numParents > 0 && valid_parent_set(net, node, parents, numParents) &&
            parent_set_has_tables(net, node, parents, numParents)) {
            jointStatus = p->findNodeJointProb(node, parents, numParents, samples, cols);
            if (jointStatus != 0)
                marginalStatus = p->findNodeMarginalProb(node, samples, cols);
        }
    }
    SEXP out = posterior_list(p, marginalStatus == 0 || jointStatus == 0, jointStatus == 0);
    UNPROTECT(1);
    return out;
}

}  // namespace

extern "C" SEXP findParentPool(SEXP rNet, SEXP rNodes)
{
    int nprot = 0;
    SEXP nodes = PROTECT(Rf_coerceVector(rNodes, INTSXP));
    nprot++;
    QueryCall call = {nodes, R_NilValue, R_NilValue, R_NilValue, "findParentPool"};
    SEXP out = run_query(rNet, pool_work, call);
    UNPROTECT(nprot);
    return out;
}

extern "C" SEXP marginalProb(SEXP rNet, SEXP rNodes)
{
    int nprot = 0;
    SEXP nodes = PROTECT(Rf_coerceVector(rNodes, INTSXP));
    nprot++;
    QueryCall call = {nodes, R_NilValue, R_NilValue, R_NilValue, "marginalProb"};
    SEXP out = run_query(rNet, marginal_work, call);
    UNPROTECT(nprot);
    return out;
}

extern "C" SEXP getProbSlot(SEXP rNet, SEXP rNodes, SEXP rCats)
{
    int nprot = 0;
    SEXP nodes = PROTECT(Rf_coerceVector(rNodes, INTSXP));
    nprot++;
    SEXP cats = PROTECT(Rf_coerceVector(rCats, INTSXP));
    nprot++;
    QueryCall call = {nodes, cats, R_NilValue, R_NilValue, "getProbSlot"};
    SEXP out = run_query(rNet, slot_work, call);
    UNPROTECT(nprot);
    return out;
}

extern "C" SEXP jointProb(SEXP rNet, SEXP rNodes)
{
    int nprot = 0;
    SEXP nodes = PROTECT(Rf_coerceVector(rNodes, INTSXP));
    nprot++;
    QueryCall call = {nodes, R_NilValue, R_NilValue, R_NilValue, "jointProb"};
    SEXP out = run_query(rNet, joint_work, call);
    UNPROTECT(nprot);
    return out;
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
