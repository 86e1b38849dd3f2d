/*
 * Checks the values a search starts from: evenly spaced means, a variance tied to the width of the
 * range, and a complexity floor held below INT_MAX. The first two are tested by the property they
 * must satisfy, including on a range of zero width.
 */
#include <testthat.h>

#include <climits>
#include <cmath>
#include <vector>

#include "search/starting_values.h"

context("search starting values")
{
    test_that("starting means split the range into K + 1 equal gaps")
    {
        // For the range 0 to 1 with K = 2 the gap is 1/3, so the means are 1/3 and 2/3.
        struct {
            double lo, hi;
            int K;
        } cases[] = {{0, 1, 2}, {-3.5, 10, 3}, {4.3, 7.9, 5}, {1e6, 1e6 + 1, 4}, {2, 2, 3}};
        bool ok = true;
        for (auto& c : cases) {
            std::vector<double> b(c.K);
            emsearch_starting_betas(c.lo, c.hi, c.K, b.data());
            double gap = (c.hi - c.lo) / (c.K + 1);
            // Rounding grows with the size of the ends, so the tolerance does too: about 2e-6 for
            // the case near 1e6, against a gap of 0.2.
            double tol = 1e-12 * (1 + std::fabs(c.lo) + std::fabs(c.hi));
            // first and last gaps to the ends, and every gap between means
            ok = ok && std::fabs(b[0] - c.lo - gap) <= tol &&
                 std::fabs(c.hi - b[c.K - 1] - gap) <= tol;
            for (int k = 1; k < c.K; k++)
                ok = ok && std::fabs(b[k] - b[k - 1] - gap) <= tol;
            // When both ends are equal the means coincide with them, so the strict check is
            // skipped.
            for (int k = 0; k < c.K && c.hi > c.lo; k++)
                ok = ok && b[k] > c.lo && b[k] < c.hi;
        }
        expect_true(bool(ok));
    }

    test_that("the starting variance puts 2K standard deviations in the range")
    {
        struct {
            double lo, hi;
            int K;
        } cases[] = {{0, 1, 2}, {-3.5, 10, 3}, {2, 2, 3}};
        bool ok = true;
        for (auto& c : cases) {
            // The result is a variance, hence the square root below: range 0 to 1 with K = 2 needs
            // a deviation of 0.25, so 0.0625.
            double s = emsearch_starting_sigma(c.lo, c.hi, c.K);
            ok = ok && s >= 0 &&
                 std::fabs(2 * c.K * std::sqrt(s) - (c.hi - c.lo)) <= 1e-12 * (1 + c.hi - c.lo);
        }
        expect_true(bool(ok));
    }

    test_that("the floor stops below INT_MAX so that its slots still fit")
    {
        // 100000 * 100000 is 1e10, beyond a 32-bit int; a result of INT_MAX - 1 can still be
        // incremented once without overflow.
        expect_true(emsearch_complexity_floor(100000, 100000, 1, 1) == INT_MAX - 1);
        expect_true(emsearch_complexity_floor(46341, 23171, 0, 1) == INT_MAX - 1);
    }
}
