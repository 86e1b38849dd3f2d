#include "host/prob_string.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "core/allocator.h"

namespace {

// Longest text one R string holds.
const size_t kMaxText = INT_MAX;

// Enough for "%f" of any double (at most 317 characters).
const int kNumberBuffer = 512;

// The labels of category element `index`, or false when it is neither NULL
// nor a character vector.
bool labels_of(SEXP categories, R_xlen_t index, SEXP& labels)
{
    labels = VECTOR_ELT(categories, index);
    return labels == R_NilValue || TYPEOF(labels) == STRSXP;
}

R_xlen_t parent_count(SEXP parents)
{
    return (TYPEOF(parents) == INTSXP || TYPEOF(parents) == REALSXP) ? Rf_xlength(parents) : 0;
}

// 0-based index of the parent at `depth`, or -1 when it names no element of
// `categories`.
R_xlen_t parent_index(SEXP parents, R_xlen_t depth, SEXP categories)
{
    double number;
    if (TYPEOF(parents) == INTSXP) {
        int v = INTEGER(parents)[depth];
        number = v == NA_INTEGER ? -1.0 : v;
    } else {
        number = REAL(parents)[depth];
    }
    if (!(number >= 1 && number <= static_cast<double>(Rf_xlength(categories))))
        return -1;
    return static_cast<R_xlen_t>(number) - 1;
}

double leaf_value(SEXP leaf, R_xlen_t c)
{
    if (TYPEOF(leaf) == REALSXP)
        return REAL(leaf)[c];
    int v = INTEGER(leaf)[c];
    return v == NA_INTEGER ? NA_REAL : v;
}

// Appends `n` characters to the text, or only counts them when `out` is
// null.
void put(char* out, size_t& length, const char* text, size_t n)
{
    if (out)
        std::memcpy(out + length, text, n);
    length += n;
}

// The one walk behind both measuring (out null) and writing.  The parent
// levels are walked as an odometer, the last level fastest, so the walk
// needs no recursion however many parents the node has.  It raises no R
// error: problems come back as a status, after its work arrays are freed.
class ProbTextWalk {
public:
    ProbTextWalk(int node, SEXP parents, int depth, SEXP categories, SEXP element)
        : m_node(node),
          m_parents(parents),
          m_first(depth < 0 ? 0 : depth),
          m_categories(categories),
          m_element(element),
          m_numParents(parent_count(parents)),
          m_ownLabels(R_NilValue),
          m_levelLabels(nullptr),
          m_category(nullptr)
    {}

    HvTextProblem run(const char* prefix, size_t prefixLength, char* out, size_t& length)
    {
        length = 0;
        if (TYPEOF(m_categories) != VECSXP || m_node < 0 || m_node >= Rf_xlength(m_categories))
            return fail(HV_TEXT_BAD_NODE, 0);
        if (!labels_of(m_categories, m_node, m_ownLabels))
            return fail(HV_TEXT_BAD_LABELS, static_cast<int>(m_numParents));
        if (TYPEOF(m_parents) != INTSXP && TYPEOF(m_parents) != REALSXP && m_parents != R_NilValue)
            return fail(HV_TEXT_BAD_PARENT, static_cast<int>(m_first));
        R_xlen_t levels = m_numParents > m_first ? m_numParents - m_first : 0;
        m_levelLabels = kovnet_alloc<SEXP>(levels);
        m_category = kovnet_alloc<R_xlen_t>(levels);
        HvTextProblem problem = walk(levels, prefix, prefixLength, out, length);
        KOVNET_FREE(m_levelLabels);
        KOVNET_FREE(m_category);
        m_levelLabels = nullptr;
        m_category = nullptr;
        return problem;
    }

private:
    int m_node;
    SEXP m_parents;
    R_xlen_t m_first;
    SEXP m_categories;
    SEXP m_element;
    R_xlen_t m_numParents;
    SEXP m_ownLabels;
    SEXP* m_levelLabels;   // labels of the parent at each level below m_first
    R_xlen_t* m_category;  // the odometer: current category of each level

    static HvTextProblem fail(HvTextStatus status, int depth)
    {
        HvTextProblem problem = {status, depth};
        return problem;
    }

