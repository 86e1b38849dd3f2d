/*
 * Tests two helpers behind the query code: _quick_sort, compared with std::sort on difficult and
 * random input, and gen_prob_string, which walks nested R lists of probabilities and writes one
 * text line per category. Small builders make the R vectors, and ShortLeaf carries arguments
 * through the guard that catches R errors. The text worker takes over its prefix and returns a new
 * string, so the tests free only the result.
 */
#include <testthat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/allocator.h"
#include "host/r_prob_tree.h"
#include "queries/quick_sort.h"
#include "tests/r_guard.h"

namespace {

// A small deterministic generator for the fixtures, independent of R's.
struct Lcg {
    unsigned long long state;
    explicit Lcg(unsigned long long seed) : state(seed) {}
    unsigned next(unsigned n)
    {
        // Unsigned overflow wraps modulo 2^64, which the generator relies on. The shift drops the
        // low bits, whose periods are short with such a modulus. n must not be zero.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<unsigned>((state >> 33) % n);
    }
};

// Takes the vector by value, so sorting leaves the caller's data unchanged and the untouched input
// can be copied for std::sort.
bool sorts_like_std(std::vector<double> v)
{
    std::vector<double> want = v;
    std::sort(want.begin(), want.end());
    _quick_sort(v.data(), static_cast<int>(v.size()));
    return v == want;
}

// The vector needs protection while Rf_mkChar allocates. It is returned unprotected, so the caller
// must protect it or store it in a protected list at once.
SEXP labels(std::initializer_list<const char*> names)
{
    SEXP out = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(names.size())));
    R_xlen_t i = 0;
    for (const char* n : names)
        SET_STRING_ELT(out, i++, Rf_mkChar(n));
    UNPROTECT(1);
    return out;
}

SEXP reals(std::initializer_list<double> values)
{
    SEXP out = PROTECT(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(values.size())));
    std::copy(values.begin(), values.end(), REAL(out));
    UNPROTECT(1);
    return out;
}

char* owned_text(const char* text)
{
    // Allocated with kovnet_alloc, with room for the terminator, because gen_prob_string takes
    // ownership of the prefix.
    char* copy = kovnet_alloc<char>(std::strlen(text) + 1);
    std::strcpy(copy, text);
    return copy;
}

struct ShortLeaf {
    SEXP categories;
    SEXP leaf;
    char* prefix;
};

void short_leaf_body(void* p)
{
    ShortLeaf* s = static_cast<ShortLeaf*>(p);
    // An R error leaves this call without returning, so the free below runs only on success.
    char* text = gen_prob_string(0, R_NilValue, 0, s->categories, s->leaf, s->prefix);
    KOVNET_FREE(text);
}

}  // namespace

context("quick sort")
{
    test_that("ordered, reversed, repeated and organ-pipe input sort as std::sort does")
    {
        // At this length a pivot always taken from one end would need about n * n / 2, or five
        // billion, comparisons on ordered input.
        int n = 100000;
        std::vector<double> up(n), down(n), same(n, 4.0), pipe(n), twoValues(n);
        for (int i = 0; i < n; i++) {
            up[i] = i;
            down[i] = n - i;
            // Rises to 49999, then falls from 50000 to 1, so most values occur twice.
            pipe[i] = i < n / 2 ? i : n - i;
            twoValues[i] = i % 2;
        }
        expect_true(bool(sorts_like_std(up) && sorts_like_std(down) && sorts_like_std(same) &&
                         sorts_like_std(pipe) && sorts_like_std(twoValues)));
    }

    test_that("random input of every small length sorts as std::sort does")
    {
        Lcg rng(11);
        bool ok = true;
        for (int n = 0; n <= 70; n++)
            for (int rep = 0; rep < 5; rep++) {
                std::vector<double> v(n);
                // Drawing from only n / 2 + 1 values forces repeats, and the shift adds negatives:
                // for n = 10 the values run from -3.5 to 1.5.
                for (double& x : v)
                    x = rng.next(n / 2 + 1) - 3.5;
                ok = ok && sorts_like_std(v);
            }
        expect_true(bool(ok));
    }

    test_that("not-a-number values go behind the numbers in their order")
    {
        // Checked element by element: a NaN is unequal to itself, and std::sort has no valid
        // ordering for it, so sorts_like_std cannot be used.
        double nan = std::nan("");
        std::vector<double> v = {2, nan, -1, 7, nan, 0};
        _quick_sort(v.data(), static_cast<int>(v.size()));
        expect_true(bool(v[0] == -1 && v[1] == 0 && v[2] == 2 && v[3] == 7 && std::isnan(v[4]) &&
                         std::isnan(v[5])));
    }
}

