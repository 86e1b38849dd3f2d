/*
 * Tests exact prior probabilities of single nodes and node lists against answers found in other
 * ways: closed formulas, a sum of the chain-rule joint over every assignment, and the enumerating
 * variants of the same functions. A network gets its structure first and its random tables
 * afterwards. The calls leave their pool, ranks and strides in the network, so tests that inspect
 * these do so before the next call on it. Tests about memory lower the global threshold and put it
 * back before checking results.
 */
#include <testthat.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "models/exact_marginals.h"
#include "tests/kovnet_fixtures.h"
#include "tests/r_guard.h"

typedef KOVNET<char, double> Net;

namespace {

// A small deterministic generator for the fixtures, independent of R's.
struct Lcg {
    // The state wraps modulo 2^64, so a seed fixes the whole sequence. An extra draw in any helper
    // changes all networks that follow it in a test.
    unsigned long long state;
    explicit Lcg(unsigned long long seed) : state(seed) {}
    unsigned next(unsigned n)
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<unsigned>((state >> 33) % n);
    }
};

// Uses the fixture's default limit of three parents per node, which the lists in these tests keep
// to.
void build(Net& net, const std::vector<int>& cats, const std::vector<std::vector<int>>& parents)
{
    hv_init_net(net, cats, parents);
}

// Needs a network that is already built, with at least one category in every node, because the row
// count is found by dividing by `k`.
void random_tables(Net& net, Lcg& rng)
{
    for (int i = 0; i < net.m_numNodes; i++) {
        PROB_LIST<double>* t = net.m_probLists[i];
        int k = t->m_numCats;
        // Each configuration of the parents owns `k` consecutive entries, and each such row is
        // scaled on its own to sum to 1.
        for (int r = 0; r < t->m_probsSize / k; r++) {
            double sum = 0;
            // The added 0.05 keeps every entry above zero, so a row's sum can be divided by and no
            // configuration drops out of a comparison.
            for (int c = 0; c < k; c++)
                sum += (t->m_probs[r * k + c] = 0.05 + rng.next(1000));
            for (int c = 0; c < k; c++)
                t->m_probs[r * k + c] /= sum;
        }
    }
}

// A random DAG: parents among earlier nodes, 2 to 4 categories.
void random_dag(Net& net, Lcg& rng, int n, int maxPars)
{
    std::vector<int> cats(n);
    std::vector<std::vector<int>> parents(n);
    for (int i = 0; i < n; i++) {
        cats[i] = 2 + static_cast<int>(rng.next(3));
        // Node 0 is settled without a draw, as there is no earlier node to choose. For the others
        // `want` is an upper limit, since a parent drawn again is dropped below.
        int want = i == 0 ? 0 : static_cast<int>(rng.next(maxPars + 1));
        for (int k = 0; k < want; k++) {
            int p = static_cast<int>(rng.next(i));
            bool seen = false;
            for (int w : parents[i])
                seen = seen || w == p;
            if (!seen)
                parents[i].push_back(p);
        }
    }
    build(net, cats, parents);
    random_tables(net, rng);
}

// Probability of a full assignment of every node, by the chain rule.
double full_joint(const Net& net, const std::vector<int>& c)
{
    // Multiplies, for each node, the entry of its own category in the row picked by its parents'
    // categories. The parents' values are gathered in the order of the network's parent list,
    // which is how the row is looked up; a root passes null.
    double p = 1;
    for (int v = 0; v < net.m_numNodes; v++) {
        std::vector<int> pc;
        for (int k = 0; k < net.m_numParents[v]; k++)
            pc.push_back(c[net.m_parents[v][k]]);
        const double* row = net.m_probLists[v]->getRow(pc.empty() ? nullptr : pc.data());
        p *= row[c[v]];
    }
    return p;
}

