/*
 * Derives starting means and a variance from an observed range, and a complexity from network
 * sizes, keeping no state.
 */
#include "search/starting_values.h"

#include <climits>

void emsearch_starting_betas(double lo, double hi, int K, double* betas)
{
    double range = hi - lo;
    for (int k = 1; k <= K; k++)
        betas[k - 1] = lo + k * range / (K + 1);
}

double emsearch_starting_sigma(double lo, double hi, int K)
{
    double spread = (hi - lo) / (2.0 * K);
    return spread * spread;
}

int emsearch_complexity_floor(int numNodes, int maxCategories, int nodeParameters,
                              int categoryParameters)
{
    // 1LL makes the products 64-bit, so the cap sees the unwrapped value; 10 nodes, 3 categories
    // and 1 parameter of each kind give 60.
    long long floor = ((categoryParameters + 1LL) * maxCategories - 1 + nodeParameters) * numNodes;
    return floor > INT_MAX - 1 ? INT_MAX - 1 : static_cast<int>(floor);
}
