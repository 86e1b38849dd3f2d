// Exact inference over the hidden categories given evidence computed by
// the caller: each node's log-density of its observation under each of its
// categories, per observation.  This is what the networks whose columns
// carry models of their own go through (their densities are computed
// outside the module); the hidden categories are the same categorical
// network, so the junction tree (inference/junction_tree.h) does the rest.
//
// Per observation it gives the log-likelihood and, when asked, every
// node's posterior over its categories and the expected family counts
// (node v's table layout), summed over the observations.
//
// Observations go in chunks of a fixed number of blocks and the chunks of
// a wave on the threads (as many as the work pays for, core/threads.h),
// each thread with its own tree; the family counts
// of a wave's chunks are added in chunk order.  Neither the chunks nor the
// waves depend on the thread count, so neither do the results, to the last
// bit.  Nothing here calls R.
//
// Use: plan(), check bytesFor(), allocate(), then run().
#ifndef HALVIK_INFERENCE_GIVEN_EVIDENCE_H
#define HALVIK_INFERENCE_GIVEN_EVIDENCE_H

#include <cstdint>

#include "core/kovnet.h"
#include "core/threads.h"
#include "inference/junction_tree.h"

// The observations' evidence and where the results go.  Matrices are
// column-major with the observations fastest: node v's entry of category c
// for observation i at c * n + i.
struct HV_GIVEN_EVIDENCE {
    int64_t n;
    const double* const* evidence;  // per node, n x K(v); 0 for a missing value
    double* loglik;                 // n
    double* const* posterior;       // per node, n x K(v); null for none
    double* families;               // every node's table, one after the other; null for none
};

class CEvidencePass {
public:
    CEvidencePass();
    ~CEvidencePass() { _release(); }
    CEvidencePass(const CEvidencePass&) = delete;
    CEvidencePass& operator=(const CEvidencePass&) = delete;

    // Plans the trees of `net` for `n` observations on at most `threads`
    // threads; the status and bad node of CJunctionTree::plan.
    int plan(const KOVNET<char, double>& net, int64_t n, int threads, bool families, int& badNode);
    const CJunctionTree& tree() const { return m_trees[0]; }
    // Module memory that allocate() holds.
    double bytesFor() const;
    void allocate(const KOVNET<char, double>& net);
    // Entries of the family counts: every node's table size, summed.
    int64_t familySize() const { return m_familySize; }

    // The whole pass; `poll(work)` is called between waves on the calling
    // thread and stops the pass when it returns true (then false).
    template <class POLL>
    bool run(const HV_GIVEN_EVIDENCE& io, POLL&& poll);

private:
    int m_numNodes;
    const int* m_cats;
    int m_numTrees;
    CJunctionTree* m_trees;
    bool m_families;
    int m_blockSize;
    int64_t m_chunkRows;
    int64_t m_waveChunks;
    int64_t m_familySize;
    int64_t* m_tableOffset;  // per node, into the family counts
    double* m_wave;          // m_waveChunks family counts

    void _release();
    void _chunk(const HV_GIVEN_EVIDENCE& io, int64_t start, int64_t end, double* counts);
    void _block(const HV_GIVEN_EVIDENCE& io, CJunctionTree& tree, int64_t first, int count,
                double* counts);
};

template <class POLL>
bool CEvidencePass::run(const HV_GIVEN_EVIDENCE& io, POLL&& poll)
{
    int64_t numChunks = (io.n + m_chunkRows - 1) / m_chunkRows;
    int64_t size = m_familySize;
    if (io.families)
        for (int64_t e = 0; e < size; e++)
            io.families[e] = 0;
    for (int64_t w0 = 0; w0 < numChunks; w0 += m_waveChunks) {
        int64_t chunks = numChunks - w0 < m_waveChunks ? numChunks - w0 : m_waveChunks;
        double work = static_cast<double>(chunks) * m_chunkRows * m_trees[0].sumEntries();
        int threads = hv_region_threads(work, m_numTrees);
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads) if (threads > 1)
        for (int64_t k = 0; k < chunks; k++) {
            int64_t start = (w0 + k) * m_chunkRows;
            int64_t end = start + m_chunkRows < io.n ? start + m_chunkRows : io.n;
            _chunk(io, start, end, io.families ? m_wave + k * size : nullptr);
        }
        if (io.families)
            for (int64_t k = 0; k < chunks; k++)
                for (int64_t e = 0; e < size; e++)
                    io.families[e] += m_wave[k * size + e];
        if (poll(work))
            return false;
    }
    return true;
}

#endif
