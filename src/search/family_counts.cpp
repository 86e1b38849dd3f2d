/*
 * Turns per-category kernels into summed posteriors, one block of observations at a time. Priors
 * have to be filled first, since counting multiplies each configuration's weight by its prior
 * before normalising. The block length sets both the loop step and the layout of the scratch
 * buffer, so the size function and the counting loop must derive it from the same configuration
 * count.
 */
#include "search/family_counts.h"

#include "core/simd.h"

namespace {

// Observations per block of a family of M configurations: the block's
// weights stay within 65536 values.
int block_for(int64_t M)
{
    if (M <= 256)
        return 256;
    // 8192 configurations give exactly 8 observations. Beyond that the floor of 8 applies and the
    // block outgrows 65536 values: 10000 configurations take 80000.
    int64_t b = 65536 / M;
    return b < 8 ? 8 : static_cast<int>(b);
}

}  // namespace

void FAMILY_COUNTS::priors(const std::vector<FAMILY_LIST>& lists, double* priors,
                           std::vector<char>& made)
{
    made.assign(lists.size(), 0);
    for (size_t f = 0; f < lists.size(); f++) {
        const FAMILY_LIST& l = lists[f];
        // A nonzero status leaves made[f] at 0, so check it before counting with this slice of
        // priors.
        made[f] = m_priors.prior(m_net, l.nodes.data(), static_cast<int>(l.nodes.size()),
                                 priors + l.offset, static_cast<int>(l.configs)) == 0;
    }
}

int64_t FAMILY_COUNTS::scratchSize(int64_t configs)
{
    int B = block_for(configs);
    // Two tables of configs rows by B observations, then B sums: 6 configurations need 2 * 6 * 256
    // + 256 = 3328.
    return 2 * configs * B + B;
}

void FAMILY_COUNTS::counts(const FAMILY_LIST& list, const double* prior, double* out,
                           double* scratch) const
{
    int64_t M = list.configs;
    int B = block_for(M);
    int length = static_cast<int>(list.nodes.size());
    const int* cats = m_net.m_numCategories;
    for (int64_t m = 0; m < M; m++)
        out[m] = 0;
    double* inv = scratch + 2 * M * B;
    for (int64_t j0 = 0; j0 < m_n; j0 += B) {
        // The last block may be shorter, but its rows still lie B apart.
        int nb = static_cast<int>(m_n - j0 < B ? m_n - j0 : B);
        double* A = scratch;
        double* C = scratch + M * B;
        // the first member's kernels, then each further member's product
        int first = list.nodes[0];
        int64_t rows = cats[first];
        for (int64_t c = 0; c < rows; c++) {
            const double* e = m_kernels[first] + c * m_n + j0;
            double* a = A + c * B;
            KOVNET_SIMD
            for (int jj = 0; jj < nb; jj++)
                a[jj] = e[jj];
        }
        for (int l = 1; l < length; l++) {
            int v = list.nodes[l];
            int Kl = cats[v];
            for (int64_t r = 0; r < rows; r++) {
                const double* a = A + r * B;
                for (int c = 0; c < Kl; c++) {
                    const double* e = m_kernels[v] + c * m_n + j0;
                    // The newest member varies fastest: with 2 and then 3 categories, r = 1 and c
                    // = 2 give row 5. The prior must use this order.
                    double* d = C + (r * Kl + c) * B;
                    KOVNET_SIMD
                    for (int jj = 0; jj < nb; jj++)
                        d[jj] = a[jj] * e[jj];
                }
            }
            // Row r feeds Kl new rows, so the product cannot be made in place; the two tables
            // trade roles instead.
            double* swap = A;
            A = C;
            C = swap;
            rows *= Kl;
        }
        // times the prior, then each observation's weights over their sum
        for (int64_t m = 0; m < M; m++) {
            double* a = A + m * B;
            double p = prior[m];
            KOVNET_SIMD
            for (int jj = 0; jj < nb; jj++)
                a[jj] = a[jj] * p;
        }
        KOVNET_SIMD
        for (int jj = 0; jj < nb; jj++)
            inv[jj] = 0;
        for (int64_t m = 0; m < M; m++) {
            const double* a = A + m * B;
            KOVNET_SIMD
            for (int jj = 0; jj < nb; jj++)
                inv[jj] += a[jj];
        }
        // an observation that no configuration explains says nothing
        for (int jj = 0; jj < nb; jj++)
            inv[jj] = inv[jj] > 1e-300 ? 1 / inv[jj] : 0;
        // An observation adds 1 in total across out, or 0 where its inverse is 0. A factor common
        // to its kernels cancels here.
        for (int64_t m = 0; m < M; m++) {
            const double* a = A + m * B;
            double sum = 0;
            KOVNET_SIMD_SUM(sum)
            for (int jj = 0; jj < nb; jj++)
                sum += a[jj] * inv[jj];
            out[m] += sum;
        }
    }
}
