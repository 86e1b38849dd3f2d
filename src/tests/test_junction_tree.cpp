/*
 * Compares the junction tree's log-likelihoods, posteriors and family counts with brute-force sums
 * over every configuration of small networks. Each run plans the tree, allocates it for a block
 * size, writes log-evidence, collects, and then distributes; posteriors are read per block, while
 * family counts build up inside the tree until cleared. One case forces likelihoods below the
 * range of a double, and another damages a network's fields to see that planning refuses it and
 * names the node.
 */
#include <testthat.h>

#include <cmath>
#include <vector>

#include "inference/junction_tree.h"
#include "tests/kovnet_fixtures.h"

typedef KOVNET<char, double> Net;

namespace {

// Repeatable draws: the state wraps modulo 2^64, so a seed fixes the network and its evidence.
// Adding or removing a draw shifts everything drawn after it.
struct Lcg {
    unsigned long long state;
    explicit Lcg(unsigned long long seed) : state(seed) {}
    double unit()
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // Shifting by 11 keeps 53 bits, as many as a double holds exactly, and dividing by 2^53
        // puts the result in [0, 1).
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    }
    int next(int n) { return static_cast<int>(unit() * n); }
};

// A random network of `n` nodes (2 or 3 categories, up to 3 parents among
// the earlier nodes, some nodes without any) with random tables; with
// `star`, every node but the first its child alone, and some table entries
// 0.
void random_net(Net& net, int n, Lcg& rng, bool star = false)
{
    std::vector<int> cats(n);
    std::vector<std::vector<int>> parents(n);
    for (int v = 0; v < n; v++) {
        cats[v] = 2 + rng.next(2);
        if (star) {
            if (v > 0)
                parents[v].push_back(0);
            continue;
        }
        int np = v == 0 ? 0 : rng.next(4);
        for (int k = 0; k < np; k++) {
            // Repeated draws are dropped, so a node can end with fewer than np parents.
            int p = rng.next(v);
            bool seen = false;
            for (int q : parents[v])
                seen = seen || q == p;
            if (!seen)
                parents[v].push_back(p);
        }
    }
    // This must come before the tables are filled, because init creates them.
    hv_init_net(net, cats, parents);
    for (int v = 0; v < n; v++) {
        PROB_LIST<double>* t = net.m_probLists[v];
        int K = t->m_numCats;
        for (int r = 0; r < t->m_probsSize / K; r++) {
            double sum = 0;
            // Category 0 is never zeroed, so it has at least 0.05 and the row's sum cannot be 0.
            // In a star each other entry is 0 with probability 0.2; the extra draw is made only
            // there.
            for (int c = 0; c < K; c++)
                sum += (t->m_probs[r * K + c] =
                            star && c > 0 && rng.unit() < 0.2 ? 0 : 0.05 + rng.unit());
            for (int c = 0; c < K; c++)
                t->m_probs[r * K + c] /= sum;
        }
    }
}

