#include "inference/em_starts.h"

#include <cmath>

namespace {

// Draws of a value before the node's mean stands in.
const int kDraws = 64;

}  // namespace

double hv_em_draw_value(const double* samples, int numNodes, int64_t numSamples, int v,
                        bool positive, double fallback)
{
    for (int k = 0; k < kDraws && numSamples > 0; k++) {
        // two draws of the 0..32767 grid make an index up to 2^30
        int64_t r = static_cast<int64_t>(kovnet_rand()) * (KOVNET_RAND_MAX + 1) + kovnet_rand();
        double x = samples[v + (r % numSamples) * numNodes];
        if (!std::isnan(x) && (!positive || x > 0))
            return x;
    }
    return fallback;
}

void hv_em_draw_table(PROB_LIST<double>& table)
{
    int K = table.m_numCats;
    for (int r = 0; r + K <= table.m_probsSize; r += K) {
        double total = 0;
        for (int c = 0; c < K; c++) {
            table.m_probs[r + c] = 0.1 + kovnet_uniform();
            total += table.m_probs[r + c];
        }
        for (int c = 0; c < K; c++)
            table.m_probs[r + c] /= total;
    }
}
