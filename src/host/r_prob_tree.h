// The nested probability lists of network objects as the renderings read
// them (queries/prob_string.h), and the R side of a rendering: its errors,
// and the text of one node for the routines.
#ifndef HALVIK_HOST_R_PROB_TREE_H
#define HALVIK_HOST_R_PROB_TREE_H

#include <cstddef>

#include <Rinternals.h>

#include "queries/prob_string.h"

// The slots as R objects: parents are integer or double vectors (NULL for
// none), categories a list of character vectors or NULLs, nested lists are
// lists and leaves integer or double vectors.  Reads only inside them and
// raises no R error.
class R_PROB_TREE : public PROB_TREE {
public:
    explicit R_PROB_TREE(SEXP categories) : m_categories(categories) {}

    int64_t numCategoryElements() const override;
    bool labels(int64_t index, ProbItem& labels) const override;
    int64_t numLabels(ProbItem labels) const override;
    const char* label(ProbItem labels, int64_t c) const override;
    int64_t numParents(ProbItem parents) const override;
    double parentNumber(ProbItem parents, int64_t depth) const override;
    int64_t numElements(ProbItem level) const override;
    ProbItem element(ProbItem level, int64_t c) const override;
    int64_t numValues(ProbItem leaf) const override;
    double value(ProbItem leaf, int64_t c) const override;

private:
    SEXP m_categories;
};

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
