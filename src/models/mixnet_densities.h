// The four observation densities of the mixture networks.  Each policy
// holds the rules in which its model differs from the others, and a Kernel:
// one node's parameters, prepared once per node, with the per-sample terms
//   logWeight(c, x)   log of the posterior weight of category c
//   logDensity(c, x)  log-density term of the log-likelihoods
//   logRatio(c, r, x) logDensity(c, x) - logDensity(r, x), in a form that
//                     keeps the difference where both terms are too large
//                     for it to survive their subtraction
// and the draw of one observation.
//
// A node's category parameters ("betas") are paramsPerCategory x K values:
// the K category means, then (for the Gaussian model with a variance per
// category) the K category variances.
#ifndef HALVIK_MODELS_MIXNET_DENSITIES_H
#define HALVIK_MODELS_MIXNET_DENSITIES_H

#include <cmath>
#include <cstdint>

#include "core/netparams.h"
#include "core/random.h"

#define KOVNET_TWO_PI 6.283185307179586

// Categories whose logarithms the fits of the Poisson and exponential
// models compute once instead of once per sample.
const int kLogs = 16;

// Uniform for a logarithm or a product: a generator value of 0 would give
// an infinite logarithm (or a product stuck at 0), so it stands for half a
// step above 0 instead.  No extra
// uniform is drawn, so the consumption of uniforms stays the same.
inline double kovnet_log_uniform(int r)
{
    return r == 0 ? 0.5 / 32767.0 : r / 32767.0;
}

// ---------------------------------------------------------------- Gaussian
struct GAUSS_DENSITY {
    static const bool hasVariance = true;
    static const int paramsPerCategory = 1;
    static const int logBetaWidth = 0;
    // complexity: one variance per node besides the category means
    static const int extraParamsPerNode = 1;
    static const bool warnWithoutOrder = true;
    static const bool shiftPosteriors = false;
    static const bool zeroPosteriorGivesPrior = false;
    static const bool uniformUnreachedRow = true;
    static const bool predictReleasesCache = true;

    struct Kernel {
        const double* beta;
        double sigma2;
        double f;  // 1 / (2 sigma2), or the sentinel for a zero variance

        double logWeight(int c, double x) const
        {
            double d = x - beta[c];
            return -(f * (d * d));
        }
        double logDensity(int c, double x) const
        {
            double d = x - beta[c];
            return -((d * d) / (2 * sigma2));
        }
        // (x - b_r)^2 - (x - b_c)^2 = (b_c - b_r)((x - b_c) + (x - b_r))
        double logRatio(int c, int r, double x) const
        {
            if (c == r)
                return 0;
            return (beta[c] - beta[r]) * ((x - beta[c]) + (x - beta[r])) / (2 * sigma2);
        }
        // The log-likelihoods need a positive variance.
        bool loglikUsable() const { return sigma2 > 0; }
        double loglikConstant(int numSamples) const
        {
            return -0.5 * std::log(KOVNET_TWO_PI * sigma2) * numSamples;
        }
        // Box-Muller with u1 from the first of the two draws.
        double draw(int c) const
        {
            int r1 = kovnet_rand();
            int r2 = kovnet_rand();
            double u1 = kovnet_log_uniform(r1);
            double u2 = r2 / 32767.0;
            return std::cos(KOVNET_TWO_PI * u2) * std::sqrt(-2 * std::log(u1)) * std::sqrt(sigma2) +
                   beta[c];
        }
    };

    static void makeKernel(Kernel& k, const double* beta, const double* /*logRow*/, double sigma2,
                           int /*K*/)
    {
        k.beta = beta;
        k.sigma2 = sigma2;
        k.f = sigma2 > 0 ? 1 / (2 * sigma2) : KOVNET_LOGLIK_UNBOUNDED;
    }

    static void fillLogRow(const double*, int, double*) {}

    static double observedOffset(double) { return 0; }

    // estimateParameters for a node without categories
    static double noCategories(double* sigma)
    {
        *sigma = 0;
        return KOVNET_LOGLIK_UNBOUNDED;
    }

