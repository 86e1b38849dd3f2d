/*
 * Feeds the caller's log-densities through junction trees, one per thread, for log-likelihoods,
 * posteriors and family counts. Planning measures a single tree and from it fixes the block, chunk
 * and wave sizes; allocation then readies the trees and the wave buffer. For a chunk, a thread
 * clears its tree's sums, passes the blocks through collect and, if needed, distribute, and writes
 * the chunk's counts to that chunk's own slot of the wave.
 */
#include "inference/given_evidence.h"

#include <cstring>
#include <new>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace {

// Observations per block when the clusters allow it, the memory one tree's
// blocks may hold before they are made smaller, blocks per chunk and
// chunks per wave (fixed, so that the sums do not depend on the threads).
const int kBlockSize = 256;
const double kBlockBudget = 64.0 * 1024 * 1024;
const int kChunkBlocks = 4;
const int64_t kWaveChunks = 64;
// Memory of a wave's family counts.
const double kWaveBudget = 32.0 * 1024 * 1024;

}  // namespace

CEvidencePass::CEvidencePass()
    : m_numNodes(0),
      m_cats(nullptr),
      m_numTrees(0),
      m_trees(nullptr),
      m_families(false),
      m_blockSize(1),
      m_chunkRows(1),
      m_waveChunks(1),
      m_familySize(0),
      m_tableOffset(nullptr),
      m_wave(nullptr)
{}

void CEvidencePass::_release()
{
    delete[] m_trees;
    m_trees = nullptr;
    m_numTrees = 0;
    KOVNET_FREE(m_tableOffset);
    KOVNET_FREE(m_wave);
    m_tableOffset = nullptr;
    m_wave = nullptr;
}

int CEvidencePass::plan(const KOVNET<char, double>& net, int64_t n, int threads, bool families,
                        int& badNode)
{
    _release();
    m_numNodes = net.m_numNodes;
    // Borrowed, not copied: the network's category array has to outlive the pass.
    m_cats = net.m_numCategories;
    m_families = families;
    // An array of one, because hv_plan_trees and _release() free it with delete[].
    m_trees = new (std::nothrow) CJunctionTree[1];
    if (!m_trees)
        KOVNET_MEM_ERR();
    m_numTrees = 1;
    int status = m_trees[0].plan(net, badNode);
    if (status != 0)
        return status;
    m_tableOffset = kovnet_alloc<int64_t>(m_numNodes);
    m_familySize = 0;
    for (int v = 0; v < m_numNodes; v++) {
        m_tableOffset[v] = m_familySize;
        m_familySize += net.m_probLists[v]->m_probsSize;
    }
    int B = kBlockSize;
    while (B > 1 && m_trees[0].bytesFor(B, families) > kBlockBudget)
        B /= 2;
    m_blockSize = B;
    m_chunkRows = static_cast<int64_t>(kChunkBlocks) * B;
    // The added 1 keeps the divisor above 0. With 1,000,000 entries room is 4, so a wave has 4
    // chunks; with 1,000 it is 4190 and the cap of 64 holds.
    int64_t room = static_cast<int64_t>(kWaveBudget / (sizeof(double) * (m_familySize + 1)));
    m_waveChunks = room < kWaveChunks ? (room > 1 ? room : 1) : kWaveChunks;
    // Rounded up: at 1024 rows a chunk, 2500 observations make 3 chunks, so 8 threads get at most
    // 3 trees.
    int64_t chunks = (n + m_chunkRows - 1) / m_chunkRows;
    int64_t trees = threads < chunks ? threads : chunks;
    trees = trees < m_waveChunks ? trees : m_waveChunks;
    m_numTrees = trees > 1 ? static_cast<int>(trees) : 1;
    return 0;
}

double CEvidencePass::bytesFor() const
{
    double trees = m_numTrees * m_trees[0].bytesFor(m_blockSize, m_families);
    double wave = m_families ? static_cast<double>(m_waveChunks) * m_familySize * sizeof(double)
                             : 0.0;
    return trees + wave;
}

void CEvidencePass::allocate(const KOVNET<char, double>& net)
{
    hv_plan_trees(net, m_trees, m_numTrees, m_blockSize, m_families);
    // The trees' family maps also exist only with m_families, so run() may be given io.families
    // only after a plan with families.
    if (m_families)
        m_wave = kovnet_alloc<double>(static_cast<uint64_t>(m_waveChunks * m_familySize));
}

void CEvidencePass::_chunk(const HV_GIVEN_EVIDENCE& io, int64_t start, int64_t end, double* counts)
{
    int t = 0;
#ifdef _OPENMP
    // Indexes m_trees, so a parallel region must not have more threads than m_numTrees.
    t = omp_get_thread_num();
#endif
    if (counts)
        for (int64_t e = 0; e < m_familySize; e++)
            counts[e] = 0;
    int B = m_blockSize;
    // Without this the sums would still hold the tree's previous chunk.
    m_trees[t].clearFamilyCounts();
    for (int64_t first = start; first < end; first += B) {
        int count = end - first < B ? static_cast<int>(end - first) : B;
        _block(io, m_trees[t], first, count, counts);
    }
    if (counts)
        for (int v = 0; v < m_numNodes; v++)
            m_trees[t].addFamilyCounts(v, counts + m_tableOffset[v]);
}

void CEvidencePass::_block(const HV_GIVEN_EVIDENCE& io, CJunctionTree& tree, int64_t first,
                           int count, double* counts)
{
    int B = m_blockSize;
    int64_t n = io.n;
    for (int v = 0; v < m_numNodes; v++) {
        double* ev = tree.evidence(v);
        // Categories lie n apart in the caller's matrix but B apart in the tree, even when a last
        // block has fewer than B observations.
        for (int c = 0; c < m_cats[v]; c++)
            std::memcpy(ev + c * B, io.evidence[v] + c * n + first, sizeof(double) * count);
    }
    // Overwrites the evidence rows with scaled densities, so every block has to copy its evidence
    // in afresh.
    tree.collect(count);
    std::memcpy(io.loglik + first, tree.logLikelihood(), sizeof(double) * count);
    if (!io.posterior && !counts)
        return;
    // Counts need this pass even without posteriors; they come from the tree's running sums, so
    // the cluster tables are not requested.
    tree.distribute(count, false);
    if (!io.posterior)
        return;
    for (int v = 0; v < m_numNodes; v++) {
        const double* post = tree.posterior(v);
        for (int c = 0; c < m_cats[v]; c++)
            std::memcpy(io.posterior[v] + c * n + first, post + c * B, sizeof(double) * count);
    }
}
