// Questions about the hidden categorical part of a network object, reached
// by name from R: ancestor pools, marginal and joint category tables, one
// entry of a marginal, and the category posteriors of a node's parent set.
//
// Each routine reads the object as a Gaussian network whatever its model,
// since only the categorical structure and tables matter (and, for the
// posteriors, the Gaussian treatment of observed category numbers).  Every
// argument is checked and converted before the network is built; after
// that, nothing raises an R error while the network is alive except
// through an explicit release first.
#include <cstring>

#include "core/allocator.h"
#include "host/network_from_r.h"
#include "host/routines.h"
#include "models/exact_marginals.h"

namespace {

typedef KOVNET<char, double> Net;

// Marginal tables above this many bytes are refused (NULL) before any table
// is built, so that such a request never reaches the allocator's prompt.
const double kMaxMarginalBytes = 4000000000.0;

// Variance given to every node by parentSetProb: an observed category
// number points, almost surely, to that category.
const double kCategoryVariance = 0.1;

RMixNet* build_network(SEXP rNet)
{
    PROTECT(rNet);
    RMixNet* net = hv_gaussian_from_r(rNet);
    UNPROTECT(1);
    return net;
}

Net& base(RMixNet* net)
{
    return *net;
}

// 0-based indices of the R node numbers; -1 for a number outside
// 1..numNodes or NA.
int* node_indices(SEXP rNodes, int numNodes, int& count)
{
    count = static_cast<int>(XLENGTH(rNodes));
    int* nodes = kovnet_alloc<int>(count);
    for (int i = 0; i < count; i++) {
        int v = INTEGER(rNodes)[i];
        nodes[i] = (v != NA_INTEGER && v >= 1 && v <= numNodes) ? v - 1 : -1;
    }
    return nodes;
}

bool all_valid(const int* nodes, int count)
{
    for (int i = 0; i < count; i++)
        if (nodes[i] < 0)
            return false;
    return true;
}

// The first node listed twice, or -1.
int repeated_node(const Net& net, const int* nodes, int count)
{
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

// Copies `n` doubles into a new R vector (R's NULL for none).
SEXP real_vector(const double* values, int n)
{
    if (!values || n <= 0)
        return R_NilValue;
    SEXP out = PROTECT(Rf_allocVector(REALSXP, n));
    std::memcpy(REAL(out), values, sizeof(double) * n);
    UNPROTECT(1);
    return out;
}

// A module copy of `n` doubles, so that the network can be released before
// the R result is made.
double* copy_values(const double* values, int n)
{
    if (!values || n <= 0)
        return nullptr;
    double* copy = kovnet_alloc<double>(n);
    std::memcpy(copy, values, sizeof(double) * n);
    return copy;
}

// Real vector from a module copy, which it releases.
SEXP real_vector_from_copy(double* copy, int n)
{
    SEXP out = real_vector(copy, n);
    KOVNET_FREE(copy);
    return out;
}

//--- ancestor pools --------------------------------------------------------

// Union of the listed nodes' ancestor pools in list order, every node at its
// first occurrence: the order in which a joint table over the list places
// the ancestors.
int* pool_union(Net& net, const int* nodes, int count, int& size)
{
    size = 0;
    if (net.m_numNodes <= 0)
        return nullptr;
    int* pool = kovnet_alloc<int>(net.m_numNodes);
    char* inPool = kovnet_alloc<char>(net.m_numNodes);
    std::memset(inPool, 0, net.m_numNodes);
    for (int i = 0; i < count; i++) {
        int ancestors = 0;
        int* own = nodes[i] >= 0 ? net._findParentPool(nodes[i], ancestors) : nullptr;
        for (int a = 0; a < ancestors; a++)
            if (!inPool[own[a]]) {
                inPool[own[a]] = 1;
                pool[size++] = own[a];
            }
        KOVNET_FREE(own);
    }
    KOVNET_FREE(inPool);
    if (size == 0) {
        KOVNET_FREE(pool);
        return nullptr;
    }
    return pool;
}

//--- marginal tables --------------------------------------------------------

enum MarginalStatus { MARGINAL_OK, MARGINAL_NULL, MARGINAL_REPEATED };

// True when node v has a table with entries.  A reader leaves the records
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

// The marginal table of the listed nodes into the work area: m_margProb in
// pool order of the listed nodes (the last fastest) and, for more than one
// node, m_margRanks with each listed node's rank in that order.
MarginalStatus build_marginal(Net& net, const int* nodes, int count, int& repeated)
{
    repeated = -1;
    if (count < 1 || !all_valid(nodes, count) || !net.m_probLists)
        return MARGINAL_NULL;
    if (count > 1 && (repeated = repeated_node(net, nodes, count)) >= 0)
        return MARGINAL_REPEATED;
    if (!pool_has_tables(net, nodes, count) ||
        net._jointPoolEntries() * sizeof(double) > kMaxMarginalBytes)
        return MARGINAL_NULL;
    double size = 1;
    for (int i = 0; i < count; i++)
        size *= net.m_numCategories[nodes[i]];
    int M = static_cast<int>(size);
    double* out = kovnet_alloc<double>(M);
    int status = count == 1 ? kovnet_node_prior(net, nodes[0], out)
                            : kovnet_set_prior(net, nodes, count, out, M);
    KOVNET_FREE(out);
    if (status != 0 || net.m_margProbSize != M)
        return MARGINAL_NULL;
    return MARGINAL_OK;
}

// Builds the marginal, releasing the node list and the network and raising
// an R error for a repeated node.  On MARGINAL_OK both are still alive.
MarginalStatus marginal_or_error(RMixNet* net, int* nodes, int count, const char* routine)
{
    int repeated;
    MarginalStatus status = build_marginal(base(net), nodes, count, repeated);
    if (status == MARGINAL_REPEATED) {
        KOVNET_FREE(nodes);
        net->releaseRef();
        Rf_error("%s: rNodes lists node %d more than once", routine, repeated + 1);
    }
    return status;
}

// Position of the listed categories in the marginal table, or -1 when a
// category does not belong to its node.
long long slot_position(const Net& net, const int* nodes, const int* cats, int count)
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
            if (net.m_margRanks[l] > net.m_margRanks[j])
                block *= net.m_numCategories[nodes[l]];
        position += static_cast<long long>(cats[j] - 1) * block;
    }
    return position;
}

