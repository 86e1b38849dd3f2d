// Text rendering of one node's nested probability list, as held by the
// "parents", "categories" and "probabilities" slots of a network object.
//
// Each line names the categories of the node's parents, in parent order,
// then the node's own category, all run together, a blank and the
// probability with six decimals ("%s%s%s %f\n").  The first parent's
// category varies slowest and the node's own category fastest.
#ifndef HALVIK_HOST_PROB_STRING_H
#define HALVIK_HOST_PROB_STRING_H

#include <cstddef>

#include <Rinternals.h>

// Why a nested list cannot be rendered (HV_TEXT_OK when it can).
enum HvTextStatus {
    HV_TEXT_OK = 0,
    HV_TEXT_BAD_NODE,    // the node has no element in `categories`
    HV_TEXT_BAD_LABELS,  // a category element is neither NULL nor character
    HV_TEXT_BAD_PARENT,  // a parent number outside `categories`, or not a number
    HV_TEXT_SHORT_LIST,  // a level is not a list or has fewer elements than labels
    HV_TEXT_SHORT_LEAF,  // a leaf is not numeric or has fewer values than labels
    HV_TEXT_TOO_LONG     // the text would not fit in one R string
};

// Where a nested list failed: the status and the depth (0 = first parent,
// the parent count = the leaf).
struct HvTextProblem {
    HvTextStatus status;
    int depth;
};

// Checks the node's nested list below `depth` and gives the length of its
// text with a prefix of `prefixLength` characters on every line.  Reads
// only inside the given objects; raises no R error and allocates nothing.
HvTextProblem hv_prob_text_length(int node, SEXP parents, int depth, SEXP categories, SEXP element,
                                  size_t prefixLength, size_t& length);

// Raises an R error that names the node (1-based) and the problem.
[[noreturn]] void hv_prob_text_error(const char* routine, int node, HvTextProblem problem);

// Text of node `node`'s nested list `element` below `depth` (parents
// consumed up to `depth`), every line beginning with `prefix` (null:
// empty).  Takes ownership of `prefix` and releases it with KOVNET_FREE;
// the caller releases the result with KOVNET_FREE.  A list that cannot be
// rendered raises an R error after `prefix` has been released.
char* gen_prob_string(int node, SEXP parents, int depth, SEXP categories, SEXP element,
                      char* prefix);

#endif
