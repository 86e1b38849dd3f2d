/*
 * Tests several ways of computing the joint prior of a short list of nodes by requiring them to
 * agree. Seeded random draws build a network and its probability tables, SET_PRIORS or PRIOR_TABLE
 * answers for a list, and close() compares the answer with kovnet_set_prior or its enumerated
 * variant. A PRIOR_TABLE is driven in a fixed order: holdSets, hold for each set, finishSets,
 * plan, fill for each group, then lookup. New probabilities under the same parents need only plan
 * and fill again for a table, and reset for a SET_PRIORS. The remaining tests pin down which
 * requests are refused and with which code.
 */
#include <testthat.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "models/exact_marginals.h"
#include "models/prior_table.h"
#include "models/set_priors.h"
#include "tests/kovnet_fixtures.h"

typedef KOVNET<char, double> Net;

namespace {

// The sequence depends on the seed alone, so a failing trial can be repeated. Helpers take it by
// reference and continue one stream, so an added draw changes all the networks and lists that
// follow it.
struct Lcg {
    unsigned long long state;
    explicit Lcg(unsigned long long seed) : state(seed) {}
    unsigned next(unsigned n)
    {
        // Unsigned arithmetic wraps modulo 2^64, which is the modulus this generator relies on.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The low bits of such a generator repeat after short periods, so the top 31 bits are
        // used. n must not be zero.
        return static_cast<unsigned>((state >> 33) % n);
    }
};

// Rewrites the probabilities in place and leaves parents and categories alone, so it can be called
// again on a built network to get new tables under the same arcs.
void random_tables(Net& net, Lcg& rng)
{
    for (int i = 0; i < net.m_numNodes; i++) {
        PROB_LIST<double>* t = net.m_probLists[i];
        int k = t->m_numCats;
        // One row per configuration of the parents: a binary node with two binary parents has 8
        // entries, hence 4 rows.
        for (int r = 0; r < t->m_probsSize / k; r++) {
            double sum = 0;
            // The 0.05 keeps each entry above zero, so the row's sum can be divided by and no
            // configuration is ruled out by chance.
            for (int c = 0; c < k; c++)
                sum += (t->m_probs[r * k + c] = 0.05 + rng.next(1000));
            for (int c = 0; c < k; c++)
                t->m_probs[r * k + c] /= sum;
        }
    }
}

// Parents anywhere in the network as long as it stays acyclic: each node
// takes parents among the nodes before it in a shuffled order.
void random_dag(Net& net, Lcg& rng, int n, int maxPars)
{
    std::vector<int> order(n);
    for (int i = 0; i < n; i++)
        order[i] = i;
    // Fisher-Yates shuffle: position i swaps with one of the positions 0 to i.
    for (int i = n - 1; i > 0; i--)
        std::swap(order[i], order[rng.next(i + 1)]);
    std::vector<int> cats(n);
    std::vector<std::vector<int>> parents(n);
    for (int i = 0; i < n; i++) {
        int v = order[i];
        cats[v] = 2 + static_cast<int>(rng.next(2));
        // The first node in the order has no candidates, and rng.next(0) would divide by zero.
        int want = i == 0 ? 0 : static_cast<int>(rng.next(maxPars + 1));
        for (int k = 0; k < want; k++) {
            // Parents come from earlier positions of the shuffled order, so no cycle can arise
            // although a parent's number may be higher than its child's. A repeated draw is
            // dropped, so a node may end up with fewer than `want` parents.
            int p = order[rng.next(i)];
            if (std::find(parents[v].begin(), parents[v].end(), p) == parents[v].end())
                parents[v].push_back(p);
        }
    }
    hv_init_net(net, cats, parents);
    random_tables(net, rng);
}

// The tolerance is 1e-13 absolute for entries up to 1, thus for probabilities, and relative above
// that. The length of `a` is walked, so `b` must be at least as long.
bool close(const std::vector<double>& a, const std::vector<double>& b)
{
    for (size_t i = 0; i < a.size(); i++)
        if (std::fabs(a[i] - b[i]) > 1e-13 * std::max(1.0, std::fabs(a[i])))
            return false;
    return true;
}

// Product of the category counts: nodes with 2, 3 and 2 categories give 12. A node listed twice is
// multiplied in twice, which the refusal tests use to pass a matching count.
int config_count(const Net& net, const std::vector<int>& list)
{
    int M = 1;
    for (int v : list)
        M *= net.m_numCategories[v];
    return M;
}

// Random lists of 1 to 4 distinct nodes.
std::vector<int> random_list(Lcg& rng, int n)
{
    std::vector<int> list;
    int q = 1 + static_cast<int>(rng.next(4));
    // Draws that repeat a node are dropped, so the list may be shorter than q, but the first draw
    // is always kept and the list is not empty.
    for (int l = 0; l < q; l++) {
        int v = static_cast<int>(rng.next(n));
        if (std::find(list.begin(), list.end(), v) == list.end())
            list.push_back(v);
    }
    return list;
}

// Names in `table` every set of 1 to `largest` nodes before each node, as
// the parent search does without pools.
void hold_all(PRIOR_TABLE& table, const Net& net, int largest, int threads)
{
    int n = net.m_numNodes;
    table.holdSets(n, net.m_numCategories, largest, threads);
    // Members are named in ascending order, so each set is named once: 4 nodes with `largest` 2
    // give 4 singles and 6 pairs.
    for (int a = 0; a < n; a++) {
        int one[] = {a};
        table.hold(one, 1);
        for (int b = a + 1; b < n && largest > 1; b++) {
            int two[] = {a, b};
            table.hold(two, 2);
            for (int c = b + 1; c < n && largest > 2; c++) {
                int three[] = {a, b, c};
                table.hold(three, 3);
            }
        }
    }
}

// Plans and fills every group, spreading them over `threads` scratch areas.
bool fill_all(PRIOR_TABLE& table, const Net& net, int threads)
{
    // Naming has to be closed before planning, and a refusal by either step ends the attempt
    // before any group is filled.
    if (!table.finishSets() || !table.plan(net))
        return false;
    for (int g = 0; g < table.numGroups(); g++)
        table.fill(g, g % threads);
    return true;
}

// The table against the elimination for lists made of a set (in a random
// order of its members) and a node after all of them; `checked` counts.
bool table_matches(const PRIOR_TABLE& table, Net& net, Lcg& rng, int largest, int lists,
                   int& checked)
{
    int n = net.m_numNodes;
    for (int rep = 0; rep < lists; rep++) {
        // Up to `largest` set members plus the node itself. The network needs at least `largest` +
        // 1 nodes, or the loop below could not find enough distinct ones.
        int q = 1 + static_cast<int>(rng.next(largest + 1));
        std::vector<int> list;
        while (static_cast<int>(list.size()) < q) {
            int v = static_cast<int>(rng.next(n));
            if (std::find(list.begin(), list.end(), v) == list.end())
                list.push_back(v);
        }
        // The largest last: every node before it is a candidate parent.
        std::swap(*std::max_element(list.begin(), list.end()), list.back());
        int M = config_count(net, list);
        std::vector<double> a(M), b(M);
        if (!table.lookup(list.data(), q, a.data(), M) ||
            kovnet_set_prior(net, list.data(), q, b.data(), M) != 0 || !close(a, b))
            return false;
        // Counts only lists that agreed, so the callers can also require that enough comparisons
        // took place.
        checked++;
    }
    return true;
}

}  // namespace

