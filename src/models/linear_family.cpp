/*
 * Fits weighted linear regressions per hidden category from stored moments and scores them as
 * Gaussian likelihoods. prepare() must run first: it fills the weights, means and centred
 * cross-products that fit() solves by Cholesky. loglik() then combines a fit's residual sums with
 * those same weights, so the fit must come from the same prepared object. fit() and loglik()
 * change no member, and each fit's results go to the caller's LINEAR_FIT. linear_log_densities()
 * stands apart from the class and works row by row from given coefficients.
 */
#include "models/linear_family.h"

#include <cmath>
#include <limits>

namespace {

// Rows per stripe: a function of the row count alone (at most 64 stripes,
// at least 1024 rows each), so the sums never depend on the threads.
int64_t stripe_rows(int64_t n)
{
    // For n = 100000 this gives 1563 rows and so 64 stripes; for n = 5000 it gives 79, raised to
    // 1024, so 5 stripes.
    int64_t rows = (n + 63) / 64;
    return rows < 1024 ? 1024 : rows;
}

// A pivot of the Cholesky factor below this share of its diagonal entry
// makes the design singular: the member is a linear function of the ones
// before it within the category, up to rounding.
const double kSingular = 1e-10;

// The Gaussian log-likelihood of `weight` observations whose residuals sum
// to `rss` in squares, at the variance rss / weight held at `floor` or above.
double floored_loglik(double weight, double rss, double floor)
{
    // Needs weight > 0. Where the floor does not bind, rss / v equals the weight; a positive floor
    // keeps the logarithm finite when rss is 0.
    double v = rss / weight;
    v = v > floor ? v : floor;
    return -0.5 * (weight * (std::log(2 * M_PI) + std::log(v)) + rss / v);
}

}  // namespace

