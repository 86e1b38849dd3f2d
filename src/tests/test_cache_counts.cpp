// The counting layout of the sample cache against counts taken row by row
// from the cache itself.
#include <testthat.h>

#include <vector>

#include "models/cache_counts.h"

namespace {

// Configuration counts of `list` straight from the sample-major cache.
std::vector<double> rowCounts(const std::vector<int>& cache, int n, int size,
                              const std::vector<int>& cats, const std::vector<int>& list)
{
    // The number of configurations is the product of the listed nodes' category counts.
    int64_t M = 1;
    for (int v : list)
        M *= cats[v];
    std::vector<double> out(M, 0);
    for (int j = 0; j < size; j++) {
        // The last listed node varies fastest. For {12, 13, 2} with 3, 5 and 2 categories, values
        // 2, 4, 1 give (2 * 5 + 4) * 2 + 1 = 29, the last of 30 cells.
        int64_t m = 0;
        for (int v : list)
            m = m * cats[v] + cache[j * n + v];
        out[m] += 1;
    }
    return out;
}

}  // namespace

context("sample cache counts")
{
    test_that("bits, bytes and mixed lists count every configuration of the rows")
    {
        // Nodes 0..11 of two categories, 12 and 13 of three and five; 1000
        // samples leave a partial last word.
        int n = 14, size = 1000;
        std::vector<int> cats(n, 2);
        cats[12] = 3;
        cats[13] = 5;
        std::vector<int> cache(n * size);
        // A fixed seed and unsigned arithmetic, which wraps modulo 2^64, give the same cache on
        // each run.
        unsigned long long state = 7;
        for (int j = 0; j < size; j++)
            for (int v = 0; v < n; v++) {
                state = state * 6364136223846793005ULL + 1442695040888963407ULL;
                // Node 1 copies node 0 most of the time, so counts are uneven.
                int c = static_cast<int>((state >> 33) % cats[v]);
                // Node 0 of the row is already filled when node 1 reads it, and both have two
                // categories, so the copy stays in range.
                cache[j * n + v] = v == 1 && (state >> 20) % 4 ? cache[j * n] : c;
            }
        // The lists put nodes out of order and mix category counts. The one of eleven binary nodes
        // has 2048 cells for 1000 samples, so many cells must come out as zero.
        std::vector<std::vector<int>> lists = {{3},
                                               {0, 1},
                                               {5, 1, 0},
                                               {12},
                                               {12, 13, 2},
                                               {0, 12, 1},
                                               {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
                                               {11, 10, 9, 8, 7, 6, 5, 4, 3, 2}};
        bool ok = true;
        CACHE_COUNTS cc = cache_counts_build(cache.data(), n, size, cats.data());
        ok = cache_counts_ready(cc);
        for (const std::vector<int>& list : lists) {
            std::vector<double> want = rowCounts(cache, n, size, cats, list);
            // Starting from -1 exposes a cell that is never written, even where the right count is
            // 0.
            std::vector<double> got(want.size(), -1);
            cache_counts_count(cc, cats.data(), list.data(), static_cast<int>(list.size()),
                               got.data(), static_cast<int64_t>(got.size()));
            // Exact comparison is sound because counts this small are whole numbers that a double
            // holds exactly.
            ok = ok && got == want;
        }
        cache_counts_release(cc);
        expect_true(ok);
    }

    test_that("a value outside its node's categories leaves the layout empty")
    {
        std::vector<int> cats = {2, 3};
        // The rows are (0, 2) and (1, 3); node 1 has categories 0 to 2, so the 3 is out of range.
        std::vector<int> cache = {0, 2, 1, 3};
        CACHE_COUNTS cc = cache_counts_build(cache.data(), 2, 2, cats.data());
        bool ready = cache_counts_ready(cc);
        cache_counts_release(cc);
        expect_false(ready);
    }
}