// Prior of every configuration of `list` (last fastest) by summing the
// chain-rule joint over every assignment of the whole network.
std::vector<double> brute_prior(const Net& net, const std::vector<int>& list)
{
    // The work grows with the product of all category counts, so this suits small networks only.
    // Eight nodes of four categories already mean 65536 assignments.
    int n = net.m_numNodes;
    int M = 1;
    for (int v : list)
        M *= net.m_numCategories[v];
    std::vector<double> out(M, 0.0);
    std::vector<int> c(n, 0);
    while (true) {
        // Gives the cell of this assignment in list order. With category counts 3 and 2, the
        // values (2, 1) land in 2 * 2 + 1 = 5.
        int m = 0;
        for (int v : list)
            m = m * net.m_numCategories[v] + c[v];
        out[m] += full_joint(net, c);
        int i = n - 1;
        // Counts up like an odometer with the last node fastest. For counts {2, 3}, (0, 2)
        // overflows at the end, is reset and carries to (1, 0). After (1, 2) every digit wraps,
        // `i` reaches -1 and the loop ends.
        while (i >= 0 && ++c[i] == net.m_numCategories[i])
            c[i--] = 0;
        if (i < 0)
            break;
    }
    return out;
}

// The tolerance is relative for values above 1 and absolute below, so for probabilities it is
// simply `tol`. `b` must hold at least as many entries as `a`.
bool close(const std::vector<double>& a, const double* b, double tol = 1e-12)
{
    for (size_t i = 0; i < a.size(); i++)
        if (std::fabs(a[i] - b[i]) > tol * std::max(1.0, std::fabs(a[i])))
            return false;
    return true;
}

// A node listed twice is multiplied in twice: {1, 1} with three categories gives 9, the length its
// caller would expect from the list alone.
int config_count(const Net& net, const std::vector<int>& list)
{
    int M = 1;
    for (int v : list)
        M *= net.m_numCategories[v];
    return M;
}

// Carries the arguments through the error guard's void pointer. `status` is written only when the
// call returns, so after an R error it keeps its initial value.
struct SetPriorCall {
    Net* net;
    std::vector<int>* list;
    int status;
};

void set_prior_body(void* p)
{
    SetPriorCall* call = static_cast<SetPriorCall*>(p);
    std::vector<double> out(1);
    call->status = kovnet_set_prior(*call->net, call->list->data(),
                                    static_cast<int>(call->list->size()), out.data(), 1);
}

}  // namespace

