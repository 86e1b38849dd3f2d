/*
 * Computes exact prior probabilities for one node or a list of nodes, either by eliminating the
 * other pool nodes or by summing a full joint table, as a file-wide switch decides. Both routes
 * build the joint pool first and leave a marginal table in pool order in m_margProb. A finishing
 * step then copies that table to the caller's array, renumbering it for a list, and rewrites
 * m_jointStrides. Everything passes through the network's own work area, so a later call
 * overwrites what an earlier one left there.
 */
#include "models/exact_marginals.h"

#include <cstring>

#include "models/variable_elimination.h"

typedef KOVNET<char, double> Net;

namespace {

// In entries, not bytes: 4000000000 / 8 = 500000000, which still fits the int sizes and indices
// used here.
const double kMaxEntries = KOVNET_MAX_JOINT_BYTES / sizeof(double);

void replace_ints(int*& field, int& size, int n)
{
    KOVNET_FREE(field);
    field = kovnet_alloc<int>(n);
    size = n;
}

// Elimination builds no joint table, so one left by an earlier call would not match the newly
// built pool.
void drop_joint_table(Net& net)
{
    KOVNET_FREE(net.m_jointProb);
    net.m_jointProb = nullptr;
    net.m_jointProbSize = 0;
}

// Sums a pool position (stride s, g categories) out of `table` of `size`
// entries, in place; returns the new size.
int sum_out(double* table, int size, int s, int g)
{
    // With size 12, s = 2 and g = 3 a block is 6 entries: 0, 2, 4 sum into 0 and 1, 3, 5 into 1,
    // then 6, 8, 10 into 2 and 7, 9, 11 into 3.
    int block = s * g;
    for (int a = 0; a < size; a += block)
        for (int b = 0; b < s; b++) {
            double sum = 0;
            for (int k = 0; k < g; k++)
                sum += table[a + k * s + b];
            // Working in place is possible because the target never lies beyond the entries
            // already read.
            table[a / g + b] = sum;
        }
    return size / g;
}

bool in_list(const int* list, int q, int node)
{
    for (int l = 0; l < q; l++)
        if (list[l] == node)
            return true;
    return false;
}

// Marks the pool positions of the list's nodes.
char* kept_positions(const Net& net, const int* list, int q)
{
    // The caller frees the result.
    char* keep = kovnet_alloc<char>(net.m_jointPoolSize > 0 ? net.m_jointPoolSize : 1);
    for (int i = 0; i < net.m_jointPoolSize; i++)
        keep[i] = in_list(list, q, net.m_jointPool[i]) ? 1 : 0;
    return keep;
}

// With m_margProb over the kept pool positions (pool order, last fastest):
// ranks, the size test, the list's strides and the prior of every
// configuration in the list's own numbering.
int finish_set_prior(Net& net, const int* list, int q, const char* keep, double* out, int M)
{
    int* kept = kovnet_alloc<int>(net.m_jointPoolSize > 0 ? net.m_jointPoolSize : 1);
    int numKept = 0;
    for (int i = 0; i < net.m_jointPoolSize; i++)
        if (keep[i])
            kept[numKept++] = net.m_jointPool[i];
    // Every list position, a repeated one too, takes the rank of its node.
    replace_ints(net.m_margRanks, net.m_margRanksSize, q);
    for (int l = 0; l < q; l++)
        for (int r = 0; r < numKept; r++)
            if (kept[r] == list[l])
                net.m_margRanks[l] = r;
    // A repeated node counts twice in M but once in the table: a node of 2 categories listed twice
    // gives M = 4 against 2 entries, hence -4, with `out` unwritten.
    int status = net.m_margProbSize == M ? 0 : -4;
    if (status == 0) {
        int* rankStride = kovnet_alloc<int>(numKept);
        int stride = 1;
        for (int r = numKept - 1; r >= 0; r--) {
            rankStride[r] = stride;
            stride *= net.m_numCategories[kept[r]];
        }
        replace_ints(net.m_jointStrides, net.m_jointStridesSize, q);
        stride = 1;
        for (int l = q - 1; l >= 0; l--) {
            net.m_jointStrides[l] = stride;
            stride *= net.m_numCategories[list[l]];
        }
        // Example: pool order A, B with 2 and 3 categories, list B, A. The rank strides are 3 for
        // A and 1 for B, the list strides 2 for B and 1 for A. Configuration 3 is B = 1, A = 1, so
        // it reads entry 1 * 1 + 1 * 3 = 4.
        for (int m = 0; m < M; m++) {
            int index = 0;
            for (int l = 0; l < q; l++) {
                int c = (m / net.m_jointStrides[l]) % net.m_numCategories[list[l]];
                index += c * rankStride[net.m_margRanks[l]];
            }
            out[m] = net.m_margProb[index];
        }
        KOVNET_FREE(rankStride);
    }
    KOVNET_FREE(kept);
    return status;
}

void finish_node_prior(Net& net, double* out)
{
    for (int c = 0; c < net.m_margProbSize; c++)
        out[c] = net.m_margProb[c];
    // The single node is its own fastest position, so its stride is 1; this replaces any strides
    // left by an earlier list.
    replace_ints(net.m_jointStrides, net.m_jointStridesSize, 1);
    net.m_jointStrides[0] = 1;
}

// A pool node without categories has no distribution to multiply or sum
// over: the prior is unavailable.
bool pool_has_categories(const Net& net)
{
    for (int i = 0; i < net.m_jointPoolSize; i++)
        if (net.m_numCategories[net.m_jointPool[i]] < 1)
            return false;
    return true;
}

bool valid_list(const Net& net, const int* list, int q)
{
    for (int l = 0; l < q; l++)
        if (list[l] < 0 || list[l] >= net.m_numNodes)
            return false;
    return true;
}

}  // namespace