context("probability text")
{
    test_that("a prefix starts every line and is taken over by the worker")
    {
        SEXP categories = PROTECT(Rf_allocVector(VECSXP, 1));
        SET_VECTOR_ELT(categories, 0, labels({"u", "v"}));
        SEXP leaf = PROTECT(reals({0.125, 0.875}));
        char* text = gen_prob_string(0, R_NilValue, 0, categories, leaf, owned_text("P:"));
        // Each line is the prefix, the label, a space and six decimals.
        expect_true(bool(std::string(text) == "P:u 0.125000\nP:v 0.875000\n"));
        KOVNET_FREE(text);
        UNPROTECT(2);
    }

    test_that("a walk may start below the first parent")
    {
        // Node 1 has parents 1 and 2 (1-based); starting at depth 1 renders
        // one sub-list of the second parent's level.
        SEXP categories = PROTECT(Rf_allocVector(VECSXP, 2));
        SET_VECTOR_ELT(categories, 0, labels({"a", "b"}));
        SET_VECTOR_ELT(categories, 1, labels({"x", "y", "z"}));
        SEXP parents = PROTECT(Rf_allocVector(INTSXP, 2));
        // Parent numbers are 1-based, but the node argument is 0-based. Parent 2 is thus node 1
        // itself, and x, y, z label both the parent level and the leaf.
        INTEGER(parents)[0] = 1;
        INTEGER(parents)[1] = 2;
        SEXP sub = PROTECT(Rf_allocVector(VECSXP, 3));
        SET_VECTOR_ELT(sub, 0, reals({0.5, 0.25, 0.25}));
        SET_VECTOR_ELT(sub, 1, reals({0.0, 1.0, 0.0}));
        SET_VECTOR_ELT(sub, 2, reals({0.2, 0.2, 0.6}));
        char* text = gen_prob_string(1, parents, 1, categories, sub, owned_text("b"));
        // In "bxy" the b is the given prefix for the skipped first parent, x selects sub-list 0,
        // and y its second entry, 0.25.
        std::string want = "bxx 0.500000\nbxy 0.250000\nbxz 0.250000\n"
                           "byx 0.000000\nbyy 1.000000\nbyz 0.000000\n"
                           "bzx 0.200000\nbzy 0.200000\nbzz 0.600000\n";
        expect_true(bool(std::string(text) == want));
        KOVNET_FREE(text);
        UNPROTECT(3);
    }

    test_that("a short leaf is an R error that names the node")
    {
        SEXP categories = PROTECT(Rf_allocVector(VECSXP, 1));
        SET_VECTOR_ELT(categories, 0, labels({"u", "v", "w"}));
        // Two probabilities face three labels, so reading on to the third would pass the end of
        // the vector.
        SEXP leaf = PROTECT(reals({0.5, 0.5}));
        ShortLeaf s = {categories, leaf, owned_text("x")};
        std::string message;
        bool failed = hv_raises_r_error(short_leaf_body, &s, &message);
        // The message counts nodes from 1 although the call passed 0. Only its beginning is
        // matched, so the rest may change.
        expect_true(
            bool(failed && message.find("node 1: a probability vector") != std::string::npos));
        UNPROTECT(2);
    }
}
