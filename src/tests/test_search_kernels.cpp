#include <testthat.h>

#include <cmath>
#include <vector>

#include "models/mixnet.h"
#include "search/emsearch.h"
#include "search/emsearch_kernels_impl.h"
#include "search/emsearch_reference.h"
#include "tests/mixnet_fixtures.h"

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

// What a search kept: per complexity slot, the log-likelihood, the parent
// counts and the means of its network (empty for an empty slot).
std::vector<std::vector<double>> kept(const EMSEARCH<double>& search)
{
    std::vector<std::vector<double>> out;
    for (int c = 0; c < search.m_numNets; c++) {
        std::vector<double> row;
        I_NETPARAMS<double>* net = search.m_nets[c];
        if (net) {
            row.push_back(net->loglik());
            for (int p = 0; p < net->numNodes(); p++) {
                row.push_back(net->getNumParents(p));
                for (int k = 0; k < net->numCategories()[p]; k++)
                    row.push_back(net->betas()[p][k]);
            }
        }
        out.push_back(row);
    }
    return out;
}

}  // namespace

context("the layout of the samples")
{
    test_that("samples given sample-major or node-major give the same search on either path")
    {
        // Three Gaussian nodes, the third depending on the first's group.
        int nodes = 3, n = 400;
        std::vector<double> bySample(size_t(nodes) * n), byNode(size_t(nodes) * n);
        for (int j = 0; j < n; j++) {
            double v[3] = {std::sin(1.7 * j) + (j % 3 == 0 ? 4 : 0), std::cos(2.3 * j),
                           std::sin(0.9 * j) + (j % 3 == 0 ? 3 : 0)};
            for (int p = 0; p < nodes; p++) {
                bySample[size_t(j) * nodes + p] = v[p];
                byNode[size_t(p) * n + j] = v[p];
            }
        }
        CMixNet* proto = hv_make_net<CMixNet>({2, 2, 2}, {{}, {}, {}}, 2);
        for (int p = 0; p < nodes; p++)
            hv_set_params(proto, p, {-0.5, 2.5}, 1.5);
        bool previous = emsearch_use_reference(false);
        for (bool reference : {false, true}) {
            emsearch_use_reference(reference);
            std::vector<std::vector<double>> runs[2];
            for (int layout = 0; layout < 2; layout++) {
                hv_seed(1);
                EMSEARCH<double> search;
                int code = search.estimate(proto, n, layout ? nullptr : bySample.data(), nullptr, 2,
                                           1000, nullptr, nullptr, 4, 0, 2, 2, 0,
                                           layout ? byNode.data() : nullptr);
                expect_true(bool(code == 0));
                runs[layout] = kept(search);
            }
            // Some networks with parents were found, the same in both layouts.
            int withParents = 0;
            for (const std::vector<double>& row : runs[0])
                if (!row.empty() && (row[1] > 0 || row[4] > 0 || row[7] > 0))
                    withParents++;
            expect_true(bool(withParents > 0));
            expect_true(bool(runs[0] == runs[1]));
        }
        emsearch_use_reference(previous);
        proto->releaseRef();
    }
}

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
        int64_t start[] = {0, 2 * 300};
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
            emsearch_detail::KERNEL_ROWS<double> rows{kernels.data(), start,   n, nullptr,
                                                      nullptr,        nullptr, 2};
            emsearch_detail::gatherSums(rows, cats, set, 1, 1, prior.data(), 4, x.data(), n,
                                        cs.zeroToPrior, levels.data(), inv.data(), Q.data(),
                                        counts.data(), W.data(), Wx.data());
            expect_true(bool(close(want.counts, counts.data()) && close(want.Q, Q.data()) &&
                             close(want.W, W.data()) && close(want.Wx, Wx.data())));
        }
    }
}

