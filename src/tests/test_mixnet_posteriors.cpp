/*
 * Checks the Gaussian, Poisson and exponential networks against densities, posteriors and
 * estimates worked out independently here. A posterior call stores priors in pc or pcC and
 * per-sample posteriors in qc or qcC. estimateParameters then reads the stored posterior, so it
 * must follow a posterior call for the same node. Samples are stored one after another, with one
 * value per node. Networks are created with one reference and released by the test, and the last
 * test compares the network counter with its value at the start.
 */
#include <testthat.h>

#include <algorithm>
#include <string>

#include "tests/mixnet_fixtures.h"
#include "tests/r_guard.h"

namespace {
// ln(2 pi) is the same for each category, so it cancels in posteriors but counts in
// log-likelihoods.
const double kLog2Pi = std::log(6.283185307179586);

// Log-densities written out from the distributions, as references.  The
// Poisson reference leaves out ln(x!) (as the expected log-likelihood
// does); `full` adds it back.
struct RefGauss {
    typedef CMixNet Net;
    // The third argument is the variance, not the standard deviation. The other two models accept
    // it and ignore it, so the checks can call the three references alike.
    static double term(double x, double mean, double var)
    {
        return -0.5 * kLog2Pi - 0.5 * std::log(var) - (x - mean) * (x - mean) / (2 * var);
    }
    static double full(double x, double mean, double var) { return term(x, mean, var); }
};
struct RefPois {
    typedef CPoissonNet Net;
    static double term(double x, double mean, double) { return x * std::log(mean) - mean; }
    static double full(double x, double mean, double v)
    {
        // lgamma(x + 1) is ln(x!), which does not depend on the mean and therefore leaves
        // posteriors unchanged.
        return term(x, mean, v) - std::lgamma(x + 1);
    }
};
struct RefExp {
    typedef CExpNet Net;
    // The exponential density is written in terms of its mean, not its rate: exp(-x / mean) /
    // mean.
    static double term(double x, double mean, double) { return -std::log(mean) - x / mean; }
    static double full(double x, double mean, double v) { return term(x, mean, v); }
};

// Parent 0 (2 categories) -> child 1 (2 categories), with parameters that
// suit every model (positive means, integer-valued data).
struct Pair {
    double prior[2] = {0.3, 0.7};
    double cond[4] = {0.8, 0.2, 0.25, 0.75};  // row = parent category
    double mean0[2] = {2, 6};
    double mean1[2] = {1, 4};
    double var0 = 1.5, var1 = 2.5;
    // columns: (parent, child)
    std::vector<double> data = {1, 0, 2, 3, 6, 5, 7, 1, 4, 2};
    // Two values belong to a sample, so the ten numbers make 5 samples.
    int numSamples() const { return static_cast<int>(data.size() / 2); }
};

// The caller receives the network's reference and has to release it.
template <class NET>
NET* make_pair_net(const Pair& f)
{
    NET* net = hv_make_net<NET>({2, 2}, {{}, {0}});
    hv_set_table(net, 0, std::vector<double>(f.prior, f.prior + 2));
    hv_set_table(net, 1, std::vector<double>(f.cond, f.cond + 4));
    hv_set_params(net, 0, std::vector<double>(f.mean0, f.mean0 + 2), f.var0);
    hv_set_params(net, 1, std::vector<double>(f.mean1, f.mean1 + 2), f.var1);
    return net;
}

// Normalises log-weights (shifted by their maximum) times priors.
std::vector<double> normalise(const std::vector<double>& logw, const std::vector<double>& prior)
{
    // After the shift the largest exponential is 1, so neither overflow nor a total underflow can
    // happen. The priors passed in here are positive, so the sum is too.
    double mx = *std::max_element(logw.begin(), logw.end());
    std::vector<double> w(logw.size());
    double sum = 0;
    for (size_t i = 0; i < w.size(); i++)
        sum += (w[i] = prior[i] * std::exp(logw[i] - mx));
    for (double& v : w)
        v /= sum;
    return w;
}

bool all_near(const double* a, const std::vector<double>& b, double tol = 1e-9)
{
    // A null array counts as a mismatch and is not read. Otherwise a must hold at least as many
    // values as b.
    bool ok = a != nullptr;
    for (size_t i = 0; ok && i < b.size(); i++)
        ok = hv_near(a[i], b[i], tol);
    return ok;
}

// Every posterior and log-likelihood of the pair network against the
// references computed here from the distributions.
template <class REF>
void check_pair_model()
{
    typedef typename REF::Net NET;
    Pair f;
    NET* net = make_pair_net<NET>(f);
    int N = f.numSamples();
    const double* x = f.data.data();
    double v0 = f.var0, v1 = f.var1;

    // parent's posterior
    expect_true(bool(net->findNodeMarginalProb(0, x, N) == 0));
    // Without a sample cache, the prior of a root is simply its table.
    expect_true(bool(net->pc_size() == 2 && all_near(net->pc(), {0.3, 0.7})));
    bool ok = true;
    for (int j = 0; j < N; j++) {
        // Just the parent's column x[2 * j] enters; the means 2 and 6 are those of mean0.
        std::vector<double> lw = {REF::term(x[2 * j], 2, v0), REF::term(x[2 * j], 6, v0)};
        ok = ok && all_near(net->qc() + 2 * j, normalise(lw, {0.3, 0.7}));
    }
    expect_true(bool(ok));

    // joint posterior of (parent, child) and the child's marginal
    int parents[] = {0};
    expect_true(bool(net->findNodeJointProb(1, parents, 1, x, N) == 0));
    // The parent's category is the slow index: entry r * 2 + c belongs to parent r and child c.
    std::vector<double> joint = {0.3 * 0.8, 0.3 * 0.2, 0.7 * 0.25, 0.7 * 0.75};
    expect_true(bool(net->pcC_size() == 4 && all_near(net->pcC(), joint)));
    // The child's prior sums the joint over the parent: 0.24 + 0.175 = 0.415 and 0.06 + 0.525 =
    // 0.585.
    expect_true(
        bool(net->m_posteriorNode == 1 && all_near(net->pc(), {0.24 + 0.175, 0.06 + 0.525})));
    double expectedLoglik = 0;
    double expectedObserved = 0;
    ok = true;
    for (int j = 0; j < N; j++) {
        double xp = x[2 * j], xc = x[2 * j + 1];
        std::vector<double> lw(4);
        // A configuration is weighted by both observations, the parent's value under r and the
        // child's under c.
        for (int r = 0; r < 2; r++)
            for (int c = 0; c < 2; c++)
                lw[r * 2 + c] = REF::term(xp, f.mean0[r], v0) + REF::term(xc, f.mean1[c], v1);
        std::vector<double> post = normalise(lw, joint);
        // Entries 0 and 2 share child category 0, and entries 1 and 3 share category 1, so these
        // sums give the child's own posterior.
        ok = ok && all_near(net->qcC() + 4 * j, post) &&
             all_near(net->qc() + 2 * j, {post[0] + post[2], post[1] + post[3]});
        // The expected log-likelihood of the child weights its table entry and density by the
        // joint posterior. m % 2 recovers the child's category, and the parent's own density is
        // left out.
        for (int m = 0; m < 4; m++)
            expectedLoglik += post[m] * (std::log(f.cond[m]) + REF::term(xc, f.mean1[m % 2], v1));
        // observed-data: the child's mixture given the parent's posterior
        std::vector<double> pp =
            normalise({REF::term(xp, 2, v0), REF::term(xp, 6, v0)}, {0.3, 0.7});
        double L = 0;
        for (int c = 0; c < 2; c++)
            L += (f.cond[c] * pp[0] + f.cond[2 + c] * pp[1]) *
                 std::exp(REF::full(xc, f.mean1[c], v1));
        expectedObserved += std::log(L);
    }
    expect_true(bool(ok));

    // parents' posterior keeps the node's caches
    const double* qcBefore = net->qc();
    // pcC and qcC are overwritten with the parents' posterior, now 2 values a sample. qc and
    // m_posteriorNode must still describe node 1, and the unchanged address shows that its buffer
    // was kept.
    expect_true(bool(net->findParentsJointProb(parents, 1, x, N) == 0));
    expect_true(bool(net->m_posteriorNode == 1 && net->qc() == qcBefore && net->pcC_size() == 2));
    ok = true;
    for (int j = 0; j < N; j++)
        ok = ok && all_near(net->qcC() + 2 * j,
                            normalise({REF::term(x[2 * j], 2, v0), REF::term(x[2 * j], 6, v0)},
                                      {0.3, 0.7}));
    expect_true(bool(ok));

    expect_true(bool(hv_near(net->findNodeLoglik(1, x, N), expectedLoglik)));
    expect_true(bool(hv_near(net->findLogNodeLikelihood(1, x, N), expectedObserved)));
    net->releaseRef();
}

// One category, table 1: the estimate of the mean and the closed forms.
template <class NET>
NET* single(double mean, double var, const std::vector<double>& values)
{
    (void)values;
    NET* net = hv_make_net<NET>({1}, {{}});
    hv_set_params(net, 0, {mean}, var);
    return net;
}

// Bundles the arguments, because hv_raises_r_error hands the function a single untyped pointer.
struct Raise {
    CMixNet* net;
    const double* x;
};
void joint_twice(void* p)
{
    Raise* r = static_cast<Raise*>(p);
    int twice[] = {1};
    // Node 1 is named as its own parent. The status is ignored because the call is expected to
    // leave through an R error.
    r->net->findNodeJointProb(1, twice, 1, r->x, 1);
}
}  // namespace