    // Common variance from the weighted deviations and the maximised
    // Gaussian log-likelihood.  Q is numSamples x K, x(j) = samples[j*n].
    static double fitLoglik(const double* Q, const double* x, int64_t n, int numSamples, int K,
                            double* betas, double* sigma)
    {
        double S = 0;
        for (int c = 0; c < K; c++)
            for (int j = 0; j < numSamples; j++) {
                double d = x[j * n] - betas[c];
                S += d * d * Q[static_cast<int64_t>(j) * K + c];
            }
        return loglikFromDeviations(S, numSamples, sigma);
    }

    // fitLoglik for values in a row, as the parent search holds them: each
    // category's deviations in four interleaved sums, so that the additions
    // do not wait on each other (the same sum up to rounding).
    static double fitLoglikInRow(const double* Q, const double* x, int numSamples, int K,
                                 double* betas, double* sigma)
    {
        double S = 0;
        for (int c = 0; c < K; c++) {
            double b = betas[c];
            const double* q = Q + c;
            double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
            int j = 0;
            for (; j + 4 <= numSamples; j += 4) {
                double d0 = x[j] - b, d1 = x[j + 1] - b, d2 = x[j + 2] - b, d3 = x[j + 3] - b;
                s0 += d0 * d0 * q[static_cast<int64_t>(j) * K];
                s1 += d1 * d1 * q[static_cast<int64_t>(j + 1) * K];
                s2 += d2 * d2 * q[static_cast<int64_t>(j + 2) * K];
                s3 += d3 * d3 * q[static_cast<int64_t>(j + 3) * K];
            }
            for (; j < numSamples; j++) {
                double d = x[j] - b;
                s0 += d * d * q[static_cast<int64_t>(j) * K];
            }
            S += (s0 + s1) + (s2 + s3);
        }
        return loglikFromDeviations(S, numSamples, sigma);
    }

    static double loglikFromDeviations(double S, int numSamples, double* sigma)
    {
        *sigma = 0;
        if (!(S > 0))
            return KOVNET_LOGLIK_UNBOUNDED;
        double s2 = S / numSamples;
        *sigma = s2;
        if (s2 > 0)
            return -0.5 * numSamples * (std::log(KOVNET_TWO_PI * s2) + 1);
        return KOVNET_LOGLIK_UNBOUNDED;
    }
};

// ----------------------------------------------------------------- Poisson
struct POISSON_DENSITY {
    static const bool hasVariance = false;
    static const int paramsPerCategory = 1;
    static const int logBetaWidth = 1;
    static const int extraParamsPerNode = 0;
    static const bool warnWithoutOrder = false;
    static const bool shiftPosteriors = true;
    static const bool zeroPosteriorGivesPrior = false;
    static const bool uniformUnreachedRow = false;
    static const bool predictReleasesCache = false;

    // Means above this are drawn as sums of smaller means: exp(-lambda)
    // would come near or below the smallest normal double and the
    // multiplication method would stop at about 745 whatever the mean.
    static constexpr double kSplitAbove = 700;
    static constexpr double kChunk = 500;

    // The multiplication method for a mean whose exp(-lambda) is positive.
    // A generator value of 0 would make the product 0 and cut the count
    // short (with about lambda / 32768 such values per draw, the variance of
    // large means came out several times too large); it is read as half a
    // step instead, as in the other models' draws.
    static double drawSmall(double lambda)
    {
        double E = std::exp(-lambda);
        if (!(E < 1))
            return 0;
        double product = 1;
        double count = 0;
        do {
            count += 1;
            product *= kovnet_log_uniform(kovnet_rand());
        } while (product > E);
        return count - 1;
    }

    static double drawPoisson(double lambda)
    {
        if (!std::isfinite(lambda))
            return lambda;
        if (lambda <= kSplitAbove)
            return drawSmall(lambda);
        double chunks = std::ceil(lambda / kChunk);
        double part = lambda / chunks;
        double value = 0;
        for (double i = 0; i < chunks; i += 1)
            value += drawSmall(part);
        return value;
    }

