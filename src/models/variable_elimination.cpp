/*
 * Turns each pool node's conditional table into a factor, then removes the unkept pool positions
 * one by one: the factors that mention a position are multiplied and summed into a single new
 * factor that takes their place. What remains is multiplied once more, without summing, into the
 * marginal handed to the network. Factors name nodes by pool position in ascending order, last
 * fastest, so tables built by node_factor and by combine can be mixed freely. The pool must be
 * built beforehand, since sizes and positions are read from it throughout.
 */
#include "models/variable_elimination.h"

#include <cstring>

#include "core/interrupt.h"
#include "models/odometer.h"

typedef KOVNET<char, double> Net;

// One value for all networks: kovnet_eliminate resets it, node_factor and combine raise it. A
// result refused for its size is not counted.
static double s_peakEntries = 0;

double kovnet_elimination_peak()
{
    return s_peakEntries;
}

namespace {

// A table over some pool positions (ascending; the last varies fastest).
struct Factor {
    int numVars;
    // Both arrays belong to the factor, but copying the struct copies just the pointers, so of
    // several copies exactly one may go to factor_free.
    int* vars;
    double* table;
    int size;
};

void factor_free(Factor& f)
{
    KOVNET_FREE(f.vars);
    KOVNET_FREE(f.table);
    f.vars = nullptr;
    f.table = nullptr;
}

// The conditional table of the node at pool position i as a factor over the
// positions of its parents and itself.
Factor node_factor(const Net& net, int i, const int* position)
{
    int u = net.m_jointPool[i];
    int np = net.m_numParents[u];
    Factor f;
    f.vars = kovnet_alloc<int>(np + 1);
    f.numVars = 0;
    for (int k = 0; k <= np; k++) {
        // The last round, k == np, adds the node itself. Parents outside the pool have position -1
        // and get no variable.
        int q = k < np ? position[net.m_parents[u][k]] : i;
        bool seen = false;
        for (int j = 0; j < f.numVars; j++)
            seen = seen || f.vars[j] == q;
        if (seen || q < 0)
            continue;
        int j = f.numVars++;
        // Insertion keeps the positions ascending, which combine relies on when it derives strides
        // from their order.
        while (j > 0 && f.vars[j - 1] > q) {
            f.vars[j] = f.vars[j - 1];
            j--;
        }
        f.vars[j] = q;
    }
    int* cats = kovnet_alloc<int>(f.numVars);
    int* value = kovnet_alloc<int>(f.numVars);
    f.size = 1;
    for (int j = 0; j < f.numVars; j++) {
        cats[j] = net.m_numCategories[net.m_jointPool[f.vars[j]]];
        value[j] = 0;
        f.size *= cats[j];
    }
    if (f.size > s_peakEntries)
        s_peakEntries = f.size;
    f.table = kovnet_alloc<double>(f.size);
    int* parCats = kovnet_alloc<int>(np > 0 ? np : 1);
    // The node's own variable need not be last after sorting, so its place is looked up before its
    // category can index the row.
    int own = 0;
    for (int j = 0; j < f.numVars; j++)
        if (f.vars[j] == i)
            own = j;
    Odometer odo{f.numVars, cats, value};
    int e = 0;
    do {
        for (int k = 0; k < np; k++) {
            int q = position[net.m_parents[u][k]];
            // A parent outside the pool matches no variable and stays -1 when the row is looked
            // up.
            parCats[k] = -1;
            for (int j = 0; j < f.numVars; j++)
                if (f.vars[j] == q)
                    parCats[k] = value[j];
        }
        const double* row = net._nodeRow(u, parCats);
        f.table[e++] = row ? row[value[own]] : 1.0;
    } while (odo.next(0, nullptr, nullptr));
    KOVNET_FREE(parCats);
    KOVNET_FREE(cats);
    KOVNET_FREE(value);
    return f;
}

// Product of `factors` with pool position `x` summed out (x < 0: nothing is
// summed out).  Returns false, with `out` untouched, when the result would
// exceed `maxEntries`.
bool combine(const Net& net, Factor* factors, int numFactors, int x, double maxEntries, Factor& out)
{
    int poolSize = net.m_jointPoolSize;
    char* inScope = kovnet_alloc<char>(poolSize);
    std::memset(inScope, 0, poolSize);
    for (int f = 0; f < numFactors; f++)
        for (int j = 0; j < factors[f].numVars; j++)
            inScope[factors[f].vars[j]] = 1;
    // Result variables ascending, then x last so that it varies fastest.
    int numVars = 0;
    // Counted in floating point so that a huge product can still be compared with the limit; an
    // int could overflow first. The categories of x are left out, as x is absent from the result.
    double entries = 1;
    int* vars = kovnet_alloc<int>(poolSize + 1);
    for (int q = 0; q < poolSize; q++)
        if (inScope[q] && q != x) {
            vars[numVars++] = q;
            entries *= net.m_numCategories[net.m_jointPool[q]];
        }
    KOVNET_FREE(inScope);
    if (entries > maxEntries) {
        KOVNET_FREE(vars);
        return false;
    }
    int total = numVars + (x >= 0 ? 1 : 0);
    if (x >= 0)
        vars[numVars] = x;
    int* cats = kovnet_alloc<int>(total);
    int* value = kovnet_alloc<int>(total);
    for (int k = 0; k < total; k++) {
        cats[k] = net.m_numCategories[net.m_jointPool[vars[k]]];
        value[k] = 0;
    }
    // stride[f * total + k]: step of factor f's index per category of vars[k]
    int* stride = kovnet_alloc<int>(numFactors * total);
    int* index = kovnet_alloc<int>(numFactors);
    for (int f = 0; f < numFactors; f++) {
        index[f] = 0;
        for (int k = 0; k < total; k++)
            stride[f * total + k] = 0;
        int s = 1;
        for (int j = factors[f].numVars - 1; j >= 0; j--) {
            for (int k = 0; k < total; k++)
                if (vars[k] == factors[f].vars[j])
                    stride[f * total + k] = s;
            s *= net.m_numCategories[net.m_jointPool[factors[f].vars[j]]];
        }
    }
    if (entries > s_peakEntries)
        s_peakEntries = entries;
    out.numVars = numVars;
    out.vars = vars;
    out.size = static_cast<int>(entries);
    out.table = kovnet_alloc<double>(out.size);
    // With x last, each run of `inner` odometer steps visits all categories of x for one result
    // entry. In the example above, 3 entries each sum 2 products. Without x the run is a single
    // step and the entry is the plain product.
    int inner = x >= 0 ? cats[total - 1] : 1;
    Odometer odo{total, cats, value};
    for (int e = 0; e < out.size; e++) {
        if (kovnet_interrupted(static_cast<uint64_t>(inner) * numFactors)) {
            // The routine raises the interrupt; the entries left are zero.
            for (; e < out.size; e++)
                out.table[e] = 0;
            // The result still counts as a success with a fully defined table, so the caller goes
            // on and frees its factors as usual.
            break;
        }
        double sum = 0;
        for (int l = 0; l < inner; l++) {
            double product = 1;
            for (int f = 0; f < numFactors; f++)
                product *= factors[f].table[index[f]];
            sum += product;
            odo.next(numFactors, stride, index);
        }
        out.table[e] = sum;
    }
    KOVNET_FREE(cats);
    KOVNET_FREE(value);
    KOVNET_FREE(stride);
    KOVNET_FREE(index);
    return true;
}

bool mentions(const Factor& f, int q)
{
    for (int j = 0; j < f.numVars; j++)
        if (f.vars[j] == q)
            return true;
    return false;
}

}  // namespace