context("mixture network posteriors")
{
    // Catch runs a file's tests in order: the counter of networks must be
    // back where it started once they have all run.
    static int s_networksAtStart = 0;
    test_that("the network counter is recorded before the tests")
    {
        // Catch enters the context body anew for each section, so an ordinary local would be back
        // at 0 by the last test. Static storage carries the value over.
        s_networksAtStart = g_netcounter;
        expect_true(bool(s_networksAtStart >= 0));
    }

    test_that("standard sample counts truncate the power")
    {
        // The expected count is 1000 times the truncated value of cats to the power parents + 1.
        // So 3 to the third gives 27000, while 2 to the third comes out just under 8 and gives
        // 7000.
        struct Case {
            int parents, cats, expected;
        } cases[] = {{2, 2, 7000}, {2, 3, 27000}, {3, 3, 81000}, {0, 5, 4000}, {1, 1, 1000}};
        // exp(ln 2 * 3) and exp(ln 5) fall just below 8 and 5 in double precision
        bool ok = true;
        for (const Case& c : cases) {
            CMixNet* net = new CMixNet();
            // As no parent counts are passed, init keeps c.parents as the bound, although the
            // single node has no parents.
            net->init(1, c.parents, c.cats, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0.0);
            ok = ok && net->standardSampleCount() == c.expected;
            net->releaseRef();
        }
        expect_true(bool(ok));
    }

    test_that("set_sample_cache draws only for large networks")
    {
        hv_seed(11);
        // With 3 categories and 3 parents, 20 nodes stay without a cache while 30 get the full
        // 81000 samples. The last case shows that the node count alone does not decide: one node
        // with a standard count of 1000 gets its cache.
        struct Case {
            int nodes, parents, cats, expected;
        } cases[] = {{20, 3, 3, 0}, {30, 3, 3, 81000}, {100, 2, 2, 7000}, {1, 4, 1, 1000}};
        bool ok = true;
        for (const Case& c : cases) {
            CPoissonNet* net = new CPoissonNet();
            net->init(c.nodes, c.parents, c.cats, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                      0.0);
            net->set_sample_cache(0);
            // The size and the pointer must agree: no samples goes with a null cache, and a
            // positive size with a real one.
            ok = ok && net->m_sampleCacheSize == c.expected &&
                 (c.expected == 0) == (net->m_sampleCache == nullptr);
            net->releaseRef();
        }
        expect_true(bool(ok));
        // a cache that a small network already has stays
        CMixNet* small = hv_make_net<CMixNet>({2, 2}, {{}, {0}});
        int* cache = small->kovnetSample(50);
        small->set_sample_cache(0);
        expect_true(bool(small->m_sampleCache == cache && small->m_sampleCacheSize == 50));
        // Asking for 0 samples returns null but does not throw away the cache already held.
        expect_true(bool(small->kovnetSample(0) == nullptr && small->m_sampleCache == cache));
        small->releaseRef();
        PutRNGstate();
    }

    test_that("kovnetSample draws node by node in topological order")
    {
        // node 0 has the parent 1, so node 1 is drawn first
        CMixNet* net = hv_make_net<CMixNet>({2, 3}, {{1}, {}});
        hv_set_table(net, 1, {0.2, 0.3, 0.5});
        // The rows follow the category of node 1, the parent: 0.9, 0.5 or 0.0 for category 0 of
        // node 0.
        hv_set_table(net, 0, {0.9, 0.1, 0.5, 0.5, 0.0, 1.0});
        hv_seed(3);
        int* cache = net->kovnetSample(6);
        // One more draw after sampling reveals how far the generator has moved.
        int after = kovnet_rand();
        hv_seed(3);
        // Replays the stream: 6 samples of 2 nodes take 12 uniforms. The draw after them matches
        // the earlier one if sampling used exactly that many.
        std::vector<double> u(12);
        for (double& v : u)
            v = kovnet_uniform();
        int expectedAfter = kovnet_rand();
        bool ok = cache != nullptr && after == expectedAfter;
        for (int j = 0; ok && j < 6; j++) {
            double a = u[j];
            // The first six uniforms belong to node 1 and the next six to node 0. A value of 0.4
            // lies above 0.2 but not above 0.5, so it gives category 1, and node 0 then compares
            // its uniform with 0.5.
            int c1 = a <= 0.2 ? 0 : (a <= 0.2 + 0.3 ? 1 : 2);
            double p0 = (c1 == 0 ? 0.9 : (c1 == 1 ? 0.5 : 0.0));
            int c0 = u[6 + j] <= p0 ? 0 : 1;
            // Within a sample, values are stored by node number and not in the order in which they
            // were drawn.
            ok = cache[1 + 2 * j] == c1 && cache[2 * j] == c0;
        }
        expect_true(bool(ok));
        // frequencies of a larger cache are the table
        cache = net->kovnetSample(20000);
        int count = 0;
        for (int j = 0; j < 20000; j++)
            count += cache[1 + 2 * j] == 2;
        // The band is four standard deviations of a proportion of 0.5 over 20000 draws, about
        // 0.014.
        expect_true(bool(std::fabs(count / 20000.0 - 0.5) < 4 * std::sqrt(0.25 / 20000)));
        net->releaseRef();

        // a cycle, or a table that does not fit, gives no cache
        CPoissonNet* cyc = hv_make_net<CPoissonNet>({2, 2}, {{1}, {0}});
        // In a cycle neither node can be drawn first, so there is no order to sample in.
        expect_true(bool(cyc->kovnetSample(5) == nullptr && cyc->m_sampleCacheSize == 0));
        cyc->releaseRef();
        CExpNet* bad = hv_make_net<CExpNet>({2, 2}, {{}, {}});
        // A table of 3 categories is put on a node that has 2.
        PROB_LIST<double> three(3, 3, 0, nullptr);
        bad->setNodeProb(1, &three);
        expect_true(bool(bad->kovnetSample(5) == nullptr && bad->m_sampleCache == nullptr &&
                         bad->m_sampleCacheSize == 0));
        bad->releaseRef();
        PutRNGstate();
    }

    test_that("a categorical draw always yields one of the categories")
    {
        hv_seed(5);
        // A row of zeros falls through to the last category, 2.
        double zeros[] = {0, 0, 0};
        // Category 0 is expected for each draw although the row sums to just 0.3, so a category of
        // probability zero is not picked here.
        double first[] = {0.3, 0, 0};
        // This row sums to 0.9999, so a uniform value can exceed it. Just the range of the answer
        // is checked.
        double shortRow[] = {0.2, 0.3, 0.4999};
        bool ok = true;
        for (int i = 0; i < 200; i++) {
            ok = ok && CMixNet::_drawCategory(zeros, 3) == 2;
            ok = ok && CMixNet::_drawCategory(first, 3) == 0;
            int c = CMixNet::_drawCategory(shortRow, 3);
            ok = ok && c >= 0 && c <= 2;
        }
        // An empty row has no last category and answers 0.
        expect_true(bool(ok && CMixNet::_drawCategory(first, 0) == 0));
        PutRNGstate();
    }

    test_that("posteriors and log-likelihoods of every model match the distributions")
    {
        check_pair_model<RefGauss>();
        check_pair_model<RefPois>();
        check_pair_model<RefExp>();
    }

    test_that("priors come from the sample cache when there is one")
    {
        hv_seed(8);
        Pair f;
        CMixNet* net = make_pair_net<CMixNet>(f);
        int* cache = net->kovnetSample(500);
        int counts[4] = {0, 0, 0, 0};
        // Counts the pairs in the order of pcC, with the parent's category as the slow index.
        for (int j = 0; j < 500; j++)
            counts[cache[2 * j] * 2 + cache[2 * j + 1]]++;
        int parents[] = {0};
        // The cached frequencies replace the exact products such as 0.3 * 0.8 = 0.24, so the
        // comparison uses counts / 500.
        expect_true(
            bool(net->findNodeJointProb(1, parents, 1, f.data.data(), f.numSamples()) == 0));
        expect_true(bool(all_near(net->pcC(), {counts[0] / 500.0, counts[1] / 500.0,
                                               counts[2] / 500.0, counts[3] / 500.0})));
        expect_true(bool(net->findNodeMarginalProb(0, f.data.data(), f.numSamples()) == 0));
        // Summing the counts over the child gives the parent's frequencies.
        expect_true(bool(all_near(net->pc(), {(counts[0] + counts[1]) / 500.0,
                                              (counts[2] + counts[3]) / 500.0})));
        net->releaseRef();
        PutRNGstate();
    }

    test_that("zero variance, underflow and the zero-sum rules")
    {
        double x[] = {0, 5, 2.5, 0.5};
        CMixNet* g = hv_make_net<CMixNet>({2}, {{}});
        // With variance 0 a category has weight just where the value equals its mean. The values 0
        // and 5 each pick one category, while 2.5 and 0.5 match neither and get two zeros.
        hv_set_params(g, 0, {0, 5}, 0);
        expect_true(bool(g->findNodeMarginalProb(0, x, 4) == 0));
        const double* q = g->qc();
        expect_true(bool(q[0] == 1 && q[1] == 0 && q[2] == 0 && q[3] == 1));
        expect_true(bool(q[4] == 0 && q[5] == 0 && q[6] == 0 && q[7] == 0));
        g->releaseRef();

        // Poisson: log-weights near 5907.76 and 5902.39 are shifted first
        double big[] = {1000};
        CPoissonNet* p = hv_make_net<CPoissonNet>({2}, {{}});
        hv_set_params(p, 0, {1000, 900});
        expect_true(bool(p->findNodeMarginalProb(0, big, 1) == 0));
        // d is the second log-weight minus the first, about -5.37. The uniform priors cancel, so
        // the first posterior is 1 / (1 + exp(d)), about 0.995. Without the shift, exp(5907) would
        // overflow.
        double d = (1000 * std::log(900.0) - 900) - (1000 * std::log(1000.0) - 1000);
        expect_true(bool(hv_near(p->qc()[0], 1 / (1 + std::exp(d))) && p->qc()[0] > 0.995));
        p->releaseRef();

        // The weight of the best category has prior 0 and the other one
        // underflows: the exponential takes the prior, the others zeros.
        double far[] = {1000};
        std::vector<double> means = {1, 1000};
        CExpNet* e = hv_make_net<CExpNet>({2}, {{}});
        hv_set_table(e, 0, {1, 0});
        // The log-weights at 1000 are -1000 and about -7.9. After the shift the first becomes
        // exp(-992), which is 0, and the second is multiplied by its prior 0, so nothing is left
        // to normalise.
        hv_set_params(e, 0, means);
        expect_true(
            bool(e->findNodeMarginalProb(0, far, 1) == 0 && e->qc()[0] == 1 && e->qc()[1] == 0));
        CPoissonNet* z = hv_make_net<CPoissonNet>({2}, {{}});
        hv_set_table(z, 0, {1, 0});
        // The same situation for the Poisson model: log-weights of -1 and about 20803 with priors
        // 1 and 0. Here the result stays at zeros instead of taking the prior.
        hv_set_params(z, 0, {1, 2000});
        double count[] = {3000};
        expect_true(
            bool(z->findNodeMarginalProb(0, count, 1) == 0 && z->qc()[0] == 0 && z->qc()[1] == 0));
        z->releaseRef();
        // parents' posterior without a shift: exp(-1000) would underflow to
        // zeros, so the far sample is worked from log-density ratios; equal
        // means share it evenly
        CExpNet* e2 = hv_make_net<CExpNet>({2, 2}, {{}, {0}});
        hv_set_params(e2, 0, {1, 1});
        hv_set_params(e2, 1, {1, 1});
        double xs[] = {1000, 1};
        int par[] = {0};
        expect_true(bool(e2->findParentsJointProb(par, 1, xs, 1) == 0 &&
                         hv_near(e2->qcC()[0], 0.5) && hv_near(e2->qcC()[1], 0.5)));
        expect_true(bool(e2->findNodeMarginalProb(0, xs, 1) == 0 && hv_near(e2->qc()[0], 0.5)));
        e2->releaseRef();
        e->releaseRef();
    }

    test_that("invalid requests answer -1 and change nothing")
    {
        Pair f;
        const double* x = f.data.data();
        int N = f.numSamples();
        CMixNet* net = make_pair_net<CMixNet>(f);
        int parents[] = {0};
        int outside[] = {7};
        // The cases are a negative node, a node past the end, null samples and a sample count of
        // 0.
        struct Case {
            int node;
            const double* samples;
            int n;
        } cases[] = {{-1, x, N}, {2, x, N}, {0, nullptr, N}, {0, x, 0}};
        bool ok = true;
        for (const Case& c : cases)
            ok = ok && net->findNodeMarginalProb(c.node, c.samples, c.n) == -1 &&
                 net->findNodeJointProb(c.node, parents, 1, c.samples, c.n) == -1;
        // The caches are still null, so the refused calls stored nothing.
        expect_true(bool(ok && net->pc() == nullptr && net->pcC() == nullptr));
        // An empty parent list is refused here, but findNodeJointProb accepts one below.
        expect_true(bool(net->findParentsJointProb(parents, 0, x, N) == -1 &&
                         net->findParentsJointProb(outside, 1, x, N) == -1 &&
                         net->findNodeJointProb(1, outside, 1, x, N) == -1));
        // For a node without parents the call succeeds but stores no joint, so callers must not
        // expect pcC after a status of 0.
        expect_true(
            bool(net->findNodeJointProb(1, parents, 0, x, N) == 0 && net->pcC() == nullptr));
        CMixNet* bare = hv_make_net<CMixNet>({2}, {{}});
        bare->setNodeBetas(0, f.mean0);
        expect_true(bool(bare->findNodeMarginalProb(0, x, N) == -1));  // no variances
        bare->releaseRef();
        CPoissonNet* nomeans = hv_make_net<CPoissonNet>({2}, {{}});
        expect_true(bool(nomeans->findNodeMarginalProb(0, x, N) == -1 &&
                         nomeans->findNodeLoglik(0, x, N) == KOVNET_LOGLIK_MISSING));
        nomeans->releaseRef();
        // duplicate parents: -4 for the parents' posterior, an R error for
        // the joint posterior of a node with itself
        int dup[] = {0, 0};
        expect_true(bool(net->findParentsJointProb(dup, 2, x, N) == -4));
        Raise r = {net, x};
        std::string message;
        // The message is compared as well, so that some other R error cannot pass for the expected
        // one.
        expect_true(bool(hv_raises_r_error(joint_twice, &r, &message) &&
                         message == "m_margProbSize != m_parCatSetSize"));
        net->releaseRef();
    }

    test_that("setNodeSampleProb counts categories into the table")
    {
        CMixNet* root = hv_make_net<CMixNet>({2}, {{}});
        int cats[] = {0, 0, 1};
        // The counts 2 and 1 give the table 2/3 and 1/3. The returned value sums count times
        // ln(probability): 2 * ln(2/3) + ln(1/3), about -1.91.
        double L = root->setNodeSampleProb(0, cats, 3);
        const double* t = root->getNodeProb(0)->m_probs;
        expect_true(bool(hv_near(L, 2 * std::log(2.0 / 3) + std::log(1.0 / 3)) &&
                         hv_near(L, -1.909543, 1e-6)));
        expect_true(bool(hv_near(t[0], 2.0 / 3) && hv_near(t[1], 1.0 / 3) &&
                         root->getNodeProb(0)->m_loglik == L));
        // Null samples and a node past the end both return 0, which is not a log-likelihood of
        // real data here.
        expect_true(bool(root->setNodeSampleProb(0, nullptr, 3) == 0 &&
                         root->setNodeSampleProb(1, cats, 3) == 0));
        root->releaseRef();
        // parent 0 never takes category 1: that row stays zero; samples
        // with a category out of range are skipped
        CPoissonNet* pair = hv_make_net<CPoissonNet>({2, 3}, {{}, {0}});
        // As (parent, child) pairs these are (0,2), (0,2), (0,1), (0,7) and (5,0). The last two
        // are out of range, so row 0 has the counts 0, 1, 2 out of 3 and not out of 5.
        int m[] = {0, 2, 0, 2, 0, 1, 0, 7, 5, 0};
        L = pair->setNodeSampleProb(1, m, 5);
        t = pair->getNodeProb(1)->m_probs;
        expect_true(bool(t[0] == 0 && hv_near(t[1], 1.0 / 3) && hv_near(t[2], 2.0 / 3)));
        expect_true(bool(t[3] == 0 && t[4] == 0 && t[5] == 0));
        expect_true(bool(hv_near(L, std::log(1.0 / 3) + 2 * std::log(2.0 / 3))));
        pair->releaseRef();
    }

    test_that("estimateParameters: the maximisation step of each model")
    {
        double x[] = {1, 2, 3};
        CMixNet* g = single<CMixNet>(0, 1, {});
        CPoissonNet* p = single<CPoissonNet>(5, 0, {});
        CExpNet* e = single<CExpNet>(5, 0, {});
        // The posterior has to come first, because estimateParameters takes its weights from it.
        // With one category each weight is 1, so the estimates become plain averages.
        expect_true(bool(g->findNodeMarginalProb(0, x, 3) == 0 &&
                         p->findNodeMarginalProb(0, x, 3) == 0 &&
                         e->findNodeMarginalProb(0, x, 3) == 0));
        double b = 0, s = -1;
        double r = g->estimateParameters(0, x, 3, &b, &s);
        // The mean of 1, 2, 3 is 2 and the variance (1 + 0 + 1) / 3. At these values the Gaussian
        // log-likelihood reduces to -N/2 * (ln(2 pi s) + 1).
        expect_true(bool(b == 2 && hv_near(s, 2.0 / 3) &&
                         hv_near(r, -1.5 * (std::log(6.283185307179586 * 2 / 3) + 1)) &&
                         hv_near(r, -3.648618, 1e-6)));
        b = 0, s = -1;
        r = p->estimateParameters(0, x, 3, &b, &s);
        // The starting mean 5 does not enter. The value is the sum of x times ln 2 minus 3 * 2,
        // without ln(x!), and the unused variance is written as 0.
        expect_true(bool(b == 2 && s == 0 && hv_near(r, 6 * std::log(2.0) - 6)));
        b = 0, s = -1;
        r = e->estimateParameters(0, x, 3, &b, &s);
        // Three samples of mean 2 give -3 * ln 2 for the scale and -6 / 2 for the exponents.
        expect_true(bool(b == 2 && s == 0 && hv_near(r, -(3 + 3 * std::log(2.0)))));
        // another node than the posterior's: nothing written
        b = 9, s = 9;
        // The sentinels 9 show that a refused call leaves the caller's outputs alone.
        expect_true(bool(g->estimateParameters(1, x, 3, &b, &s) == KOVNET_LOGLIK_MISSING &&
                         b == 9 && s == 9));
        // more samples than the posterior was computed for: nothing read
        expect_true(bool(g->estimateParameters(0, x, 4, &b, &s) == KOVNET_LOGLIK_MISSING &&
                         b == 9 && s == 9));
        // every value at its mean: zero variance, unbounded
        double same[] = {4, 4};
        // The posterior is computed again for the two new samples, as estimateParameters depends
        // on the stored one.
        g->findNodeMarginalProb(0, same, 2);
        // The estimates are still written when the likelihood is unbounded, so the return value
        // must be checked before a variance of 0 is used.
        expect_true(bool(g->estimateParameters(0, same, 2, &b, &s) == KOVNET_LOGLIK_UNBOUNDED &&
                         b == 4 && s == 0));
        g->releaseRef();
        p->releaseRef();
        e->releaseRef();

        // a category without weight keeps its mean; the variance sums over all
        CMixNet* two = hv_make_net<CMixNet>({2}, {{}});
        // Prior 0 gives the second category posterior 0. The first mean becomes (1 + 3) / 2 = 2
        // and the variance (1 + 1) / 2 = 1. The distance to 50 adds nothing, and 50 itself stays.
        hv_set_table(two, 0, {1, 0});
        hv_set_params(two, 0, {0, 50}, 4);
        double y[] = {1, 3};
        two->findNodeMarginalProb(0, y, 2);
        // The array starts with the current means because a category without weight is left as it
        // was passed in.
        double means[] = {0, 50};
        s = 0;
        two->estimateParameters(0, y, 2, means, &s);
        expect_true(bool(means[0] == 2 && means[1] == 50 && s == 1));
        two->releaseRef();
    }

    test_that("log-likelihoods of one-category roots")
    {
        // model selects Gaussian (0), Poisson (1) or exponential (2). node is the value expected
        // from findNodeLoglik and observed the one from findLogNodeLikelihood.
        struct Case {
            int model;
            double mean, var;
            std::vector<double> x;
            double node, observed;
        };
        double l2 = std::log(2.0);
        // With one category the two values differ just by the Poisson factorials. For 0, 1, 3 at
        // mean 2 the sum is 4 ln 2 - 6, and ln(3!) = ln 6 comes off the observed one; for 0, 1 the
        // factorials are 1. The exponential case sums 1/2 + 3/2 = 2 and 2 ln 2.
        std::vector<Case> cases = {
            {0, 0, 1, {0, 1}, -kLog2Pi - 0.5, -kLog2Pi - 0.5},
            {1, 2, 0, {0, 1}, l2 - 4, l2 - 4},
            {1, 2, 0, {0, 1, 3}, 4 * l2 - 6, 4 * l2 - 6 - std::log(6.0)},
            {2, 2, 0, {1, 3}, -2 - 2 * l2, -2 - 2 * l2},
        };
        bool ok = true;
        for (const Case& c : cases) {
            // The base pointer lets the three branches share one release.
            I_NETPARAMS<double>* net;
            int N = static_cast<int>(c.x.size());
            double a, b;
            if (c.model == 0) {
                CMixNet* g = single<CMixNet>(c.mean, c.var, c.x);
                a = g->findNodeLoglik(0, c.x.data(), N);
                b = g->findLogNodeLikelihood(0, c.x.data(), N);
                net = g;
            } else if (c.model == 1) {
                CPoissonNet* p = single<CPoissonNet>(c.mean, c.var, c.x);
                a = p->findNodeLoglik(0, c.x.data(), N);
                b = p->findLogNodeLikelihood(0, c.x.data(), N);
                net = p;
            } else {
                CExpNet* e = single<CExpNet>(c.mean, c.var, c.x);
                a = e->findNodeLoglik(0, c.x.data(), N);
                b = e->findLogNodeLikelihood(0, c.x.data(), N);
                net = e;
            }
            ok = ok && hv_near(a, c.node) && hv_near(b, c.observed);
            net->releaseRef();
        }
        expect_true(bool(ok));
        expect_true(bool(hv_near(-kLog2Pi - 0.5, -2.337877, 1e-6)));
        double x[] = {0, 1};
        CMixNet* g = single<CMixNet>(0, 0, {});
        // A variance of 0 makes both Gaussian log-likelihoods missing.
        expect_true(bool(g->findNodeLoglik(0, x, 2) == KOVNET_LOGLIK_MISSING &&
                         g->findLogNodeLikelihood(0, x, 2) == KOVNET_LOGLIK_MISSING));
        // With a usable variance set, the next refusals can come from the node number or the
        // sample count alone.
        g->setNodeSigma(0, 1);
        expect_true(bool(g->findNodeLoglik(-1, x, 2) == KOVNET_LOGLIK_MISSING &&
                         g->findNodeLoglik(0, x, 0) == KOVNET_LOGLIK_MISSING));
        // without a table that fits the node
        PROB_LIST<double> wrong(3, 3, 0, nullptr);
        g->setNodeProb(0, &wrong);
        expect_true(bool(g->findNodeLoglik(0, x, 2) == KOVNET_LOGLIK_MISSING &&
                         g->findLogNodeLikelihood(0, x, 2) == KOVNET_LOGLIK_MISSING));
        g->releaseRef();
    }

    test_that("EM on a parentless Gaussian node fits the waiting times")
    {
        // Builds the call datasets::faithful$waiting, so the package need not be attached.
        SEXP expr = PROTECT(
            Rf_lang3(Rf_install("$"),
                     Rf_lang3(Rf_install("::"), Rf_install("datasets"), Rf_install("faithful")),
                     Rf_install("waiting")));
        SEXP waiting = PROTECT(Rf_coerceVector(Rf_eval(expr, R_GlobalEnv), REALSXP));
        int N = Rf_length(waiting);
        const double* x = REAL(waiting);
        CMixNet* net = hv_make_net<CMixNet>({2}, {{}});
        hv_set_params(net, 0, {50, 90}, 100);
        // the same EM written out plainly
        double m[2] = {50, 90}, v = 100, p[2] = {0.5, 0.5};
        // Both versions start from the same means, variance and equal priors. They must then agree
        // after 300 rounds.
        for (int it = 0; it < 300; it++) {
            net->findNodeMarginalProb(0, x, N);
            // The estimates go into copies that start from the current means, and the network
            // changes through its setters afterwards.
            double betas[2] = {net->m_betas[0][0], net->m_betas[0][1]};
            double sigma = 0;
            net->estimateParameters(0, x, N, betas, &sigma);
            net->setNodeBetas(0, betas);
            net->setNodeSigma(0, sigma);
            double freq[2] = {0, 0};
            // The new mixing weights come from the posterior computed at the top of the round.
            // They are read after the setters, so this relies on those leaving qc in place.
            for (int j = 0; j < N; j++)
                for (int c = 0; c < 2; c++)
                    freq[c] += net->qc()[2 * j + c] / N;
            hv_set_table(net, 0, {freq[0], freq[1]});

            double w[2] = {0, 0}, wx[2] = {0, 0}, ss = 0;
            std::vector<double> post(2 * N);
            for (int j = 0; j < N; j++) {
                // The factor in front of the density depends on the shared variance alone and
                // cancels in the ratio, so it is left out.
                double a = p[0] * std::exp(-(x[j] - m[0]) * (x[j] - m[0]) / (2 * v));
                double b = p[1] * std::exp(-(x[j] - m[1]) * (x[j] - m[1]) / (2 * v));
                post[2 * j] = a / (a + b);
                post[2 * j + 1] = b / (a + b);
                for (int c = 0; c < 2; c++) {
                    w[c] += post[2 * j + c];
                    wx[c] += post[2 * j + c] * x[j];
                }
            }
            // The means are updated first, because the squared deviations below are taken around
            // the new ones.
            for (int c = 0; c < 2; c++)
                m[c] = wx[c] / w[c];
            for (int j = 0; j < N; j++)
                for (int c = 0; c < 2; c++)
                    ss += post[2 * j + c] * (x[j] - m[c]) * (x[j] - m[c]);
            // The variance is shared by both categories, so it divides by N and not by a
            // category's weight.
            v = ss / N;
            p[0] = w[0] / N;
            p[1] = w[1] / N;
        }
        const double* b = net->m_betas[0];
        // The length 272 confirms the data set before the agreement of the two versions is judged.
        expect_true(bool(N == 272 && hv_near(b[0], m[0], 1e-7) && hv_near(b[1], m[1], 1e-7) &&
                         hv_near(net->m_sigmas[0], v, 1e-7)));
        // the known fit: means 54.61 and 80.09, shared variance 34.45
        expect_true(bool(std::fabs(b[0] - 54.61) < 0.01 && std::fabs(b[1] - 80.09) < 0.01 &&
                         std::fabs(net->m_sigmas[0] - 34.45) < 0.01));
        expect_true(bool(std::fabs(net->getNodeProb(0)->m_probs[0] - 0.3608) < 0.001));
        net->releaseRef();
        UNPROTECT(2);
    }

    test_that("every network of these tests is released")
    {
        // A test that forgot a release would leave the counter above its starting value.
        expect_true(bool(g_netcounter == s_networksAtStart));
    }
}