void LINEAR_FAMILY::prepare(const double* y, const double* x, int q, const double* w, int K,
                            int64_t n, int threads)
{
    m_K = K;
    m_q = q;
    m_dim = q + 1;
    int dim = m_dim;
    int64_t rows = stripe_rows(n);
    int64_t stripes = n > 0 ? (n + rows - 1) / rows : 0;
    // Each category's block holds its weight, then dim weighted sums with y last.
    int64_t firstSize = static_cast<int64_t>(K) * (dim + 1);
    int64_t secondSize = static_cast<int64_t>(K) * dim * dim;
    std::vector<double> first(stripes * firstSize, 0.0);
    std::vector<double> second(stripes * secondSize, 0.0);
    std::vector<double> centred(stripes * dim);
    auto value = [&](int64_t i, int a) { return a < q ? x[a * n + i] : y[i]; };
    // Pass 1: per category, its weight and the weighted sums of the columns.
#pragma omp parallel for schedule(static) num_threads(threads) if (threads > 1)
    for (int64_t s = 0; s < stripes; s++) {
        // Each stripe writes to its own block, so the threads need no lock; the blocks are added
        // serially afterwards.
        double* acc = first.data() + s * firstSize;
        int64_t end = (s + 1) * rows < n ? (s + 1) * rows : n;
        for (int k = 0; k < K; k++) {
            const double* wk = w + static_cast<int64_t>(k) * n;
            double* a = acc + static_cast<int64_t>(k) * (dim + 1);
            for (int64_t i = s * rows; i < end; i++) {
                // The negated test also drops a NaN weight. A NaN candidate is not dropped: it
                // spoils that column's moments in the category, and fit() then finds any set with
                // that column singular there.
                if (std::isnan(y[i]) || !(wk[i] > 0))
                    continue;
                a[0] += wk[i];
                for (int c = 0; c < dim; c++)
                    a[1 + c] += wk[i] * value(i, c);
            }
        }
    }
    m_weight.assign(K, 0.0);
    m_mean.assign(static_cast<int64_t>(K) * dim, 0.0);
    for (int k = 0; k < K; k++) {
        std::vector<double> sum(dim + 1, 0.0);
        for (int64_t s = 0; s < stripes; s++)
            for (int c = 0; c <= dim; c++)
                sum[c] += first[s * firstSize + static_cast<int64_t>(k) * (dim + 1) + c];
        m_weight[k] = sum[0];
        // A category without weight gets means of 0 instead of 0 / 0.
        for (int c = 0; c < dim; c++)
            m_mean[static_cast<int64_t>(k) * dim + c] = sum[0] > 0 ? sum[1 + c] / sum[0] : 0;
    }
    // Pass 2: the weighted cross-products about each category's means
    // (upper triangle, mirrored below).
#pragma omp parallel for schedule(static) num_threads(threads) if (threads > 1)
    for (int64_t s = 0; s < stripes; s++) {
        double* acc = second.data() + s * secondSize;
        int64_t end = (s + 1) * rows < n ? (s + 1) * rows : n;
        double* d = centred.data() + s * dim;
        for (int k = 0; k < K; k++) {
            const double* wk = w + static_cast<int64_t>(k) * n;
            // The means must be complete over all stripes before any deviation is taken, hence a
            // second pass over the rows.
            const double* m = m_mean.data() + static_cast<int64_t>(k) * dim;
            double* a = acc + static_cast<int64_t>(k) * dim * dim;
            for (int64_t i = s * rows; i < end; i++) {
                if (std::isnan(y[i]) || !(wk[i] > 0))
                    continue;
                for (int c = 0; c < dim; c++)
                    d[c] = value(i, c) - m[c];
                for (int r = 0; r < dim; r++) {
                    double wr = wk[i] * d[r];
                    double* row = a + static_cast<int64_t>(r) * dim;
                    for (int c = r; c < dim; c++)
                        row[c] += wr * d[c];
                }
            }
        }
    }
    m_products.assign(secondSize, 0.0);
    for (int64_t s = 0; s < stripes; s++)
        for (int64_t e = 0; e < secondSize; e++)
            m_products[e] += second[s * secondSize + e];
    // With both triangles filled, product() accepts its indices in either order, so a set need not
    // be sorted.
    for (int k = 0; k < K; k++)
        for (int r = 0; r < dim; r++)
            for (int c = 0; c < r; c++)
                m_products[(static_cast<int64_t>(k) * dim + r) * dim + c] =
                    m_products[(static_cast<int64_t>(k) * dim + c) * dim + r];
}

