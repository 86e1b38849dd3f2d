#include "models/exact_marginals.h"

typedef KOVNET<char, double> Net;

namespace {

void replace_ints(int*& field, int& size, int n)
{
    KOVNET_FREE(field);
    field = kovnet_alloc<int>(n);
    size = n;
}

// Sums pool position i (stride s, g categories) out of the table m_margProb
// of `size` entries, in place; returns the new size.
int sum_out(double* table, int size, int s, int g)
{
    int block = s * g;
    for (int a = 0; a < size; a += block)
        for (int b = 0; b < s; b++) {
            double sum = 0;
            for (int k = 0; k < g; k++)
                sum += table[a + k * s + b];
            table[a / g + b] = sum;
        }
    return size / g;
}

// First list position naming `node`, or -1.
int list_position(const int* list, int q, int node)
{
    for (int l = 0; l < q; l++)
        if (list[l] == node)
            return l;
    return -1;
}

}  // namespace

int kovnet_node_prior(Net& net, int v, double* out)
{
    if (!net.m_probLists || v < 0 || v >= net.m_numNodes)
        return -2;
    if (net.findJointProb(&v, 1) != 0)
        return -2;
    // v is the last pool node, so its category varies fastest.
    int K = net.m_numCategories[v];
    KOVNET_FREE(net.m_margProb);
    net.m_margProb = kovnet_alloc<double>(K);
    net.m_margProbSize = K;
    for (int c = 0; c < K; c++) {
        double sum = 0;
        for (int e = c; e < net.m_jointProbSize; e += K)
            sum += net.m_jointProb[e];
        net.m_margProb[c] = sum;
        out[c] = sum;
    }
    replace_ints(net.m_jointStrides, net.m_jointStridesSize, 1);
    net.m_jointStrides[0] = 1;
    return 0;
}

int kovnet_set_prior(Net& net, const int* list, int q, double* out, int M)
{
    if (!net.m_probLists || q < 1)
        return -2;
    for (int l = 0; l < q; l++)
        if (list[l] < 0 || list[l] >= net.m_numNodes)
            return -4;
    // The size is known from the pool alone: refuse before building.
    net._buildJointPool(list, q);
    if (net._jointPoolEntries() * sizeof(double) > KOVNET_MAX_JOINT_BYTES)
        return -2;
    if (net._buildJointTable() != 0)
        return -2;

    KOVNET_FREE(net.m_margProb);
    net.m_margProb = kovnet_alloc<double>(net.m_jointProbSize);
    net.m_margProbSize = net.m_jointProbSize;
    for (int e = 0; e < net.m_jointProbSize; e++)
        net.m_margProb[e] = net.m_jointProb[e];
    replace_ints(net.m_margRanks, net.m_margRanksSize, q);

    int* kept = kovnet_alloc<int>(net.m_jointPoolSize);
    int numKept = 0;
    for (int i = 0; i < net.m_jointPoolSize; i++) {
        int node = net.m_jointPool[i];
        if (list_position(list, q, node) >= 0) {
            kept[numKept++] = node;
            continue;
        }
        net.m_margProbSize = sum_out(net.m_margProb, net.m_margProbSize, net.m_jointStrides[i],
                                     net.m_numCategories[node]);
    }
    // Every list position, a repeated one too, takes the rank of its node.
    for (int l = 0; l < q; l++)
        for (int r = 0; r < numKept; r++)
            if (kept[r] == list[l])
                net.m_margRanks[l] = r;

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