    struct Kernel {
        const double* beta;
        const double* logBeta;

        double logWeight(int c, double x) const { return x * logBeta[c] - beta[c]; }
        double logDensity(int c, double x) const { return x * logBeta[c] - beta[c]; }
        double logRatio(int c, int r, double x) const
        {
            if (c == r)
                return 0;
            return x * (logBeta[c] - logBeta[r]) - (beta[c] - beta[r]);
        }
        bool loglikUsable() const { return true; }
        double loglikConstant(int) const { return 0; }
        double draw(int c) const { return drawPoisson(beta[c]); }
    };

    static void makeKernel(Kernel& k, const double* beta, const double* logRow, double, int)
    {
        k.beta = beta;
        k.logBeta = logRow;
    }

    static void fillLogRow(const double* beta, int K, double* out)
    {
        for (int c = 0; c < K; c++)
            out[c] = beta[c] > 0 ? std::log(beta[c]) : 0;
    }

    // ln(n!) for n = x truncated toward zero, summed term by term from n
    // down; from a million on, lgamma keeps the cost bounded.
    static double observedOffset(double x)
    {
        double n = std::floor(x);
        if (!(n >= 1))
            return 0;
        if (n > 1e6)
            return std::lgamma(n + 1);
        double F = 0;
        for (double k = n; k >= 1; k -= 1)
            F += std::log(k);
        return F;
    }

    static double noCategories(double*) { return KOVNET_LOGLIK_MISSING; }

    static double fitLoglikInRow(const double* Q, const double* x, int numSamples, int K,
                                 double* betas, double* sigma)
    {
        return fitLoglik(Q, x, 1, numSamples, K, betas, sigma);
    }

    static double fitLoglik(const double* Q, const double* x, int64_t n, int numSamples, int K,
                            double* betas, double* sigma)
    {
        // The logarithms once per category (the same values as in the loop),
        // for up to kLogs categories.
        double logs[kLogs];
        for (int c = 0; c < K && c < kLogs; c++)
            logs[c] = betas[c] > 0 ? std::log(betas[c]) : KOVNET_LOGLIK_MISSING;
        double sum = 0;
        for (int j = 0; j < numSamples; j++)
            for (int c = 0; c < K; c++) {
                double l = c < kLogs      ? logs[c]
                           : betas[c] > 0 ? std::log(betas[c])
                                          : KOVNET_LOGLIK_MISSING;
                sum += (l * x[j * n] - betas[c]) * Q[static_cast<int64_t>(j) * K + c];
            }
        *sigma = 0;
        return sum;
    }
};

// ------------------------------------------------------------- exponential
struct EXP_DENSITY {
    static const bool hasVariance = false;
    static const int paramsPerCategory = 1;
    static const int logBetaWidth = 2;
    static const int extraParamsPerNode = 0;
    static const bool warnWithoutOrder = false;
    static const bool shiftPosteriors = true;
    static const bool zeroPosteriorGivesPrior = true;
    static const bool uniformUnreachedRow = false;
    static const bool predictReleasesCache = false;

    struct Kernel {
        const double* beta;
        const double* logBeta;  // ln mu for every category
        const double* rate;     // 1 / mu for every category

        double logWeight(int c, double x) const { return -x * rate[c] - logBeta[c]; }
        double logDensity(int c, double x) const { return -x * rate[c] - logBeta[c]; }
        double logRatio(int c, int r, double x) const
        {
            if (c == r)
                return 0;
            return -x * (rate[c] - rate[r]) - (logBeta[c] - logBeta[r]);
        }
        bool loglikUsable() const { return true; }
        double loglikConstant(int) const { return 0; }
        // Inversion; a generator value of 0 is read as half a step.
        double draw(int c) const { return -beta[c] * std::log(kovnet_log_uniform(kovnet_rand())); }
    };

    static void makeKernel(Kernel& k, const double* beta, const double* logRow, double, int K)
    {
        k.beta = beta;
        k.logBeta = logRow;
        k.rate = logRow + K;
    }