void LINEAR_FAMILY::fit(const int* set, int size, LINEAR_FIT& out) const
{
    // The moments are centred, so the system solved is only size x size and the intercept follows
    // from the means. An empty set skips the solve: its intercept is the mean of y and its rss the
    // whole centred sum of squares.
    int width = size + 1;
    out.coef.assign(static_cast<int64_t>(m_K) * width, 0.0);
    out.rss.assign(m_K, std::numeric_limits<double>::quiet_NaN());
    out.fitted.assign(m_K, 0);
    std::vector<double> L(static_cast<int64_t>(size) * size);
    std::vector<double> b(size);
    int yAt = m_q;
    for (int k = 0; k < m_K; k++) {
        if (!(m_weight[k] > 0))
            continue;
        // Cholesky factor of the members' cross-products, row-major lower.
        bool singular = false;
        for (int i = 0; i < size && !singular; i++) {
            for (int j = 0; j <= i; j++) {
                double sum = product(k, set[i], set[j]);
                for (int l = 0; l < j; l++)
                    sum -= L[i * size + l] * L[j * size + l];
                if (i == j) {
                    double diagonal = product(k, set[i], set[i]);
                    // `sum` is what the earlier members leave unexplained of this one. A column
                    // listed twice with diagonal 4 gives L = 2 in both rows, then 4 - 2 * 2 = 0,
                    // hence singular. The negated comparisons also catch NaN.
                    if (!(diagonal > 0) || !(sum > kSingular * diagonal)) {
                        singular = true;
                        break;
                    }
                    L[i * size + i] = std::sqrt(sum);
                } else {
                    L[i * size + j] = sum / L[j * size + j];
                }
            }
        }
        if (singular)
            continue;
        // Forward then back substitution for the slopes.
        for (int i = 0; i < size; i++) {
            // b is solved in place: entries before i already hold the forward solution.
            double sum = product(k, set[i], yAt);
            for (int l = 0; l < i; l++)
                sum -= L[i * size + l] * b[l];
            b[i] = sum / L[i * size + i];
        }
        // Runs downwards because slope i needs the later slopes; L[l * size + i] reads the factor
        // as its transpose.
        for (int i = size - 1; i >= 0; i--) {
            double sum = b[i];
            for (int l = i + 1; l < size; l++)
                sum -= L[l * size + i] * b[l];
            b[i] = sum / L[i * size + i];
        }
        const double* m = m_mean.data() + static_cast<int64_t>(k) * m_dim;
        // With one member, Sxx = 4, Sxy = 6, Syy = 10 and means 1 and 5, the slope is 1.5, the
        // intercept 5 - 1.5 = 3.5, and rss = 10 - 9 = 1.
        double intercept = m[yAt];
        double explained = 0;
        for (int i = 0; i < size; i++) {
            intercept -= b[i] * m[set[i]];
            explained += b[i] * product(k, set[i], yAt);
        }
        double rss = product(k, yAt, yAt) - explained;
        double* row = out.coef.data() + static_cast<int64_t>(k) * width;
        row[0] = intercept;
        for (int i = 0; i < size; i++)
            row[1 + i] = b[i];
        // Rounding in the subtraction can take a near-perfect fit slightly below 0.
        out.rss[k] = rss > 0 ? rss : 0;
        // Tests rss before the clamp, which would hide a NaN as 0.
        out.fitted[k] = std::isfinite(intercept) && std::isfinite(rss);
    }
}

double LINEAR_FAMILY::loglik(const LINEAR_FIT& fit, bool perCategory, double floor) const
{
    double weight = 0, rss = 0, L = 0;
    for (int k = 0; k < m_K; k++) {
        if (!(m_weight[k] > 0))
            continue;
        if (!fit.fitted[k])
            return std::numeric_limits<double>::quiet_NaN();
        if (perCategory)
            L += floored_loglik(m_weight[k], fit.rss[k], floor);
        weight += m_weight[k];
        rss += fit.rss[k];
    }
    // In pooled mode L is still 0 here, so a network node with no weight in any category scores 0
    // in both modes.
    if (perCategory || !(weight > 0))
        return L;
    return floored_loglik(weight, rss, floor);
}

void linear_log_densities(const double* y, const double* x, int q, int64_t n, const double* coef,
                          const double* variance, bool perCategory, int K, int64_t begin,
                          int64_t end, double* out)
{
    const double log2pi = std::log(2 * M_PI);
    for (int k = 0; k < K; k++) {
        // No floor is applied here, so the variances passed in must be positive.
        double v = variance[perCategory ? k : 0];
        double constant = log2pi + std::log(v);
        double* o = out + static_cast<int64_t>(k) * n;
        // Rows keep their absolute index in `out`, so calls on disjoint ranges write disjoint
        // entries.
        for (int64_t i = begin; i < end; i++) {
            if (std::isnan(y[i])) {
                o[i] = 0;
                continue;
            }
            // Coefficients are read by column, unlike the rows fit() writes, so a fit must be
            // transposed first. With K = 3 and k = 1, the intercept is coef[1] and the first slope
            // coef[4].
            double mean = coef[k];
            for (int j = 0; j < q; j++)
                mean +=
                    coef[static_cast<int64_t>(j + 1) * K + k] * x[static_cast<int64_t>(j) * n + i];
            double d = y[i] - mean;
            o[i] = -0.5 * (constant + d * d / v);
        }
    }
}
