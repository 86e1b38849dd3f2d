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
// decreases.  Beside them, HV_EM_MODE holds the M-step at the posterior
// mode of a conjugate prior on the Gaussian parameters (HV_EM_PRIOR).
#ifndef HALVIK_INFERENCE_EM_UPDATE_H
#define HALVIK_INFERENCE_EM_UPDATE_H

#include <cmath>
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

// A conjugate prior on the Gaussian parameters, for fits to the posterior
// mode: every category mean normal about the mean of the node's observed
// values with variance sigma2 / shrinkage, every variance inverse-gamma
// with shape dof / 2 and scale zeta2 / 2, zeta2 = scale * s2 / K^2 (s2 the
// variance of the node's observed values, dividing by count - 1, and K its
// categories).  The M-step then gives the posterior mode, whose variances
// stay above zeta2 / (dof + count + K + 2): none collapses onto tied
// values.  The other models have no prior; their M-step stays as it is.
struct HV_EM_PRIOR {
    bool on;
    double shrinkage;
    double dof;
    double scale;
};

// zeta2 of a node of K categories.
inline double hv_em_prior_scale(const HV_EM_NODE_DATA& node, const HV_EM_PRIOR& prior, int K)
{
    double s2 = node.count > 1 ? node.variance * node.count / (node.count - 1) : 0;
    return prior.scale * (s2 > 0 ? s2 : 1) / (static_cast<double>(K) * K);
}

// One category's mean at the mode from its moments about the old mean
// (weight W, sums D1 and D2), into `beta`; returns the category's share of
// the variance's numerator: its scatter about the mean plus the prior's
// pull, shrinkage W / (W + shrinkage) times the squared distance of the
// data's mean of the category from the prior's.
inline double hv_em_mode_mean(double W, double D1, double D2, const HV_EM_NODE_DATA& node,
                              const HV_EM_PRIOR& prior, double& beta)
{
    double k = prior.shrinkage;
    if (!(W > 0)) {
        beta = node.mean;
        return 0;
    }
    double xbar = beta + D1 / W;
    double own = D2 - D1 * (D1 / W);
    double d = xbar - node.mean;
    beta = (W * xbar + k * node.mean) / (W + k);
    return (own > 0 ? own : 0) + k * W / (W + k) * d * d;
}

// The log density of the prior of one variance and the means `beta` of
// its K categories (K = 1 for a variance per category).
inline double hv_em_prior_density(const HV_EM_NODE_DATA& node, const HV_EM_PRIOR& prior,
                                  double zeta2, const double* beta, int K, double sigma2)
{
    double a = prior.dof / 2, b = zeta2 / 2;
    double out = a * std::log(b) - std::lgamma(a) - (a + 1) * std::log(sigma2) - b / sigma2;
    for (int c = 0; c < K; c++) {
        double d = beta[c] - node.mean;
        out -= 0.5 * std::log(KOVNET_TWO_PI * sigma2 / prior.shrinkage) +
               prior.shrinkage * d * d / (2 * sigma2);
    }
    return out;
}

// The M-step at the posterior mode, for the models with a prior; the
// others keep their own.  A node without observed values keeps its
// parameters, as without the prior.
template <class D>
struct HV_EM_MODE {
    static bool update(const double* moments, int K, const HV_EM_NODE_DATA& node,
                       const HV_EM_PRIOR&, double* beta, double* sigma2)
    {
        return HV_EM_PARAMETERS<D>::update(moments, K, node, beta, sigma2);
    }
    static double logPrior(const double*, int, const HV_EM_NODE_DATA&, const HV_EM_PRIOR&, double)
    {
        return 0;
    }
};

