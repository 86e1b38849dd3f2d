#include <testthat.h>

#include <cmath>
#include <vector>

#include "search/emsearch.h"
#include "search/emsearch_kernels_impl.h"

namespace {

// Posterior of every configuration of (parent, node) by the definition:
// weights prior x kernel x kernel, divided by their sum; a row of zeros
// (or the prior) when the sum is not positive.
struct Direct {
    std::vector<double> counts, Q, W, Wx;
};

Direct direct(const std::vector<double>& kernels, int n, const std::vector<double>& prior,
              const std::vector<double>& x, bool zeroToPrior)
{
    Direct d{std::vector<double>(4, 0), std::vector<double>(2 * n, 0), std::vector<double>(2, 0),
             std::vector<double>(2, 0)};
    for (int j = 0; j < n; j++) {
        double w[4], sum = 0;
        for (int a = 0; a < 2; a++)
            for (int c = 0; c < 2; c++)
                sum += (w[a * 2 + c] =
                            kernels[a * n + j] * kernels[2 * n + c * n + j] * prior[a * 2 + c]);
        for (int m = 0; m < 4; m++) {
            double q = sum > 0 ? w[m] / sum : zeroToPrior ? prior[m] : 0;
            d.counts[m] += q;
            d.Q[j * 2 + m % 2] += q;
            d.W[m % 2] += q;
            d.Wx[m % 2] += q * x[j];
        }
    }
    return d;
}

bool close(const std::vector<double>& a, const double* b)
{
    for (size_t i = 0; i < a.size(); i++)
        if (!(std::fabs(a[i] - b[i]) <= 1e-12 * std::fabs(a[i]) + 1e-300))
            return false;
    return true;
}

}  // namespace

context("kernel sums of a candidate set")
{
    test_that("one pass gives the counts, posterior and sums of the definition")
    {
        // Kernels of a parent (rows 0, 1) and the node (rows 2, 3) over 300
        // samples, more than one block: ordinary values, values whose
        // products fall below the reciprocal's range, and zeros.
        int n = 300;
        int cats[] = {2, 2};
        int set[] = {0};
        int64_t start[] = {0, 2 * 300, 4 * 300};
        std::vector<double> prior = {0.1, 0.2, 0.3, 0.4};
        std::vector<double> x(n);
        for (int j = 0; j < n; j++)
            x[j] = std::sin(j) * 3;
        struct Case {
            double scale;  // every kernel of samples 100..199 times this
            bool zeroToPrior;
        } cases[] = {{1, false}, {1e-155, false}, {0, false}, {0, true}};
        for (const Case& cs : cases) {
            std::vector<double> kernels(4 * n);
            for (int r = 0; r < 4; r++)
                for (int j = 0; j < n; j++) {
                    double e = std::exp(-0.5 * std::pow(x[j] - r % 2 * 2.0, 2) - 0.01 * r);
                    kernels[r * n + j] = j >= 100 && j < 200 ? e * cs.scale : e;
                }
            Direct want = direct(kernels, n, prior, x, cs.zeroToPrior);
            std::vector<double> levels(emsearch_detail::levelsFor(4)), inv(256), Q(2 * n),
                counts(4), W(2), Wx(2);
            emsearch_detail::gatherSums(kernels.data(), start, cats, set, 1, 1, int64_t(n),
                                        prior.data(), 4, x.data(), n, cs.zeroToPrior, levels.data(),
                                        inv.data(), Q.data(), counts.data(), W.data(), Wx.data());
            expect_true(bool(close(want.counts, counts.data()) && close(want.Q, Q.data()) &&
                             close(want.W, W.data()) && close(want.Wx, Wx.data())));
        }
    }
}
