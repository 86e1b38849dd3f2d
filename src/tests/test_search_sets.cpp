/*
 * Checks three parts of the search without running one: the enumeration of parent sets, the split
 * of a node's candidates into fixed and free, and the truncation and comparison of scores. The set
 * helpers call one EMSEARCH method on a fresh object, copy the raw rows into vectors and release
 * them, so the tests compare plain values. The split helper lends its own buffers to the search's
 * work area and takes them back before the search is destroyed. Expected lists are written out or
 * come from a separate counting enumerator.
 */
#include <testthat.h>

#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "search/emsearch.h"

// Equality compares the order of the sets and the order inside each, so the tests fix the
// enumeration order as well as the members.
typedef std::vector<std::vector<int>> Sets;

namespace {
// Copies before it releases, so the caller must not touch the list afterwards. Each row has to
// hold at least size values; with a count of 0 no row is read and the result is empty.
Sets take(int** list, int count, int size)
{
    Sets out;
    for (int t = 0; t < count; t++)
        out.push_back(std::vector<int>(list[t], list[t] + size));
    EMSEARCH<double>::_releaseSetList(list, count);
    return out;
}

Sets set_list(int size, std::vector<int> fixed, std::vector<int> free)
{
    EMSEARCH<double> search;
    int count = -1;
    int** list = search._setList(size, fixed.data(), static_cast<int>(fixed.size()), free.data(),
                                 static_cast<int>(free.size()), count);
    return take(list, count, size);
}

// Extends a partial set: start holds the first curLen members and the pool supplies the rest up to
// setSize. An empty start is passed as a null pointer.
Sets combinations(std::vector<int> pool, int curLen, int setSize, std::vector<int> start = {})
{
    EMSEARCH<double> search;
    int** list = nullptr;
    int count = 0;
    int* current = nullptr;
    if (!start.empty()) {
        // Comes from the library's allocator because the search takes this buffer over when it has
        // members left to add; a vector's storage could not be handed over.
        current = kovnet_alloc<int>(start.size());
        for (size_t i = 0; i < start.size(); i++)
            current[i] = start[i];
    }
    search.combinationSets(list, count, current, pool.data(), static_cast<int>(pool.size()), curLen,
                           setSize);
    if (curLen >= setSize || curLen < 0)
        KOVNET_FREE(current);  // stays the caller's in that case
    return take(list, count, setSize);
}

// Ascending k-subsets of 0..n-1 in lexicographic order, by counting up an
// index vector (independent of the recursive enumeration).
Sets lexicographic(int n, int k)
{
    Sets out;
    std::vector<int> idx(k);
    for (int i = 0; i < k; i++)
        idx[i] = i;
    // Needs k <= n: with a larger k no position ever equals its limit and the loop would not end.
    for (;;) {
        out.push_back(idx);
        int i = k - 1;
        // Position i is at its limit when it holds n - k + i, the largest value that leaves room
        // for those after it. For n = 4 and k = 2 the limits are 2 and 3, so {0, 3} steps back to
        // position 0, which becomes 1, and the tail restarts to give {1, 2}.
        while (i >= 0 && idx[i] == n - k + i)
            i--;
        if (i < 0)
            return out;
        idx[i]++;
        for (int j = i + 1; j < k; j++)
            idx[j] = idx[j - 1] + 1;
    }
}

// A pool entry: the listed positions padded with -1 to numNodes values.
std::vector<int> entry(std::vector<int> values, int numNodes)
{
    // A list longer than numNodes would be cut, since resize also shortens.
    values.resize(numNodes, -1);
    return values;
}

struct Split {
    std::vector<int> fixed;
    std::vector<int> free;
};

// Splits the candidates of `position` with the given pools (an empty outer
// vector stands for an absent pool; `absent` marks absent entries).
Split split(int numNodes, int position, const std::vector<std::vector<int>>* pool,
            const std::vector<std::vector<int>>* fixedPool, int absentEntry = -1)
{
    // These pointers borrow the storage of the pools' inner vectors, so the pools must outlive the
    // split and stay unchanged during it.
    std::vector<const int*> poolRows, fixedRows;
    if (pool)
        for (size_t i = 0; i < pool->size(); i++)
            poolRows.push_back(int(i) == absentEntry ? nullptr : (*pool)[i].data());
    if (fixedPool)
        for (auto& e : *fixedPool)
            fixedRows.push_back(e.data());
    std::vector<int> freeBuf(numNodes), fixedBuf(numNodes);
    // One buffer holds both mark arrays, allowed in the first half and fixed in the second, so a
    // single scan covers both.
    std::vector<char> marks(2 * numNodes, 0);
    EMSEARCH<double> search;
    EM_WORK<double>& w = search.m_work;
    w.numNodes = numNodes;
    w.parentsPool = pool ? poolRows.data() : nullptr;
    w.fixedParentsPool = fixedPool ? fixedRows.data() : nullptr;
    w.freeCandidates = freeBuf.data();
    w.fixedParents = fixedBuf.data();
    w.allowedMark = marks.data();
    w.fixedMark = marks.data() + numNodes;
    int numFree = -1;
    int numFixed = search._splitCandidates(position, numFree);
    search.m_work = EM_WORK<double>();  // the buffers are this frame's
    // The split has to hand its marks back zeroed; this is checked on every call, whatever the
    // test itself compares.
    bool cleared = true;
    for (char m : marks)
        cleared = cleared && m == 0;
    expect_true(cleared);
    return Split{std::vector<int>(fixedBuf.begin(), fixedBuf.begin() + numFixed),
                 std::vector<int>(freeBuf.begin(), freeBuf.begin() + numFree)};
}
}  // namespace

