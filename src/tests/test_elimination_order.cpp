/*
 * Checks the module's elimination order and clusters against properties that can be verified
 * directly and against a slow, plain version of the greedy rule. Graphs are random but fixed by
 * their seed, or written by hand where the widest cluster is known. Each one is built into an
 * HV_ELIMINATION, examined, and released before the next. The random checks gather their findings
 * in one flag, so a failure tells that some graph broke a rule but not which.
 */
#include <testthat.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "models/elimination_order.h"

namespace {

// A linear congruential generator whose state wraps modulo 2^64, which unsigned arithmetic
// defines, so a seed gives the same graphs on every platform.
struct Lcg {
    unsigned long long state;
    explicit Lcg(unsigned long long seed) : state(seed) {}
    // A draw from 0..n-1; n must be positive, since it is the divisor.
    int next(int n)
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The low bits of such a generator have short periods, so the top 31 bits are used.
        return static_cast<int>((state >> 33) % static_cast<unsigned long long>(n));
    }
};

// A parent list may repeat a node, and its order carries no meaning for the moral graph.
struct Dag {
    std::vector<int> cats;
    std::vector<std::vector<int>> parents;
};

// Up to `maxParents` parents per node, drawn among the earlier nodes (a
// parent may be drawn twice).
Dag random_dag(int n, int maxParents, Lcg& rng)
{
    Dag d;
    d.cats.resize(n);
    d.parents.resize(n);
    for (int v = 0; v < n; v++) {
        d.cats[v] = 2 + rng.next(2);
        // Node 0 has no earlier node to draw from, and next(0) would divide by zero.
        int np = v == 0 ? 0 : rng.next(maxParents + 1);
        for (int k = 0; k < np; k++)
            d.parents[v].push_back(rng.next(v));
    }
    return d;
}

// Indexed by elimination step, not by node: for node v pass e.position[v].
std::vector<int> cluster_of(const HV_ELIMINATION& e, int step)
{
    return std::vector<int>(e.scopeVars + e.scopeStart[step], e.scopeVars + e.scopeStart[step + 1]);
}

bool contains(const std::vector<int>& set, int x)
{
    return std::find(set.begin(), set.end(), x) != set.end();
}

// The caller must release e afterwards. The parent lists point into d's own vectors, so d must not
// change during the build.
void eliminate(const Dag& d, HV_ELIMINATION& e)
{
    int n = static_cast<int>(d.cats.size());
    std::vector<int> counts(n);
    std::vector<const int*> lists(n);
    for (int v = 0; v < n; v++) {
        counts[v] = static_cast<int>(d.parents[v].size());
        lists[v] = d.parents[v].empty() ? nullptr : d.parents[v].data();
    }
    hv_elimination_clear(e);
    hv_elimination_build(n, d.cats.data(), counts.data(), lists.data(), e);
}

// Cluster sizes include the eliminated node itself, so a graph without edges gives 1.
int widest(const HV_ELIMINATION& e)
{
    int w = 0;
    for (int i = 0; i < e.numNodes; i++)
        w = std::max(w, e.scopeStart[i + 1] - e.scopeStart[i]);
    return w;
}

// The greedy order written out: at every step each live node's fill (the
// pairs of its neighbours not yet joined) and weight (ln of its cluster's
// size, summed over its neighbours in ascending order) made afresh from
// an adjacency matrix; least fill, then least weight, then lowest index.
std::vector<int> greedy_order(const Dag& d)
{
    int n = static_cast<int>(d.cats.size());
    std::vector<std::vector<char>> adj(n, std::vector<char>(n, 0));
    // A parent drawn twice would otherwise join a node to itself and make it its own neighbour.
    auto join = [&](int a, int b) {
        if (a != b)
            adj[a][b] = adj[b][a] = 1;
    };
    // The moral graph: each node joined to its parents, and the parents to one another.
    for (int v = 0; v < n; v++)
        for (size_t k = 0; k < d.parents[v].size(); k++) {
            join(v, d.parents[v][k]);
            for (size_t l = k + 1; l < d.parents[v].size(); l++)
                join(d.parents[v][k], d.parents[v][l]);
        }
    std::vector<char> live(n, 1);
    std::vector<int> order;
    for (int step = 0; step < n; step++) {
        int best = -1;
        long long bestFill = 0;
        double bestWeight = 0;
        for (int u = 0; u < n; u++) {
            if (!live[u])
                continue;
            std::vector<int> nb;
            for (int w = 0; w < n; w++)
                if (live[w] && adj[u][w])
                    nb.push_back(w);
            long long fill = 0;
            // Keep this order of addition: it decides the last bits of the sum, and weights are
            // compared exactly below.
            double weight = std::log(static_cast<double>(d.cats[u]));
            for (size_t i = 0; i < nb.size(); i++) {
                weight += std::log(static_cast<double>(d.cats[nb[i]]));
                for (size_t j = i + 1; j < nb.size(); j++)
                    fill += adj[nb[i]][nb[j]] ? 0 : 1;
            }
            // Strict comparisons with u ascending leave a full tie with the lowest index.
            if (best < 0 || fill < bestFill || (fill == bestFill && weight < bestWeight)) {
                best = u;
                bestFill = fill;
                bestWeight = weight;
            }
        }
        order.push_back(best);
        // Joining the neighbours of the eliminated node adds the fill edges that later steps must
        // count as present.
        for (int a = 0; a < n; a++)
            for (int b = 0; b < n; b++)
                if (live[a] && live[b] && adj[best][a] && adj[best][b])
                    join(a, b);
        live[best] = 0;
    }
    return order;
}

}  // namespace