namespace {

// A position alone by the definition: each sample's weights are the
// exponentials of its log-weights (less their largest, counted from the
// missing value, for the shifted models) times the prior, divided by their
// sum; a row of zeros (or the prior) when the sum is not positive.
std::vector<double> directAlone(const std::vector<double>& l, int K, int n,
                                const std::vector<double>& prior, bool shifted, bool zeroToPrior)
{
    std::vector<double> Q(static_cast<size_t>(n) * K);
    for (int j = 0; j < n; j++) {
        double top = KOVNET_LOGLIK_MISSING;
        for (int c = 0; c < K; c++)
            if (l[c * n + j] > top)
                top = l[c * n + j];
        double w[4], sum = 0;
        for (int c = 0; c < K; c++)
            sum += (w[c] = std::exp(l[c * n + j] - (shifted ? top : 0)) * prior[c]);
        for (int c = 0; c < K; c++)
            Q[j * K + c] = sum > 0 ? w[c] / sum : zeroToPrior ? prior[c] : 0;
    }
    return Q;
}

bool sameOrClose(const std::vector<double>& a, const double* b)
{
    for (size_t i = 0; i < a.size(); i++)
        if (!(std::fabs(a[i] - b[i]) <= 1e-12 * std::fabs(a[i]) + 1e-300) &&
            !(std::isnan(a[i]) && std::isnan(b[i])))
            return false;
    return true;
}

}  // namespace

context("sums of a position alone from its log-weights")
{
    test_that("the posterior and sums are those of the definition, far-off samples included")
    {
        // Per sample one pattern of log-weights: ordinary, tied, far below
        // every category (sums in the divided range and at zero), one
        // category impossible, below the missing value, above the range of
        // the exponential, not a number.
        const double inf = HUGE_VAL, nan = std::nan("");
        std::vector<std::vector<double>> rows = {
            {-0.5, -2.0, -1.0, -3.0}, {-1.0, -1.0, -1.0, -1.0}, {-690, -695, -700, -701},
            {-800, -801, -802, -803}, {-inf, -2.0, -1.0, -inf}, {-1e39, -2e39, -1e39, -3e39},
            {1e3, 2.0, 1e3, 5.0},     {-1.0, nan, -2.0, -0.5},  {-2.0, -0.1, -3.0, -0.2}};
        int n = static_cast<int>(rows.size()) * 3;
        std::vector<double> x(n);
        for (int j = 0; j < n; j++)
            x[j] = j * 0.5 - 3;
        for (int K = 2; K <= 4; K++) {
            std::vector<double> prior = {0.5, 0.3, 0.15, 0.05}, logPrior(4);
            double total = 0;
            for (int c = 0; c < K; c++)
                total += prior[c];
            for (int c = 0; c < K; c++) {
                prior[c] /= total;
                logPrior[c] = std::log(prior[c]);
            }
            // Each pattern three times, its categories rotated.
            std::vector<double> l(static_cast<size_t>(K) * n);
            for (int j = 0; j < n; j++)
                for (int c = 0; c < K; c++)
                    l[c * n + j] = rows[j / 3][(c + j % 3) % K];
            for (int mode = 0; mode < 4; mode++) {
                bool shifted = mode & 1, zeroToPrior = mode & 2;
                std::vector<double> want = directAlone(l, K, n, prior, shifted, zeroToPrior);
                std::vector<double> block(l), Q(static_cast<size_t>(n) * K), W(K, 0), Wx(K, 0);
                block.resize(static_cast<size_t>(K + 1) * n);
                emsearch_detail::gatherNodeSumsFromLogs(block.data(), K, int64_t(n), prior.data(),
                                                        logPrior.data(), shifted, x.data(), n,
                                                        zeroToPrior, Q.data(), W.data(), Wx.data());
                std::vector<double> wantW(K, 0), wantWx(K, 0);
                for (int j = 0; j < n; j++)
                    for (int c = 0; c < K; c++) {
                        wantW[c] += want[j * K + c];
                        wantWx[c] += want[j * K + c] * x[j];
                    }
                expect_true(bool(sameOrClose(want, Q.data()) && sameOrClose(wantW, W.data()) &&
                                 sameOrClose(wantWx, Wx.data())));
            }
        }
    }
}