template <>
struct HV_EM_MODE<GAUSS_DENSITY> {
    static bool update(const double* moments, int K, const HV_EM_NODE_DATA& node,
                       const HV_EM_PRIOR& prior, double* beta, double* sigma2)
    {
        if (!(node.count > 0))
            return false;
        const double *W = moments, *D1 = moments + K, *D2 = moments + 2 * K;
        double S = hv_em_prior_scale(node, prior, K);
        for (int c = 0; c < K; c++)
            S += hv_em_mode_mean(W[c], D1[c], D2[c], node, prior, beta[c]);
        double s2 = S / (prior.dof + node.count + K + 2);
        *sigma2 = s2 >= node.floor ? s2 : node.floor;
        return !(s2 >= node.floor);
    }
    static double logPrior(const double* beta, int K, const HV_EM_NODE_DATA& node,
                           const HV_EM_PRIOR& prior, double sigma2)
    {
        if (!(node.count > 0))
            return 0;
        return hv_em_prior_density(node, prior, hv_em_prior_scale(node, prior, K), beta, K, sigma2);
    }
};

template <>
struct HV_EM_MODE<GAUSS_CAT_DENSITY> {
    static bool update(const double* moments, int K, const HV_EM_NODE_DATA& node,
                       const HV_EM_PRIOR& prior, double* beta, double*)
    {
        if (!(node.count > 0))
            return false;
        const double *W = moments, *D1 = moments + K, *D2 = moments + 2 * K;
        double zeta2 = hv_em_prior_scale(node, prior, K);
        bool floored = false;
        for (int c = 0; c < K; c++) {
            double w = W[c] > 0 ? W[c] : 0;
            double v = (zeta2 + hv_em_mode_mean(W[c], D1[c], D2[c], node, prior, beta[c])) /
                       (prior.dof + w + 3);
            if (!(v >= node.floor)) {
                v = node.floor;
                floored = true;
            }
            beta[K + c] = v;
        }
        return floored;
    }
    static double logPrior(const double* beta, int K, const HV_EM_NODE_DATA& node,
                           const HV_EM_PRIOR& prior, double)
    {
        if (!(node.count > 0))
            return 0;
        double zeta2 = hv_em_prior_scale(node, prior, K), out = 0;
        for (int c = 0; c < K; c++)
            out += hv_em_prior_density(node, prior, zeta2, beta + c, 1, beta[K + c]);
        return out;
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
// statistics, at the maximum of the likelihood or, with `prior` on, at the
// posterior mode.  floored[v] tells whether node v's parameter was floored.
template <class D, class S>
void hv_em_maximise(MIXNET<D, S>& net, const double* stats, const HV_EM_LAYOUT& layout,
                    const HV_EM_NODE_DATA* nodes, bool* floored, const HV_EM_PRIOR& prior)
{
    for (int v = 0; v < net.m_numNodes; v++) {
        hv_em_update_table(*net.m_probLists[v], stats + layout.tableOffset[v]);
        int K = net.m_numCategories[v];
        double sigma = net.m_sigmas ? net.m_sigmas[v] : 0;
        double* beta = net.m_betas[v];
        const double* moments = stats + layout.momentOffset[v];
        floored[v] = prior.on ? HV_EM_MODE<D>::update(moments, K, nodes[v], prior, beta, &sigma)
                              : HV_EM_PARAMETERS<D>::update(moments, K, nodes[v], beta, &sigma);
        net.setNodeBetas(v, beta);
        net.setNodeSigma(v, sigma);
    }
}

// The log density of `prior` at the parameters of `net` (0 when it is off):
// what EM at the posterior mode adds to the log-likelihood it climbs.
template <class D, class S>
double hv_em_log_prior(const MIXNET<D, S>& net, const HV_EM_NODE_DATA* nodes,
                       const HV_EM_PRIOR& prior)
{
    if (!prior.on)
        return 0;
    double out = 0;
    for (int v = 0; v < net.m_numNodes; v++)
        out += HV_EM_MODE<D>::logPrior(net.m_betas[v], net.m_numCategories[v], nodes[v], prior,
                                       net.m_sigmas ? net.m_sigmas[v] : 0);
    return out;
}

#endif
