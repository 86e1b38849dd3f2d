// Text rendering of one node's nested probability list, as held by the
// "parents", "categories" and "probabilities" slots of a network object.
//
// Each line names the categories of the node's parents, in parent order,
// then the node's own category, all run together, a blank and the
// probability with six decimals ("%s%s%s %f\n").  The first parent's
// category varies slowest and the node's own category fastest.
//
// The lists are read through PROB_TREE, so that the rendering knows nothing
// of how its holder stores them (host/prob_tree_r.h reads R's objects).
#ifndef HALVIK_QUERIES_PROB_STRING_H
#define HALVIK_QUERIES_PROB_STRING_H

#include <cstddef>
#include <cstdint>

// One object of the lists (a node's parent numbers, a category element, a
// level of a nested list or a leaf), as a handle its holder understands.
typedef const void* ProbItem;

// The slots of one network object: the categories of every node, and the
// reading of parent lists, nested lists and leaves.  Counts are -1 when the
// object is not of the kind asked.  The destructor is trivial, so that a
// holder may live where its owner's errors are raised.
class PROB_TREE {
public:
    // Elements of the categories, or -1 when they are not a list.
    virtual int64_t numCategoryElements() const = 0;
    // Category element `index` (within numCategoryElements); false when it
    // is neither empty nor a list of labels.
    virtual bool labels(int64_t index, ProbItem& labels) const = 0;
    virtual int64_t numLabels(ProbItem labels) const = 0;
    virtual const char* label(ProbItem labels, int64_t c) const = 0;
    // Numbers in a parent list; -1 when it is neither numbers nor empty.
    virtual int64_t numParents(ProbItem parents) const = 0;
    // The parent number at `depth`, -1 for a missing one.
    virtual double parentNumber(ProbItem parents, int64_t depth) const = 0;
    // Elements of a level of a nested list, or -1 when it is not a list.
    virtual int64_t numElements(ProbItem level) const = 0;
    virtual ProbItem element(ProbItem level, int64_t c) const = 0;
    // Values of a leaf, or -1 when it is not numeric.
    virtual int64_t numValues(ProbItem leaf) const = 0;
    virtual double value(ProbItem leaf, int64_t c) const = 0;

protected:
    ~PROB_TREE() = default;
};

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
// only inside the given objects and allocates nothing that outlives it.
HvTextProblem hv_prob_text_length(const PROB_TREE& tree, int node, ProbItem parents, int depth,
                                  ProbItem element, size_t prefixLength, size_t& length);

// Writes the text measured by hv_prob_text_length into out (which holds
// its length), every line beginning with `prefix`, and gives the number
// of characters written; no terminating null.
HvTextProblem hv_prob_text_write(const PROB_TREE& tree, int node, ProbItem parents, int depth,
                                 ProbItem element, const char* prefix, size_t prefixLength,
                                 char* out, size_t& written);

#endif
