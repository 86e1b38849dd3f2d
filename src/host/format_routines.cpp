// Routines that render the probability part of a network object, reached
// by name from R: prob_string, prob_vector and quickSort.  They work on slot
// values directly and build no network; the rendering and the sort
// themselves live in queries/.
#include <climits>
#include <cstdio>
#include <cstring>

#include "core/allocator.h"
#include "host/prob_vector.h"
#include "host/r_prob_tree.h"
#include "host/routines.h"
#include "queries/quick_sort.h"

namespace {

const char* const kProbString = "prob_string";

// The four per-node lists of a routine's arguments, coerced to lists.
struct NodeLists {
    SEXP parents;
    SEXP categories;
    SEXP probabilities;
    R_xlen_t n;  // the number of nodes
};

// Coerces the arguments, protecting each list (counted in nprot), and stops
// unless the node count fits an int and every list covers every node.
NodeLists node_lists(const char* routine, SEXP nodes, SEXP parents, SEXP categories,
                     SEXP probabilities, int& nprot)
{
    NodeLists lists;
    SEXP lNodes = PROTECT(Rf_coerceVector(nodes, VECSXP));
    nprot++;
    lists.parents = PROTECT(Rf_coerceVector(parents, VECSXP));
    nprot++;
    lists.categories = PROTECT(Rf_coerceVector(categories, VECSXP));
    nprot++;
    lists.probabilities = PROTECT(Rf_coerceVector(probabilities, VECSXP));
    nprot++;
    lists.n = Rf_xlength(lNodes);
    if (lists.n > INT_MAX) {
        UNPROTECT(nprot);
        Rf_error("%s: too many nodes", routine);
    }
    const char* shortList = nullptr;
    if (Rf_xlength(lists.parents) < lists.n)
        shortList = "parents";
    else if (Rf_xlength(lists.categories) < lists.n)
        shortList = "categories";
    else if (Rf_xlength(lists.probabilities) < lists.n)
        shortList = "probabilities";
    if (shortList) {
        UNPROTECT(nprot);
        Rf_error("%s: '%s' has fewer elements than 'nodes'", routine, shortList);
    }
    return lists;
}

int header_length(R_xlen_t node)
{
    return node == 0 ? 0 : std::snprintf(nullptr, 0, "Node [%d]:\n", static_cast<int>(node));
}

}  // namespace

extern "C" SEXP prob_string(SEXP nodes, SEXP parents, SEXP categories, SEXP probabilities)
{
    int nprot = 0;
    NodeLists lists = node_lists(kProbString, nodes, parents, categories, probabilities, nprot);
    SEXP lParents = lists.parents, lCategories = lists.categories, lProbs = lists.probabilities;
    R_xlen_t n = lists.n;

    // Every node is checked and measured before anything is allocated, so
    // a malformed list stops the call without leaving a block behind and the
    // text is built once, at its final size.
    R_PROB_TREE tree(lCategories);
    size_t total = 0;
    for (R_xlen_t i = 0; i < n; i++) {
        size_t length = 0;
        HvTextProblem problem = hv_prob_text_length(tree, static_cast<int>(i),
                                                    VECTOR_ELT(lParents, i), 0,
                                                    VECTOR_ELT(lProbs, i), 0, length);
        if (problem.status != HV_TEXT_OK) {
            UNPROTECT(nprot);
            hv_prob_text_error(kProbString, static_cast<int>(i), problem);
        }
        total += length + header_length(i);
        if (total > static_cast<size_t>(INT_MAX)) {
            UNPROTECT(nprot);
            hv_prob_text_error(kProbString, static_cast<int>(i),
                               HvTextProblem{HV_TEXT_TOO_LONG, 0});
        }
    }

    // The text is gathered in an R vector, which R reclaims should making
    // the final string fail.
    SEXP buffer = PROTECT(Rf_allocVector(RAWSXP, static_cast<R_xlen_t>(total)));
    nprot++;
    char* out = reinterpret_cast<char*>(RAW(buffer));
    size_t used = 0;
    for (R_xlen_t i = 0; i < n; i++) {
        if (i > 0) {
            char header[32];
            int h = std::snprintf(header, sizeof header, "Node [%d]:\n", static_cast<int>(i));
            std::memcpy(out + used, header, static_cast<size_t>(h));
            used += static_cast<size_t>(h);
        }
        char* text = gen_prob_string(static_cast<int>(i), VECTOR_ELT(lParents, i), 0, lCategories,
                                     VECTOR_ELT(lProbs, i), nullptr);
        size_t length = std::strlen(text);
        std::memcpy(out + used, text, length);
        used += length;
        KOVNET_FREE(text);
    }
    SEXP result = PROTECT(Rf_allocVector(STRSXP, 1));
    nprot++;
    SET_STRING_ELT(result, 0, Rf_mkCharLenCE(out, static_cast<int>(used), CE_NATIVE));
    UNPROTECT(nprot);
    return result;
}

extern "C" SEXP prob_vector(SEXP nodes, SEXP parents, SEXP categories, SEXP probabilities)
{
    int nprot = 0;
    NodeLists lists = node_lists("prob_vector", nodes, parents, categories, probabilities, nprot);
    SEXP lParents = lists.parents, lCategories = lists.categories, lProbs = lists.probabilities;
    R_xlen_t n = lists.n;
    SEXP result = PROTECT(Rf_allocVector(VECSXP, n));
    nprot++;
    for (R_xlen_t i = 0; i < n; i++) {
        double* values = nullptr;
        int count = 0;
        int mismatches = gen_prob_vector(static_cast<int>(i), VECTOR_ELT(lParents, i), 0,
                                         lCategories, VECTOR_ELT(lProbs, i), values, count);
        if (mismatches > 0) {
            KOVNET_FREE(values);
            UNPROTECT(nprot);
            Rf_error("gen_prob_vector: Format error in problist. (prob_vector: node %d does not "
                     "match the category counts of the node and its parents)",
                     static_cast<int>(i) + 1);
        }
        SEXP flat = PROTECT(Rf_allocVector(REALSXP, count));
        if (count > 0)
            std::memcpy(REAL(flat), values, sizeof(double) * count);
        KOVNET_FREE(values);
        SET_VECTOR_ELT(result, i, flat);
        UNPROTECT(1);
    }
    UNPROTECT(nprot);
    return result;
}

extern "C" SEXP quickSort(SEXP x)
{
    int nprot = 0;
    SEXP values = PROTECT(Rf_coerceVector(x, REALSXP));
    nprot++;
    R_xlen_t n = Rf_xlength(values);
    if (n < 2) {
        UNPROTECT(nprot);
        return R_NilValue;
    }
    if (n > INT_MAX) {
        UNPROTECT(nprot);
        Rf_error("quickSort: 'x' has more than %d values", INT_MAX);
    }
    // Sorted in the result vector itself, so that nothing the module owns
    // is alive while R allocates; the caller's vector stays as it was.
    SEXP sorted = PROTECT(Rf_allocVector(REALSXP, n));
    nprot++;
    std::memcpy(REAL(sorted), REAL(values), static_cast<size_t>(n) * sizeof(double));
    _quick_sort(REAL(sorted), static_cast<int>(n));
    UNPROTECT(nprot);
    return sorted;
}
