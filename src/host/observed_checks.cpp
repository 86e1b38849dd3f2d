/*
 * Words the R errors that name a node at fault, numbering nodes that have no name.
 */
#include "host/observed_checks.h"

#include <cstdio>

const char* hv_node_label(const KOVNET<char, double>& net, int v, char* buffer, size_t size)
{
    if (net.m_nodeNames && net.m_nodeNames[v])
        return net.m_nodeNames[v];
    // Counts from 1, so unnamed node 0 reads "N1"; the returned pointer then lives only as long as
    // the caller's buffer.
    snprintf(buffer, size, "N%d", v + 1);
    return buffer;
}

void hv_plan_error(const KOVNET<char, double>& net, int status, int badNode)
{
    char name[32];
    if (status == -1)
        Rf_error("node %s has no categories or a parent outside the network",
                 hv_node_label(net, badNode, name, sizeof name));
    // Any status other than -1 ends here.
    Rf_error("the probability table of node %s is missing or does not fit its parents and "
             "categories",
             hv_node_label(net, badNode, name, sizeof name));
}
