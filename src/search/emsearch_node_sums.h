// The sums of the EM iteration for a position scored alone (its prior over
// its own categories), from its kernels or from its log-weights: the
// posterior, the weight of each category and its sum weighted by the
// values, in sample order.
#ifndef HALVIK_SEARCH_EMSEARCH_NODE_SUMS_H
#define HALVIK_SEARCH_EMSEARCH_NODE_SUMS_H

#include <cmath>
#include <cstdint>

#include "core/kernel_net.h"
#include "core/netparams.h"

namespace emsearch_detail {

// Below this a row sum's reciprocal could overflow; such rows are divided.
const double kSmallestSum = 1e-300;

// gatherNodeSums for KK categories known when compiling: the sums stay in
// registers (W and Wx could alias Q for the compiler), in the same order.
template <class T, int KK>
void gatherNodeSumsFixed(const T* e, int64_t ld, const T* prior, const T* x, int n,
                         bool zeroToPrior, T* Q, T* W, T* Wx)
{
    T w[KK], wx[KK], p[KK];
    for (int c = 0; c < KK; c++) {
        w[c] = W[c];
        wx[c] = Wx[c];
        p[c] = prior[c];
    }
    for (int j = 0; j < n; j++) {
        T q[KK];
        T sum = 0;
        for (int c = 0; c < KK; c++) {
            q[c] = e[c * ld + j] * p[c];
            sum += q[c];
        }
        if (sum > kSmallestSum) {
            T inv = 1 / sum;
            for (int c = 0; c < KK; c++)
                q[c] = q[c] * inv;
        } else if (sum > 0) {
            for (int c = 0; c < KK; c++)
                q[c] = q[c] / sum;
        } else {
            for (int c = 0; c < KK; c++)
                q[c] = zeroToPrior ? p[c] : 0;
        }
        T xj = x[j];
        T* out = Q + static_cast<int64_t>(j) * KK;
        for (int c = 0; c < KK; c++) {
            out[c] = q[c];
            w[c] += q[c];
            wx[c] += q[c] * xj;
        }
    }
    for (int c = 0; c < KK; c++) {
        W[c] = w[c];
        Wx[c] = wx[c];
    }
}

// gatherSums for a position alone, one sample at a time.
template <class T>
void gatherNodeSums(const T* e, int K, int64_t ld, const T* prior, const T* x, int n,
                    bool zeroToPrior, T* Q, T* W, T* Wx)
{
    switch (K) {
    case 2: return gatherNodeSumsFixed<T, 2>(e, ld, prior, x, n, zeroToPrior, Q, W, Wx);
    case 3: return gatherNodeSumsFixed<T, 3>(e, ld, prior, x, n, zeroToPrior, Q, W, Wx);
    case 4: return gatherNodeSumsFixed<T, 4>(e, ld, prior, x, n, zeroToPrior, Q, W, Wx);
    default: break;
    }
    for (int j = 0; j < n; j++) {
        T* q = Q + static_cast<int64_t>(j) * K;
        T sum = 0;
        for (int c = 0; c < K; c++) {
            q[c] = e[c * ld + j] * prior[c];
            sum += q[c];
        }
        if (sum > kSmallestSum) {
            T inv = 1 / sum;
            for (int c = 0; c < K; c++)
                q[c] = q[c] * inv;
        } else if (sum > 0) {
            for (int c = 0; c < K; c++)
                q[c] = q[c] / sum;
        } else {
            for (int c = 0; c < K; c++)
                q[c] = zeroToPrior ? prior[c] : 0;
        }
        T xj = x[j];
        for (int c = 0; c < K; c++) {
            W[c] += q[c];
            Wx[c] += q[c] * xj;
        }
    }
}

// Beyond these a sample's largest unshifted log-weight (with its category's
// prior) could leave the weights' sum outside the range where it is
// inverted: such a sample is weighted as the kernels weight it.
const double kShiftFloor = -680;
const double kShiftCeiling = 680;

// The exponentials of a block of a position alone, from its log-weights
// (KK rows of ld in `b`, one more row free), with one exponential fewer per
// sample: each sample's weights are taken relative to its largest, whose
// weight is then exactly 1.  For the models whose kernels are shifted that
// is their arithmetic; for the others the posterior is the same up to
// rounding wherever the unshifted sum is certainly inverted (largest
// log-weight plus its log-prior above kShiftFloor), and elsewhere the
// unshifted kernels are used.  Leaves in rows 0..KK-2 the other
// categories' weights in category order and in row KK the category of the
// largest; a sample weighted as the kernels weight it has -1 there, the
// exponentials of its first KK-1 shifted log-weights in rows 0..KK-2 and
// its last shifted log-weight in row KK-1.
template <class T, int KK>
void relativeWeights(T* b, int64_t ld, const T* logPrior, bool shifted, int n)
{
    for (int j = 0; j < n; j++) {
        T v[KK];
        for (int c = 0; c < KK; c++)
            v[c] = b[c * ld + j];
        // The first largest, chosen by index: a branch on it would be
        // mispredicted half the time.  A sample with no log-weight above
        // the starting value (or with one that is not a number in front)
        // gets the kernels' own arithmetic.
        int m = 0;
        for (int c = 1; c < KK; c++)
            m = v[c] > v[m] ? c : m;
        T top = v[m];
        bool relative = top > KOVNET_LOGLIK_MISSING &&
                        (shifted || (top <= kShiftCeiling && top + logPrior[m] >= kShiftFloor));
        if (relative) {
            for (int s = 0; s + 1 < KK; s++)
                b[s * ld + j] = v[s + (s >= m)] - top;
            b[KK * ld + j] = m;
            continue;
        }
        T shift = shifted ? KOVNET_LOGLIK_MISSING : 0;
        for (int c = 0; c < KK; c++)
            b[c * ld + j] = v[c] - shift;
        b[KK * ld + j] = -1;
    }
    for (int s = 0; s + 1 < KK; s++) {
        T* row = b + s * ld;
        for (int j = 0; j < n; j++)
            row[j] = std::exp(row[j]);
    }
}

// Each category's weight into rows 0..KK-1, from the rows relativeWeights
// leaves: the kernels of gatherNodeSumsFixed.
template <class T, int KK>
void placeWeights(T* b, int64_t ld, int n)
{
    for (int j = 0; j < n; j++) {
        int m = static_cast<int>(b[KK * ld + j]);
        if (m < 0) {
            b[(KK - 1) * ld + j] = std::exp(b[(KK - 1) * ld + j]);
            continue;
        }
        T o[KK], w[KK];
        for (int s = 0; s + 1 < KK; s++)
            o[s] = b[s * ld + j];
        o[KK - 1] = 0;
        for (int c = 0; c < KK; c++)
            w[c] = o[c - (c > m)];
        w[m] = 1;
        for (int c = 0; c < KK; c++)
            b[c * ld + j] = w[c];
    }
}

template <class T, int KK>
void gatherNodeSumsFromLogs(T* b, int64_t ld, const T* prior, const T* logPrior, bool shifted,
                            const T* x, int n, bool zeroToPrior, T* Q, T* W, T* Wx)
{
    relativeWeights<T, KK>(b, ld, logPrior, shifted, n);
    placeWeights<T, KK>(b, ld, n);
    gatherNodeSumsFixed<T, KK>(b, ld, prior, x, n, zeroToPrior, Q, W, Wx);
}

template <class T>
void gatherNodeSumsFromLogs(T* b, int K, int64_t ld, const T* prior, const T* logPrior,
                            bool shifted, const T* x, int n, bool zeroToPrior, T* Q, T* W, T* Wx)
{
    switch (K) {
    case 2:
        return gatherNodeSumsFromLogs<T, 2>(b, ld, prior, logPrior, shifted, x, n, zeroToPrior, Q,
                                            W, Wx);
    case 3:
        return gatherNodeSumsFromLogs<T, 3>(b, ld, prior, logPrior, shifted, x, n, zeroToPrior, Q,
                                            W, Wx);
    case 4:
        return gatherNodeSumsFromLogs<T, 4>(b, ld, prior, logPrior, shifted, x, n, zeroToPrior, Q,
                                            W, Wx);
    default: break;
    }
}

// gatherNodeSums for a position alone whose log-weights (2 to 4
// categories) or kernels are made here, block by block into `block`
// (blockSize samples of K + 1 rows), so that they are never stored; W, Wx
// and the posterior as gatherSums leaves them.
template <class T>
void gatherNodeSumsFresh(const I_KERNEL_NET* kn, int position, int K, const T* prior, const T* x,
                         int n, bool zeroToPrior, T* block, int blockSize, T* Q, T* W, T* Wx)
{
    for (int c = 0; c < K; c++)
        W[c] = Wx[c] = 0;
    bool fromLogs = K >= 2 && K <= 4;
    T logPrior[4];
    for (int c = 0; fromLogs && c < K; c++)
        logPrior[c] = prior[c] > 0 ? std::log(prior[c]) : -HUGE_VAL;
    for (int j0 = 0; j0 < n; j0 += blockSize) {
        int nb = n - j0 < blockSize ? n - j0 : blockSize;
        T* Qj = Q + static_cast<int64_t>(j0) * K;
        if (fromLogs) {
            kn->nodeLogWeights(position, x + j0, nb, block, blockSize);
            gatherNodeSumsFromLogs(block, K, static_cast<int64_t>(blockSize), prior, logPrior,
                                   kn->shiftsKernels(), x + j0, nb, zeroToPrior, Qj, W, Wx);
            continue;
        }
        kn->nodeKernels(position, x + j0, nb, block, blockSize);
        gatherNodeSums(block, K, static_cast<int64_t>(blockSize), prior, x + j0, nb, zeroToPrior,
                       Qj, W, Wx);
    }
}

}  // namespace emsearch_detail

#endif
