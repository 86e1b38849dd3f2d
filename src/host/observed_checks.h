// The checks a network passes before inference or a fit on observations:
// nodes, one row of observations per node, the parameters the densities
// need, and the junction tree's plan; each failure an R error naming the
// node at fault.
#ifndef HALVIK_HOST_OBSERVED_CHECKS_H
#define HALVIK_HOST_OBSERVED_CHECKS_H

#include <cstddef>
#include <cstdint>

#include <Rinternals.h>

#include "inference/observed_inference.h"

// Node v's name for messages: its own, else N<v + 1>.
const char* hv_node_label(const KOVNET<char, double>& net, int v, char* buffer, size_t size);

// The R error of a failed CJunctionTree::plan (status -1 or -3).
[[noreturn]] void hv_plan_error(const KOVNET<char, double>& net, int status, int badNode);

// The rows of evidence computed in R (a list with one double matrix per
// node of the network, one column per category, all of one row count),
// after checking that shape.
int64_t hv_evidence_rows(const KOVNET<char, double>& net, SEXP evidence);

// The network has nodes, `rows` is its node count, and every node has the
// parameters of its density.
template <class D, class S>
void hv_check_observed(const MIXNET<D, S>& net, int rows)
{
    char name[32];
    if (net.m_numNodes <= 0)
        Rf_error("the network has no nodes");
    if (rows != net.m_numNodes)
        Rf_error("rSamples has %d rows but the network has %d nodes: one row per node is needed",
                 rows, net.m_numNodes);
    int bad = -1;
    if (hv_observed_parameters(net, bad) != 0)
        Rf_error(D::hasVariance || D::paramsPerCategory > 1
                     ? "node %s has no mean or no positive variance: its density is undefined"
                     : "node %s has no means: its density is undefined",
                 hv_node_label(net, bad, name, sizeof name));
}

#endif
