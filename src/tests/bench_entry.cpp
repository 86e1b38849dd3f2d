// Test-only entry point for bench/exact.R: one exact prior computation on a
// categorical network given from R, by enumeration or by elimination.
#include <new>

#include <Rinternals.h>

#include "core/threads.h"
#include "models/exact_marginals.h"
#include "models/variable_elimination.h"
#include "search/emsearch_reference.h"

typedef KOVNET<char, double> Net;

namespace {
// Rows of a fixed, non-uniform shape: category c gets weight c + 1 + row.
void fill_tables(Net& net)
{
    for (int i = 0; i < net.m_numNodes; i++) {
        PROB_LIST<double>* t = net.m_probLists[i];
        int k = t->m_numCats;
        for (int r = 0; r < t->m_probsSize / k; r++) {
            double sum = 0;
            for (int c = 0; c < k; c++)
                sum += (t->m_probs[r * k + c] = 1.0 + c + r % 3);
            for (int c = 0; c < k; c++)
                t->m_probs[r * k + c] /= sum;
        }
    }
}
}  // namespace

extern "C" {
// rParents: list of 1-based parent vectors; rCats: category counts; rNodes:
// 1-based node list (one node: single-node prior); rEliminate: logical.
// Returns c(status, entries of the largest table, prior...).
SEXP hv_bench_prior(SEXP rParents, SEXP rCats, SEXP rNodes, SEXP rEliminate)
{
    int n = Rf_length(rCats);
    if (!Rf_isNewList(rParents) || Rf_length(rParents) != n || !Rf_isInteger(rCats) ||
        !Rf_isInteger(rNodes))
        Rf_error("hv_bench_prior: parents list, integer categories and integer nodes expected");
    int q = Rf_length(rNodes);
    int M = 1;
    for (int l = 0; l < q; l++) {
        int v = INTEGER(rNodes)[l] - 1;
        if (v < 0 || v >= n)
            Rf_error("hv_bench_prior: node out of range");
        M *= INTEGER(rCats)[v];
    }
    int* counts = kovnet_alloc<int>(n);
    const int** lists = kovnet_alloc<const int*>(n);
    int* flat = kovnet_alloc<int>(n * n + 1);
    int used = 0, maxCats = 0, maxPars = 0;
    for (int i = 0; i < n; i++) {
        SEXP p = VECTOR_ELT(rParents, i);
        counts[i] = Rf_length(p);
        lists[i] = flat + used;
        for (int k = 0; k < counts[i] && used < n * n; k++)
            flat[used++] = INTEGER(p)[k] - 1;
        if (INTEGER(rCats)[i] > maxCats)
            maxCats = INTEGER(rCats)[i];
        if (counts[i] > maxPars)
            maxPars = counts[i];
    }
    Net* net = new (std::nothrow) Net();
    if (!net)
        KOVNET_MEM_ERR();
    net->init(n, maxPars, maxCats, nullptr, counts, lists, INTEGER(rCats), nullptr, 0, 0.0);
    KOVNET_FREE(counts);
    KOVNET_FREE(lists);
    KOVNET_FREE(flat);
    fill_tables(*net);
    int* nodes = kovnet_alloc<int>(q);
    for (int l = 0; l < q; l++)
        nodes[l] = INTEGER(rNodes)[l] - 1;
    SEXP out = PROTECT(Rf_allocVector(REALSXP, 2 + M));
    bool eliminate = Rf_asLogical(rEliminate) == TRUE;
    int status;
    if (q == 1)
        status = eliminate ? kovnet_node_prior(*net, nodes[0], REAL(out) + 2)
                           : kovnet_node_prior_enumerated(*net, nodes[0], REAL(out) + 2);
    else
        status = eliminate ? kovnet_set_prior(*net, nodes, q, REAL(out) + 2, M)
                           : kovnet_set_prior_enumerated(*net, nodes, q, REAL(out) + 2, M);
    REAL(out)[0] = status;
    REAL(out)[1] = eliminate ? kovnet_elimination_peak() : net->m_jointProbSize;
    KOVNET_FREE(nodes);
    delete net;
    UNPROTECT(1);
    return out;
}

// Switches the exact priors of every network to enumeration (TRUE) or
// elimination (FALSE); returns the previous setting.
SEXP hv_bench_use_enumeration(SEXP enumerate)
{
    return Rf_ScalarLogical(kovnet_use_enumeration(Rf_asLogical(enumerate) == TRUE));
}

// Makes every search score through the reference arithmetic (TRUE) or from
// kernels (FALSE); returns the previous setting.
SEXP hv_search_use_reference(SEXP on)
{
    return Rf_ScalarLogical(emsearch_use_reference(Rf_asLogical(on) == TRUE));
}

// Sets the memory the parent search holds its kernels and its threads'
// scratch in: a share of its data's size, a floor in values and the
// threads' share (see search/emsearch_reference.h); returns the previous
// three.
SEXP hv_search_kernel_budget(SEXP share, SEXP floor, SEXP threadShare)
{
    SEXP out = PROTECT(Rf_allocVector(REALSXP, 3));
    emsearch_set_kernel_budget(Rf_asReal(share), Rf_asReal(floor), Rf_asReal(threadShare),
                               REAL(out));
    UNPROTECT(1);
    return out;
}

// Makes every parallel region of the module run on all its threads (TRUE),
// whatever its work or the machine's load, or leaves the choice to the
// thread policy (FALSE); returns the previous setting.
SEXP hv_test_always_threads(SEXP on)
{
    return Rf_ScalarLogical(hv_always_threads(Rf_asLogical(on) == TRUE));
}
}
