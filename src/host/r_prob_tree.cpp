/*
 * Lets the text rendering read R objects through the PROB_TREE interface, and renders one node's
 * list with it. A ProbItem here is a plain SEXP that sexp casts back. Counts such as numElements
 * answer -1 for an object of the wrong type, whereas readers such as element test neither type nor
 * bounds, so the count has to be asked first. gen_prob_string makes two passes, one to measure and
 * one to write.
 */
#include "host/r_prob_tree.h"

#include <cstring>

#include "core/allocator.h"

namespace {

SEXP sexp(ProbItem item)
{
    return static_cast<SEXP>(const_cast<void*>(item));
}

}  // namespace

int64_t R_PROB_TREE::numCategoryElements() const
{
    return TYPEOF(m_categories) == VECSXP ? Rf_xlength(m_categories) : -1;
}

// NULL is accepted as an element without labels, for which numLabels gives 0. The index is 0-based
// and must lie below numCategoryElements.
bool R_PROB_TREE::labels(int64_t index, ProbItem& labels) const
{
    SEXP element = VECTOR_ELT(m_categories, index);
    labels = element;
    return element == R_NilValue || TYPEOF(element) == STRSXP;
}

int64_t R_PROB_TREE::numLabels(ProbItem labels) const
{
    return Rf_xlength(sexp(labels));
}

const char* R_PROB_TREE::label(ProbItem labels, int64_t c) const
{
    return CHAR(STRING_ELT(sexp(labels), c));
}

int64_t R_PROB_TREE::numParents(ProbItem parents) const
{
    SEXP p = sexp(parents);
    if (TYPEOF(p) == INTSXP || TYPEOF(p) == REALSXP)
        return Rf_xlength(p);
    return p == R_NilValue ? 0 : -1;
}

double R_PROB_TREE::parentNumber(ProbItem parents, int64_t depth) const
{
    SEXP p = sexp(parents);
    if (TYPEOF(p) == INTSXP) {
        int v = INTEGER(p)[depth];
        // A missing integer becomes -1, which is no 1-based node number. A missing double is
        // returned as NaN, so a range test on the result has to fail for NaN too.
        return v == NA_INTEGER ? -1.0 : v;
    }
    return REAL(p)[depth];
}

int64_t R_PROB_TREE::numElements(ProbItem level) const
{
    SEXP l = sexp(level);
    return TYPEOF(l) == VECSXP ? Rf_xlength(l) : -1;
}

ProbItem R_PROB_TREE::element(ProbItem level, int64_t c) const
{
    return VECTOR_ELT(sexp(level), c);
}

int64_t R_PROB_TREE::numValues(ProbItem leaf) const
{
    SEXP l = sexp(leaf);
    return (TYPEOF(l) == REALSXP || TYPEOF(l) == INTSXP) ? Rf_xlength(l) : -1;
}

double R_PROB_TREE::value(ProbItem leaf, int64_t c) const
{
    SEXP l = sexp(leaf);
    if (TYPEOF(l) == REALSXP)
        return REAL(l)[c];
    int v = INTEGER(l)[c];
    return v == NA_INTEGER ? NA_REAL : v;
}

void hv_prob_text_error(const char* routine, int node, HvTextProblem problem)
{
    int number = node + 1;
    int level = problem.depth + 1;
    // The cases need no break, because Rf_error leaves by a jump. Depth is 0-based, so depth 0 is
    // reported as position 1.
    switch (problem.status) {
    case HV_TEXT_BAD_NODE: Rf_error("%s: node %d has no element in 'categories'", routine, number);
    case HV_TEXT_BAD_LABELS:
        Rf_error("%s: node %d: a 'categories' element is not a character vector", routine, number);
    case HV_TEXT_BAD_PARENT:
        Rf_error("%s: node %d: its parent at position %d is not a node number of 'categories'",
                 routine, number, level);
    case HV_TEXT_SHORT_LIST:
        Rf_error("%s: node %d: the probability list at its parent position %d is not a list "
                 "with one element per category of that parent",
                 routine, number, level);
    case HV_TEXT_SHORT_LEAF:
        Rf_error("%s: node %d: a probability vector is not numeric with one value per "
                 "category of the node",
                 routine, number);
    case HV_TEXT_TOO_LONG:
        Rf_error("%s: the text would be longer than an R string can be", routine);
    default: Rf_error("%s: node %d cannot be rendered", routine, number);
    }
}

char* gen_prob_string(int node, SEXP parents, int depth, SEXP categories, SEXP element,
                      char* prefix)
{
    R_PROB_TREE tree(categories);
    size_t prefixLength = prefix ? std::strlen(prefix) : 0;
    size_t length = 0;
    HvTextProblem problem =
        hv_prob_text_length(tree, node, parents, depth, element, prefixLength, length);
    if (problem.status != HV_TEXT_OK) {
        // The prefix has to go first, since the error call below does not return.
        KOVNET_FREE(prefix);
        hv_prob_text_error("gen_prob_string", node, problem);
    }
    char* text = kovnet_alloc<char>(length + 1);
    size_t written = 0;
    // This pass must get the same tree, node and prefix as the measuring pass, because the block
    // has room for just the measured length and the terminator.
    hv_prob_text_write(tree, node, parents, depth, element, prefix ? prefix : "", prefixLength,
                       text, written);
    text[written] = '\0';
    KOVNET_FREE(prefix);
    return text;
}