context("exact priors prepared once for many lists")
{
    test_that("they match the enumeration on random DAGs, before and after the tables change")
    {
        Lcg rng(314);
        bool ok = true;
        int compared = 0;
        for (int trial = 0; trial < 30 && ok; trial++) {
            Net net;
            random_dag(net, rng, 3 + static_cast<int>(rng.next(12)), 3);
            SET_PRIORS shared;
            for (int round = 0; round < 2 && ok; round++) {
                if (round == 1) {
                    random_tables(net, rng);
                    // The second round keeps the object but changes the probabilities under it, so
                    // what it prepared from the old tables must be dropped before the next
                    // request.
                    shared.reset();
                }
                for (int rep = 0; rep < 12 && ok; rep++) {
                    std::vector<int> list = random_list(rng, net.m_numNodes);
                    net._buildJointPool(list.data(), static_cast<int>(list.size()));
                    // The pool built just above tells how large the enumeration would be. Lists
                    // beyond a million entries are skipped and not counted.
                    if (net._jointPoolEntries() > 1e6)
                        continue;
                    int M = config_count(net, list);
                    std::vector<double> a(M), b(M);
                    int q = static_cast<int>(list.size());
                    ok = shared.prior(net, list.data(), q, a.data(), M) == 0 &&
                         kovnet_set_prior_enumerated(net, list.data(), q, b.data(), M) == 0 &&
                         close(a, b);
                    compared++;
                }
            }
        }
        expect_true(bool(ok));
        // At most 30 x 2 x 12 = 720 lists can be compared; the bound shows that skipping did not
        // empty the test.
        expect_true(bool(compared > 300));
    }

    test_that("refusals: a node twice or outside, a wrong count, no categories, no tables")
    {
        Net chain;
        hv_init_net(chain, {2, 2, 2}, {{}, {0}, {1}});
        SET_PRIORS shared;
        double out[8];
        int twice[] = {1, 1};
        int outside[] = {1, 7};
        int pair[] = {2, 1};
        // A list with a repeated or unknown node, or a count other than the product of its
        // categories (here 4), gives -4.
        expect_true(bool(shared.prior(chain, twice, 2, out, 4) == -4));
        expect_true(bool(shared.prior(chain, outside, 2, out, 4) == -4));
        expect_true(bool(shared.prior(chain, pair, 2, out, 8) == -4));
        // The same object still answers a valid list after three refusals.
        expect_true(bool(shared.prior(chain, pair, 2, out, 4) == 0));
        Net empty;
        // The list asks for nodes 2 and 1 only, but node 0 is an ancestor of both, and its lack of
        // categories gives -2.
        hv_init_net(empty, {0, 2, 2}, {{}, {0}, {1}});
        SET_PRIORS other;
        expect_true(bool(other.prior(empty, pair, 2, out, 4) == -2));  // node 0 has none
        Net bare;
        SET_PRIORS none;
        expect_true(bool(none.prior(bare, pair, 2, out, 4) == -2));
    }

    test_that("a pair deep in a 60-node network with two parents per node stays exact")
    {
        int n = 60;
        std::vector<int> cats(n, 2);
        std::vector<std::vector<int>> parents(n);
        for (int i = 1; i < n; i++) {
            parents[i].push_back(i - 1);
            // Node 10, for example, has parents 9 and 3, while nodes 1 to 6 have a single parent.
            // The arcs from i - 1 make all other nodes ancestors of node 59, which is in each list
            // below.
            if (i >= 7)
                parents[i].push_back(i - 7);
        }
        Net net;
        hv_init_net(net, cats, parents);
        Lcg rng(5);
        random_tables(net, rng);
        SET_PRIORS shared;
        // Checked against the elimination in pool order, itself checked
        // against the enumeration on small networks.
        int lists[][3] = {{3, 41, 59}, {58, 12, 59}, {0, 30, 59}};
        bool ok = true;
        for (auto& list : lists) {
            std::vector<double> a(8), b(8);
            ok = ok && shared.prior(net, list, 3, a.data(), 8) == 0 &&
                 kovnet_set_prior(net, list, 3, b.data(), 8) == 0 && close(a, b);
        }
        expect_true(bool(ok));
    }
}

