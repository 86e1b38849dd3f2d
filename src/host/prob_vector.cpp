/*
 * Walks a nested probability list recursively, one level per parent, and appends each leaf's
 * numbers to one growing array. gen_prob_vector takes the expected length of a level from the
 * category count of the parent it stands for, and hands each leaf to append. A part of the wrong
 * shape adds nothing itself, while its siblings are still read and the mismatches are summed on
 * the way back up.
 */
#include "host/prob_vector.h"

#include "core/allocator.h"

namespace {
// Capacity implied by a count: the next power of two, so that appending
// grows the vector in amortised linear time without storing a capacity.
long long capacity_of(long long count)
{
    long long capacity = 8;
    while (capacity < count)
        capacity *= 2;
    return capacity;
}

void append(double*& values, int& count, SEXP leaf, int k)
{
    long long old = count;
    long long needed = old + k;
    if (needed > 0x7fffffffLL)
        return;
    // The capacity is recomputed from the count, so the first allocation must use the same rule.
    // With 5 values, adding 2 stays within 8; with 8, adding 1 needs 16, and the block is copied
    // and replaced.
    if (capacity_of(needed) > capacity_of(old)) {
        double* grown = kovnet_alloc<double>(capacity_of(needed));
        for (long long i = 0; i < old; i++)
            grown[i] = values[i];
        KOVNET_FREE(values);
        values = grown;
    }
    if (TYPEOF(leaf) == REALSXP) {
        const double* src = REAL(leaf);
        for (int c = 0; c < k; c++)
            values[old + c] = src[c];
    } else {
        // NA_INTEGER is the smallest int, so without the test a missing value would be stored as
        // -2147483648.
        const int* src = INTEGER(leaf);
        for (int c = 0; c < k; c++)
            values[old + c] = src[c] == NA_INTEGER ? R_NaReal : src[c];
    }
    count = static_cast<int>(needed);
}

// 1-based node number at position `depth` of a parents element, or 0 when
// it is not a usable number.
int parent_number(SEXP parents, int depth)
{
    if (TYPEOF(parents) == INTSXP) {
        int p = INTEGER(parents)[depth];
        return p == NA_INTEGER ? 0 : p;
    }
    if (TYPEOF(parents) == REALSXP) {
        double p = REAL(parents)[depth];
        // NaN fails both comparisons and gives 0. A fraction is cut off, so 2.7 names node 2.
        return (p >= 1 && p <= 0x7fffffff) ? static_cast<int>(p) : 0;
    }
    return 0;
}
}  // namespace

int gen_prob_vector(int node, SEXP parents, int depth, SEXP categories, SEXP element,
                    double*& values, int& count)
{
    if (!values) {
        values = kovnet_alloc<double>(capacity_of(0));
        count = 0;
    }
    R_xlen_t numCategoryEntries = TYPEOF(categories) == VECSXP ? XLENGTH(categories) : 0;
    R_xlen_t numParents = Rf_isVector(parents) ? XLENGTH(parents) : 0;
    if (depth < numParents) {
        int p = parent_number(parents, depth);
        if (p < 1 || p > numCategoryEntries)
            return 1;
        R_xlen_t k = Rf_xlength(VECTOR_ELT(categories, p - 1));
        if (Rf_xlength(element) != k || (k > 0 && TYPEOF(element) != VECSXP))
            return 1;
        int mismatches = 0;
        for (R_xlen_t a = 0; a < k; a++)
            mismatches += gen_prob_vector(node, parents, depth + 1, categories,
                                          VECTOR_ELT(element, a), values, count);
        return mismatches;
    }
    if (node < 0 || node >= numCategoryEntries)
        return 1;
    R_xlen_t k = Rf_xlength(VECTOR_ELT(categories, node));
    if (Rf_xlength(element) != k ||
        (k > 0 && TYPEOF(element) != REALSXP && TYPEOF(element) != INTSXP))
        return 1;
    if (k > 0)
        append(values, count, element, static_cast<int>(k));
    return 0;
}