    HvTextProblem walk(R_xlen_t levels, const char* prefix, size_t prefixLength, char* out,
                       size_t& length)
    {
        for (R_xlen_t l = 0; l < levels; l++) {
            int depth = static_cast<int>(m_first + l);
            R_xlen_t p = parent_index(m_parents, m_first + l, m_categories);
            if (p < 0)
                return fail(HV_TEXT_BAD_PARENT, depth);
            if (!labels_of(m_categories, p, m_levelLabels[l]))
                return fail(HV_TEXT_BAD_LABELS, depth);
            // A parent without categories leaves nothing to render.
            if (Rf_xlength(m_levelLabels[l]) == 0)
                return fail(HV_TEXT_OK, 0);
            m_category[l] = 0;
        }
        if (Rf_xlength(m_ownLabels) == 0)
            return fail(HV_TEXT_OK, 0);
        for (;;) {
            HvTextProblem problem = render_leaf(levels, prefix, prefixLength, out, length);
            if (problem.status != HV_TEXT_OK)
                return problem;
            R_xlen_t l = levels - 1;
            while (l >= 0 && ++m_category[l] == Rf_xlength(m_levelLabels[l])) {
                m_category[l] = 0;
                l--;
            }
            if (l < 0)
                return fail(HV_TEXT_OK, 0);
        }
    }

    HvTextProblem render_leaf(R_xlen_t levels, const char* prefix, size_t prefixLength, char* out,
                              size_t& length) const
    {
        size_t start = length;
        put(out, length, prefix, prefixLength);
        SEXP element = m_element;
        for (R_xlen_t l = 0; l < levels; l++) {
            SEXP labels = m_levelLabels[l];
            if (TYPEOF(element) != VECSXP || Rf_xlength(element) < Rf_xlength(labels))
                return fail(HV_TEXT_SHORT_LIST, static_cast<int>(m_first + l));
            element = VECTOR_ELT(element, m_category[l]);
            const char* label = CHAR(STRING_ELT(labels, m_category[l]));
            put(out, length, label, std::strlen(label));
        }
        R_xlen_t numCats = Rf_xlength(m_ownLabels);
        if ((TYPEOF(element) != REALSXP && TYPEOF(element) != INTSXP) ||
            Rf_xlength(element) < numCats)
            return fail(HV_TEXT_SHORT_LEAF, static_cast<int>(m_numParents));
        // Every line of the leaf repeats the prefix and the parents' labels.
        size_t lineStart = length - start;
        for (R_xlen_t c = 0; c < numCats; c++) {
            if (c > 0)
                put(out, length, out ? out + start : nullptr, lineStart);
            const char* label = CHAR(STRING_ELT(m_ownLabels, c));
            put(out, length, label, std::strlen(label));
            char number[kNumberBuffer];
            int n = std::snprintf(number, sizeof number, " %f\n", leaf_value(element, c));
            put(out, length, number, static_cast<size_t>(n));
            if (length > kMaxText)
                return fail(HV_TEXT_TOO_LONG, static_cast<int>(m_numParents));
        }
        return fail(HV_TEXT_OK, 0);
    }
};

}  // namespace

HvTextProblem hv_prob_text_length(int node, SEXP parents, int depth, SEXP categories, SEXP element,
                                  size_t prefixLength, size_t& length)
{
    ProbTextWalk walk(node, parents, depth, categories, element);
    // Measuring copies nothing, so a prefix of the right length suffices;
    // its characters are never read.
    HvTextProblem problem = walk.run(nullptr, prefixLength, nullptr, length);
    return problem;
}

void hv_prob_text_error(const char* routine, int node, HvTextProblem problem)
{
    int number = node + 1;
    int level = problem.depth + 1;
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
    size_t prefixLength = prefix ? std::strlen(prefix) : 0;
    size_t length = 0;
    HvTextProblem problem =
        hv_prob_text_length(node, parents, depth, categories, element, prefixLength, length);
    if (problem.status != HV_TEXT_OK) {
        KOVNET_FREE(prefix);
        hv_prob_text_error("gen_prob_string", node, problem);
    }
    char* text = kovnet_alloc<char>(length + 1);
    size_t written = 0;
    ProbTextWalk walk(node, parents, depth, categories, element);
    walk.run(prefix ? prefix : "", prefixLength, text, written);
    text[written] = '\0';
    KOVNET_FREE(prefix);
    return text;
}
