// Flattening of one node's nested probability list (the "probabilities"
// element of a network object) into the flat order of PROB_LIST: first
// parent's category slowest, the node's own category fastest.
#ifndef HALVIK_HOST_PROB_VECTOR_H
#define HALVIK_HOST_PROB_VECTOR_H

#include <Rinternals.h>

// Appends the numbers of `element`, the part of node `node`'s nested list
// at `depth` (0 for the whole list), to `values`, which holds `count`
// numbers.  `parents` is the node's element of the "parents" slot (1-based
// node numbers, or NULL) and `categories` the "categories" slot as a list;
// only lengths are read from it.  Start with values == nullptr and
// count == 0: the first call allocates, so afterwards `values` always exists
// (possibly holding nothing) and the caller frees it with KOVNET_FREE.
//
// A level whose length does not match the category count it stands for, a
// parent level that is not a list, a leaf that is not numeric, or a parent
// number outside the "categories" list contributes nothing and counts as
// one mismatch; the result is the number of mismatches (0 for a list of the
// right shape).  Callers report them as the R error
// "gen_prob_vector: Format error in problist.".  Raises no R error of its
// own (only KOVNET_MALLOC's), so a caller holding module memory is safe.
int gen_prob_vector(int node, SEXP parents, int depth, SEXP categories, SEXP element,
                    double*& values, int& count);

#endif
