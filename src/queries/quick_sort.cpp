#include "queries/quick_sort.h"

#include <cmath>

#include "core/allocator.h"

namespace {

// Ranges at most this long are finished by insertion sort.
const int kSmallRange = 16;

// With the smaller part always handled first, at most log2(n) + 1 ranges
// wait at once; 64 covers every int count.
const int kStackSize = 64;

void insertion_sort(double* v, int n)
{
    for (int i = 1; i < n; i++) {
        double x = v[i];
        int j = i - 1;
        while (j >= 0 && v[j] > x) {
            v[j + 1] = v[j];
            j--;
        }
        v[j + 1] = x;
    }
}

void sift_down(double* v, int root, int n)
{
    for (;;) {
        int child = 2 * root + 1;
        if (child >= n)
            return;
        if (child + 1 < n && v[child + 1] > v[child])
            child++;
        if (!(v[child] > v[root]))
            return;
        double t = v[root];
        v[root] = v[child];
        v[child] = t;
        root = child;
    }
}

// Fallback for the rare input on which the pivot choice keeps failing, so
// that no input can make the sort quadratic.
void heap_sort(double* v, int n)
{
    for (int i = n / 2 - 1; i >= 0; i--)
        sift_down(v, i, n);
    for (int end = n - 1; end > 0; end--) {
        double t = v[0];
        v[0] = v[end];
        v[end] = t;
        sift_down(v, 0, end);
    }
}

// Moves the median of the first, middle and last value to the front: the
// pivot is the first value, and for sorted or reversed input the median
// splits the range in halves.
void median_to_front(double* v, int n)
{
    int a = 0, b = n / 2, c = n - 1;
    int m;
    if (v[a] < v[b])
        m = v[b] < v[c] ? b : (v[a] < v[c] ? c : a);
    else
        m = v[a] < v[c] ? a : (v[b] < v[c] ? c : b);
    double t = v[0];
    v[0] = v[m];
    v[m] = t;
}

// Partitions v[0..n) around its first value through `scratch`: values below
// the pivot first (in order), then the values equal to it (the pivot
// first), then the values above it.  Keeping the equal values together in
// the middle means repeated values never produce a lopsided split.
// Returns the sizes of the lower and upper parts.
void partition(double* v, int n, double* scratch, int& lower, int& upper)
{
    double pivot = v[0];
    int less = 0, equal = 0;
    for (int i = 0; i < n; i++) {
        if (v[i] < pivot)
            less++;
        else if (!(v[i] > pivot))
            equal++;
    }
    int lo = 0, mid = less, hi = less + equal;
    for (int i = 0; i < n; i++) {
        if (v[i] < pivot)
            scratch[lo++] = v[i];
        else if (v[i] > pivot)
            scratch[hi++] = v[i];
        else
            scratch[mid++] = v[i];
    }
    for (int i = 0; i < n; i++)
        v[i] = scratch[i];
    lower = less;
    upper = n - less - equal;
}

// Stable move of every not-a-number value to the back; returns the count
// of the numbers left in front.
int move_nan_back(double* v, int n, double* scratch)
{
    int numbers = 0, nans = 0;
    for (int i = 0; i < n; i++) {
        if (std::isnan(v[i]))
            scratch[nans++] = v[i];
        else
            v[numbers++] = v[i];
    }
    for (int i = 0; i < nans; i++)
        v[numbers + i] = scratch[i];
    return numbers;
}

int depth_budget(int n)
{
    int depth = 0;
    while (n > 1) {
        n >>= 1;
        depth += 2;
    }
    return depth;
}

}  // namespace

void _quick_sort(double* values, int n)
{
    if (!values || n <= 1)
        return;
    double* scratch = kovnet_alloc<double>(n);
    n = move_nan_back(values, n, scratch);

    int stackStart[kStackSize], stackSize[kStackSize], stackDepth[kStackSize];
    int top = 0;
    stackStart[0] = 0;
    stackSize[0] = n;
    stackDepth[0] = depth_budget(n);
    while (top >= 0) {
        int start = stackStart[top], size = stackSize[top], depth = stackDepth[top];
        top--;
        // The smaller part is taken next and the larger waits on the stack
        // only while the smaller is finished, so the stack stays shallow.
        while (size > kSmallRange) {
            double* v = values + start;
            if (depth-- <= 0) {
                heap_sort(v, size);
                size = 0;
                break;
            }
            median_to_front(v, size);
            int lower, upper;
            partition(v, size, scratch, lower, upper);
            int upperStart = start + size - upper;
            if (lower < upper) {
                top++;
                stackStart[top] = upperStart;
                stackSize[top] = upper;
                stackDepth[top] = depth;
                size = lower;
            } else {
                top++;
                stackStart[top] = start;
                stackSize[top] = lower;
                stackDepth[top] = depth;
                start = upperStart;
                size = upper;
            }
        }
        if (size > 1)
            insertion_sort(values + start, size);
    }
    KOVNET_FREE(scratch);
}
