#include "models/elimination_order.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/allocator.h"

namespace {

// The moral graph while it is eliminated: one bit row per node, and each
// live node's current score.  Lives in HV_ELIMINATION's scratch block so
// that an allocation error on the way frees it with the rest.
struct Graph {
    int n;
    int words;
    uint64_t* adj;   // n x words bits
    char* live;      // not yet eliminated
    int64_t* fill;   // edges its elimination would add
    double* weight;  // ln of its cluster's table size
    double* lnCats;  // ln of its category count
    char* stale;     // score to recompute after this step
    int* nb;         // neighbour list of the node being looked at
    int* nb2;        // second neighbour list
    const int* cats;

    bool edge(int a, int b) const { return (adj[a * (int64_t)words + b / 64] >> (b % 64)) & 1u; }
    void join(int a, int b)
    {
        if (a == b)
            return;
        adj[a * (int64_t)words + b / 64] |= uint64_t(1) << (b % 64);
        adj[b * (int64_t)words + a / 64] |= uint64_t(1) << (a % 64);
    }
    void cut(int a, int b)
    {
        adj[a * (int64_t)words + b / 64] &= ~(uint64_t(1) << (b % 64));
        adj[b * (int64_t)words + a / 64] &= ~(uint64_t(1) << (a % 64));
    }

    // Live neighbours of u into `out`, ascending; returns their number.
    int neighbours(int u, int* out) const
    {
        int count = 0;
        const uint64_t* row = adj + u * (int64_t)words;
        for (int w = 0; w < words; w++) {
            uint64_t bits = row[w];
            while (bits) {
                int b = __builtin_ctzll(bits);
                bits &= bits - 1;
                out[count++] = w * 64 + b;
            }
        }
        return count;
    }

    // u's weight, from its live neighbours (left in nb2, whose number it
    // returns).
    int weigh(int u)
    {
        int d = neighbours(u, nb2);
        double w = lnCats[u];
        for (int i = 0; i < d; i++)
            w += lnCats[nb2[i]];
        weight[u] = w;
        return d;
    }

    // A neighbour's missing edges are its row's complement within u's row
    // (less itself), a word at a time: a node of many neighbours (the
    // root of a star) costs its degree times the words, not its degree
    // squared.
    void score(int u)
    {
        int d = weigh(u);
        int64_t missing = 0;
        const uint64_t* row = adj + u * (int64_t)words;
        for (int i = 0; i < d; i++) {
            const uint64_t* other = adj + nb2[i] * (int64_t)words;
            for (int k = 0; k < words; k++)
                missing += __builtin_popcountll(row[k] & ~other[k]);
            missing -= 1;
        }
        fill[u] = missing / 2;
    }

    int degree(int u) const
    {
        int count = 0;
        const uint64_t* row = adj + u * (int64_t)words;
        for (int w = 0; w < words; w++)
            count += __builtin_popcountll(row[w]);
        return count;
    }

    // The live node of least fill, then least weight, then lowest index.
    int best() const
    {
        int v = -1;
        for (int u = 0; u < n; u++) {
            if (!live[u])
                continue;
            if (v < 0 || fill[u] < fill[v] || (fill[u] == fill[v] && weight[u] < weight[v]))
                v = u;
        }
        return v;
    }
};

// Appends `count` values to the growing scope buffer of `e`.
void append_scope(HV_ELIMINATION& e, int& used, int& capacity, const int* values, int count)
{
    if (used + count > capacity) {
        int grown = capacity * 2 > used + count ? capacity * 2 : used + count;
        int* bigger = kovnet_alloc<int>(grown);
        if (used > 0)
            std::memcpy(bigger, e.scopeVars, sizeof(int) * used);
        KOVNET_FREE(e.scopeVars);
        e.scopeVars = bigger;
        capacity = grown;
    }
    std::memcpy(e.scopeVars + used, values, sizeof(int) * count);
    used += count;
}

// Sorts a separator by elimination position (insertion sort: separators
// are short).
void sort_by_position(int* vars, int count, const int* position)
{
    for (int i = 1; i < count; i++) {
        int x = vars[i];
        int j = i;
        while (j > 0 && position[vars[j - 1]] > position[x]) {
            vars[j] = vars[j - 1];
            j--;
        }
        vars[j] = x;
    }
}

}  // namespace

void hv_elimination_clear(HV_ELIMINATION& e)
{
    e.numNodes = 0;
    e.order = nullptr;
    e.position = nullptr;
    e.scopeStart = nullptr;
    e.scopeVars = nullptr;
    e.parent = nullptr;
    e.scratch = nullptr;
}

void hv_elimination_release(HV_ELIMINATION& e)
{
    KOVNET_FREE(e.order);
    KOVNET_FREE(e.position);
    KOVNET_FREE(e.scopeStart);
    KOVNET_FREE(e.scopeVars);
    KOVNET_FREE(e.parent);
    KOVNET_FREE(e.scratch);
    hv_elimination_clear(e);
}

