#include "queries/categorical.h"

#include <cstring>

#include "core/allocator.h"
#include "models/mixnet.h"

namespace {

// Marginal tables above this many bytes are refused before any table is
// built, so that such a request never reaches the allocator's prompt.
const double kMaxMarginalBytes = 4000000000.0;

// True when node v has a table with entries.  The reader leaves the records
// absent when the object carries no usable tables; a joint table would then
// silently take such a node's factor as 1.
bool has_table(const HvCategorical& net, int v)
{
    const PROB_LIST<double>* table = net.m_probLists ? net.m_probLists[v] : nullptr;
    return table && table->m_probs && table->m_probsSize > 0;
}

// True when the parent list names distinct nodes of the network, none of
// them the node itself.
bool valid_parent_set(const HvCategorical& net, int node, const int* parents, int count)
{
    if (!hv_all_valid(parents, count))
        return false;
    for (int k = 0; k < count; k++)
        if (parents[k] == node)
            return false;
    return hv_repeated_node(net, parents, count) < 0;
}

// True when the parents, the node and all their ancestors have categories
// and tables, so that the exact priors have something to work on.
bool parent_set_has_tables(HvCategorical& net, int node, const int* parents, int count, int* list)
{
    std::memcpy(list, parents, sizeof(int) * count);
    list[count] = node;
    return hv_pool_has_tables(net, list, count + 1);
}

}  // namespace

void hv_node_indices(const int* numbers, int64_t count, int numNodes, int* out)
{
    for (int64_t i = 0; i < count; i++) {
        int v = numbers[i];
        out[i] = (v >= 1 && v <= numNodes) ? v - 1 : -1;
    }
}

bool hv_all_valid(const int* nodes, int count)
{
    for (int i = 0; i < count; i++)
        if (nodes[i] < 0)
            return false;
    return true;
}

int hv_repeated_node(const HvCategorical& net, const int* nodes, int count)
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

//--- ancestor pools ---------------------------------------------------------

int hv_pool_union(HvCategorical& net, const int* nodes, int count, int* pool, unsigned char* inPool)
{
    int size = 0;
    for (int i = 0; i < count; i++) {
        int ancestors = 0;
        int* own = nodes[i] >= 0 ? net._findParentPool(nodes[i], ancestors) : nullptr;
        for (int a = 0; a < ancestors; a++)
            if (!inPool[own[a]]) {
                inPool[own[a]] = 1;
                pool[size++] = own[a] + 1;
            }
        KOVNET_FREE(own);
    }
    return size;
}

//--- marginal and joint tables ----------------------------------------------

bool hv_pool_has_tables(HvCategorical& net, const int* nodes, int count)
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

int hv_marginal_entries(HvCategorical& net, const int* nodes, int count, int& repeated)
{
    repeated = -1;
    if (count < 1 || !hv_all_valid(nodes, count))
        return -1;
    repeated = hv_repeated_node(net, nodes, count);
    if (repeated >= 0)
        return -1;
    if (!hv_pool_has_tables(net, nodes, count) ||
        net._jointPoolEntries() * sizeof(double) > kMaxMarginalBytes)
        return -1;
    double size = 1;
    for (int i = 0; i < count; i++)
        size *= net.m_numCategories[nodes[i]];
    return static_cast<int>(size);
}

bool hv_marginal(HvCategorical& net, const int* nodes, int count, double* out, int M,
                 KovnetMarginal& view)
{
    int status = kovnet_marginal(net, nodes, count, out, M, view);
    return status == 0 && view.size == M;
}

long long hv_slot_position(const HvCategorical& net, const KovnetMarginal& view, const int* nodes,
                           const int* cats, int count)
{
    for (int j = 0; j < count; j++) {
        int c = cats[j];
        if (c < 1 || c > net.m_numCategories[nodes[j]])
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

bool hv_joint(HvCategorical& net, const int* nodes, int count)
{
    return count >= 1 && hv_all_valid(nodes, count) && hv_pool_has_tables(net, nodes, count) &&
           net.findJointProb(nodes, count) == 0;
}

//--- parent-set posteriors --------------------------------------------------

int hv_category_mean_count(const HvCategorical& net)
{
    int M = net.m_maxCategories;
    for (int i = 0; i < net.m_numNodes; i++)
        if (net.m_numCategories[i] > M)
            M = net.m_numCategories[i];
    return M;
}

void hv_set_category_means(I_NETPARAMS<double>* p, int rows, int M, double* means,
                           const double** rowMeans, double* variances)
{
    for (int c = 0; c < M; c++)
        means[c] = c + 1;
    for (int r = 0; r < rows; r++) {
        rowMeans[r] = means;
        variances[r] = kHvCategoryVariance;
    }
    p->setBetas(rowMeans, rows);
    p->setSigmas(variances, rows);
}

HvPosteriorStatus hv_parent_set_posteriors(I_NETPARAMS<double>* p, int node, const int* parents,
                                           int numParents, const double* samples, int cols,
                                           int* list)
{
    HvCategorical& net = *kovnet_of(p);
    HvPosteriorStatus status = {-1, -1};
    if (node < 0 || !hv_pool_has_tables(net, &node, 1))
        return status;
    status.marginal = p->findNodeMarginalProb(node, samples, cols);
    if (numParents > 0 && valid_parent_set(net, node, parents, numParents) &&
        parent_set_has_tables(net, node, parents, numParents, list)) {
        status.joint = p->findNodeJointProb(node, parents, numParents, samples, cols);
        if (status.joint != 0)
            status.marginal = p->findNodeMarginalProb(node, samples, cols);
    }
    return status;
}
