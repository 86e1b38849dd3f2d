/*
 * Pins down the layout and lifetime of PROB_LIST: how strides and size follow from the category
 * counts, how entries are filled, and which arguments leave no table. Tables are built directly
 * and read through their public fields and getRow. Several cases separate a record that is wholly
 * empty from one that keeps its category count but has no entries.
 */
#include <testthat.h>

#include "core/prob_list.h"

typedef PROB_LIST<double> Table;

context("conditional probability table")
{
    test_that("a root without a vector is uniform, the last entry completing the sum")
    {
        Table three(3, 3, 0, nullptr);
        expect_true(bool(three.m_probsSize == 3));
        expect_true(bool(three.m_probs[0] == 1.0 / 3 && three.m_probs[1] == 1.0 / 3));
        // The last entry is 1 minus the others, which in double arithmetic lands just above 1.0 /
        // 3. An exact comparison shows that it was not computed by division.
        expect_true(bool(three.m_probs[2] == 0.33333333333333337));
        Table five(5, 5, 0, nullptr);
        expect_true(bool(five.m_probs[4] == 0.19999999999999996));
        Table one(1, 1, 0, nullptr);
        expect_true(bool(one.m_probsSize == 1 && one.m_probs[0] == 1.0));
    }

    test_that("strides put the first parent slowest and the own category fastest")
    {
        int parCats[] = {2, 3};
        Table t(4, 4, 2, parCats);
        // The last parent steps over the node's 4 categories, the first over 3 * 4 = 12, and 2 * 3
        // * 4 = 24 entries result.
        expect_true(bool(t.m_blockSizes[0] == 12 && t.m_blockSizes[1] == 4));
        expect_true(bool(t.m_probsSize == 24));
        bool zero = true;
        for (int i = 0; i < 24; i++)
            zero = zero && t.m_probs[i] == 0;
        expect_true(bool(zero));
        int cats[] = {1, 2};
        // Parent categories 1 and 2 select offset 1 * 12 + 2 * 4 = 20, the start of the last row.
        expect_true(bool(t.getRow(cats) == t.m_probs + 20));
    }

    test_that("a lookup outside a parent's range gives no row")
    {
        int parCats[] = {2, 3};
        Table t(4, 4, 2, parCats);
        // Each pair breaks one limit only, above or below, so a missing check on either parent
        // would show.
        int cases[][2] = {{2, 0}, {0, 3}, {-1, 0}, {0, -1}};
        for (auto& c : cases)
            expect_true(bool(t.getRow(c) == nullptr));
        Table empty;
        expect_true(bool(empty.getRow(nullptr) == nullptr));
    }

    test_that("an initial vector is copied only when its length fits")
    {
        double v[] = {0.25, 0.75, 0.5};
        Table fits(2, 2, 0, nullptr, v, 2);
        expect_true(bool(fits.m_probs[0] == 0.25 && fits.m_probs[1] == 0.75));
        Table longer(2, 2, 0, nullptr, v, 3);
        Table shorter(2, 2, 0, nullptr, v, 1);
        // A vector of the wrong length is neither cut nor padded. The table stays at zero and does
        // not fall back to the uniform root.
        expect_true(bool(longer.m_probs[0] == 0 && longer.m_probs[1] == 0));
        expect_true(bool(shorter.m_probs[0] == 0 && shorter.m_probs[1] == 0));
    }

    test_that("invalid arguments leave an empty record")
    {
        int parCats[] = {2};
        // In turn: no own categories, a zero maximum, a parent count without parent categories,
        // and a negative parent count.
        Table a(0, 2, 0, nullptr);
        Table b(2, 0, 0, nullptr);
        Table c(2, 2, 1, nullptr);
        Table d(2, 2, -1, parCats);
        Table* all[] = {&a, &b, &c, &d};
        for (Table* t : all)
            expect_true(bool(t->m_probs == nullptr && t->m_numCats == 0 && t->m_probsSize == 0));
    }

    test_that("a later parent with more categories than maxCats leaves no table")
    {
        int parCats[] = {2, 4};
        Table t(2, 3, 2, parCats);
        // The second parent's 4 exceeds the maximum of 3. The node's own count survives, unlike
        // after invalid arguments, so m_numCats alone does not prove that a table exists.
        expect_true(bool(t.m_numCats == 2));
        expect_true(bool(t.m_numPars == 0 && t.m_probs == nullptr && t.m_probsSize == 0));
        expect_true(bool(t.m_blockSizes == nullptr));
        // The first parent takes part only in the size.
        int first[] = {5, 2};
        Table u(2, 3, 2, first);
        // The first parent's 5 is above the maximum too but is accepted: 5 * 2 * 2 = 20 entries.
        expect_true(bool(u.m_probsSize == 20));
    }

    test_that("a copy carries counts, strides, entries and log-likelihood")
    {
        int parCats[] = {3};
        // One row of two probabilities for each of the three parent categories, so the length 6
        // fits and the vector is copied.
        double v[] = {0.1, 0.9, 0.2, 0.8, 0.3, 0.7};
        Table src(2, 3, 1, parCats, v, 6);
        src.m_loglik = -1.5;
        Table copy;
        copy = src;
        expect_true(bool(copy.m_probsSize == 6 && copy.m_numPars == 1 && copy.m_numCats == 2));
        expect_true(bool(copy.m_parCats[0] == 3 && copy.m_blockSizes[0] == 2));
        // Separate entry arrays let each record free its own when it is destroyed.
        expect_true(bool(copy.m_probs != src.m_probs && copy.m_probs[5] == 0.7));
        expect_true(bool(copy.m_loglik == -1.5));
    }

    test_that("copying a record without a table keeps its counts and no table")
    {
        int parCats[] = {2, 4};
        Table src(2, 3, 2, parCats);
        Table copy(src);
        expect_true(bool(copy.m_probs == nullptr && copy.m_numCats == 2 && copy.m_numPars == 0));
    }

    test_that("release empties the record")
    {
        Table t(3, 3, 0, nullptr);
        // Set to a nonzero value first, so the check below can tell that releasing resets it.
        t.m_loglik = 2;
        t._release();
        expect_true(bool(t.m_probs == nullptr && t.m_probsSize == 0 && t.m_numCats == 0));
        expect_true(bool(t.m_loglik == 0));
    }
}
