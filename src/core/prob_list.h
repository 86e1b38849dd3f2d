// Conditional probability table of one node: for every combination of the
// parents' categories a distribution over the node's own categories.  The
// first parent varies slowest and the node's own category fastest.
#ifndef HALVIK_CORE_PROB_LIST_H
#define HALVIK_CORE_PROB_LIST_H

#include "core/allocator.h"

template <class T>
class PROB_LIST {
public:
    T* m_probs;         // the table, or null when empty
    int m_probsSize;    // entries of m_probs
    int m_numCats;      // categories of the node
    int m_numPars;      // parents of the node
    int* m_parCats;     // category count of each parent, parent-list order
    int* m_blockSizes;  // stride in m_probs of each parent's category
    T m_loglik;         // log-likelihood of the counts of the last refit

    PROB_LIST() { _empty(); }

    // A node with `numCats` categories and `numPars` parents whose category
    // counts are `parCats`; `maxCats` bounds the counts of the parents after
    // the first.  `probs` (of `probsSize` entries) fills the table when its
    // size fits; otherwise a root is uniform and a node with parents zero.
    PROB_LIST(int numCats, int maxCats, int numPars, const int* parCats, const T* probs = nullptr,
              int probsSize = 0)
    {
        _empty();
        if (numCats <= 0 || maxCats <= 0 || numPars < 0 || (numPars > 0 && !parCats))
            return;
        m_numCats = numCats;
        m_numPars = numPars;
        if (numPars > 0) {
            if (!_buildBlocks(parCats, maxCats))
                return;
            // The first parent's count is not range-tested; a size that is
            // not positive or does not fit leaves the record without a table.
            long long size = static_cast<long long>(m_blockSizes[0]) * m_parCats[0];
            if (size <= 0 || size > 0x7fffffffLL)
                return;
            m_probsSize = static_cast<int>(size);
        } else {
            m_probsSize = numCats;
        }
        m_probs = kovnet_alloc<T>(m_probsSize);
        for (int i = 0; i < m_probsSize; i++)
            m_probs[i] = 0;
        if (probs) {
            if (probsSize == m_probsSize)
                for (int i = 0; i < m_probsSize; i++)
                    m_probs[i] = probs[i];
        } else if (numPars == 0) {
            _fillUniform(m_probs, numCats);
        }
    }

    PROB_LIST(const PROB_LIST& src) : PROB_LIST() { *this = src; }

    ~PROB_LIST() { _release(); }

    PROB_LIST& operator=(const PROB_LIST& src)
    {
        if (this == &src)
            return *this;
        m_numPars = src.m_numPars;
        m_numCats = src.m_numCats;
        _copyInts(m_parCats, src.m_parCats, m_numPars);
        _copyInts(m_blockSizes, src.m_blockSizes, m_numPars);
        m_probsSize = src.m_probsSize;
        KOVNET_FREE(m_probs);
        m_probs = nullptr;
        if (m_probsSize > 0) {
            m_probs = kovnet_alloc<T>(m_probsSize);
            for (int i = 0; i < m_probsSize; i++)
                m_probs[i] = src.m_probs ? src.m_probs[i] : 0;
        }
        m_loglik = src.m_loglik;
        return *this;
    }

    void _release()
    {
        KOVNET_FREE(m_parCats);
        KOVNET_FREE(m_blockSizes);
        KOVNET_FREE(m_probs);
        _empty();
    }

    // Start of the row for parent categories `cats` (parent-list order), or
    // null when a category is out of range or there is no table.
    T* getRow(const int* cats) const
    {
        if (!m_probs)
            return nullptr;
        if (m_numPars <= 0 || !cats)
            return m_probs;
        T* row = m_probs;
        for (int i = 0; i < m_numPars; i++) {
            if (cats[i] < 0 || cats[i] >= m_parCats[i])
                return nullptr;
            row += cats[i] * m_blockSizes[i];
        }
        return row;
    }

    // 1/K for the first K-1 entries and the remainder for the last, so the
    // row sums to 1 in double precision (exactly 1 for K = 1).
    static void _fillUniform(T* row, int numCats)
    {
        T sum = 0;
        for (int i = 0; i < numCats - 1; i++) {
            row[i] = 1.0 / numCats;
            sum += row[i];
        }
        row[numCats - 1] = 1.0 - sum;
    }

private:
    void _empty()
    {
        m_probs = nullptr;
        m_probsSize = 0;
        m_numCats = 0;
        m_numPars = 0;
        m_parCats = nullptr;
        m_blockSizes = nullptr;
        m_loglik = 0;
    }

    // Strides from the last parent backwards.  A parent count after the
    // first outside 1..maxCats leaves the record without parents or table.
    bool _buildBlocks(const int* parCats, int maxCats)
    {
        int n = m_numPars;
        m_parCats = kovnet_alloc<int>(n);
        for (int i = 0; i < n; i++)
            m_parCats[i] = parCats[i];
        m_blockSizes = kovnet_alloc<int>(n);
        m_blockSizes[n - 1] = m_numCats;
        for (int i = n - 2; i >= 0; i--) {
            int next = m_parCats[i + 1];
            if (next < 1 || next > maxCats) {
                _dropParents();
                return false;
            }
            long long size = static_cast<long long>(next) * m_blockSizes[i + 1];
            if (size > 0x7fffffffLL) {
                _dropParents();
                return false;
            }
            m_blockSizes[i] = static_cast<int>(size);
        }
        return true;
    }

    void _dropParents()
    {
        KOVNET_FREE(m_blockSizes);
        m_blockSizes = nullptr;
        KOVNET_FREE(m_parCats);
        m_parCats = nullptr;
        m_numPars = 0;
    }

    static void _copyInts(int*& dst, const int* src, int n)
    {
        KOVNET_FREE(dst);
        dst = nullptr;
        if (n <= 0)
            return;
        dst = kovnet_alloc<int>(n);
        for (int i = 0; i < n; i++)
            dst[i] = src ? src[i] : 0;
    }
};

#endif