static bool s_enumerate = false;

bool kovnet_use_enumeration(bool enumerate)
{
    bool previous = s_enumerate;
    s_enumerate = enumerate;
    return previous;
}

bool kovnet_enumerating()
{
    return s_enumerate;
}

int kovnet_node_prior(Net& net, int v, double* out)
{
    if (s_enumerate)
        return kovnet_node_prior_enumerated(net, v, out);
    if (!net.m_probLists || v < 0 || v >= net.m_numNodes)
        return -2;
    net._buildJointPool(&v, 1);
    drop_joint_table(net);
    if (!pool_has_categories(net))
        return -2;
    char* keep = kept_positions(net, &v, 1);
    int status = kovnet_eliminate(net, keep, kMaxEntries);
    KOVNET_FREE(keep);
    // Every elimination failure is reported as -2, and `out` is then left untouched.
    if (status != 0)
        return -2;
    finish_node_prior(net, out);
    return 0;
}

int kovnet_set_prior(Net& net, const int* list, int q, double* out, int M)
{
    if (s_enumerate)
        return kovnet_set_prior_enumerated(net, list, q, out, M);
    if (!net.m_probLists || q < 1)
        return -2;
    // Must precede the pool, since the list's entries are used as node indices from here on.
    if (!valid_list(net, list, q))
        return -4;
    net._buildJointPool(list, q);
    drop_joint_table(net);
    if (!pool_has_categories(net))
        return -2;
    char* keep = kept_positions(net, list, q);
    int status = kovnet_eliminate(net, keep, kMaxEntries) == 0 ? 0 : -2;
    if (status == 0)
        status = finish_set_prior(net, list, q, keep, out, M);
    KOVNET_FREE(keep);
    return status;
}

int kovnet_node_prior_enumerated(Net& net, int v, double* out)
{
    if (!net.m_probLists || v < 0 || v >= net.m_numNodes)
        return -2;
    net._buildJointPool(&v, 1);
    if (!pool_has_categories(net) || net._buildJointTable() != 0)
        return -2;
    // v is the last pool node, so its category varies fastest.
    int K = net.m_numCategories[v];
    KOVNET_FREE(net.m_margProb);
    net.m_margProb = kovnet_alloc<double>(K);
    net.m_margProbSize = K;
    // With K = 3 and 12 joint entries, category 1 sums entries 1, 4, 7 and 10.
    for (int c = 0; c < K; c++) {
        double sum = 0;
        for (int e = c; e < net.m_jointProbSize; e += K)
            sum += net.m_jointProb[e];
        net.m_margProb[c] = sum;
    }
    finish_node_prior(net, out);
    return 0;
}

int kovnet_set_prior_enumerated(Net& net, const int* list, int q, double* out, int M)
{
    if (!net.m_probLists || q < 1)
        return -2;
    if (!valid_list(net, list, q))
        return -4;
    net._buildJointPool(list, q);
    // The entry count is tested before the table is built, so an oversized pool is refused without
    // allocating it.
    if (!pool_has_categories(net) || net._jointPoolEntries() > kMaxEntries ||
        net._buildJointTable() != 0)
        return -2;
    KOVNET_FREE(net.m_margProb);
    // The sums run on a copy because they overwrite their input, and m_jointProb has to stay whole
    // for later readers.
    net.m_margProb = kovnet_alloc<double>(net.m_jointProbSize);
    net.m_margProbSize = net.m_jointProbSize;
    std::memcpy(net.m_margProb, net.m_jointProb, sizeof(double) * net.m_jointProbSize);
    char* keep = kept_positions(net, list, q);
    // Going from the slowest position to the fastest keeps the remaining strides valid, as a
    // stride depends only on the positions after it. This must finish before finish_set_prior
    // replaces m_jointStrides with the list's strides.
    for (int i = 0; i < net.m_jointPoolSize; i++)
        if (!keep[i])
            net.m_margProbSize = sum_out(net.m_margProb, net.m_margProbSize, net.m_jointStrides[i],
                                         net.m_numCategories[net.m_jointPool[i]]);
    int status = finish_set_prior(net, list, q, keep, out, M);
    KOVNET_FREE(keep);
    return status;
}

int kovnet_marginal(Net& net, const int* nodes, int count, double* out, int M, KovnetMarginal& view)
{
    // A single node takes the node route, where M is not consulted and a node outside the network
    // gives -2 instead of -4.
    int status = count == 1 ? kovnet_node_prior(net, nodes[0], out)
                            : kovnet_set_prior(net, nodes, count, out, M);
    if (status != 0)
        return status;
    view.probs = net.m_margProb;
    view.size = net.m_margProbSize;
    // The node route does not write m_margRanks, so for one node it could still hold an earlier
    // list's ranks.
    view.ranks = count == 1 ? nullptr : net.m_margRanks;
    view.numRanks = count == 1 ? 0 : net.m_margRanksSize;
    return 0;
}