// Test-only entry point: the size of the sample cache that
// set_sample_cache(verbose) draws for `nodes` roots with 2 categories and
// room for 2 parents, so that R can watch the console message.
extern "C" SEXP hv_test_mixnet_cache_message(SEXP nodes, SEXP verbose)
{
    int n = Rf_asInteger(nodes);
    int v = Rf_asInteger(verbose);
    // The argument is checked before the network exists, because Rf_error jumps out and would
    // leave the network without its release.
    if (n == NA_INTEGER || n < 1)
        Rf_error("'nodes' must be a positive integer");
    CMixNet* net = new CMixNet();
    net->init(n, 2, 2, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0.0);
    // Loads and stores R's generator state around the draws, so they follow the seed set in R and
    // move it on.
    GetRNGstate();
    net->set_sample_cache(v);
    PutRNGstate();
    // The size is read before the release, after which the network may be gone.
    int size = net->m_sampleCacheSize;
    net->releaseRef();
    return Rf_ScalarInteger(size);
}

// Test-only entry point: the standard sample count of a network allowing
// `parents` parents and `categories` categories.
extern "C" SEXP hv_test_mixnet_standard_count(SEXP parents, SEXP categories)
{
    int p = Rf_asInteger(parents);
    int c = Rf_asInteger(categories);
    if (p == NA_INTEGER || p < 0 || c == NA_INTEGER || c < 1)
        Rf_error("'parents' and 'categories' must be non-negative and positive integers");
    CMixNet* net = new CMixNet();
    // One node is enough, as the count depends on the two bounds: 2 and 2 give 7000.
    net->init(1, p, c, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0.0);
    int count = net->standardSampleCount();
    net->releaseRef();
    return Rf_ScalarInteger(count);
}