//--- parent-set posteriors --------------------------------------------------

// Means 1, 2, ..., M for every node and the variance 0.1, so that a
// node's observation is read as its category number.  M covers the largest
// category count actually present, so that no node reads past the means.
void set_category_means(RMixNet* net, int rows)
{
    const Net& n = base(net);
    int M = n.m_maxCategories;
    for (int i = 0; i < n.m_numNodes; i++)
        if (n.m_numCategories[i] > M)
            M = n.m_numCategories[i];
    if (M < 1 || rows < 1)
        return;
    double* means = kovnet_alloc<double>(M);
    for (int c = 0; c < M; c++)
        means[c] = c + 1;
    const double** rowMeans = kovnet_alloc<const double*>(rows);
    double* variances = kovnet_alloc<double>(rows);
    for (int r = 0; r < rows; r++) {
        rowMeans[r] = means;
        variances[r] = kCategoryVariance;
    }
    net->setBetas(rowMeans, rows);
    net->setSigmas(variances, rows);
    KOVNET_FREE(variances);
    KOVNET_FREE(rowMeans);
    KOVNET_FREE(means);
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
    return count < 2 || repeated_node(net, parents, count) < 0;
}

// The four results of parentSetProb, copied out of the network.
struct PosteriorCopies {
    double* values[4];
    int sizes[4];
};

