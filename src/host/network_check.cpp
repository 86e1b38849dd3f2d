#include "host/network_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <R_ext/RS.h>
#include <Rinternals.h>

namespace {

typedef KOVNET<char, double> Net;

// Row sums of a table may miss 1 by this much (rounding of refitted rows).
const double kRowSumTolerance = 1e-6;

// The node's name for messages: its own, or the generated N1, N2, ...
const char* node_name(const Net& net, int v)
{
    if (net.m_nodeNames && net.m_nodeNames[v])
        return net.m_nodeNames[v];
    char* generated = R_alloc(24, 1);
    std::snprintf(generated, 24, "N%d", v + 1);
    return generated;
}

// A number for messages, with R's words for its missing values.
const char* value_text(double x)
{
    if (ISNA(x))
        return "NA";
    if (ISNAN(x))
        return "NaN";
    if (std::isinf(x))
        return x > 0 ? "Inf" : "-Inf";
    char* text = R_alloc(32, 1);
    std::snprintf(text, 32, "%g", x);
    return text;
}

void check_max_categories(const Net& net)
{
    for (int v = 0; v < net.m_numNodes; v++)
        if (net.m_numCategories[v] > net.m_maxCategories)
            Rf_error("network slot \"maxCategories\" (%d) is below the %d categories of node "
                     "\"%s\": it must be at least every node's category count",
                     net.m_maxCategories, net.m_numCategories[v], node_name(net, v));
}

// Two nodes of one name would read one column of the data for both.  The
// names are sorted (through an index), so that equal ones meet.
void check_node_names(const Net& net)
{
    int n = net.m_numNodes;
    if (!net.m_nodeNames || n < 2)
        return;
    int* order = reinterpret_cast<int*>(R_alloc(n, sizeof(int)));
    int named = 0;
    for (int v = 0; v < n; v++)
        if (net.m_nodeNames[v])
            order[named++] = v;
    const char* const* names = net.m_nodeNames;
    std::sort(order, order + named, [names](int a, int b) {
        int c = std::strcmp(names[a], names[b]);
        return c < 0 || (c == 0 && a < b);
    });
    for (int k = 1; k < named; k++)
        if (std::strcmp(names[order[k - 1]], names[order[k]]) == 0)
            Rf_error("network slot \"nodes\": nodes %d and %d are both named \"%s\"; every node "
                     "needs a name of its own",
                     order[k - 1] + 1, order[k] + 1, names[order[k]]);
}

void check_parent_lists(const Net& net)
{
    int n = net.m_numNodes;
    // seen[p] == v + 1 marks p as a parent of v already listed.
    int* seen = reinterpret_cast<int*>(R_alloc(n > 0 ? n : 1, sizeof(int)));
    for (int v = 0; v < n; v++)
        seen[v] = 0;
    for (int v = 0; v < n; v++)
        for (int k = 0; k < net.m_numParents[v]; k++) {
            int p = net.m_parents[v][k];
            if (p == v)
                Rf_error("network slot \"parents\", node \"%s\": a node cannot be its own parent",
                         node_name(net, v));
            if (seen[p] == v + 1)
                Rf_error("network slot \"parents\", node \"%s\": parent \"%s\" is listed twice",
                         node_name(net, v), node_name(net, p));
            seen[p] = v + 1;
        }
}

// Kahn's elimination: a node is placed once all its parents are.  Any node
// left unplaced lies on a cycle or below one; walking unplaced parents from
// it must revisit a node, and that node lies on the cycle.
void check_acyclic(const Net& net)
{
    int n = net.m_numNodes;
    if (n <= 0)
        return;
    int* waiting = reinterpret_cast<int*>(R_alloc(n, sizeof(int)));
    int* childStart = reinterpret_cast<int*>(R_alloc(n + 1, sizeof(int)));
    long long edges = 0;
    for (int v = 0; v <= n; v++)
        childStart[v] = 0;
    for (int v = 0; v < n; v++) {
        waiting[v] = net.m_numParents[v];
        edges += waiting[v];
        for (int k = 0; k < waiting[v]; k++)
            childStart[net.m_parents[v][k] + 1]++;
    }
    for (int v = 0; v < n; v++)
        childStart[v + 1] += childStart[v];
    int* children = reinterpret_cast<int*>(R_alloc(edges > 0 ? edges : 1, sizeof(int)));
    int* fill = reinterpret_cast<int*>(R_alloc(n, sizeof(int)));
    for (int v = 0; v < n; v++)
        fill[v] = childStart[v];
    for (int v = 0; v < n; v++)
        for (int k = 0; k < net.m_numParents[v]; k++)
            children[fill[net.m_parents[v][k]]++] = v;
    int* queue = fill;  // reused: every entry of fill was consumed above
    int head = 0, tail = 0;
    for (int v = 0; v < n; v++)
        if (waiting[v] == 0)
            queue[tail++] = v;
    while (head < tail) {
        int v = queue[head++];
        for (int e = childStart[v]; e < childStart[v + 1]; e++)
            if (--waiting[children[e]] == 0)
                queue[tail++] = children[e];
    }
    if (tail == n)
        return;
    int v = 0;
    while (waiting[v] == 0)
        v++;
    // Mark the walk; an unplaced node always has an unplaced parent.
    char* visited = R_alloc(n, 1);
    for (int u = 0; u < n; u++)
        visited[u] = 0;
    while (!visited[v]) {
        visited[v] = 1;
        int k = 0;
        while (waiting[net.m_parents[v][k]] == 0)
            k++;
        v = net.m_parents[v][k];
    }
    Rf_error("network slot \"parents\", node \"%s\": the parents form a cycle through this node; "
             "a network must be acyclic",
             node_name(net, v));
}

// Entries node v's table needs: its categories for every configuration of
// its parents' categories.
double needed_entries(const Net& net, int v)
{
    double size = net.m_numCategories[v];
    for (int k = 0; k < net.m_numParents[v]; k++)
        size *= net.m_numCategories[net.m_parents[v][k]];
    return size;
}

void check_table_shape(const Net& net, int v, HvTablesRead tables, double needed)
{
    const PROB_LIST<double>* t = net.m_probLists ? net.m_probLists[v] : nullptr;
    bool fits = t && t->m_probs && t->m_numCats == net.m_numCategories[v] &&
                t->m_numPars == net.m_numParents[v] && t->m_probsSize == needed;
    if (fits)
        return;
    if (tables == HV_TABLES_NESTED)
        Rf_error("gen_prob_vector: Format error in problist. (network slot \"probabilities\", "
                 "node \"%s\": the nested list needs one level per parent, as long as that "
                 "parent's category count, and rows of %d probabilities)",
                 node_name(net, v), net.m_numCategories[v]);
    Rf_error("network slot \"probabilities\", node \"%s\": the table must have %.0f entries, "
             "%d per configuration of the parents' categories",
             node_name(net, v), needed, net.m_numCategories[v]);
}

void check_table_values(const Net& net, int v)
{
    const PROB_LIST<double>* t = net.m_probLists[v];
    int K = t->m_numCats;
    int rows = t->m_probsSize / K;
    for (int r = 0; r < rows; r++) {
        const double* row = t->m_probs + static_cast<long long>(r) * K;
        double sum = 0;
        bool zeros = true;
        for (int c = 0; c < K; c++) {
            double p = row[c];
            if (!(p >= 0 && p <= 1))
                Rf_error("network slot \"probabilities\", node \"%s\": entry %d of row %d is %s; "
                         "probabilities must lie in [0, 1]",
                         node_name(net, v), c + 1, r + 1, value_text(p));
            sum += p;
            zeros = zeros && p == 0;
        }
        if (!zeros && std::fabs(sum - 1) > kRowSumTolerance)
            Rf_error("network slot \"probabilities\", node \"%s\": row %d sums to %.9g; every row "
                     "must sum to 1 (within 1e-6) or be all zeros",
                     node_name(net, v), r + 1, sum);
    }
}

void check_tables(const Net& net, HvTablesRead tables)
{
    for (int v = 0; v < net.m_numNodes; v++) {
        double needed = needed_entries(net, v);
        // A node without categories, or with a parent without, has nothing
        // to hold.
        if (needed <= 0)
            continue;
        check_table_shape(net, v, tables, needed);
        check_table_values(net, v);
    }
}

void check_parameters(const Net& net, I_NETPARAMS<double>& params)
{
    double** betas = params.betas();
    if (!betas)
        return;
    const double* sigmas = params.sigmas();
    // Only the Gaussian model keeps variances; the others (Poisson counts,
    // exponential waiting times) have means that cannot be negative.
    bool perCategory = params.categoryParameters() > 1;
    bool nonNegative = !sigmas && !perCategory;
    for (int v = 0; v < net.m_numNodes; v++) {
        for (int c = 0; betas[v] && c < net.m_numCategories[v]; c++) {
            double b = betas[v][c];
            if (!std::isfinite(b))
                Rf_error("network slot \"betas\", node \"%s\": mean %d is %s; means must be "
                         "finite",
                         node_name(net, v), c + 1, value_text(b));
            if (nonNegative && b < 0)
                Rf_error("network slot \"betas\", node \"%s\": mean %d is %g; Poisson and "
                         "exponential means must be >= 0",
                         node_name(net, v), c + 1, b);
        }
        // The model with a variance per category keeps them after the means.
        int K = net.m_numCategories[v];
        for (int c = 0; betas[v] && perCategory && c < K; c++) {
            double s = betas[v][K + c];
            if (!(std::isfinite(s) && s >= 0))
                Rf_error("network slot \"variances\", node \"%s\": variance %d is %s; variances "
                         "must be finite and >= 0",
                         node_name(net, v), c + 1, value_text(s));
        }
        if (sigmas && !(std::isfinite(sigmas[v]) && sigmas[v] >= 0))
            Rf_error("network slot \"sigmas\", node \"%s\": the variance is %s; variances must be "
                     "finite and >= 0",
                     node_name(net, v), value_text(sigmas[v]));
    }
}

}  // namespace

void hv_check_network(const KOVNET<char, double>& net, I_NETPARAMS<double>& params,
                      HvTablesRead tables)
{
    if (net.m_numNodes <= 0)
        return;
    check_max_categories(net);
    check_node_names(net);
    check_parent_lists(net);
    check_acyclic(net);
    if (tables != HV_TABLES_NOT_READ)
        check_tables(net, tables);
    check_parameters(net, params);
}
