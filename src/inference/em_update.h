// The M-step of exact EM: every parameter of a network in closed form from
// the expected sufficient statistics (inference/em_statistics.h).
//
// Tables: each row (a configuration of the node's parents) becomes its
// expected counts over their sum.  A row without expected weight keeps its
// previous values: the data say nothing about it, and the likelihood does
// not depend on it.
//
// Observation parameters: one specialisation of HV_EM_PARAMETERS per
// density holds its model's closed forms and floors; a new model adds one.
// A category without expected weight keeps its previous parameters.  The
// floor of a node stops a density from becoming unbounded when a category
// collapses onto values that are all equal: the Gaussian variance is kept
// at or above 1e-10 times the variance of the node's observed values (the
// bound below which a variance counts as collapsed), and an exponential or
// Poisson mean at or above 1e-10 times their mean.  The floored maximum is
// the maximum over the parameters allowed, so the likelihood still never
// decreases.
#ifndef HALVIK_INFERENCE_EM_UPDATE_H
#define HALVIK_INFERENCE_EM_UPDATE_H

#include <cstdint>

#include "inference/em_statistics.h"
#include "models/mixnet.h"

// The fraction of a node's own scale below which its parameter is floored.
const double kEmCollapse = 1e-10;

// What the M-step needs to know of one node's observed values.
struct HV_EM_NODE_DATA {
    double count;     // observed values
    double mean;      // their mean
    double variance;  // and variance (dividing by the count)
    double floor;     // the model's floor of the node's parameters
};

// The floor from the observed values' mean and variance.
inline double hv_em_floor_of(double scale)
{
    return kEmCollapse * (scale > 0 ? scale : 1);
}

template <class D>
struct HV_EM_PARAMETERS;

template <>
struct HV_EM_PARAMETERS<GAUSS_DENSITY> {
    static double floorOf(double /*mean*/, double variance) { return hv_em_floor_of(variance); }

    // New means and the node's variance; true when the variance was floored.
    static bool update(const double* moments, int K, const HV_EM_NODE_DATA& node, double* beta,
                       double* sigma2)
    {
        const double *W = moments, *D1 = moments + K, *D2 = moments + 2 * K;
        double S = 0;
        for (int c = 0; c < K; c++) {
            if (!(W[c] > 0))
                continue;
            double shift = D1[c] / W[c];
            // the deviations from the new mean, D2 - W shift^2
            double own = D2[c] - D1[c] * shift;
            S += own > 0 ? own : 0;
            beta[c] += shift;
        }
        if (!(node.count > 0))
            return false;
        double s2 = S / node.count;
        if (s2 >= node.floor)
            *sigma2 = s2;
        else
            *sigma2 = node.floor;
        return !(s2 >= node.floor);
    }
};

// A variance for every category: means, then variances, in beta; each
// variance floored as the shared one is.
template <>
struct HV_EM_PARAMETERS<GAUSS_CAT_DENSITY> {
    static double floorOf(double /*mean*/, double variance) { return hv_em_floor_of(variance); }

    // New means and variances; true when a variance was floored.
    static bool update(const double* moments, int K, const HV_EM_NODE_DATA& node, double* beta,
                       double*)
    {
        const double *W = moments, *D1 = moments + K, *D2 = moments + 2 * K;
        bool floored = false;
        for (int c = 0; c < K; c++) {
            if (!(W[c] > 0))
                continue;
            double shift = D1[c] / W[c];
            double own = D2[c] - D1[c] * shift;
            double v = own > 0 ? own / W[c] : 0;
            beta[c] += shift;
            if (!(v >= node.floor)) {
                v = node.floor;
                floored = true;
            }
            beta[K + c] = v;
        }
        return floored;
    }
};

// Models whose parameter is the category mean alone.
struct HV_EM_MEANS {
    static double floorOf(double mean, double /*variance*/) { return hv_em_floor_of(mean); }

    static bool update(const double* moments, int K, const HV_EM_NODE_DATA& node, double* beta)
    {
        const double *W = moments, *D1 = moments + K;
        bool floored = false;
        for (int c = 0; c < K; c++) {
            if (!(W[c] > 0))
                continue;
            double mean = beta[c] + D1[c] / W[c];
            if (!(mean >= node.floor)) {
                mean = node.floor;
                floored = true;
            }
            beta[c] = mean;
        }
        return floored;
    }
};

// A Poisson mean that reaches its floor has categories of zero counts
// only, whose likelihood stays bounded: not a collapse to report.
template <>
struct HV_EM_PARAMETERS<POISSON_DENSITY> {
    static double floorOf(double mean, double variance)
    {
        return HV_EM_MEANS::floorOf(mean, variance);
    }
    static bool update(const double* moments, int K, const HV_EM_NODE_DATA& node, double* beta,
                       double*)
    {
        HV_EM_MEANS::update(moments, K, node, beta);
        return false;
    }
};

// An exponential mean at its floor is a collapse onto zeros.
template <>
struct HV_EM_PARAMETERS<EXP_DENSITY> {
    static double floorOf(double mean, double variance)
    {
        return HV_EM_MEANS::floorOf(mean, variance);
    }
    static bool update(const double* moments, int K, const HV_EM_NODE_DATA& node, double* beta,
                       double*)
    {
        return HV_EM_MEANS::update(moments, K, node, beta);
    }
};

// The node's table from its expected counts.
void hv_em_update_table(PROB_LIST<double>& table, const double* counts);

// Count, mean, variance and floor of every node from the observations (the samples matrix,
// numSamples columns); NaN is missing.
template <class D>
void hv_em_node_data(const double* samples, int numNodes, int64_t numSamples, HV_EM_NODE_DATA* out)
{
    for (int v = 0; v < numNodes; v++) {
        double count = 0, mean = 0, M2 = 0;
        for (int64_t j = 0; j < numSamples; j++) {
            double x = samples[v + j * numNodes];
            if (std::isnan(x))
                continue;
            count += 1;
            double d = x - mean;
            mean += d / count;
            M2 += d * (x - mean);
        }
        out[v].count = count;
        out[v].mean = mean;
        out[v].variance = count > 0 ? M2 / count : 0;
        out[v].floor = HV_EM_PARAMETERS<D>::floorOf(mean, out[v].variance);
    }
}

// The M-step: every table and every node's parameters of `net` from the
// statistics.  floored[v] tells whether node v's parameter was floored.
template <class D, class S>
void hv_em_maximise(MIXNET<D, S>& net, const double* stats, const HV_EM_LAYOUT& layout,
                    const HV_EM_NODE_DATA* nodes, bool* floored)
{
    for (int v = 0; v < net.m_numNodes; v++) {
        hv_em_update_table(*net.m_probLists[v], stats + layout.tableOffset[v]);
        int K = net.m_numCategories[v];
        double sigma = net.m_sigmas ? net.m_sigmas[v] : 0;
        double* beta = net.m_betas[v];
        floored[v] =
            HV_EM_PARAMETERS<D>::update(stats + layout.momentOffset[v], K, nodes[v], beta, &sigma);
        net.setNodeBetas(v, beta);
        net.setNodeSigma(v, sigma);
    }
}

#endif
