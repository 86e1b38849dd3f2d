#include "queries/prob_string.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "core/allocator.h"

namespace {

// Longest text one R string holds.
const size_t kMaxText = INT_MAX;

// Enough for "%f" of any double (at most 317 characters).
const int kNumberBuffer = 512;

// 0-based index of the parent at `depth`, or -1 when it names no element of
// the categories.
int64_t parent_index(const PROB_TREE& tree, ProbItem parents, int64_t depth)
{
    double number = tree.parentNumber(parents, depth);
    if (!(number >= 1 && number <= static_cast<double>(tree.numCategoryElements())))
        return -1;
    return static_cast<int64_t>(number) - 1;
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
// needs no recursion however many parents the node has.  Problems come back
// as a status, after its work arrays are freed.
class ProbTextWalk {
public:
    ProbTextWalk(const PROB_TREE& tree, int node, ProbItem parents, int depth, ProbItem element)
        : m_tree(tree),
          m_node(node),
          m_parents(parents),
          m_first(depth < 0 ? 0 : depth),
          m_element(element),
          m_parentsKnown(tree.numParents(parents)),
          m_numParents(m_parentsKnown > 0 ? m_parentsKnown : 0),
          m_ownLabels(nullptr),
          m_levelLabels(nullptr),
          m_category(nullptr)
    {}

    HvTextProblem run(const char* prefix, size_t prefixLength, char* out, size_t& length)
    {
        length = 0;
        int64_t numElements = m_tree.numCategoryElements();
        if (numElements < 0 || m_node < 0 || m_node >= numElements)
            return fail(HV_TEXT_BAD_NODE, 0);
        if (!m_tree.labels(m_node, m_ownLabels))
            return fail(HV_TEXT_BAD_LABELS, static_cast<int>(m_numParents));
        if (m_parentsKnown < 0)
            return fail(HV_TEXT_BAD_PARENT, static_cast<int>(m_first));
        int64_t levels = m_numParents > m_first ? m_numParents - m_first : 0;
        m_levelLabels = kovnet_alloc<ProbItem>(levels);
        m_category = kovnet_alloc<int64_t>(levels);
        HvTextProblem problem = walk(levels, prefix, prefixLength, out, length);
        KOVNET_FREE(m_levelLabels);
        KOVNET_FREE(m_category);
        m_levelLabels = nullptr;
        m_category = nullptr;
        return problem;
    }

private:
    const PROB_TREE& m_tree;
    int m_node;
    ProbItem m_parents;
    int64_t m_first;
    ProbItem m_element;
    int64_t m_parentsKnown;  // the parent list's count, -1 when unreadable
    int64_t m_numParents;
    ProbItem m_ownLabels;
    ProbItem* m_levelLabels;  // labels of the parent at each level below m_first
    int64_t* m_category;      // the odometer: current category of each level

    static HvTextProblem fail(HvTextStatus status, int depth)
    {
        HvTextProblem problem = {status, depth};
        return problem;
    }

    HvTextProblem walk(int64_t levels, const char* prefix, size_t prefixLength, char* out,
                       size_t& length)
    {
        for (int64_t l = 0; l < levels; l++) {
            int depth = static_cast<int>(m_first + l);
            int64_t p = parent_index(m_tree, m_parents, m_first + l);
            if (p < 0)
                return fail(HV_TEXT_BAD_PARENT, depth);
            if (!m_tree.labels(p, m_levelLabels[l]))
                return fail(HV_TEXT_BAD_LABELS, depth);
            // A parent without categories leaves nothing to render.
            if (m_tree.numLabels(m_levelLabels[l]) == 0)
                return fail(HV_TEXT_OK, 0);
            m_category[l] = 0;
        }
        if (m_tree.numLabels(m_ownLabels) == 0)
            return fail(HV_TEXT_OK, 0);
        for (;;) {
            HvTextProblem problem = render_leaf(levels, prefix, prefixLength, out, length);
            if (problem.status != HV_TEXT_OK)
                return problem;
            int64_t l = levels - 1;
            while (l >= 0 && ++m_category[l] == m_tree.numLabels(m_levelLabels[l])) {
                m_category[l] = 0;
                l--;
            }
            if (l < 0)
                return fail(HV_TEXT_OK, 0);
        }
    }

    HvTextProblem render_leaf(int64_t levels, const char* prefix, size_t prefixLength, char* out,
                              size_t& length) const
    {
        size_t start = length;
        put(out, length, prefix, prefixLength);
        ProbItem element = m_element;
        for (int64_t l = 0; l < levels; l++) {
            ProbItem labels = m_levelLabels[l];
            // Not a list counts -1 elements, fewer than the labels.
            if (m_tree.numElements(element) < m_tree.numLabels(labels))
                return fail(HV_TEXT_SHORT_LIST, static_cast<int>(m_first + l));
            element = m_tree.element(element, m_category[l]);
            const char* label = m_tree.label(labels, m_category[l]);
            put(out, length, label, std::strlen(label));
        }
        int64_t numCats = m_tree.numLabels(m_ownLabels);
        if (m_tree.numValues(element) < numCats)
            return fail(HV_TEXT_SHORT_LEAF, static_cast<int>(m_numParents));
        // Every line of the leaf repeats the prefix and the parents' labels.
        size_t lineStart = length - start;
        for (int64_t c = 0; c < numCats; c++) {
            if (c > 0)
                put(out, length, out ? out + start : nullptr, lineStart);
            const char* label = m_tree.label(m_ownLabels, c);
            put(out, length, label, std::strlen(label));
            char number[kNumberBuffer];
            int n = std::snprintf(number, sizeof number, " %f\n", m_tree.value(element, c));
            put(out, length, number, static_cast<size_t>(n));
            if (length > kMaxText)
                return fail(HV_TEXT_TOO_LONG, static_cast<int>(m_numParents));
        }
        return fail(HV_TEXT_OK, 0);
    }
};

}  // namespace

HvTextProblem hv_prob_text_length(const PROB_TREE& tree, int node, ProbItem parents, int depth,
                                  ProbItem element, size_t prefixLength, size_t& length)
{
    ProbTextWalk walk(tree, node, parents, depth, element);
    // Measuring copies nothing, so a prefix of the right length suffices;
    // its characters are never read.
    return walk.run(nullptr, prefixLength, nullptr, length);
}

HvTextProblem hv_prob_text_write(const PROB_TREE& tree, int node, ProbItem parents, int depth,
                                 ProbItem element, const char* prefix, size_t prefixLength,
                                 char* out, size_t& written)
{
    ProbTextWalk walk(tree, node, parents, depth, element);
    return walk.run(prefix, prefixLength, out, written);
}
