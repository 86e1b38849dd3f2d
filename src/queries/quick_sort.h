// In-place ascending sort of doubles, used for value ranges and by the
// quickSort routine.
#ifndef HALVIK_QUERIES_QUICK_SORT_H
#define HALVIK_QUERIES_QUICK_SORT_H

// Sorts `n` doubles ascending in place; nothing for n <= 1.  Not-a-number
// values (R's NA and NaN) compare with nothing, so they are moved behind all
// numbers, in their original order, and the numbers are sorted in front.
// Cost O(n log n) on every input, stack use bounded by a constant; one
// scratch block of n doubles.
void _quick_sort(double* values, int n);

#endif
