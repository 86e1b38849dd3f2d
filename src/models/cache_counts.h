// The sample cache laid out for counting.  The cache itself is sample-major
// integers, one row of every node per simulated sample; a list's prior
// counts its configurations over the rows, which reads one integer of a
// whole row per node.  This copy holds each node's categories in a row of
// its own: one byte per sample, and for a node of two categories also one
// bit per sample, so that the configurations of a list of two-category
// nodes are counted 64 samples at a time with and-not and popcount.
//
// Counting only reads the copy and calls nothing of R, so that several
// threads may count at once.  The counts are integers in doubles, exact, so
// any layout gives the same numbers.
#ifndef HALVIK_MODELS_CACHE_COUNTS_H
#define HALVIK_MODELS_CACHE_COUNTS_H

#include <cstdint>

struct CACHE_COUNTS {
    int numNodes;
    int64_t size;          // simulated samples
    int64_t words;         // 64-bit words of one bit row
    unsigned char* bytes;  // node v's categories at v * size
    uint64_t* bits;        // node v's bit row at v * words, for two-category nodes
};

// An empty layout: nothing to count from.
inline CACHE_COUNTS cache_counts_none()
{
    return CACHE_COUNTS{0, 0, 0, nullptr, nullptr};
}

// The layout of `size` samples of `numNodes` nodes, sample-major in
// `cache`; empty when a node has more than 255 categories or a value lies
// outside its node's categories (the caller then counts the rows itself).
CACHE_COUNTS cache_counts_build(const int* cache, int numNodes, int64_t size, const int* cats);

void cache_counts_release(CACHE_COUNTS& counts);

inline bool cache_counts_ready(const CACHE_COUNTS& counts)
{
    return counts.bytes != nullptr;
}

// The number of samples in each of the M configurations of list[0..q-1]
// (last list node fastest) into out[0..M-1]; `cats` are the category
// counts the layout was built with.
void cache_counts_count(const CACHE_COUNTS& counts, const int* cats, const int* list, int q,
                        double* out, int64_t M);

#endif