    static void fillLogRow(const double* beta, int K, double* out)
    {
        for (int c = 0; c < K; c++) {
            bool positive = beta[c] > 0;
            out[c] = positive ? std::log(beta[c]) : 0;
            out[K + c] = positive ? 1 / beta[c] : 0;
        }
    }

    static double observedOffset(double) { return 0; }

    static double noCategories(double*) { return KOVNET_LOGLIK_MISSING; }

    static double fitLoglikInRow(const double* Q, const double* x, int numSamples, int K,
                                 double* betas, double* sigma)
    {
        return fitLoglik(Q, x, 1, numSamples, K, betas, sigma);
    }

    static double fitLoglik(const double* Q, const double* x, int64_t n, int numSamples, int K,
                            double* betas, double* sigma)
    {
        // ln mu and 1 / mu once per category, for up to kLogs categories.
        double logs[kLogs], rates[kLogs];
        for (int c = 0; c < K && c < kLogs; c++) {
            bool positive = betas[c] > 0;
            logs[c] = positive ? std::log(betas[c]) : 0;
            rates[c] = positive ? 1 / betas[c] : 0;
        }
        double sum = 0;
        for (int j = 0; j < numSamples; j++)
            for (int c = 0; c < K; c++) {
                bool positive = betas[c] > 0;
                double l = c < kLogs ? logs[c] : positive ? std::log(betas[c]) : 0;
                double r = c < kLogs ? rates[c] : positive ? 1 / betas[c] : 0;
                sum += (x[j * n] * r + l) * Q[static_cast<int64_t>(j) * K + c];
            }
        *sigma = 0;
        return -sum;
    }
};

// ------------------------------------------- Gaussian, variance per category
// The Gaussian density with a variance for every category: the means in
// beta[0..K-1], the variances in beta[K..2K-1].  The derived row holds
// -1/2 ln(2 pi v_c) for every category, then 1 / (2 v_c), so that no
// logarithm is taken per sample.  The log-weights are complete
// log-densities, which differ between categories by more than the
// deviations and may be positive, so the kernels are shifted by their
// largest, as the Poisson ones are.
struct GAUSS_CAT_DENSITY {
    static const bool hasVariance = false;
    static const int paramsPerCategory = 2;
    static const int logBetaWidth = 2;
    // complexity: the variances are category parameters, none per node
    static const int extraParamsPerNode = 0;
    static const bool warnWithoutOrder = true;
    static const bool shiftPosteriors = true;
    static const bool zeroPosteriorGivesPrior = false;
    static const bool uniformUnreachedRow = true;
    static const bool predictReleasesCache = true;
    // A category's variance is kept at or above this share of the variance
    // of the node's values: a category that holds one value or one
    // observation would otherwise collapse to an unbounded density.  The
    // share is the one below which R reports a variance as collapsed, and
    // the exact EM floors at the same share (inference/em_update.h).
    static constexpr double kVarianceFloor = 1e-10;

    struct Kernel {
        const double* beta;     // means, then variances
        const double* logNorm;  // -1/2 ln(2 pi v_c)
        const double* f;        // 1 / (2 v_c), or the sentinel for a zero variance
        int K;

        double logWeight(int c, double x) const
        {
            double d = x - beta[c];
            return logNorm[c] - f[c] * (d * d);
        }
        double logDensity(int c, double x) const { return logWeight(c, x); }
        // Equal variances give the shared model's form; unequal ones differ
        // by more than any rounding of their squared deviations.
        double logRatio(int c, int r, double x) const
        {
            if (c == r)
                return 0;
            double dc = x - beta[c], dr = x - beta[r];
            double quad = f[c] == f[r] ? f[c] * ((beta[c] - beta[r]) * (dc + dr))
                                       : f[r] * (dr * dr) - f[c] * (dc * dc);
            return (logNorm[c] - logNorm[r]) + quad;
        }
        // The log-likelihoods need every variance positive.
        bool loglikUsable() const
        {
            for (int c = 0; c < K; c++)
                if (!(beta[K + c] > 0))
                    return false;
            return true;
        }
        double loglikConstant(int) const { return 0; }
        // Box-Muller with u1 from the first of the two draws, as the
        // shared-variance model draws.
        double draw(int c) const
        {
            int r1 = kovnet_rand();
            int r2 = kovnet_rand();
            double u1 = kovnet_log_uniform(r1);
            double u2 = r2 / 32767.0;
            return std::cos(KOVNET_TWO_PI * u2) * std::sqrt(-2 * std::log(u1)) *
                       std::sqrt(beta[K + c]) +
                   beta[c];
        }
    };