// Copies the node's prior and posterior when `node` holds, and the parent
// set's when `joint` holds; the others stay absent.
void copy_posteriors(RMixNet* net, PosteriorCopies& copies, bool node, bool joint)
{
    int pcSize = net->pc_size();
    int pcCSize = net->pcC_size();
    const double* sources[4] = {net->pc(), net->qc(), net->pcC(), net->qcC()};
    int sizes[4] = {pcSize, pcSize, pcCSize, pcCSize};
    bool wanted[4] = {node, node, joint, joint};
    for (int e = 0; e < 4; e++) {
        copies.sizes[e] = sizes[e];
        copies.values[e] = wanted[e] ? copy_values(sources[e], sizes[e]) : nullptr;
    }
}

SEXP posterior_list(PosteriorCopies& copies)
{
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 4));
    for (int e = 0; e < 4; e++) {
        SET_VECTOR_ELT(out, e, real_vector(copies.values[e], copies.sizes[e]));
        KOVNET_FREE(copies.values[e]);
        copies.values[e] = nullptr;
    }
    UNPROTECT(1);
    return out;
}

}  // namespace

extern "C" SEXP findParentPool(SEXP rNet, SEXP rNodes)
{
    int nprot = 0;
    SEXP nodesR = PROTECT(Rf_coerceVector(rNodes, INTSXP)); nprot++;
    RMixNet* net = build_network(rNet);
    Net& n = base(net);
    int count;
    int* nodes = node_indices(nodesR, n.m_numNodes, count);
    int size = 0;
    int* pool = nullptr;
    if (count == 1)
        pool = nodes[0] >= 0 ? n._findParentPool(nodes[0], size) : nullptr;
    else
        pool = pool_union(n, nodes, count, size);
    KOVNET_FREE(nodes);
    net->releaseRef();
    UNPROTECT(nprot);
    if (!pool)
        return R_NilValue;
    SEXP out = PROTECT(Rf_allocVector(INTSXP, size));
    for (int i = 0; i < size; i++)
        INTEGER(out)[i] = pool[i] + 1;
    KOVNET_FREE(pool);
    UNPROTECT(1);
    return out;
}

extern "C" SEXP marginalProb(SEXP rNet, SEXP rNodes)
{
    int nprot = 0;
    SEXP nodesR = PROTECT(Rf_coerceVector(rNodes, INTSXP)); nprot++;
    RMixNet* net = build_network(rNet);
    Net& n = base(net);
    int count;
    int* nodes = node_indices(nodesR, n.m_numNodes, count);
    MarginalStatus status = marginal_or_error(net, nodes, count, "marginalProb");
    double* table = status == MARGINAL_OK ? copy_values(n.m_margProb, n.m_margProbSize) : nullptr;
    int size = n.m_margProbSize;
    KOVNET_FREE(nodes);
    net->releaseRef();
    UNPROTECT(nprot);
    return real_vector_from_copy(table, size);
}

extern "C" SEXP getProbSlot(SEXP rNet, SEXP rNodes, SEXP rCats)
{
    int nprot = 0;
    SEXP nodesR = PROTECT(Rf_coerceVector(rNodes, INTSXP)); nprot++;
    SEXP catsR = PROTECT(Rf_coerceVector(rCats, INTSXP)); nprot++;
    RMixNet* net = build_network(rNet);
    Net& n = base(net);
    int count;
    int* nodes = node_indices(nodesR, n.m_numNodes, count);
    MarginalStatus status = marginal_or_error(net, nodes, count, "getProbSlot");
    bool found = status == MARGINAL_OK;
    double value = 0;
    if (found && XLENGTH(catsR) == count) {
        long long position = slot_position(n, nodes, INTEGER(catsR), count);
        if (position >= 0 && position < n.m_margProbSize)
            value = n.m_margProb[position];
    }
    KOVNET_FREE(nodes);
    net->releaseRef();
    UNPROTECT(nprot);
    return found ? Rf_ScalarReal(value) : R_NilValue;
}