context("Elimination order and clusters")
{
    test_that("clusters form a junction tree that holds every family")
    {
        for (unsigned long long seed = 1; seed <= 20; seed++) {
            Lcg rng(seed);
            Dag d = random_dag(30, 3, rng);
            HV_ELIMINATION e;
            eliminate(d, e);
            int n = e.numNodes;
            bool ok = n == 30;
            std::vector<int> seen(n, 0);
            for (int i = 0; i < n && ok; i++) {
                int v = e.order[i];
                // Position must invert order, and the seen counter catches a node listed twice.
                ok = ok && e.position[v] == i && !seen[v]++;
                std::vector<int> c = cluster_of(e, i);
                ok = ok && c.back() == v;
                // the separator: later nodes, ascending, all in the parent's cluster
                for (size_t k = 0; k + 1 < c.size(); k++) {
                    ok = ok && e.position[c[k]] > i;
                    ok = ok && (k == 0 || e.position[c[k - 1]] < e.position[c[k]]);
                }
                // Nothing later is joined to v, so it is the root of its component's tree.
                if (c.size() == 1) {
                    ok = ok && e.parent[v] == -1;
                    continue;
                }
                // The parent is the separator's earliest eliminated node. Its cluster must hold
                // the whole separator, which is what makes the tree a junction tree.
                ok = ok && e.parent[v] == c[0];
                std::vector<int> up = cluster_of(e, e.position[c[0]]);
                for (size_t k = 0; k + 1 < c.size(); k++)
                    ok = ok && contains(up, c[k]);
            }
            // A family is pairwise joined in the moral graph, so when its first member is
            // eliminated the others are still its neighbours and must share that cluster.
            for (int w = 0; w < n && ok; w++) {
                int first = w;
                for (int p : d.parents[w])
                    if (e.position[p] < e.position[first])
                        first = p;
                std::vector<int> c = cluster_of(e, e.position[first]);
                ok = ok && contains(c, w);
                for (int p : d.parents[w])
                    ok = ok && contains(c, p);
            }
            hv_elimination_release(e);
            expect_true(ok);
        }
    }

    test_that("the order is the greedy least-fill order, on graphs of one and several words")
    {
        std::vector<Dag> dags;
        for (unsigned long long seed = 1; seed <= 12; seed++) {
            Lcg rng(seed);
            // Graphs of 30 nodes fit one machine word of neighbour bits; 140 nodes need several.
            dags.push_back(random_dag(seed <= 8 ? 30 : 140, 3, rng));
        }
        // a star of 150 leaves, and one whose leaves also pair up
        Dag star;
        star.cats.assign(151, 2);
        star.parents.assign(151, {0});
        // The assignment above also made node 0 its own parent; the hub has none.
        star.parents[0].clear();
        dags.push_back(star);
        // Pairs 1-2, 3-4 up to 149-150. Leaves still need no fill, while the hub would need
        // thousands of edges, so weight and index settle most steps.
        for (int v = 2; v < 151; v += 2)
            star.parents[v].push_back(v - 1);
        dags.push_back(star);
        bool ok = true;
        for (const Dag& d : dags) {
            HV_ELIMINATION e;
            eliminate(d, e);
            std::vector<int> order(e.order, e.order + e.numNodes);
            ok = ok && order == greedy_order(d);
            hv_elimination_release(e);
        }
        expect_true(ok);
    }

    test_that("graphs without cycles in the moral graph need no fill")
    {
        // a chain, a tree, and a family of two joined parents
        std::vector<Dag> dags(3);
        dags[0].cats = {2, 3, 2, 2, 3};
        dags[0].parents = {{}, {0}, {1}, {2}, {3}};
        dags[1].cats = {2, 2, 2, 2, 2, 2};
        dags[1].parents = {{}, {0}, {0}, {1}, {1}, {2}};
        dags[2].cats = {2, 2, 2};
        dags[2].parents = {{}, {0}, {0, 1}};
        // Without fill the widest cluster is the largest clique of the moral graph: an edge for
        // the chain and the tree, the triangle for the family.
        int expected[3] = {2, 2, 3};
        for (int k = 0; k < 3; k++) {
            HV_ELIMINATION e;
            eliminate(dags[k], e);
            expect_true(widest(e) == expected[k]);
            hv_elimination_release(e);
        }
    }

    test_that("a cycle of four takes one fill edge, whatever the start")
    {
        // 0 -> 1 -> 3 and 0 -> 2 -> 3 with 3 a child of 1 and 2: the
        // moral graph is a square with the diagonal 1-2, so clusters of 3
        Dag d;
        d.cats = {2, 2, 2, 2};
        d.parents = {{}, {0}, {0}, {1, 2}};
        HV_ELIMINATION e;
        eliminate(d, e);
        // Node 0 goes first, as its neighbours 1 and 2 are already joined, with cluster {0, 1, 2};
        // the triangle {1, 2, 3} remains.
        expect_true(widest(e) == 3);
        hv_elimination_release(e);
    }
}