// Log-likelihood and posteriors of one observation with evidence ev[v][c]
// (log-densities) by enumerating every configuration; family[v] gets the
// posterior of every entry of node v's table.
double enumerate(const Net& net, const std::vector<std::vector<double>>& ev,
                 std::vector<std::vector<double>>& post, std::vector<std::vector<double>>& family)
{
    int n = net.m_numNodes;
    std::vector<int> c(n, 0);
    std::vector<double> logs;
    std::vector<std::vector<int>> configs;
    std::vector<std::vector<int>> rows;
    // Runs through the configurations like an odometer with the last node fastest: for 2 and 3
    // categories (0,0), (0,1), (0,2), (1,0) and so on. Nine nodes of 3 categories make 19683
    // passes, so networks here must stay small.
    while (true) {
        rows.emplace_back();
        double l = 0;
        for (int v = 0; v < n; v++) {
            int row = 0;
            const PROB_LIST<double>* t = net.m_probLists[v];
            // The parents' categories times their block sizes give the start of the table row; the
            // node's own category is then added.
            for (int k = 0; k < net.m_numParents[v]; k++)
                row += c[net.m_parents[v][k]] * t->m_blockSizes[k];
            // A zero table entry gives minus infinity here and weight 0 after the exponential
            // below.
            l += std::log(t->m_probs[row + c[v]]) + ev[v][c[v]];
            rows.back().push_back(row + c[v]);
        }
        logs.push_back(l);
        configs.push_back(c);
        int v = n - 1;
        // A digit that reaches its category count returns to 0 and carries into the node before
        // it. Carrying past node 0 ends the enumeration.
        while (v >= 0 && ++c[v] == net.m_numCategories[v])
            c[v--] = 0;
        if (v < 0)
            break;
    }
    // Taking out the largest logarithm first makes the heaviest weight exactly 1. Without this,
    // evidence thousands of log units down would turn every weight into 0 and the division below
    // into 0/0.
    double top = logs[0];
    for (double l : logs)
        top = std::max(top, l);
    double sum = 0;
    post.assign(n, std::vector<double>());
    family.assign(n, std::vector<double>());
    for (int v = 0; v < n; v++) {
        post[v].assign(net.m_numCategories[v], 0.0);
        family[v].assign(net.m_probLists[v]->m_probsSize, 0.0);
    }
    for (size_t i = 0; i < logs.size(); i++) {
        double w = std::exp(logs[i] - top);
        sum += w;
        for (int v = 0; v < n; v++) {
            post[v][configs[i][v]] += w;
            // Several configurations share one table entry, so its posterior is the sum of their
            // weights.
            family[v][rows[i][v]] += w;
        }
    }
    for (int v = 0; v < n; v++) {
        for (double& p : post[v])
            p /= sum;
        for (double& p : family[v])
            p /= sum;
    }
    // Adding back the logarithm taken out gives the log of the unnormalised total.
    return top + std::log(sum);
}

}  // namespace