int kovnet_eliminate(Net& net, const char* keep, double maxEntries)
{
    s_peakEntries = 0;
    int poolSize = net.m_jointPoolSize;
    int* position = kovnet_alloc<int>(net.m_numNodes);
    for (int v = 0; v < net.m_numNodes; v++)
        position[v] = -1;
    for (int i = 0; i < poolSize; i++)
        position[net.m_jointPool[i]] = i;
    // Active factors; each elimination replaces the factors it uses by one.
    Factor* active = kovnet_alloc<Factor>(poolSize + 1);
    int numActive = 0;
    for (int i = 0; i < poolSize; i++)
        active[numActive++] = node_factor(net, i, position);
    KOVNET_FREE(position);

    Factor* used = kovnet_alloc<Factor>(poolSize + 1);
    int status = 0;
    for (int x = 0; x < poolSize && status == 0; x++) {
        if (keep[x])
            continue;
        // Unused factors are compacted in place, which is sound because numLeft never passes f. At
        // least one factor mentions x, since x stays in every product until its own turn, so the
        // list never outgrows its allocation.
        int numUsed = 0, numLeft = 0;
        for (int f = 0; f < numActive; f++) {
            if (mentions(active[f], x))
                used[numUsed++] = active[f];
            else
                active[numLeft++] = active[f];
        }
        Factor result;
        if (!combine(net, used, numUsed, x, maxEntries, result)) {
            // The refused product consumed nothing; putting its factors back lets the cleanup at
            // the end free each one once.
            for (int f = 0; f < numUsed; f++)
                active[numLeft++] = used[f];
            numActive = numLeft;
            status = -2;
            break;
        }
        for (int f = 0; f < numUsed; f++)
            factor_free(used[f]);
        active[numLeft++] = result;
        numActive = numLeft;
    }
    if (status == 0) {
        Factor result;
        if (combine(net, active, numActive, -1, maxEntries, result)) {
            // The old marginal is released just when its replacement exists, so a -2 leaves the
            // previous one in place. The network takes over the table, and the variable list alone
            // is freed here.
            KOVNET_FREE(net.m_margProb);
            net.m_margProb = result.table;
            net.m_margProbSize = result.size;
            KOVNET_FREE(result.vars);
        } else {
            status = -2;
        }
    }
    for (int f = 0; f < numActive; f++)
        factor_free(active[f]);
    KOVNET_FREE(active);
    KOVNET_FREE(used);
    return status;
}