namespace {

// Carves the graph's arrays out of one block owned by `e`.
Graph make_graph(HV_ELIMINATION& e, int n, const int* cats)
{
    Graph g;
    g.n = n;
    g.words = (n + 63) / 64;
    g.cats = cats;
    uint64_t bits = static_cast<uint64_t>(n) * g.words * sizeof(uint64_t);
    uint64_t bytes = bits + static_cast<uint64_t>(n) *
                                (sizeof(int64_t) + 2 * sizeof(double) + 2 * sizeof(int) + 2);
    char* block = kovnet_alloc<char>(bytes);
    e.scratch = block;
    std::memset(block, 0, bits);
    g.adj = reinterpret_cast<uint64_t*>(block);
    g.fill = reinterpret_cast<int64_t*>(block + bits);
    g.weight = reinterpret_cast<double*>(g.fill + n);
    g.lnCats = g.weight + n;
    for (int v = 0; v < n; v++)
        g.lnCats[v] = std::log(static_cast<double>(cats[v]));
    g.nb = reinterpret_cast<int*>(g.lnCats + n);
    g.nb2 = g.nb + n;
    g.live = reinterpret_cast<char*>(g.nb2 + n);
    g.stale = g.live + n;
    return g;
}

void moralise(Graph& g, const int* numParents, const int* const* parents)
{
    for (int v = 0; v < g.n; v++) {
        g.live[v] = 1;
        g.stale[v] = 0;
        int np = numParents ? numParents[v] : 0;
        for (int k = 0; k < np; k++) {
            g.join(v, parents[v][k]);
            for (int l = k + 1; l < np; l++)
                g.join(parents[v][k], parents[v][l]);
        }
    }
    for (int v = 0; v < g.n; v++)
        g.score(v);
}

// Removes v: its remaining neighbours (g.nb[0..d-1]) become a clique, and
// the scores that changed are redone: the neighbours', and when an edge
// was added their neighbours' too (a node away from v sees its
// neighbourhood change only through an added edge).  When the neighbours
// were a clique already (a leaf's one neighbour), each loses only the
// missing pairs of v and its neighbours outside the clique: its fill drops
// by their number, and its weight is summed again.
void eliminate(Graph& g, int v, int d)
{
    bool added = false;
    for (int i = 0; i < d; i++)
        for (int j = i + 1; j < d; j++)
            if (!g.edge(g.nb[i], g.nb[j])) {
                g.join(g.nb[i], g.nb[j]);
                added = true;
            }
    if (!added)
        for (int i = 0; i < d; i++)
            g.fill[g.nb[i]] -= g.degree(g.nb[i]) - d;
    for (int i = 0; i < d; i++)
        g.cut(v, g.nb[i]);
    g.live[v] = 0;
    if (!added) {
        for (int i = 0; i < d; i++)
            g.weigh(g.nb[i]);
        return;
    }
    for (int i = 0; i < d; i++) {
        g.stale[g.nb[i]] = 1;
        int d2 = g.neighbours(g.nb[i], g.nb2);
        for (int j = 0; j < d2; j++)
            g.stale[g.nb2[j]] = 1;
    }
    for (int u = 0; u < g.n; u++)
        if (g.stale[u]) {
            g.stale[u] = 0;
            g.score(u);
        }
}

}  // namespace

void hv_elimination_build(int numNodes, const int* numCategories, const int* numParents,
                          const int* const* parents, HV_ELIMINATION& e)
{
    hv_elimination_release(e);
    if (numNodes <= 0)
        return;
    int n = numNodes;
    e.numNodes = n;
    e.order = kovnet_alloc<int>(n);
    e.position = kovnet_alloc<int>(n);
    e.scopeStart = kovnet_alloc<int>(n + 1);
    e.parent = kovnet_alloc<int>(n);
    int capacity = 4 * n;
    int used = 0;
    e.scopeVars = kovnet_alloc<int>(capacity);
    Graph g = make_graph(e, n, numCategories);
    moralise(g, numParents, parents);

    for (int step = 0; step < n; step++) {
        int v = g.best();
        e.order[step] = v;
        e.position[v] = step;
        int d = g.neighbours(v, g.nb);
        e.scopeStart[step] = used;
        append_scope(e, used, capacity, g.nb, d);
        append_scope(e, used, capacity, &v, 1);
        eliminate(g, v, d);
    }
    e.scopeStart[n] = used;
    KOVNET_FREE(e.scratch);
    e.scratch = nullptr;

    for (int step = 0; step < n; step++) {
        int* vars = e.scopeVars + e.scopeStart[step];
        int size = e.scopeStart[step + 1] - e.scopeStart[step];
        sort_by_position(vars, size - 1, e.position);
        e.parent[e.order[step]] = size > 1 ? vars[0] : -1;
    }
}
