// The values a search starts from, computed from the data alone: the
// starting parameters of one node and the smallest complexity the search
// keeps.  Plain arithmetic, kept apart so that it can be tested and reused
// by every routine that starts a search.
#ifndef HALVIK_SEARCH_STARTING_VALUES_H
#define HALVIK_SEARCH_STARTING_VALUES_H

// Starting means of a node with K categories whose observations span
// [lo, hi]: K values evenly spaced strictly inside the range,
// betas[k - 1] = lo + k (hi - lo) / (K + 1) for k = 1..K.  All equal lo when
// the range is empty.
void emsearch_starting_betas(double lo, double hi, int K, double* betas);

// Starting variance of that node: (range / 2K)^2.
double emsearch_starting_sigma(double lo, double hi, int K);

// Complexity of the parentless network in which each of `numNodes` nodes has
// `maxCategories` categories: per node, `categoryParameters` per category
// (the mean, and a variance where the model keeps one per category), the
// model's `nodeParameters` more parameters, and maxCategories - 1 free
// table entries.  Capped at INT_MAX - 1, so that the slots (floor + 1)
// still fit a signed 32-bit count.
int emsearch_complexity_floor(int numNodes, int maxCategories, int nodeParameters,
                              int categoryParameters);

#endif
