/*
 * Checks sampling, prediction and refitting of mixture networks with Gaussian, Poisson and
 * exponential nodes against references worked out in the tests themselves. The sampling tests
 * replay the seeded uniform sequence and rebuild each draw from it, so both the values and the
 * number of uniforms consumed are pinned. The prediction and refitting tests recompute posteriors,
 * tables, means and variances by hand. Data arrays hold one sample after another, with one value
 * per node. The tests share the network counter: the first stores it and the last compares it, so
 * each test has to release the networks it makes.
 */
#include <testthat.h>

#include "tests/mixnet_fixtures.h"

namespace {
// The uniforms of a seeded sequence, drawn again for the references.
std::vector<double> uniforms(int seed, int count)
{
    // Reseeding moves the shared generator, so a caller that wants the value following its own
    // draws must take it before calling this. On return the generator stands just after the first
    // count values.
    hv_seed(seed);
    std::vector<double> u(count);
    for (double& v : u)
        v = kovnet_uniform();
    return u;
}

// Parent posterior of a two-category Gaussian root, written out.
std::vector<double> parent_post(double x, const double* prior, const double* mean, double var)
{
    // The factor 1 / sqrt(2 pi var) is left out because it is the same for both categories and
    // cancels in the quotient. The variance must be positive, and x close enough to one of the
    // means that a + b does not underflow to 0.
    double a = prior[0] * std::exp(-(x - mean[0]) * (x - mean[0]) / (2 * var));
    double b = prior[1] * std::exp(-(x - mean[1]) * (x - mean[1]) / (2 * var));
    return {a / (a + b), b / (a + b)};
}
}  // namespace

