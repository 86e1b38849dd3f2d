// Squared extrapolation of exact EM: from the parameters t0 and the two EM
// steps t1 = M(t0), t2 = M(t1) it proposes
//     t' = t0 - 2 a r + a^2 v,  r = t1 - t0,  v = t2 - t1 - r,
// with a = -|r| / |v| (at most -1; a = -1 gives t2 itself), bounded below
// by -m: m starts at kSquaremFirstBound and grows kSquaremStepGrowth-fold
// each time a step at the bound is taken, and shrinks as much when one is
// refused.  Where EM crawls (a rate of convergence near 1, as in a
// mixture of two overlapping categories) |a| is of the order of one over
// one less the rate, and a step of that size at once overshoots the
// curved path: each refused proposal costs an E-step and leaves only the
// plain step, so the unbounded run crawled slower than plain EM.  The
// bound lets such a run lengthen its steps as they are taken; ordinary
// fits, whose steps stay within the first bound, are as before.  A proposal
// must be a network: table rows of entries > 0 where t2's are (a row's
// extrapolated entries sum to 1, and are renormalised against rounding),
// variances and the means of count and waiting-time models at or above
// the node's floor.  Until it is, a moves halfway towards -1; at -1 the
// proposal is the plain EM step.  Whether the proposal raises the
// log-likelihood is the E-step's to tell (inference/exact_em.h).
//
// The parameters of a network go in one flat vector, node by node: the
// table's entries, then the category parameters, then the node's variance
// when the model has one.
#ifndef HALVIK_INFERENCE_EM_SQUAREM_H
#define HALVIK_INFERENCE_EM_SQUAREM_H

#include <cmath>
#include <cstdint>

#include "inference/em_update.h"
#include "models/mixnet.h"

// Whether a model's means may take any value (else they are floored).
template <class D>
struct HV_EM_FREE_MEANS {
    static const bool value = true;
};
template <>
struct HV_EM_FREE_MEANS<POISSON_DENSITY> {
    static const bool value = false;
};
template <>
struct HV_EM_FREE_MEANS<EXP_DENSITY> {
    static const bool value = false;
};

// Vectors of parameters an accelerated run keeps: t0, t1, t2, proposal.
const int kSquaremVectors = 4;

// Halvings of the step before falling back to the plain EM step.
const int kSquaremHalvings = 8;

// The first bound of the step, and how much it grows or shrinks.
const double kSquaremFirstBound = 16;
const double kSquaremStepGrowth = 4;

// The parameters of `net` into `out`; returns their count.
template <class D, class S>
int64_t hv_em_params_get(const MIXNET<D, S>& net, double* out)
{
    int64_t k = 0;
    for (int v = 0; v < net.m_numNodes; v++) {
        const PROB_LIST<double>& table = *net.m_probLists[v];
        for (int i = 0; i < table.m_probsSize; i++)
            out[k++] = table.m_probs[i];
        int width = D::paramsPerCategory * net.m_numCategories[v];
        for (int c = 0; c < width; c++)
            out[k++] = net.m_betas[v][c];
        if (D::hasVariance)
            out[k++] = net.m_sigmas ? net.m_sigmas[v] : 0;
    }
    return k;
}

// `net` takes the parameters of `in` (laid out as hv_em_params_get).
template <class D, class S>
void hv_em_params_set(MIXNET<D, S>& net, const double* in)
{
    int64_t k = 0;
    for (int v = 0; v < net.m_numNodes; v++) {
        PROB_LIST<double>& table = *net.m_probLists[v];
        for (int i = 0; i < table.m_probsSize; i++)
            table.m_probs[i] = in[k++];
        int width = D::paramsPerCategory * net.m_numCategories[v];
        net.setNodeBetas(v, in + k);
        k += width;
        if (D::hasVariance)
            net.setNodeSigma(v, in[k++]);
    }
}

// Whether the proposal `x` is a network, its table rows renormalised;
// `t2` is the plain EM step it extrapolates beyond.
template <class D, class S>
bool hv_em_params_valid(const MIXNET<D, S>& net, const HV_EM_NODE_DATA* nodes, const double* t2,
                        double* x)
{
    int64_t k = 0;
    for (int v = 0; v < net.m_numNodes; v++) {
        const PROB_LIST<double>& table = *net.m_probLists[v];
        int K = table.m_numCats;
        for (int r = 0; r + K <= table.m_probsSize; r += K) {
            double total = 0;
            for (int c = 0; c < K; c++) {
                double p = x[k + r + c];
                if (!(p > 0) && !(p == 0 && t2[k + r + c] == 0))
                    return false;
                total += p;
            }
            for (int c = 0; c < K; c++)
                x[k + r + c] /= total;
        }
        k += table.m_probsSize;
        int Kv = net.m_numCategories[v];
        for (int c = 0; c < Kv; c++) {
            double mean = x[k + c];
            if (!std::isfinite(mean) || (!HV_EM_FREE_MEANS<D>::value && !(mean >= nodes[v].floor)))
                return false;
        }
        for (int c = Kv; c < D::paramsPerCategory * Kv; c++)
            if (!(x[k + c] >= nodes[v].floor) || !std::isfinite(x[k + c]))
                return false;
        k += D::paramsPerCategory * Kv;
        if (D::hasVariance) {
            if (!(x[k] >= nodes[v].floor) || !std::isfinite(x[k]))
                return false;
            k++;
        }
    }
    return true;
}

// The proposal from t0, t1, t2 (P parameters each) into `x`, its step at
// least -`stepMax`; false when only the plain EM step t2 is left (then x
// holds t2).  `bounded`: whether the step is the bound.
template <class D, class S>
bool hv_em_squarem_propose(const MIXNET<D, S>& net, const HV_EM_NODE_DATA* nodes, int64_t P,
                           const double* t0, const double* t1, const double* t2, double* x,
                           double stepMax, bool& bounded)
{
    double rr = 0, vv = 0;
    for (int64_t i = 0; i < P; i++) {
        double r = t1[i] - t0[i];
        double v = t2[i] - 2 * t1[i] + t0[i];
        rr += r * r;
        vv += v * v;
    }
    double a = vv > 0 ? -std::sqrt(rr / vv) : -1;
    bounded = a <= -stepMax;
    if (bounded)
        a = -stepMax;
    for (int h = 0; h <= kSquaremHalvings && a < -1; h++) {
        for (int64_t i = 0; i < P; i++) {
            double r = t1[i] - t0[i];
            double v = t2[i] - 2 * t1[i] + t0[i];
            x[i] = t0[i] - 2 * a * r + a * a * v;
        }
        if (hv_em_params_valid(net, nodes, t2, x))
            return true;
        a = (a - 1) / 2;
        bounded = false;
    }
    for (int64_t i = 0; i < P; i++)
        x[i] = t2[i];
    return false;
}

#endif
