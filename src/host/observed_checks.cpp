/*
 * Failed checks end in Rf_error, which does not return, so labels are built in the caller's stack
 * buffer and leave nothing to free.
 */
#include "host/observed_checks.h"

#include <cstdio>

const char* hv_node_label(const KOVNET<char, double>& net, int v, char* buffer, size_t size)
{
    if (net.m_nodeNames && net.m_nodeNames[v])
        return net.m_nodeNames[v];
    // The text lives only as long as the caller's buffer; an unnamed node 0 reads N1.
    snprintf(buffer, size, "N%d", v + 1);
    return buffer;
}

void hv_plan_error(const KOVNET<char, double>& net, int status, int badNode)
{
    char name[32];
    if (status == -1)
        Rf_error("node %s has no categories or a parent outside the network",
                 hv_node_label(net, badNode, name, sizeof name));
    Rf_error("the probability table of node %s is missing or does not fit its parents and "
             "categories",
             hv_node_label(net, badNode, name, sizeof name));
}

int64_t hv_evidence_rows(const KOVNET<char, double>& net, SEXP evidence)
{
    char name[32];
    int N = net.m_numNodes;
    if (TYPEOF(evidence) != VECSXP || XLENGTH(evidence) != N)
        Rf_error("rEvidence must be a list with one matrix per node (%d)", N);
    // -1 means no row count yet: the first matrix sets it, so 5 rows followed by 4 fails at the
    // second node. With zero nodes and an empty list, -1 is returned.
    int64_t n = -1;
    for (int v = 0; v < N; v++) {
        SEXP m = VECTOR_ELT(evidence, v);
        if (!Rf_isMatrix(m) || !Rf_isReal(m) || Rf_ncols(m) != net.m_numCategories[v] ||
            (n >= 0 && Rf_nrows(m) != n))
            Rf_error("the evidence of node %s must be a double matrix with one column per "
                     "category and one row per observation",
                     hv_node_label(net, v, name, sizeof name));
        n = Rf_nrows(m);
    }
    return n;
}