    static void makeKernel(Kernel& k, const double* beta, const double* logRow, double, int K)
    {
        k.beta = beta;
        k.logNorm = logRow;
        k.f = logRow + K;
        k.K = K;
    }

    static void fillLogRow(const double* beta, int K, double* out)
    {
        for (int c = 0; c < K; c++) {
            double v = beta[K + c];
            bool positive = v > 0 && std::isfinite(v);
            out[c] = positive ? -0.5 * std::log(KOVNET_TWO_PI * v) : 0;
            out[K + c] = positive ? 1 / (2 * v) : KOVNET_LOGLIK_UNBOUNDED;
        }
    }

    static double observedOffset(double) { return 0; }

    static double noCategories(double* sigma)
    {
        *sigma = 0;
        return KOVNET_LOGLIK_UNBOUNDED;
    }

    static double fitLoglikInRow(const double* Q, const double* x, int numSamples, int K,
                                 double* betas, double* sigma)
    {
        return fitLoglik(Q, x, 1, numSamples, K, betas, sigma);
    }

    // Category c's posterior weight W and weighted squared deviation S
    // from its mean.
    static void categorySums(const double* Q, const double* x, int64_t n, int numSamples, int K,
                             int c, double b, double& W, double& S)
    {
        W = 0;
        S = 0;
        for (int j = 0; j < numSamples; j++) {
            double q = Q[static_cast<int64_t>(j) * K + c];
            double d = x[j * n] - b;
            W += q;
            S += d * d * q;
        }
    }

    // kVarianceFloor times the variance of the values.
    static double varianceFloor(const double* x, int64_t n, int numSamples)
    {
        double mean = 0;
        for (int j = 0; j < numSamples; j++)
            mean += x[j * n];
        mean /= numSamples;
        double spread = 0;
        for (int j = 0; j < numSamples; j++) {
            double d = x[j * n] - mean;
            spread += d * d;
        }
        return kVarianceFloor * (spread / numSamples);
    }

    // The variances into betas[K..2K-1] from the weighted deviations (a
    // category without weight keeps its variance), floored, and the
    // expected complete-data Gaussian log-likelihood at them.  Values that
    // are all equal leave no floor: the result is then the sentinel of an
    // unbounded likelihood, as for the shared variance.
    static double fitLoglik(const double* Q, const double* x, int64_t n, int numSamples, int K,
                            double* betas, double* sigma)
    {
        *sigma = 0;
        if (numSamples <= 0)
            return KOVNET_LOGLIK_UNBOUNDED;
        double floor = varianceFloor(x, n, numSamples);
        double keptW[kLogs], keptS[kLogs];
        for (int c = 0; c < K; c++) {
            double W, S;
            categorySums(Q, x, n, numSamples, K, c, betas[c], W, S);
            if (c < kLogs) {
                keptW[c] = W;
                keptS[c] = S;
            }
            if (W > 0)
                betas[K + c] = S / W;
            if (!(betas[K + c] >= floor))
                betas[K + c] = floor;
        }
        double L = 0;
        for (int c = 0; c < K; c++) {
            double v = betas[K + c];
            if (!(v > 0))
                return KOVNET_LOGLIK_UNBOUNDED;
            double W = c < kLogs ? keptW[c] : 0;
            double S = c < kLogs ? keptS[c] : 0;
            if (c >= kLogs)
                categorySums(Q, x, n, numSamples, K, c, betas[c], W, S);
            if (W > 0)
                L += -0.5 * W * std::log(KOVNET_TWO_PI * v) - 0.5 * S / v;
        }
        return L;
    }
};

#endif
