#include "models/cache_counts.h"

#include "core/allocator.h"

namespace {

// Lists of two-category nodes up to this length are counted from bits:
// 2^length configurations per word.
const int kMaxBitList = 10;
const int kBlock = 1024;

// Set bits of a word, in a dozen operations on any processor (the builtin
// becomes a library call unless the build targets a popcount instruction).
inline uint64_t ones(uint64_t x)
{
    x = x - ((x >> 1) & 0x5555555555555555ULL);
    x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return (x * 0x0101010101010101ULL) >> 56;
}

// Configuration counts of a list of two-category nodes: per word, the
// samples of every configuration as the and of each node's bits or their
// complement, refined one node at a time.
void countBits(const CACHE_COUNTS& cc, const int* list, int q, double* out)
{
    int M = 1 << q;
    uint64_t total[1 << kMaxBitList];
    uint64_t a[1 << kMaxBitList], b[1 << kMaxBitList];
    for (int m = 0; m < M; m++)
        total[m] = 0;
    int64_t W = cc.words;
    int tail = static_cast<int>(cc.size % 64);
    for (int64_t w = 0; w < W; w++) {
        uint64_t* from = a;
        uint64_t* to = b;
        from[0] = (w == W - 1 && tail) ? (uint64_t(1) << tail) - 1 : ~uint64_t(0);
        int rows = 1;
        for (int l = 0; l < q; l++) {
            uint64_t bit = cc.bits[static_cast<int64_t>(list[l]) * W + w];
            for (int r = 0; r < rows; r++) {
                to[2 * r] = from[r] & ~bit;
                to[2 * r + 1] = from[r] & bit;
            }
            uint64_t* swap = from;
            from = to;
            to = swap;
            rows *= 2;
        }
        for (int m = 0; m < M; m++)
            total[m] += ones(from[m]);
    }
    for (int m = 0; m < M; m++)
        out[m] = static_cast<double>(total[m]);
}

// Any list: each block's configuration numbers from the byte rows, then
// counted.
void countBytes(const CACHE_COUNTS& cc, const int* cats, const int* list, int q, double* out,
                int64_t M)
{
    uint32_t index[kBlock];
    for (int64_t m = 0; m < M; m++)
        out[m] = 0;
    for (int64_t j0 = 0; j0 < cc.size; j0 += kBlock) {
        int nb = cc.size - j0 < kBlock ? static_cast<int>(cc.size - j0) : kBlock;
        const unsigned char* first = cc.bytes + static_cast<int64_t>(list[0]) * cc.size + j0;
        for (int jj = 0; jj < nb; jj++)
            index[jj] = first[jj];
        for (int l = 1; l < q; l++) {
            uint32_t K = static_cast<uint32_t>(cats[list[l]]);
            const unsigned char* row = cc.bytes + static_cast<int64_t>(list[l]) * cc.size + j0;
            for (int jj = 0; jj < nb; jj++)
                index[jj] = index[jj] * K + row[jj];
        }
        for (int jj = 0; jj < nb; jj++)
            out[index[jj]] += 1;
    }
}

}  // namespace

CACHE_COUNTS cache_counts_build(const int* cache, int numNodes, int64_t size, const int* cats)
{
    CACHE_COUNTS cc = cache_counts_none();
    if (!cache || numNodes < 1 || size < 1)
        return cc;
    bool anyTwo = false;
    for (int v = 0; v < numNodes; v++) {
        if (cats[v] < 1 || cats[v] > 255)
            return cc;
        anyTwo = anyTwo || cats[v] == 2;
    }
    for (int64_t i = 0; i < size * numNodes; i++) {
        int v = static_cast<int>(i % numNodes);
        if (cache[i] < 0 || cache[i] >= cats[v])
            return cc;
    }
    cc.numNodes = numNodes;
    cc.size = size;
    cc.words = (size + 63) / 64;
    cc.bytes = kovnet_alloc<unsigned char>(static_cast<uint64_t>(size) * numNodes);
    // Blocks of samples, so that the rows written stay in cache.
    for (int64_t j0 = 0; j0 < size; j0 += kBlock) {
        int64_t j1 = size - j0 < kBlock ? size : j0 + kBlock;
        for (int v = 0; v < numNodes; v++) {
            unsigned char* row = cc.bytes + static_cast<int64_t>(v) * size;
            for (int64_t j = j0; j < j1; j++)
                row[j] = static_cast<unsigned char>(cache[j * numNodes + v]);
        }
    }
    if (anyTwo) {
        cc.bits = kovnet_alloc<uint64_t>(static_cast<uint64_t>(cc.words) * numNodes);
        for (int v = 0; v < numNodes; v++) {
            uint64_t* row = cc.bits + static_cast<int64_t>(v) * cc.words;
            const unsigned char* from = cc.bytes + static_cast<int64_t>(v) * size;
            for (int64_t w = 0; w < cc.words; w++)
                row[w] = 0;
            if (cats[v] != 2)
                continue;
            for (int64_t j = 0; j < size; j++)
                row[j >> 6] |= static_cast<uint64_t>(from[j]) << (j & 63);
        }
    }
    return cc;
}

void cache_counts_release(CACHE_COUNTS& counts)
{
    KOVNET_FREE(counts.bytes);
    KOVNET_FREE(counts.bits);
    counts = cache_counts_none();
}

void cache_counts_count(const CACHE_COUNTS& cc, const int* cats, const int* list, int q,
                        double* out, int64_t M)
{
    bool bits = cc.bits && q <= kMaxBitList;
    for (int l = 0; l < q && bits; l++)
        bits = cats[list[l]] == 2;
    if (bits && M == (int64_t(1) << q))
        countBits(cc, list, q, out);
    else
        countBytes(cc, cats, list, q, out, M);
}