context("parent-set lists")
{
    test_that("sizes 1 and 2 of four free candidates come in lexicographic order")
    {
        expect_true(bool(set_list(1, {}, {0, 1, 2, 3}) == Sets({{0}, {1}, {2}, {3}})));
        expect_true(bool(set_list(2, {}, {0, 1, 2, 3}) ==
                         Sets({{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}})));
    }

    test_that("fixed parents come first in every set")
    {
        expect_true(bool(set_list(2, {1}, {0, 2, 3}) == Sets({{1, 0}, {1, 2}, {1, 3}})));
        expect_true(bool(set_list(3, {1}, {0, 2, 3}) == Sets({{1, 0, 2}, {1, 0, 3}, {1, 2, 3}})));
    }

    test_that("a size the free candidates cannot fill gives no sets")
    {
        // The size includes the fixed parents, so size 1 with one fixed leaves nothing to choose,
        // and size 4 leaves three places for two free candidates.
        expect_true(bool(set_list(1, {1}, {0, 2}).empty()));  // fixed parents alone
        expect_true(bool(set_list(4, {1}, {0, 2}).empty()));
        expect_true(bool(set_list(1, {}, {}).empty()));
    }

    test_that("long lists keep their order and count across every growth of the list")
    {
        // Thirteen candidates give 13, 78, 286, 715 and 1287 sets for sizes 1 to 5.
        std::vector<int> free;
        for (int i = 0; i < 13; i++)
            free.push_back(i);
        for (int k = 1; k <= 5; k++)
            expect_true(bool(set_list(k, {}, free) == lexicographic(13, k)));
        Sets withFixed = set_list(4, {2, 5}, {0, 1, 3, 4, 6, 7, 8});
        Sets expected;
        // The enumerator yields indexes 0 to 6, which this maps to the free candidates; choosing 2
        // of 7 gives 21 sets.
        std::vector<int> rest = {0, 1, 3, 4, 6, 7, 8};
        for (auto& s : lexicographic(7, 2))
            expected.push_back({2, 5, rest[s[0]], rest[s[1]]});
        expect_true(bool(withFixed == expected));
    }

    test_that("combinationSets selects by value in pool order")
    {
        // A member must be larger than the one before it, and candidates are tried in pool order.
        // Starting with 3 leaves nothing larger, 1 is followed by 3 and then 2, and 2 by 3.
        expect_true(bool(combinations({3, 1, 2}, 0, 2) == Sets({{1, 3}, {1, 2}, {2, 3}})));
        expect_true(bool(combinations({0, 1, 2, 3}, 1, 3, {1}) == Sets({{1, 2, 3}})));
        expect_true(bool(combinations({0, 1, 2}, 2, 2, {0, 1}).empty()));
        expect_true(bool(combinations({0, 1, 2}, -1, 2).empty()));
    }
}