extern "C" SEXP jointProb(SEXP rNet, SEXP rNodes)
{
    int nprot = 0;
    SEXP nodesR = PROTECT(Rf_coerceVector(rNodes, INTSXP)); nprot++;
    RMixNet* net = build_network(rNet);
    Net& n = base(net);
    int count;
    int* nodes = node_indices(nodesR, n.m_numNodes, count);
    double* table = nullptr;
    int size = 0;
    // A node listed twice is harmless here: the pool holds every node once.
    if (count >= 1 && all_valid(nodes, count) && pool_has_tables(n, nodes, count) &&
        n.findJointProb(nodes, count) == 0 && n.m_jointProb) {
        size = n.m_jointProbSize;
        table = copy_values(n.m_jointProb, size);
    }
    KOVNET_FREE(nodes);
    net->releaseRef();
    UNPROTECT(nprot);
    return real_vector_from_copy(table, size);
}

extern "C" SEXP parentSetProb(SEXP rNet, SEXP rnode, SEXP rparents, SEXP rSamples,
                              SEXP rPerturbations)
{
    if (!Rf_isMatrix(rSamples))
        Rf_error("rSamples is not a matrix");
    if (rPerturbations != R_NilValue && !Rf_isMatrix(rPerturbations))
        Rf_error("rPerturbations is not a vector");
    int nprot = 0;
    SEXP nodeR = PROTECT(Rf_coerceVector(rnode, INTSXP)); nprot++;
    if (!Rf_isInteger(nodeR)) {
        UNPROTECT(nprot);
        Rf_error("rnode is not an integer");
    }
    if (rparents != R_NilValue && !Rf_isVector(rparents)) {
        UNPROTECT(nprot);
        Rf_error("rparents is not a vector");
    }
    SEXP parentsR = PROTECT(Rf_coerceVector(rparents, INTSXP)); nprot++;
    SEXP samplesR = PROTECT(Rf_coerceVector(rSamples, REALSXP)); nprot++;
    int rows = Rf_nrows(samplesR), cols = Rf_ncols(samplesR);

    RMixNet* net = build_network(rNet);
    Net& n = base(net);
    // The posteriors address sample j of node v at v + j * numNodes.
    if (rows != n.m_numNodes) {
        int numNodes = n.m_numNodes;
        net->releaseRef();
        UNPROTECT(nprot);
        Rf_error("parentSetProb: rSamples has %d rows; rNet has %d nodes", rows, numNodes);
    }
    int first = XLENGTH(nodeR) > 0 ? INTEGER(nodeR)[0] : NA_INTEGER;
    int node = (first != NA_INTEGER && first >= 1 && first <= n.m_numNodes) ? first - 1 : -1;
    int numParents;
    int* parents = node_indices(parentsR, n.m_numNodes, numParents);

    set_category_means(net, rows);
    size_t numValues = static_cast<size_t>(rows) * static_cast<size_t>(cols);
    double* samples = kovnet_alloc<double>(numValues);
    if (numValues > 0)
        std::memcpy(samples, REAL(samplesR), sizeof(double) * numValues);
    // A failed computation may leave a cache without defined content, so
    // only the results of successful calls are returned.  When the joint
    // computation fails, the node's own posterior is computed again.
    int marginalStatus = -1, jointStatus = -1;
    if (node >= 0) {
        marginalStatus = net->findNodeMarginalProb(node, samples, cols);
        if (numParents > 0 && valid_parent_set(n, node, parents, numParents)) {
            jointStatus = net->findNodeJointProb(node, parents, numParents, samples, cols);
            if (jointStatus != 0)
                marginalStatus = net->findNodeMarginalProb(node, samples, cols);
        }
    }
    PosteriorCopies copies;
    copy_posteriors(net, copies, marginalStatus == 0 || jointStatus == 0, jointStatus == 0);
    KOVNET_FREE(samples);
    KOVNET_FREE(parents);
    net->releaseRef();
    UNPROTECT(nprot);
    return posterior_list(copies);
}
