// Random starting parameters for exact EM, drawn with the module's
// generator (core/random.h) so that R's set.seed() reproduces them: every
// table row from uniform weights (each entry 0.1 plus a uniform, over
// their sum), every node's category means from observed values of the
// node drawn at random (positive ones for the models whose means must be
// positive), sorted, and a Gaussian node's variance (each category's, with
// a variance per category) the variance of its observed values.  The caller brackets the draws with R's generator state.
#ifndef HALVIK_INFERENCE_EM_STARTS_H
#define HALVIK_INFERENCE_EM_STARTS_H

#include <cstdint>

#include "core/random.h"
#include "inference/em_update.h"
#include "models/mixnet.h"

// A random observed value of node v (NaN missing), positive when
// `positive`; the node's mean when none turns up in a bounded number of
// draws.
double hv_em_draw_value(const double* samples, int numNodes, int64_t numSamples, int v,
                        bool positive, double fallback);

// Uniform random rows for the table.
void hv_em_draw_table(PROB_LIST<double>& table);

template <class D, class S>
void hv_em_random_start(MIXNET<D, S>& net, const double* samples, int64_t numSamples,
                        const HV_EM_NODE_DATA* nodes)
{
    int n = net.m_numNodes;
    for (int v = 0; v < n; v++)
        hv_em_draw_table(*net.m_probLists[v]);
    for (int v = 0; v < n; v++) {
        int K = net.m_numCategories[v];
        double* beta = net.m_betas[v];
        bool gaussian = D::hasVariance || D::paramsPerCategory > 1;
        bool positive = !gaussian;
        for (int c = 0; c < K; c++) {
            double x = hv_em_draw_value(samples, n, numSamples, v, positive, nodes[v].mean);
            // insertion into the sorted means drawn so far
            int at = c;
            while (at > 0 && beta[at - 1] > x) {
                beta[at] = beta[at - 1];
                at--;
            }
            beta[at] = x;
        }
        for (int c = 0; c < K; c++)
            if (positive && !(beta[c] >= nodes[v].floor))
                beta[c] = nodes[v].floor;
        double variance = nodes[v].variance > nodes[v].floor ? nodes[v].variance : nodes[v].floor;
        for (int c = K; c < D::paramsPerCategory * K; c++)
            beta[c] = variance;
        net.setNodeBetas(v, beta);
        if (D::hasVariance)
            net.setNodeSigma(v, variance);
    }
}

#endif