context("candidate split")
{
    const int n = 5;
    test_that("without pools every earlier position is a free candidate")
    {
        Split s = split(n, 3, nullptr, nullptr);
        expect_true(bool(s.fixed.empty() && s.free == std::vector<int>({0, 1, 2})));
        Split first = split(n, 0, nullptr, nullptr);
        expect_true(bool(first.fixed.empty() && first.free.empty()));
    }

    test_that("the parent pool limits, the fixed pool marks, later positions never count")
    {
        std::vector<std::vector<int>> pool(n, entry({}, n)), fixed(n, entry({}, n));
        pool[4] = entry({3, 0, 1, 4}, n);  // 4 itself is not earlier
        fixed[4] = entry({1, 2}, n);       // 2 is not in the pool
        // Both groups come back in ascending position, not in pool order: {3, 0, 1, 4} yields 0
        // and 3 as free.
        Split s = split(n, 4, &pool, &fixed);
        expect_true(bool(s.fixed == std::vector<int>({1})));
        expect_true(bool(s.free == std::vector<int>({0, 3})));
        fixed[3] = entry({2, 0, 1}, n);  // every allowed candidate fixed
        Split all = split(n, 3, nullptr, &fixed);
        expect_true(bool(all.fixed == std::vector<int>({0, 1, 2}) && all.free.empty()));
    }

    test_that("an absent entry of an existing pool leaves no candidates, fixed ones included")
    {
        std::vector<std::vector<int>> pool(n, entry({0, 1, 2}, n)), fixed(n, entry({0}, n));
        Split s = split(n, 3, &pool, &fixed, 3);
        expect_true(bool(s.fixed.empty() && s.free.empty()));
        // Absence concerns position 3 alone. Position 2 has its own entry, of which 0 and 1 are
        // earlier.
        Split other = split(n, 2, &pool, &fixed, 3);
        expect_true(
            bool(other.fixed == std::vector<int>({0}) && other.free == std::vector<int>({1})));
    }
}

context("selection score")
{
    test_that("scores truncate toward zero; out of range or NaN is the 32-bit minimum")
    {
        struct Case {
            double in;
            int out;
        };
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        // The limits apply after truncation: 2147483647.9 still fits as INT_MAX, while
        // 2147483648.0 does not. -2147483648.9 truncates to INT_MIN itself, and -2147483649.0
        // gives the same number because it is out of range.
        Case cases[] = {{2.7, 2},
                        {-2.7, -2},
                        {0.0, 0},
                        {2147483647.9, INT_MAX},
                        {2147483648.0, INT_MIN},
                        {-2147483648.9, INT_MIN},
                        {-2147483647.5, -2147483647},
                        {-2147483649.0, INT_MIN},
                        {-3.4028234663852886e38, INT_MIN},
                        {3.4028234663852886e38, INT_MIN},
                        {inf, INT_MIN},
                        {nan, INT_MIN}};
        for (const Case& c : cases)
            expect_true(bool(emsearch_truncate_score(c.in) == c.out));
    }

    test_that("a score beats the best only beyond rounding; the sentinel loses to any number")
    {
        struct Case {
            double score, best;
            bool beats;
        };
        const double missing = -3.4028234663852886e38;
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // The tolerance is relative: a difference of 1e-14 counts as a tie and one of 1e-9 as a
        // gain. Adding 5000 to the sentinel changes nothing, because neighbouring doubles of that
        // size lie about 4e22 apart.
        Case cases[] = {{-8599.2, -8599.3, true},
                        {-8599.2, -8599.2, false},
                        {-8599.2 * (1 - 1e-14), -8599.2, false},
                        {-8599.2 * (1 + 1e-14), -8599.2, false},
                        {-8599.2 * (1 - 1e-9), -8599.2, true},
                        {-8599.2, missing, true},
                        {missing, missing, false},
                        {missing + 5000, missing, false},
                        {nan, missing, false},
                        {-8599.2, nan, false}};
        for (const Case& c : cases)
            expect_true(bool(emsearch_beats(c.score, c.best) == c.beats));
    }
}
