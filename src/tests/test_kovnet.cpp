/*
 * Exercises the base network: how init fills in what is absent, the order of ancestor pools, the
 * joint table over a pool, and release. Pools list ancestors before descendants, and findJointProb
 * lays its table out in pool order with the last node varying fastest. A pool returned by
 * _findParentPool belongs to the caller, whereas the joint pool, strides and table stay in the
 * network. reference_pool gives the recursive definition that the pools are compared with.
 */
#include <testthat.h>

#include <cmath>
#include <vector>

#include "core/kovnet.h"
#include "tests/kovnet_fixtures.h"

typedef KOVNET<char, double> Net;

namespace {
void build(Net& net, const std::vector<int>& cats, const std::vector<std::vector<int>>& parents,
           int maxParents = 3)
{
    hv_init_net(net, cats, parents, maxParents);
}

// Fills every table with a distinct valid distribution per row.
void fill_tables(Net& net)
{
    for (int i = 0; i < net.m_numNodes; i++) {
        PROB_LIST<double>* t = net.m_probLists[i];
        int k = t->m_numCats;
        // Entries grow with category and row before scaling: for 3 categories, row 0 is 1/6, 2/6,
        // 3/6 and row 1 is 2/9, 3/9, 4/9. Mixing up rows therefore changes the result.
        for (int r = 0; r < t->m_probsSize / k; r++) {
            double sum = 0;
            for (int c = 0; c < k; c++)
                sum += (t->m_probs[r * k + c] = 1.0 + c + r);
            for (int c = 0; c < k; c++)
                t->m_probs[r * k + c] /= sum;
        }
    }
}

std::vector<int> as_vector(const int* a, int n)
{
    // A null array becomes an empty vector whatever n is, which is how an empty pool compares
    // equal to an empty reference.
    return a ? std::vector<int>(a, a + n) : std::vector<int>();
}

// The ancestor pool by its recursive definition, for comparison.
void reference_pool(const Net& net, int node, std::vector<int>& out)
{
    for (int k = 0; k < net.m_numParents[node]; k++) {
        int p = net.m_parents[node][k];
        std::vector<int> sub;
        // A parent's own ancestors go in before the parent, and a node seen earlier keeps its
        // first place. Shared ancestors are worked out again on each path, so this suits small
        // graphs.
        reference_pool(net, p, sub);
        sub.push_back(p);
        for (int v : sub) {
            bool seen = false;
            for (int w : out)
                seen = seen || w == v;
            if (!seen)
                out.push_back(v);
        }
    }
}
}  // namespace

