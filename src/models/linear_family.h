// The weighted least squares of a Gaussian node whose mean, in each of its
// K hidden categories, is linear in the values of some of its candidate
// parents: per category k, the regression of the node's values y on
// [1, x_S] with weights w_k (the posterior of category k per row), for
// any set S of the q candidate columns.
//
// The rows are read once: prepare() gathers, per category, the weight,
// the weighted means of the candidates and of y, and their weighted
// cross-products about those means; every set is then fitted from those
// moments alone, at a cost that does not grow with the rows.  The sums run
// over fixed stripes of rows, added in stripe order, so the moments (and
// every fit) are the same bits on any number of threads.
//
// Free of R's API; the threads are the caller's to choose.
#ifndef HALVIK_MODELS_LINEAR_FAMILY_H
#define HALVIK_MODELS_LINEAR_FAMILY_H

#include <cstdint>
#include <vector>

// One set's fit: per category, the intercept then one slope per member
// (row-major, K rows of 1 + size values), the weighted residual sum of
// squares and whether the category has its own coefficients (it has
// weight and its design is not singular; otherwise its row is 0 and its
// sum of squares NaN).
struct LINEAR_FIT {
    std::vector<double> coef;
    std::vector<double> rss;
    std::vector<char> fitted;
};

class LINEAR_FAMILY {
public:
    // Reads y (n values; a NaN row is left out), the candidates (n x q,
    // column-major) and the weights (n x K, column-major, none negative).
    // The arrays are read only during the call.
    void prepare(const double* y, const double* x, int q, const double* w, int K, int64_t n,
                 int threads);

    int categories() const { return m_K; }
    int candidates() const { return m_q; }
    // The weight of category k (the sum of its weights over the rows kept).
    double weight(int k) const { return m_weight[k]; }

    // The fit of the members `set` (`size` indices among 0..q-1).
    void fit(const int* set, int size, LINEAR_FIT& out) const;

    // The weighted log-likelihood of a fit at its maximum: with one
    // variance for the node (`perCategory` false) the pooled sum of squares
    // over the pooled weight, else each category's own; each variance at
    // least `floor`.  NaN when a category with weight has no coefficients.
    double loglik(const LINEAR_FIT& fit, bool perCategory, double floor) const;

private:
    int m_K = 0;
    int m_q = 0;
    int m_dim = 0;                   // q + 1: the candidates, then y
    std::vector<double> m_weight;    // K
    std::vector<double> m_mean;      // K x dim
    std::vector<double> m_products;  // K x dim x dim, both triangles

    double product(int k, int a, int b) const
    {
        return m_products[(static_cast<int64_t>(k) * m_dim + a) * m_dim + b];
    }
};

// The log-densities of rows i in [begin, end) of a linear mean in each of
// its K categories: y_i given the candidates' values x_i (n x q,
// column-major) is normal with mean coef[k] . (1, x_i) (coef: K rows of
// 1 + q values, column-major) and variance variance[k] (or variance[0]
// for all when `perCategory` is false).  Written to out[k * n + i]: 0 for
// a missing y_i (it says nothing of the category), NaN when a candidate's
// value is missing.
void linear_log_densities(const double* y, const double* x, int q, int64_t n, const double* coef,
                          const double* variance, bool perCategory, int K, int64_t begin,
                          int64_t end, double* out);

#endif