context("mixture network sampling, prediction and refitting")
{
    // Catch runs a file's tests in order: the counter of networks must be
    // back where it started once they have all run.
    static int s_networksAtStart = 0;
    test_that("the network counter is recorded before the tests")
    {
        // Only the difference from this value matters, so networks that are already alive at this
        // point do not disturb the last test.
        s_networksAtStart = g_netcounter;
        expect_true(bool(s_networksAtStart >= 0));
    }

    test_that("sample draws categories, then observations, in topological order")
    {
        // node 0 has the parent 2; every node has one category
        CMixNet* g = hv_make_net<CMixNet>({1, 1, 1}, {{2}, {}, {}});
        hv_set_params(g, 0, {1}, 4);
        hv_set_params(g, 1, {-2}, 1);
        hv_set_params(g, 2, {5}, 0);
        // The fill value 99 makes an entry that sample leaves unwritten fail the comparison below.
        std::vector<double> out(12, 99);
        hv_seed(21);
        expect_true(bool(g->sample(out.data(), 4) == 0));
        // Taken before uniforms() reseeds. If it equals the value that follows 36 replayed
        // uniforms, sample used exactly 12 for the categories and 2 for each of the 12
        // observations.
        int next = kovnet_rand();
        std::vector<double> u = uniforms(21, 36);
        expect_true(bool(kovnet_rand() == next));  // 3 x 3 x 4 uniforms
        // order {1, 2, 0}; the observations start after 12 category draws
        int order[] = {1, 2, 0};
        // hv_set_params was given variances, so the deviations here are their roots: 4 becomes 2.
        double mean[] = {1, -2, 5}, sd[] = {2, 1, 0};
        bool ok = true;
        int k = 12;
        for (int v : order)
            for (int j = 0; j < 4; j++, k += 2) {
                // Each observation takes two uniforms, one for the radius and one for the angle of
                // a Box-Muller draw; only the cosine value is used. A zero in the radius would
                // give an infinite factor, and NaN once multiplied by the deviation 0 of node 2.
                double u1 = u[k] == 0 ? 0.5 / 32767 : u[k];
                double x =
                    std::cos(6.283185307179586 * u[k + 1]) * std::sqrt(-2 * std::log(u1)) * sd[v] +
                    mean[v];
                ok = ok && hv_near(out[v + 3 * j], x, 1e-12) && std::isfinite(out[v + 3 * j]);
            }
        expect_true(bool(ok));
        ok = true;
        for (int j = 0; j < 4; j++)
            ok = ok && out[2 + 3 * j] == 5;  // variance 0: exactly the mean
        expect_true(bool(ok));
        // a zero generator value is read as half a step, not as log(0)
        expect_true(bool(kovnet_log_uniform(0) == 0.5 / 32767 &&
                         std::isfinite(std::log(kovnet_log_uniform(0)))));
        g->releaseRef();
        PutRNGstate();
    }

    test_that("a category of probability 0 is never drawn")
    {
        CMixNet* g = hv_make_net<CMixNet>({2}, {{}});
        hv_set_table(g, 0, {1, 0});
        // With variance 0 an observation equals the mean of its category, so a single draw of
        // category 1 would show up as 100.
        hv_set_params(g, 0, {3, 100}, 0);
        std::vector<double> out(200);
        hv_seed(4);
        g->sample(out.data(), 200);
        bool ok = true;
        for (double v : out)
            ok = ok && v == 3;
        expect_true(bool(ok));
        g->releaseRef();
        PutRNGstate();
    }

    test_that("Poisson and exponential draws consume one uniform per step")
    {
        CPoissonNet* p = hv_make_net<CPoissonNet>({1, 1}, {{}, {}});
        hv_set_params(p, 0, {3});
        hv_set_params(p, 1, {0});
        std::vector<double> out(10);
        hv_seed(9);
        p->sample(out.data(), 5);
        int next = kovnet_rand();
        // Far more than needed: a draw with mean 3 takes 4 steps on average, so about 10 + 5 * 4 =
        // 30 values are read.
        std::vector<double> u = uniforms(9, 200);
        size_t k = 10;  // after the category draws
        bool ok = true;
        for (int j = 0; j < 5; j++) {
            double product = 1, count = 0;
            // Uniforms are multiplied until the product is no longer above exp(-3), about 0.0498,
            // and the draw is the number of steps less one. For example 0.5, 0.2, 0.3 give the
            // products 0.5, 0.1, 0.03: three steps, so the draw is 2.
            do {
                count += 1;
                product *= u[k] == 0 ? 0.5 / 32767 : u[k];
                k++;
            } while (product > std::exp(-3.0));
            ok = ok && out[2 * j] == count - 1 && out[2 * j + 1] == 0;
        }
        // a mean of 0 draws nothing: the next value follows directly
        hv_seed(9);
        // k is now the number of uniforms the replay used, so stepping over that many must lead to
        // the value taken right after sample.
        for (size_t i = 0; i < k; i++)
            kovnet_rand();
        expect_true(bool(ok && kovnet_rand() == next));

        CExpNet* e = hv_make_net<CExpNet>({1}, {{}});
        hv_set_params(e, 0, {1});
        hv_seed(10);
        e->sample(out.data(), 6);
        // Six category draws come first, then one uniform for each observation, which is turned
        // into -log(u).
        u = uniforms(10, 12);
        ok = true;
        for (int j = 0; j < 6; j++) {
            double v = u[6 + j] == 0 ? 0.5 / 32767 : u[6 + j];
            ok = ok && hv_near(out[j], -std::log(v), 1e-12) && out[j] >= 0;
        }
        expect_true(bool(ok));
        e->releaseRef();
        p->releaseRef();
        PutRNGstate();
    }

    test_that("a node without categories or without a fitting table reads nothing")
    {
        // node 1 has no categories, node 2's table does not fit its parent
        CMixNet* net = hv_make_net<CMixNet>({2, 0, 2}, {{}, {}, {0}});
        hv_set_params(net, 0, {0, 10}, 1);
        hv_set_params(net, 2, {1, 2}, 1);
        net->setNodeSigma(1, 1);
        // Node 2 has a parent with two categories, so a fitting table needs 2 x 2 = 4 entries, a
        // row for each parent category; this one has no parent.
        PROB_LIST<double> root(2, 2, 0, nullptr);
        net->setNodeProb(2, &root);
        // Starting from 0 means that the NaN values checked below were written by sample and not
        // left over.
        std::vector<double> out(9, 0);
        hv_seed(14);
        expect_true(bool(net->sample(out.data(), 3) == 0));
        bool ok = true;
        for (int j = 0; j < 3; j++)
            ok = ok && std::isfinite(out[3 * j]) && std::isnan(out[3 * j + 1]) &&
                 std::isnan(out[3 * j + 2]);
        expect_true(bool(ok));
        expect_true(bool(net->kovnetSample(10) == nullptr && net->m_sampleCacheSize == 0));
        // Two samples of three nodes: (1, NaN, NaN) and (2, NaN, 5). The observed 5 of the
        // unusable node 2 must survive predict, while its missing value stays NaN.
        double x[] = {1, NAN, NAN, 2, NAN, 5};
        expect_true(bool(net->findNodeMarginalProb(1, x, 2) == -2 && net->pc() == nullptr));
        expect_true(bool(net->findNodeLoglik(1, x, 2) == KOVNET_LOGLIK_MISSING &&
                         net->findNodeLoglik(2, x, 2) == KOVNET_LOGLIK_MISSING));
        expect_true(
            bool(net->predict(x, 2) == 0 && std::isnan(x[1]) && std::isnan(x[2]) && x[5] == 5));
        expect_true(bool(net->estimateNodeProb(2, net->m_parents[2], 1, x, 2) == -3));
        net->releaseRef();
        PutRNGstate();
    }

    test_that("Poisson draws of a large mean keep its mean and variance")
    {
        CPoissonNet* p = hv_make_net<CPoissonNet>({1}, {{}});
        // exp(-2000) underflows to 0 in a double, so a plain product of uniforms compared with it
        // would end only when the product itself underflows, after roughly 745 steps, and the
        // draws would be far too small.
        hv_set_params(p, 0, {2000});
        int N = 2000;
        std::vector<double> out(N);
        hv_seed(12);
        p->sample(out.data(), N);
        double mean = 0, ss = 0;
        for (double v : out)
            mean += v / N;
        for (double v : out)
            ss += (v - mean) * (v - mean) / (N - 1);
        // standard errors: 1 for the mean, about 63 for the variance
        expect_true(bool(std::fabs(mean - 2000) < 5 && std::fabs(ss - 2000) < 320));
        p->releaseRef();
        PutRNGstate();
    }

    test_that("whole-network operations test in the order -3, -1, -4")
    {
        double x[4] = {0, 0, 0, 0};
        CMixNet* none = hv_make_net<CMixNet>({2, 2}, {{}, {}});
        // Only the means are set here. The sample count 0 is invalid as well, so getting -3 shows
        // that missing parameters are reported before bad data.
        none->setNodeBetas(0, x);
        expect_true(bool(none->sample(x, 0) == -3 && none->predict(x, 0) == -3 &&
                         none->setProbability(x, 0) == -3));
        // Setting node 0 is enough to get past -3, although node 1 has been given no parameters;
        // now the bad count or null data is reported.
        none->setNodeSigma(0, 1);
        expect_true(bool(none->sample(x, 0) == -1 && none->predict(nullptr, 2) == -1 &&
                         none->setProbability(x, -1) == -1));
        none->releaseRef();
        CPoissonNet* cyc = hv_make_net<CPoissonNet>({2, 2}, {{1}, {0}});
        // Means alone suffice for the Poisson model, which is why the cycle between the two nodes
        // is reached and reported as -4.
        cyc->setNodeBetas(0, x);
        expect_true(bool(cyc->sample(x, 2) == -4 && cyc->predict(x, 2) == -4 &&
                         cyc->setProbability(x, 2) == -4));
        CExpNet* bare = hv_make_net<CExpNet>({2}, {{}});
        expect_true(bool(bare->sample(x, 2) == -3 && bare->setProbability(x, 2) == -3));
        bare->releaseRef();
        cyc->releaseRef();
    }

    test_that("predict fills missing values with the mixture mean")
    {
        CMixNet* root = hv_make_net<CMixNet>({2}, {{}});
        // The expected fill is 0.3 * 0 + 0.7 * 10 = 7.
        hv_set_table(root, 0, {0.3, 0.7});
        hv_set_params(root, 0, {0, 10}, 1);
        double x[] = {NAN, 4, NAN};
        expect_true(
            bool(root->predict(x, 3) == 0 && hv_near(x[0], 7) && x[1] == 4 && hv_near(x[2], 7)));
        root->releaseRef();

        // child 1 of parent 0: the parent's posterior weighs the rows
        double prior[] = {0.4, 0.6}, m0[] = {0, 3}, m1[] = {-1, 2, 8}, v0 = 2;
        // Two rows of three, one for each parent category. With the child means -1, 2, 8 the rows
        // have the means 1.7 and 6.5.
        double cond[] = {0.5, 0.3, 0.2, 0.1, 0.1, 0.8};
        CMixNet* net = hv_make_net<CMixNet>({2, 3}, {{}, {0}});
        hv_set_table(net, 0, {prior[0], prior[1]});
        hv_set_table(net, 1, std::vector<double>(cond, cond + 6));
        hv_set_params(net, 0, {m0[0], m0[1]}, v0);
        hv_set_params(net, 1, {m1[0], m1[1], m1[2]}, 1);
        // The samples are (1, NaN), (NaN, NaN) and (2.5, 6): a missing child, both missing, and a
        // complete one that must stay as it is.
        double s[] = {1.0, NAN, NAN, NAN, 2.5, 6};
        double parentMean = prior[0] * m0[0] + prior[1] * m0[1];
        expect_true(bool(net->predict(s, 3) == 0));
        bool ok = hv_near(s[2], parentMean) && s[4] == 2.5 && s[5] == 6;
        // In the second sample the child is predicted from the parent value just filled in, 0.4 *
        // 0 + 0.6 * 3 = 1.8, so parents have to be filled before children. For the first sample
        // the parent posterior at 1 is about (0.585, 0.415), which gives a child mean of about
        // 3.69.
        double xs[] = {1.0, parentMean};
        for (int j = 0; j < 2; j++) {
            std::vector<double> pp = parent_post(xs[j], prior, m0, v0);
            double mean = 0;
            for (int c = 0; c < 3; c++)
                mean += m1[c] * (cond[c] * pp[0] + cond[3 + c] * pp[1]);
            ok = ok && hv_near(s[2 * j + 1], mean);
        }
        expect_true(bool(ok));
        double full[] = {1, 2, 3, 4};
        expect_true(
            bool(net->predict(full, 2) == 0 && full[0] == 1 && full[1] == 2 && full[3] == 4));
        net->releaseRef();
    }

    test_that("setProbability refits a root without touching its parameters")
    {
        // With equal priors and variance 1, a value on one mean has the kernel 1 there and
        // exp(-100 / 2) at the other mean. Category 0 collects 2 + exp(-50) out of 3 + 3 exp(-50),
        // close to 2/3.
        double x[] = {0, 0, 10};
        struct Case {
            double var;
            double q0;
        } cases[] = {
            {1, (2 + std::exp(-50.0)) / (3 + 3 * std::exp(-50.0))},
            {0, 2.0 / 3},  // zero variance: weights 1 and 0, not NaN
        };
        bool ok = true;
        for (const Case& c : cases) {
            CMixNet* net = hv_make_net<CMixNet>({2}, {{}});
            hv_set_params(net, 0, {0, 10}, c.var);
            ok = ok && net->setProbability(x, 3) == 0;
            const double* t = net->getNodeProb(0)->m_probs;
            ok = ok && hv_near(t[0], c.q0) && hv_near(t[1], 1 - c.q0);
            ok = ok && net->m_betas[0][0] == 0 && net->m_betas[0][1] == 10 &&
                 net->m_sigmas[0] == c.var;
            net->releaseRef();
        }
        expect_true(bool(ok));
    }

    test_that("estimateNodeProb refits a child's rows, means and variance")
    {
        // The parent's table is not set in this test, so the reference relies on the network
        // starting with equal probabilities.
        double prior[] = {0.5, 0.5}, m0[] = {0, 10}, v0 = 0.05;
        double m1[] = {1, 4}, v1 = 2;
        // parent 0 stays near 0, so its category 1 gets weight exp(-1000) = 0
        double s[] = {0.1, 0.5, -0.2, 4.5, 0.3, 1.2, 0.0, 3.1};
        int N = 4;
        CMixNet* net = hv_make_net<CMixNet>({2, 2}, {{}, {0}});
        hv_set_params(net, 0, {m0[0], m0[1]}, v0);
        hv_set_params(net, 1, {m1[0], m1[1]}, v1);
        int parents[] = {0};
        expect_true(bool(net->estimateNodeProb(1, parents, 1, s, N) == 0));
        // The working arrays must not outlive the call, or a later one could meet results of the
        // old parameters.
        expect_true(bool(net->pc() == nullptr && net->qc() == nullptr && net->pcC() == nullptr &&
                         net->qcC() == nullptr));
        const double* t = net->getNodeProb(1)->m_probs;
        // reference: kernel of the child's values weighted by the parent's
        // posterior; row 1 has no weight and becomes uniform
        double e[2] = {0, 0};
        // The kernels are summed over the samples first and normalised once afterwards, not sample
        // by sample. Only pp[0] enters, since the parent's category 1 has weight 0 in every
        // sample.
        for (int j = 0; j < N; j++) {
            std::vector<double> pp = parent_post(s[2 * j], prior, m0, v0);
            for (int c = 0; c < 2; c++)
                e[c] +=
                    std::exp(-(s[2 * j + 1] - m1[c]) * (s[2 * j + 1] - m1[c]) / (2 * v1)) * pp[0];
        }
        double q[4] = {e[0] / (e[0] + e[1]), e[1] / (e[0] + e[1]), 0.5, 0.5};
        expect_true(bool(hv_near(t[0], q[0]) && hv_near(t[1], q[1]) && t[2] == 0.5 && t[3] == 0.5));
        // new means and variance from the child's posterior under the
        // refitted table (prior of the child = sum over the parent)
        double pc[2] = {0.5 * q[0] + 0.5 * q[2], 0.5 * q[1] + 0.5 * q[3]};
        // w collects the posterior weight of each category and wx the weighted sum of the values;
        // their quotient is the new mean.
        double w[2] = {0, 0}, wx[2] = {0, 0};
        std::vector<double> post(2 * N);
        for (int j = 0; j < N; j++) {
            std::vector<double> pj = parent_post(s[2 * j + 1], pc, m1, v1);
            for (int c = 0; c < 2; c++) {
                post[2 * j + c] = pj[c];
                w[c] += pj[c];
                wx[c] += pj[c] * s[2 * j + 1];
            }
        }
        // One variance is shared by both categories: squared distances from the new means, not the
        // old ones, are pooled and divided by N.
        double nm[2] = {wx[0] / w[0], wx[1] / w[1]}, ss = 0;
        for (int j = 0; j < N; j++)
            for (int c = 0; c < 2; c++)
                ss += post[2 * j + c] * (s[2 * j + 1] - nm[c]) * (s[2 * j + 1] - nm[c]);
        expect_true(bool(hv_near(net->m_betas[1][0], nm[0]) && hv_near(net->m_betas[1][1], nm[1]) &&
                         hv_near(net->m_sigmas[1], ss / N)));
        net->releaseRef();

        // the Poisson model leaves an unreached row at zero and keeps its
        // log-means in step with the refitted means
        double c[] = {1, 2, 0, 5, 1, 4, 0, 3};
        CPoissonNet* p = hv_make_net<CPoissonNet>({2, 2}, {{}, {0}});
        // Parent values here are 0 or 1, so the mean 2000 gives category 1 a likelihood that
        // underflows to 0 and its row is never reached.
        hv_set_params(p, 0, {0.5, 2000});
        hv_set_params(p, 1, {1, 4});
        expect_true(bool(p->setProbability(c, 4) == 0));
        // Fetched again because t pointed into the table of the network released above.
        t = p->getNodeProb(1)->m_probs;
        expect_true(bool(t[2] == 0 && t[3] == 0 && hv_near(t[0] + t[1], 1)));
        expect_true(bool(hv_near(p->m_logBetas[1][0], std::log(p->m_betas[1][0])) &&
                         hv_near(p->m_logBetas[1][1], std::log(p->m_betas[1][1])) &&
                         p->m_betas[1][0] != 1));
        // A node index outside the network and a sample count of 0 both give -1.
        expect_true(bool(p->estimateNodeProb(5, parents, 1, c, 4) == -1 &&
                         p->estimateNodeProb(1, parents, 1, c, 0) == -1));
        p->releaseRef();
    }

    test_that("every network of these tests is released")
    {
        // This test has to stay last. A network left unreleased by any test above makes the
        // counter differ here, not in the test that caused it.
        expect_true(bool(g_netcounter == s_networksAtStart));
    }
}