context("exact category priors")
{
    test_that("a root's prior is its table and a chain sums over its ancestors")
    {
        Net net;
        build(net, {2, 3, 2}, {{}, {0}, {1}});
        Lcg rng(7);
        random_tables(net, rng);
        double out[3];
        expect_true(bool(kovnet_node_prior(net, 0, out) == 0));
        // Exact equality holds here because a root's prior involves no arithmetic.
        expect_true(bool(out[0] == net.m_probLists[0]->m_probs[0] &&
                         out[1] == net.m_probLists[0]->m_probs[1]));
        expect_true(bool(kovnet_node_prior(net, 2, out) == 0));
        expect_true(bool(close(brute_prior(net, {2}), out)));
        expect_true(bool(std::fabs(out[0] + out[1] - 1) < 1e-12));
        // These fields describe the latest call, the one for node 2: two categories and a single
        // stride of 1.
        expect_true(bool(net.m_margProbSize == 2 && net.m_jointStridesSize == 1 &&
                         net.m_jointStrides[0] == 1));
    }

    test_that("a list is numbered in its own order, not the pool's")
    {
        Net net;
        build(net, {2, 3}, {{}, {0}});
        Lcg rng(11);
        random_tables(net, rng);
        int list[] = {1, 0};
        double out[6];
        expect_true(bool(kovnet_set_prior(net, list, 2, out, 6) == 0));
        const double* p0 = net.m_probLists[0]->m_probs;
        const double* p1 = net.m_probLists[1]->m_probs;
        bool ok = true;
        // Node 1 comes first in the list, so node 0 varies fastest in `out`, while node 1's own
        // table has one row of three per category of node 0. For b = 2 and a = 1, out[5] is p0[1]
        // * p1[5].
        for (int b = 0; b < 3; b++)
            for (int a = 0; a < 2; a++)
                ok = ok && std::fabs(out[b * 2 + a] - p0[a] * p1[a * 3 + b]) < 1e-15;
        expect_true(bool(ok));
        // The pool is ascending, so node 1, first in the list, has rank 1 and node 0 has rank 0.
        expect_true(
            bool(net.m_jointPool[0] == 0 && net.m_margRanks[0] == 1 && net.m_margRanks[1] == 0));
        // The strides follow the list: one step of node 1 passes over both categories of node 0.
        expect_true(bool(net.m_jointStrides[0] == 2 && net.m_jointStrides[1] == 1));
    }

    test_that("independent roots multiply, configuration 5 being (1, 2)")
    {
        Net net;
        build(net, {2, 2, 3}, {{}, {}, {}});
        Lcg rng(3);
        random_tables(net, rng);
        int list[] = {1, 2};
        double out[6];
        expect_true(bool(kovnet_set_prior(net, list, 2, out, 6) == 0));
        // Node 2 has three categories, so cell 5 = 1 * 3 + 2. With no parents on either side the
        // joint is a plain product.
        double expected = net.m_probLists[1]->m_probs[1] * net.m_probLists[2]->m_probs[2];
        expect_true(bool(std::fabs(out[5] - expected) < 1e-15));
    }

    test_that("a node named twice gives a table of the wrong size")
    {
        Net net;
        build(net, {2, 3}, {{}, {0}});
        int list[] = {1, 1};
        double out[9];
        // The caller offers 3 * 3 = 9 cells, but the repeated node does not widen the table, and
        // the mismatch returns -4.
        expect_true(bool(kovnet_set_prior(net, list, 2, out, 9) == -4));
        // Node 5 does not exist in a network of two nodes; this gives the same code.
        int outside[] = {0, 5};
        expect_true(bool(kovnet_set_prior(net, outside, 2, out, 4) == -4));
    }

    test_that("an ancestor without categories makes the prior unavailable")
    {
        Net net;
        // The nodes asked about have two categories each. Only their ancestor, node 0, has none,
        // and that alone must make all four functions return -2.
        build(net, {0, 2, 2}, {{}, {0}, {1}});
        double out[4];
        int list[] = {2, 1};
        expect_true(bool(kovnet_node_prior(net, 2, out) == -2));
        expect_true(bool(kovnet_node_prior_enumerated(net, 2, out) == -2));
        expect_true(bool(kovnet_set_prior(net, list, 2, out, 4) == -2));
        expect_true(bool(kovnet_set_prior_enumerated(net, list, 2, out, 4) == -2));
    }

    test_that("without tables both priors are unavailable")
    {
        // The network is never initialised, so it has no nodes or tables to read.
        Net net;
        double out[2];
        int list[] = {0};
        expect_true(bool(kovnet_node_prior(net, 0, out) == -2));
        expect_true(bool(kovnet_set_prior(net, list, 1, out, 2) == -2));
    }

    test_that("an oversized joint table is refused before anything is allocated")
    {
        Net net;
        std::vector<int> cats(30, 2);
        build(net, cats, std::vector<std::vector<int>>(30));
        std::vector<int> list(30);
        for (int i = 0; i < 30; i++)
            list[i] = i;
        // The joint of 30 binary nodes has 2^30 entries, 8 GiB as doubles, far above the lowered
        // threshold.
        uint64_t saved = g_ask_mem_alloc;
        g_ask_mem_alloc = 1u << 20;  // any table above 1 MB would ask first
        SetPriorCall call{&net, &list, 0};
        std::string message;
        bool failed = hv_raises_r_error(set_prior_body, &call, &message);
        g_ask_mem_alloc = saved;
        // Status -2 without an R error shows that the function declined by itself and was not
        // stopped inside the allocator.
        expect_true(bool(!failed && call.status == -2));
    }

    test_that("priors match the chain-rule joint on random DAGs, in every list order")
    {
        Lcg rng(2024);
        bool ok = true;
        for (int trial = 0; trial < 25 && ok; trial++) {
            Net net;
            // Three to eight nodes keep the brute-force sum affordable.
            random_dag(net, rng, 3 + static_cast<int>(rng.next(6)), 3);
            int n = net.m_numNodes;
            for (int v = 0; v < n; v++) {
                std::vector<double> out(net.m_numCategories[v]);
                ok = ok && kovnet_node_prior(net, v, out.data()) == 0 &&
                     close(brute_prior(net, {v}), out.data());
            }
            for (int rep = 0; rep < 6; rep++) {
                std::vector<int> list;
                int q = 1 + static_cast<int>(rng.next(3));
                // Repeated draws are dropped but the order of drawing is kept, so lists are often
                // not ascending.
                for (int l = 0; l < q; l++) {
                    int v = static_cast<int>(rng.next(n));
                    bool seen = false;
                    for (int w : list)
                        seen = seen || w == v;
                    if (!seen)
                        list.push_back(v);
                }
                int M = config_count(net, list);
                std::vector<double> out(M);
                // The comparison stands after the call in the && chain, so `out` is read only once
                // it has been filled.
                ok = ok &&
                     kovnet_set_prior(net, list.data(), static_cast<int>(list.size()), out.data(),
                                      M) == 0 &&
                     close(brute_prior(net, list), out.data());
            }
        }
        expect_true(bool(ok));
    }

    test_that("elimination matches the enumeration on random DAGs of up to 16 nodes")
    {
        Lcg rng(99);
        bool ok = true;
        int compared = 0;
        for (int trial = 0; trial < 40 && ok; trial++) {
            Net net;
            random_dag(net, rng, 4 + static_cast<int>(rng.next(13)), 3);
            int n = net.m_numNodes;
            for (int v = 0; v < n && ok; v++) {
                // Building the pool first tells how large the enumerated table would be. Above two
                // million entries the case is skipped, since the enumeration is what limits the
                // test.
                net._buildJointPool(&v, 1);
                if (net._jointPoolEntries() > 2e6)
                    continue;
                int K = net.m_numCategories[v];
                std::vector<double> a(K), b(K);
                ok = kovnet_node_prior(net, v, a.data()) == 0 &&
                     kovnet_node_prior_enumerated(net, v, b.data()) == 0 && close(a, b.data());
                compared++;
            }
            // lists of 1 to 3 nodes in every order, some naming a node twice
            for (int rep = 0; rep < 4 && ok; rep++) {
                std::vector<int> base;
                int q = 1 + static_cast<int>(rng.next(3));
                for (int l = 0; l < q; l++)
                    base.push_back(static_cast<int>(rng.next(n)));
                net._buildJointPool(base.data(), q);
                if (net._jointPoolEntries() > 2e6)
                    continue;
                // next_permutation visits every order only when it starts from the ascending one.
                // Equal entries are not swapped for each other, so {1, 1, 2} gives three orders
                // and not six.
                std::sort(base.begin(), base.end());
                do {
                    int M = config_count(net, base);
                    std::vector<double> a(M), b(M);
                    int sa = kovnet_set_prior(net, base.data(), q, a.data(), M);
                    // Ranks and strides are copied because the enumerated call below writes the
                    // same fields of the network.
                    std::vector<int> ranks(net.m_margRanks, net.m_margRanks + q);
                    std::vector<int> strides(net.m_jointStrides,
                                             net.m_jointStrides + net.m_jointStridesSize);
                    int sb = kovnet_set_prior_enumerated(net, base.data(), q, b.data(), M);
                    // Both methods must agree on the status; values, ranks and strides are
                    // compared only when it is 0.
                    ok = sa == sb &&
                         (sa != 0 ||
                          (close(a, b.data()) &&
                           ranks == std::vector<int>(net.m_margRanks, net.m_margRanks + q) &&
                           strides ==
                               std::vector<int>(net.m_jointStrides,
                                                net.m_jointStrides + net.m_jointStridesSize)));
                    compared++;
                } while (ok && std::next_permutation(base.begin(), base.end()));
            }
        }
        expect_true(bool(ok));
        // Guards against a pass in which the size limit skipped nearly all cases.
        expect_true(bool(compared > 200));
    }

    test_that("a prior deep in a 60-node chain needs no large table")
    {
        int n = 60;
        std::vector<int> cats(n, 2);
        std::vector<std::vector<int>> parents(n);
        for (int i = 1; i < n; i++)
            parents[i].push_back(i - 1);
        Net net;
        build(net, cats, parents);
        // Below the root, entries 0 and 1 are the row for a parent in category 0, entries 2 and 3
        // the row for category 1.
        for (int i = 0; i < n; i++) {  // P(flip) = 0.1 down the chain
            double* p = net.m_probLists[i]->m_probs;
            if (i == 0) {
                p[0] = 0.8;
                p[1] = 0.2;
            } else {
                p[0] = 0.9;
                p[1] = 0.1;
                p[2] = 0.1;
                p[3] = 0.9;
            }
        }
        uint64_t saved = g_ask_mem_alloc;
        // A table over the last node and all its ancestors would have 2^60 entries, so a limit of
        // 65536 bytes leaves room only for small intermediate tables.
        g_ask_mem_alloc = 1u << 16;
        double out[2], pair[4];
        int status = kovnet_node_prior(net, n - 1, out);
        int list[] = {n - 1, n - 2};
        int setStatus = kovnet_set_prior(net, list, 2, pair, 4);
        g_ask_mem_alloc = saved;
        // P(last = 1) = 0.5 - 0.3 * 0.8^(n-1) for a symmetric flip chain
        double expected = 0.5 - 0.3 * std::pow(0.8, n - 1);
        // Each link maps p to 0.9 * p + 0.1 * (1 - p) = 0.1 + 0.8 * p, which shrinks the distance
        // to 0.5 by 0.8. The root starts at 0.2, a distance of -0.3; one link later 0.26 = 0.5 -
        // 0.3 * 0.8.
        expect_true(bool(status == 0 && std::fabs(out[1] - expected) < 1e-12));
        // P(last = 1, previous = 1) = P(previous = 1) * 0.9
        double previous = 0.5 - 0.3 * std::pow(0.8, n - 2);
        // Cell 3 = 1 * 2 + 1 has both nodes in category 1.
        expect_true(bool(setStatus == 0 && std::fabs(pair[3] - 0.9 * previous) < 1e-12));
    }
}