context("exact priors of every candidate set from one calibrated tree")
{
    test_that("they match the elimination on random DAGs with many arcs, in any node order")
    {
        Lcg rng(2718);
        bool ok = true;
        int checked = 0;
        for (int trial = 0; trial < 24 && ok; trial++) {
            Net net;
            int n = 4 + static_cast<int>(rng.next(20));
            random_dag(net, rng, n, 3);
            // Cycles through sets of at most 1, 2 and 3 members; the smallest network has 4 nodes,
            // just enough for 3 members and a later node.
            int largest = 1 + trial % 3;
            PRIOR_TABLE table;
            hold_all(table, net, largest, 3);
            ok = fill_all(table, net, 3) && table_matches(table, net, rng, largest, 40, checked);
            // New tables under the same parents: planned again.
            random_tables(net, rng);
            // The named sets survive, so neither holdSets nor hold is repeated; only the plan and
            // the groups are redone.
            ok = ok && table.plan(net);
            for (int g = 0; g < table.numGroups() && ok; g++)
                table.fill(g, 0);
            ok = ok && table_matches(table, net, rng, largest, 20, checked);
        }
        expect_true(bool(ok));
        // A full run checks 24 x (40 + 20) = 1440 lists.
        expect_true(bool(checked > 1000));
    }

    test_that("a 64-node network with two parents per node, zeros in its tables and parts apart")
    {
        int n = 64;
        std::vector<int> cats(n, 2);
        std::vector<std::vector<int>> parents(n);
        for (int i = 1; i < n; i++) {
            if (i == 32)
                continue;  // two parts: 0..31 and 32..63
            parents[i].push_back(i - 1);
            // Counting within the part keeps this arc inside it: node 39 takes 32, while node 38
            // would reach back to 31 and so gets only node 37.
            if (i % 32 >= 7)
                parents[i].push_back(i - 7);
        }
        Net net;
        hv_init_net(net, cats, parents);
        Lcg rng(99);
        random_tables(net, rng);
        // Rows that rule a category out: separators of probability 0.
        for (int i = 5; i < n; i += 9) {
            PROB_LIST<double>* t = net.m_probLists[i];
            // Only the first row becomes (0, 1), which still sums to 1; the node's other rows stay
            // random.
            t->m_probs[0] = 0;
            t->m_probs[1] = 1;
        }
        PRIOR_TABLE table;
        hold_all(table, net, 2, 4);
        bool ok = fill_all(table, net, 4);
        int checked = 0;
        ok = ok && table_matches(table, net, rng, 2, 300, checked);
        // Node 3 lies in one part and nodes 40 and 63 in the other, so the held pair {3, 40} joins
        // nodes with no path between them.
        int across[] = {3, 40, 63};
        std::vector<double> a(8), b(8);
        ok = ok && table.lookup(across, 3, a.data(), 8) &&
             kovnet_set_prior(net, across, 3, b.data(), 8) == 0 && close(a, b);
        expect_true(bool(ok));
    }

    test_that("the thread that fills a group does not change its values")
    {
        Lcg rng(17);
        Net net;
        random_dag(net, rng, 14, 3);
        PRIOR_TABLE one, many;
        hold_all(one, net, 3, 1);
        hold_all(many, net, 3, 5);
        bool ok = fill_all(one, net, 1) && fill_all(many, net, 5);
        int list[] = {6, 2, 9, 13};
        int M = config_count(net, {6, 2, 9, 13});
        std::vector<double> a(M), b(M);
        ok = ok && one.lookup(list, 4, a.data(), M) && many.lookup(list, 4, b.data(), M);
        // Compared bit for bit, not with close(): the number of scratch areas must not alter even
        // the rounding.
        expect_true(bool(ok && a == b));
    }

    test_that("lists it does not hold and networks it cannot serve are left to the elimination")
    {
        Net chain;
        hv_init_net(chain, {2, 3, 2, 2}, {{}, {0}, {1}, {2}});
        Lcg rng(3);
        random_tables(chain, rng);
        PRIOR_TABLE table;
        // Sets of up to two nodes are allowed, but only {0, 2} is named, so the lookups below can
        // tell a held set from one that is merely possible.
        table.holdSets(4, chain.m_numCategories, 2, 1);
        int held[] = {0, 2};
        table.hold(held, 2);
        double out[16];
        int early[] = {0, 2, 3};
        expect_true(bool(!table.lookup(early, 3, out, 8)));  // not planned yet
        expect_true(bool(table.finishSets() && table.plan(chain)));
        table.fill(0, 0);
        int reversed[] = {2, 0, 3};
        int before[] = {0, 3, 2};
        int other[] = {1, 2, 3};
        int twice[] = {2, 2, 3};
        // The order of the set's members is free as long as the node comes last.
        expect_true(bool(table.lookup(early, 3, out, 8) && table.lookup(reversed, 3, out, 8)));
        expect_true(bool(!table.lookup(early, 3, out, 16)));  // wrong count
        expect_true(bool(!table.lookup(before, 3, out, 8)));  // node before a member
        // 3 x 2 x 2 = 12 is the right count for this list, so the refusal can only come from the
        // set.
        expect_true(bool(!table.lookup(other, 3, out, 12)));  // set not named
        expect_true(bool(!table.lookup(twice, 3, out, 8)));   // a node twice
        table.forget();
        expect_true(bool(!table.lookup(early, 3, out, 8)));
        // A cycle, a node without categories, no tables: not served.
        Net cycle;
        // Same category counts as the chain, so the arc from node 3 back to node 0 is what makes
        // plan refuse.
        hv_init_net(cycle, {2, 3, 2, 2}, {{3}, {0}, {1}, {2}});
        random_tables(cycle, rng);
        expect_true(bool(!table.plan(cycle)));
        Net empty;
        hv_init_net(empty, {2, 3, 0, 2}, {{}, {0}, {1}, {2}});
        PRIOR_TABLE zero;
        zero.holdSets(4, empty.m_numCategories, 1, 1);
        expect_true(bool(zero.finishSets() && !zero.plan(empty)));
        Net bare;
        expect_true(bool(!table.plan(bare)));
    }

    test_that("a shared prior answers from a ready table and keeps its refusals")
    {
        Lcg rng(8);
        Net net;
        random_dag(net, rng, 10, 2);
        PRIOR_TABLE table;
        hold_all(table, net, 2, 1);
        expect_true(bool(fill_all(table, net, 1)));
        SET_PRIORS shared;
        // The table is handed over by address after it has been filled, and it must outlive the
        // requests made through `shared`.
        shared.useTable(&table);
        int list[] = {7, 1, 9};
        int M = config_count(net, {7, 1, 9});
        std::vector<double> a(M), b(M);
        // Exact equality, as both answers should be the same stored values and not two separate
        // computations.
        expect_true(bool(shared.prior(net, list, 3, a.data(), M) == 0 &&
                         table.lookup(list, 3, b.data(), M) && a == b));
        int twice[] = {1, 1, 9};
        // Node 1 is counted twice so that the count fits the list, leaving the repetition as the
        // reason for -4.
        int Mt = config_count(net, {1, 1, 9});
        std::vector<double> c(Mt);
        expect_true(bool(shared.prior(net, twice, 3, c.data(), Mt) == -4));
        // For a list the table cannot answer, this variant returns its own code instead of the -4
        // that prior gives.
        expect_true(bool(shared.priorOnThread(net, twice, 3, c.data(), Mt) == kPriorOnRThread));
    }
}
