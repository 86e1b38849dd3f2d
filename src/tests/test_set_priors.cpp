/*
 * Compares the joint priors that one SET_PRIORS object gives for many node lists with those of
 * kovnet_set_prior_enumerated on small networks and kovnet_set_prior on a deep one. A seeded
 * generator draws an acyclic network, fills its probability tables and picks the lists, so a run
 * repeats exactly. Each network keeps a single shared object across its lists, and that object is
 * reset after the tables are redrawn. Invalid requests are checked through their return codes.
 */
#include <testthat.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "models/exact_marginals.h"
#include "models/set_priors.h"
#include "tests/kovnet_fixtures.h"

typedef KOVNET<char, double> Net;

namespace {

// Linear congruential generator whose state wraps modulo 2^64 by unsigned arithmetic, so a given
// seed yields the same draws on each platform with a 64-bit unsigned long long.
struct Lcg {
    unsigned long long state;
    explicit Lcg(unsigned long long seed) : state(seed) {}
    unsigned next(unsigned n)
    {
        // The low bits of such a generator have short periods, so the shift keeps the top 31
        // before the remainder is taken. n must not be 0.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<unsigned>((state >> 33) % n);
    }
};

// Overwrites the tables in place, so the network must already be initialised.
void random_tables(Net& net, Lcg& rng)
{
    for (int i = 0; i < net.m_numNodes; i++) {
        PROB_LIST<double>* t = net.m_probLists[i];
        int k = t->m_numCats;
        // Each row holds k consecutive entries that sum to 1: a table of 12 entries with k = 3 has
        // 4 rows, and row 2 starts at index 6.
        for (int r = 0; r < t->m_probsSize / k; r++) {
            double sum = 0;
            // The 0.05 keeps each entry positive, so the sum cannot be 0 and no configuration gets
            // probability zero.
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
    for (int i = n - 1; i > 0; i--)
        std::swap(order[i], order[rng.next(i + 1)]);
    std::vector<int> cats(n);
    std::vector<std::vector<int>> parents(n);
    for (int i = 0; i < n; i++) {
        int v = order[i];
        cats[v] = 2 + static_cast<int>(rng.next(2));
        // The first node in the order has no candidates, and a count of 0 also keeps rng.next(0)
        // from dividing by zero below.
        int want = i == 0 ? 0 : static_cast<int>(rng.next(maxPars + 1));
        for (int k = 0; k < want; k++) {
            int p = order[rng.next(i)];
            // A repeated draw is dropped, so a node may end up with fewer parents than wanted.
            if (std::find(parents[v].begin(), parents[v].end(), p) == parents[v].end())
                parents[v].push_back(p);
        }
    }
    hv_init_net(net, cats, parents);
    random_tables(net, rng);
}

// The tolerance is absolute up to magnitude 1, which covers probabilities, and relative above it.
// b must be at least as long as a.
bool close(const std::vector<double>& a, const std::vector<double>& b)
{
    for (size_t i = 0; i < a.size(); i++)
        if (std::fabs(a[i] - b[i]) > 1e-13 * std::max(1.0, std::fabs(a[i])))
            return false;
    return true;
}

// Number of joint configurations of the list: nodes with 2 and 3 categories give 6.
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
    for (int l = 0; l < q; l++) {
        int v = static_cast<int>(rng.next(n));
        if (std::find(list.begin(), list.end(), v) == list.end())
            list.push_back(v);
    }
    return list;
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
                // The same object serves both rounds, so it is reset once the tables it was used
                // with have been replaced.
                if (round == 1) {
                    random_tables(net, rng);
                    shared.reset();
                }
                for (int rep = 0; rep < 12 && ok; rep++) {
                    std::vector<int> list = random_list(rng, net.m_numNodes);
                    // The pool is built for this list first, because the size read next decides
                    // whether the list is skipped as too costly to enumerate.
                    net._buildJointPool(list.data(), static_cast<int>(list.size()));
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
        // At most 30 * 2 * 12 = 720 lists are compared; the lower bound stops the test from
        // passing when most were skipped.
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
        // The count 4 is right for two binary nodes, so the repeated node is what gets refused.
        expect_true(bool(shared.prior(chain, twice, 2, out, 4) == -4));
        expect_true(bool(shared.prior(chain, outside, 2, out, 4) == -4));
        expect_true(bool(shared.prior(chain, pair, 2, out, 8) == -4));
        expect_true(bool(shared.prior(chain, pair, 2, out, 4) == 0));
        Net empty;
        // The pair leaves out node 0, yet its lack of categories still refuses the request.
        hv_init_net(empty, {0, 2, 2}, {{}, {0}, {1}});
        SET_PRIORS other;
        expect_true(bool(other.prior(empty, pair, 2, out, 4) == -2));  // node 0 has none
        Net bare;
        SET_PRIORS none;
        expect_true(bool(none.prior(bare, pair, 2, out, 4) == -2));
    }

    test_that("a pair deep in a 60-node network with two parents per node stays exact")
    {
        // With 2^60 configurations, enumeration is out of reach here. From node 7 on, node i has
        // parents i - 1 and i - 7.
        int n = 60;
        std::vector<int> cats(n, 2);
        std::vector<std::vector<int>> parents(n);
        for (int i = 1; i < n; i++) {
            parents[i].push_back(i - 1);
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