context("exact marginal view")
{
    test_that("the view is the marginal over the listed nodes ordered by their ranks")
    {
        Lcg rng(77);
        bool ok = true;
        for (int trial = 0; trial < 20 && ok; trial++) {
            Net net;
            random_dag(net, rng, 3 + static_cast<int>(rng.next(5)), 3);
            int n = net.m_numNodes;
            for (int rep = 0; rep < 5; rep++) {
                std::vector<int> list;
                int q = 1 + static_cast<int>(rng.next(3));
                for (int l = 0; l < q; l++) {
                    int v = static_cast<int>(rng.next(n));
                    if (std::find(list.begin(), list.end(), v) == list.end())
                        list.push_back(v);
                }
                q = static_cast<int>(list.size());
                int M = config_count(net, list);
                std::vector<double> out(M);
                KovnetMarginal view;
                // A single node has no order to describe, so its view carries null ranks and a
                // rank count of 0; longer lists carry one rank per node.
                ok = ok && kovnet_marginal(net, list.data(), q, out.data(), M, view) == 0 &&
                     view.size == M && (q == 1) == (view.ranks == nullptr) &&
                     view.numRanks == (q == 1 ? 0 : q);
                // Leaves before the view is read, since a failed call may not have filled it.
                if (!ok)
                    break;
                std::vector<int> ranked(list);
                // Puts each listed node at the place its rank names: {4, 1} with ranks {1, 0}
                // becomes {1, 4}. With one node the ranks are null, so the loop is skipped and the
                // copy of the list serves.
                for (int l = 0; l < q && q > 1; l++)
                    ranked[view.ranks[l]] = list[l];
                // The same marginal is checked in two numberings: the view by rank, `out` in the
                // order of the list.
                ok = close(brute_prior(net, ranked), view.probs) &&
                     close(brute_prior(net, list), out.data());
            }
        }
        expect_true(bool(ok));
    }
}