context("categorical network base")
{
    test_that("init with nothing optional gives unnamed uniform roots")
    {
        Net net;
        net.init(3, 2, 2, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0.0);
        expect_true(bool(net.m_numNodes == 3 && net.m_maxParents == 2));
        bool ok = true;
        for (int i = 0; i < 3; i++)
            ok = ok && net.m_numParents[i] == 0 && net.m_nodeNames[i] == nullptr &&
                 net.m_numCategories[i] == 2 && net.m_probLists[i]->m_probs[0] == 0.5 &&
                 net.m_probLists[i]->m_probs[1] == 0.5;
        expect_true(bool(ok));
    }

    test_that("init recomputes the largest parent count and zero-fills absent lists")
    {
        Net net;
        int counts[] = {0, 1, 1};
        int p0[] = {0};
        const int* lists[] = {nullptr, p0, p0};
        // The bound 5 passed here gives way to 1, the largest entry of counts.
        net.init(3, 5, 2, nullptr, counts, lists, nullptr, nullptr, 0, 0.0);
        expect_true(bool(net.m_maxParents == 1));
        int counts2[] = {0, 2};
        const int* lists2[] = {nullptr, nullptr};
        // The second init replaces the first network. Node 1 claims two parents without naming
        // them, so both entries read 0.
        net.init(2, 5, 2, nullptr, counts2, lists2, nullptr, nullptr, 0, 0.0);
        expect_true(
            bool(net.m_numParents[1] == 2 && net.m_parents[1][0] == 0 && net.m_parents[1][1] == 0));
    }

    test_that("init copies names and tables and refuses bad sizes")
    {
        const char* names[] = {"a", nullptr};
        PROB_LIST<double> table(2, 2, 0, nullptr);
        table.m_probs[0] = 0.9;
        table.m_probs[1] = 0.1;
        const PROB_LIST<double>* tables[] = {&table, nullptr};
        Net net;
        net.init(2, 0, 2, names, nullptr, nullptr, nullptr, tables, 7, -2.5);
        // The pointers must differ: the network keeps its own copy of the name instead of the
        // caller's string.
        expect_true(bool(net.m_nodeNames[0] != names[0] && net.m_nodeNames[0][0] == 'a'));
        expect_true(bool(net.m_nodeNames[1] == nullptr));
        // A null entry in the table list leaves that node with its uniform default.
        expect_true(
            bool(net.m_probLists[0]->m_probs[0] == 0.9 && net.m_probLists[1]->m_probs[0] == 0.5));
        expect_true(bool(net.m_complexity == 7 && net.m_loglik == -2.5));
        net.init(0, 0, 2, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0.0);
        expect_true(bool(net.m_numNodes == 0 && net.m_probLists == nullptr));
        // A negative parent bound is refused and leaves a network of zero nodes.
        net.init(2, -1, 2, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0.0);
        expect_true(bool(net.m_numNodes == 0));
    }

    test_that("ancestor pools of chains and shared parents")
    {
        Net chain;
        build(chain, {2, 3, 2}, {{}, {0}, {1}});
        // Starting at -1 shows that the call really writes the count.
        int count = -1;
        int* pool = chain._findParentPool(2, count);
        expect_true(bool(as_vector(pool, count) == std::vector<int>({0, 1})));
        KOVNET_FREE(pool);
        // A root and a node number outside the network look alike to the caller: a null pool and a
        // count of 0.
        expect_true(bool(chain._findParentPool(0, count) == nullptr && count == 0));
        expect_true(bool(chain._findParentPool(7, count) == nullptr && count == 0));

        Net shared;
        // Node 0 is reached through both 1 and 2 but may appear just once in the pool of node 3.
        build(shared, {2, 2, 2, 2}, {{}, {0}, {0}, {1, 2}});
        pool = shared._findParentPool(3, count);
        expect_true(bool(as_vector(pool, count) == std::vector<int>({0, 1, 2})));
        KOVNET_FREE(pool);
    }

    test_that("ancestor pools follow the recursive definition on a dense DAG")
    {
        // Node i takes parents among earlier nodes in a scrambled order.
        std::vector<std::vector<int>> parents(12);
        // Parents come out as 7j modulo i, which stays below i and so keeps the graph acyclic.
        // Node 5 visits j = 4, 3, 0 and gets 3, 1, 0. Node 7 gets 0 for each j, which is why
        // duplicates are removed next.
        for (int i = 1; i < 12; i++)
            for (int j = i - 1; j >= 0; j -= 1 + (i + j) % 3)
                parents[i].push_back((j * 7 + i) % i);
        for (auto& p : parents) {  // drop duplicates, keep order
            std::vector<int> u;
            for (int v : p) {
                bool seen = false;
                for (int w : u)
                    seen = seen || w == v;
                if (!seen)
                    u.push_back(v);
            }
            p = u;
        }
        Net net;
        build(net, std::vector<int>(12, 2), parents, 12);
        bool same = true;
        for (int v = 0; v < 12; v++) {
            std::vector<int> expected;
            reference_pool(net, v, expected);
            int count;
            int* pool = net._findParentPool(v, count);
            same = same && as_vector(pool, count) == expected;
            KOVNET_FREE(pool);
        }
        expect_true(bool(same));
    }

    test_that("a long chain does not recurse")
    {
        // Recursion 200000 levels deep could exhaust the stack, so the expected order is checked
        // directly and not through reference_pool.
        int n = 200000;
        std::vector<int> cats(n, 2);
        std::vector<std::vector<int>> parents(n);
        for (int i = 1; i < n; i++)
            parents[i].push_back(i - 1);
        Net net;
        build(net, cats, parents, 1);
        int count;
        int* pool = net._findParentPool(n - 1, count);
        expect_true(bool(count == n - 1 && pool[0] == 0 && pool[n - 2] == n - 2));
        KOVNET_FREE(pool);
    }

    test_that("the joint table of a chain has the pool's strides and sums to 1")
    {
        Net net;
        build(net, {2, 3, 2}, {{}, {0}, {1}});
        fill_tables(net);
        int nodes[] = {2};
        expect_true(bool(net.findJointProb(nodes, 1) == 0));
        expect_true(
            bool(as_vector(net.m_jointPool, net.m_jointPoolSize) == std::vector<int>({0, 1, 2})));
        // Strides are products of the later sizes: 1 for node 2, 2 for node 1, and 3 * 2 = 6 for
        // node 0.
        expect_true(bool(as_vector(net.m_jointStrides, net.m_jointStridesSize) ==
                         std::vector<int>({6, 2, 1})));
        expect_true(bool(net.m_jointProbSize == 12));
        double sum = 0;
        for (int e = 0; e < 12; e++)
            sum += net.m_jointProb[e];
        expect_true(bool(std::fabs(sum - 1) < 1e-12));
        // entry (a, b, c) = P(a) P(b | a) P(c | b)
        double* p0 = net.m_probLists[0]->m_probs;
        double* p1 = net.m_probLists[1]->m_probs;
        double* p2 = net.m_probLists[2]->m_probs;
        // This is the entry for a = 1, b = 2, c = 0. The factors are 2/3, 4/9 and 3/7, and the
        // joint index is 6 + 4 + 0 = 10.
        double expected = p0[1] * p1[1 * 3 + 2] * p2[2 * 2 + 0];
        expect_true(bool(std::fabs(net.m_jointProb[1 * 6 + 2 * 2 + 0] - expected) < 1e-15));
    }

    test_that("a requested ancestor keeps its earlier place in the pool")
    {
        Net net;
        build(net, {2, 3}, {{}, {0}});
        // Node 1 brings its ancestor 0 in first, so the later request for 0 adds nothing and the
        // order is not that of the request.
        int nodes[] = {1, 0};
        expect_true(bool(net.findJointProb(nodes, 2) == 0));
        expect_true(
            bool(as_vector(net.m_jointPool, net.m_jointPoolSize) == std::vector<int>({0, 1})));
    }

    test_that("without tables the joint computation returns -3 and keeps the pool")
    {
        Net net;
        build(net, {2, 3}, {{}, {0}});
        int nodes[] = {1};
        expect_true(bool(net.findJointProb(nodes, 1) == 0));
        // The tables are taken apart by hand, entries before the array. The pointer is then
        // cleared so that the network does not use or free them again.
        for (int i = 0; i < net.m_numNodes; i++) {
            net.m_probLists[i]->_release();
            delete net.m_probLists[i];
        }
        KOVNET_FREE(net.m_probLists);
        net.m_probLists = nullptr;
        int other[] = {0};
        // A successful call for node 0 would leave the pool {0}. Finding {0, 1} afterwards shows
        // that the failed call kept the earlier pool.
        expect_true(bool(net.findJointProb(other, 1) == -3));
        expect_true(
            bool(as_vector(net.m_jointPool, net.m_jointPoolSize) == std::vector<int>({0, 1})));
    }

    test_that("release leaves an empty network")
    {
        Net net;
        build(net, {2, 3}, {{}, {0}});
        int nodes[] = {1};
        // Fills the joint arrays so that _release has something to drop.
        net.findJointProb(nodes, 1);
        net._release();
        expect_true(bool(net.m_numNodes == 0 && net.m_jointProb == nullptr &&
                         net.m_parents == nullptr && net.m_jointPoolSize == 0 &&
                         net.m_loglik == 0));
    }
}