context("Junction tree")
{
    test_that("collect, distribute and the family counts agree with enumeration")
    {
        // Two blocks of 11 and 9 observations (a whole group of the
        // entries' sum lanes and a part) add up their family counts; a block
        // before them is cleared away.  Kept tables give the expected
        // log-tables.
        const int B = 11;
        const int counts_of[3] = {B, B, B - 2};
        // the last seeds' stars join many children at one cluster
        for (unsigned long long seed = 1; seed <= 14; seed++) {
            Lcg rng(seed);
            Net net;
            // Seeds 13 and 14 make the stars.
            random_net(net, 9, rng, seed > 12);
            CJunctionTree tree;
            int bad = 0;
            bool ok = tree.plan(net, bad) == 0;
            // Rows of evidence and posteriors are B apart whatever the block's count, so the block
            // of 9 is still indexed with c * B + b.
            tree.allocate(net, B, true);
            std::vector<std::vector<double>> counts(net.m_numNodes);
            for (int v = 0; v < net.m_numNodes; v++)
                counts[v].assign(net.m_probLists[v]->m_probsSize, 0.0);
            for (int block = 0; block < 3; block++) {
                int count = counts_of[block];
                // Block 0 has been distributed by now, so its counts must vanish; the reference
                // sum below leaves it out to match.
                if (block == 1)
                    tree.clearFamilyCounts();
                // evidence of the observations: missing, ordinary, or far out
                std::vector<std::vector<std::vector<double>>> ev(count);
                for (int b = 0; b < count; b++) {
                    ev[b].resize(net.m_numNodes);
                    for (int v = 0; v < net.m_numNodes; v++) {
                        double* rows = tree.evidence(v);
                        // Observation 3 draws log-evidence down to -2000, far below the roughly
                        // -745 at which the exponential of a double becomes 0.
                        double scale = b == 3 ? 2000 : 3;
                        // Zero for every category is a likelihood of 1 throughout, which tells
                        // nothing about the node.
                        bool missing = rng.unit() < 0.3;
                        for (int c = 0; c < net.m_numCategories[v]; c++) {
                            double x = missing ? 0 : -scale * rng.unit();
                            ev[b][v].push_back(x);
                            rows[c * B + b] = x;
                        }
                    }
                }
                tree.collect(count);
                // Copied before distribute runs, so the comparison uses what collect produced.
                std::vector<double> ll(tree.logLikelihood(), tree.logLikelihood() + count);
                // with and without the clusters' tables kept
                bool kept = (seed + block) % 2 == 0;
                // The parity of seed and block alternates the two modes: seed 1 keeps the tables
                // for block 1, seed 2 for blocks 0 and 2.
                tree.distribute(count, kept);
                // with the tables kept, every node's expected log-table
                std::vector<std::vector<double>> expected(net.m_numNodes);
                for (int v = 0; kept && v < net.m_numNodes; v++) {
                    const PROB_LIST<double>* t = net.m_probLists[v];
                    std::vector<double> logs(t->m_probsSize);
                    // Zero entries in a star's table become minus infinity, so the expectation
                    // must skip them rather than multiply by a posterior of 0, which would give
                    // NaN.
                    for (int i = 0; i < t->m_probsSize; i++)
                        logs[i] = std::log(t->m_probs[i]);
                    // The call adds to its output, so the output has to start at zero.
                    expected[v].assign(count, 0.0);
                    tree.addFamilyLogExpectation(v, count, logs.data(), expected[v].data());
                }
                for (int b = 0; b < count; b++) {
                    std::vector<std::vector<double>> post, family;
                    double ref = enumerate(net, ev[b], post, family);
                    // The tolerance is relative once the log-likelihood exceeds 1 in size and
                    // absolute below that.
                    ok = ok && std::fabs(ll[b] - ref) <= 1e-10 * std::max(1.0, std::fabs(ref));
                    for (int v = 0; v < net.m_numNodes; v++) {
                        for (int c = 0; c < net.m_numCategories[v]; c++)
                            ok = ok &&
                                 std::fabs(tree.posterior(v)[c * B + b] - post[v][c]) <= 1e-10;
                        // an entry of posterior 0 adds nothing, whatever its logarithm
                        double want = 0;
                        for (size_t i = 0; i < family[v].size(); i++)
                            if (family[v][i] > 0)
                                want += family[v][i] * std::log(net.m_probLists[v]->m_probs[i]);
                        // Testing kept first also avoids reading expected[v], which is empty when
                        // the tables were not kept.
                        ok = ok && (!kept || std::fabs(expected[v][b] - want) <= 1e-10);
                        for (size_t i = 0; block > 0 && i < family[v].size(); i++)
                            counts[v][i] += family[v][i];
                    }
                }
            }
            // Read once after the last block, so this checks the accumulation over blocks 1 and 2,
            // 20 observations in all.
            for (int v = 0; v < net.m_numNodes; v++) {
                std::vector<double> got(counts[v].size(), 0.0);
                tree.addFamilyCounts(v, got.data());
                for (size_t i = 0; i < got.size(); i++)
                    ok = ok && std::fabs(got[i] - counts[v][i]) <= 1e-10;
            }
            expect_true(ok);
        }
    }

    test_that("family counts of an observation worked again in log space agree with enumeration")
    {
        // A chain X0 -> X1 -> X2 whose tables all but rule out X1's category
        // 1 under X0's 0 and X2's 0 under X1's 1, where the second
        // observation's evidence points: its likelihood, near 1e-400,
        // underflows in the block pass and is left to the log-space pass
        Net net;
        hv_init_net(net, {2, 2, 2}, {{}, {0}, {1}});
        // Each row of a table is one parent category. The root has only two entries, and the loop
        // stops at the table's size, so its padding is never copied.
        const double tables[3][4] = {{0.6, 0.4},
                                     {1 - 1e-200, 1e-200, 0.5, 0.5},
                                     {0.5, 0.5, 1e-200, 1 - 1e-200}};
        for (int v = 0; v < 3; v++)
            for (int k = 0; k < net.m_probLists[v]->m_probsSize; k++)
                net.m_probLists[v]->m_probs[k] = tables[v][k];
        const int B = 2;
        // Indexed by observation, node and category. The second observation favours categories 0,
        // 1 and 0; any other choice costs a factor of e^-3000, so the path through both 1e-200
        // entries still dominates.
        const double evidence[B][3][2] = {{{-1, -2}, {-0.5, 0}, {0, -1}},
                                          {{0, -3000}, {-3000, 0}, {0, -3000}}};
        CJunctionTree tree;
        int bad = 0;
        bool ok = tree.plan(net, bad) == 0;
        tree.allocate(net, B, true);
        // the block twice: the counts of a block worked again add to those
        // before it
        std::vector<double> ll;
        // Nothing is cleared before or between the passes, so the test also relies on counts being
        // zero after allocate.
        for (int pass = 0; pass < 2; pass++) {
            for (int v = 0; v < 3; v++)
                for (int b = 0; b < B; b++)
                    for (int c = 0; c < 2; c++)
                        tree.evidence(v)[c * B + b] = evidence[b][v][c];
            tree.collect(B);
            ll.assign(tree.logLikelihood(), tree.logLikelihood() + B);
            tree.distribute(B, false);
        }
        std::vector<std::vector<double>> counts(3, std::vector<double>(4, 0.0));
        for (int b = 0; b < B; b++) {
            std::vector<std::vector<double>> ev(3), post, family;
            for (int v = 0; v < 3; v++)
                ev[v].assign(evidence[b][v], evidence[b][v] + 2);
            double ref = enumerate(net, ev, post, family);
            ok = ok && std::fabs(ll[b] - ref) <= 1e-10 * std::fabs(ref);
            for (int v = 0; v < 3; v++) {
                for (int c = 0; c < 2; c++)
                    ok = ok && std::fabs(tree.posterior(v)[c * B + b] - post[v][c]) <= 1e-10;
                // Both passes contribute the same posteriors, hence the factor 2. The root's
                // unused third and fourth places stay 0 on both sides.
                for (size_t i = 0; i < family[v].size(); i++)
                    counts[v][i] += 2 * family[v][i];
            }
        }
        // About ln 0.6 - 400 ln 10 = -921.5. This shows that the observation really fell below the
        // smallest positive double, near 5e-324.
        expect_true(ll[1] < -900);
        for (int v = 0; v < 3; v++) {
            std::vector<double> got(counts[v].size(), 0.0);
            tree.addFamilyCounts(v, got.data());
            for (size_t i = 0; i < got.size(); i++)
                ok = ok && std::fabs(got[i] - counts[v][i]) <= 1e-10;
        }
        expect_true(ok);
    }

    test_that("tables that do not fit their nodes are refused by plan")
    {
        Net net;
        hv_init_net(net, {2, 3}, {{}, {0}});
        CJunctionTree tree;
        int bad = -1;
        // The intact network must plan first, so that the refusals below come from the changed
        // fields.
        expect_true(tree.plan(net, bad) == 0);
        net.m_numCategories[0] = 3;  // its table has 2 categories
        int status = tree.plan(net, bad);
        expect_true(status == -3);
        expect_true(bad == 0);
        // The table disagrees with this count as well, yet the expected status is -1: an
        // impossible category count takes precedence over a mismatch.
        net.m_numCategories[0] = 0;
        status = tree.plan(net, bad);
        expect_true(status == -1);
        expect_true(bad == 0);
        // Restored first, so the next refusal can only come from the parent index, which is
        // outside the two nodes and is reported at the child, node 1.
        net.m_numCategories[0] = 2;
        net.m_parents[1][0] = 5;
        status = tree.plan(net, bad);
        expect_true(status == -1);
        expect_true(bad == 1);
        net.m_parents[1][0] = 0;
    }
}
