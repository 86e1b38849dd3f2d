#include "inference/exact_em.h"

#include <new>

namespace {

// Observations per block when the clusters allow it, and the memory one
// tree's blocks may hold before they are made smaller.  Not a power of
// two: rows 2 KiB apart put the loads and stores of one row operation
// 4 KiB apart, which the processor takes for a dependence and stalls on.
const int kEmBlockSize = 224;
const double kEmBlockBudget = 64.0 * 1024 * 1024;
// A block's tables are passed over twice per E-step (collect, then
// distribute with the family counts): blocks are made smaller, down to
// kEmCachedBlock observations, until those tables fit in a core's share
// of the cache.  Below 64 observations, or off a multiple of 8 (the
// lanes of a vector register and of the entries' sums), the per-entry
// work of a pass and the rows' scalar ends cost more than the cache saves:
// a tree of 3000-30000 states runs an E-step 30% faster at 64 than at 28.
const double kEmCacheBytes = 2.0 * 1024 * 1024;
const int kEmCachedBlock = 64;
// Work of a chunk and of a wave, in doubles of the trees' block tables
// touched; a wave is short enough to poll for interrupts several times a
// second, and long enough to keep the threads busy.
const double kChunkWork = 2e6;
const double kWaveWork = 5e7;
const int64_t kMinWave = 16;
const int64_t kMaxWave = 256;
// Memory of a wave's statistics.
const double kWaveBudget = 32.0 * 1024 * 1024;

int64_t clamp(double x, int64_t lo, int64_t hi)
{
    // The negated test also sends NaN to lo, and both bounds are tested before the cast, so an
    // out-of-range double is never converted.
    if (!(x >= static_cast<double>(lo)))
        return lo;
    if (x >= static_cast<double>(hi))
        return hi;
    return static_cast<int64_t>(x);
}

}  // namespace

// ---------------------------------------------------------------- layout

void hv_em_layout_clear(HV_EM_LAYOUT& layout)
{
    layout.numNodes = 0;
    layout.tableOffset = nullptr;
    layout.momentOffset = nullptr;
    layout.size = 0;
}

// Frees the offsets and clears the layout, so it can be released or built again. The layout must
// have been cleared or built before.
void hv_em_layout_release(HV_EM_LAYOUT& layout)
{
    KOVNET_FREE(layout.tableOffset);
    KOVNET_FREE(layout.momentOffset);
    hv_em_layout_clear(layout);
}

void hv_em_layout_build(const KOVNET<char, double>& net, HV_EM_LAYOUT& layout)
{
    hv_em_layout_release(layout);
    int n = net.m_numNodes;
    layout.numNodes = n;
    layout.tableOffset = kovnet_alloc<int64_t>(n);
    layout.momentOffset = kovnet_alloc<int64_t>(n);
    // The header comes first, then one count per table entry, then three moments per category.
    // With a header of H, tables of 2 and 6 entries and 2 and 3 categories, the tables start at H
    // and H+2, the moments at H+8 and H+14, and the size is H+23.
    int64_t at = kEmHeader;
    for (int v = 0; v < n; v++) {
        layout.tableOffset[v] = at;
        at += net.m_probLists[v]->m_probsSize;
    }
    for (int v = 0; v < n; v++) {
        layout.momentOffset[v] = at;
        at += 3 * static_cast<int64_t>(net.m_numCategories[v]);
    }
    layout.size = at;
}

// ------------------------------------------------------------------ tables

void hv_em_update_table(PROB_LIST<double>& table, const double* counts)
{
    int K = table.m_numCats;
    for (int r = 0; r + K <= table.m_probsSize; r += K) {
        double total = 0;
        for (int c = 0; c < K; c++)
            total += counts[r + c];
        // A row without positive counts, or with a NaN total, keeps its current probabilities
        // instead of being divided by zero. Counts 3 and 1 become 0.75 and 0.25.
        if (!(total > 0))
            continue;
        for (int c = 0; c < K; c++)
            table.m_probs[r + c] = counts[r + c] / total;
    }
}

// --------------------------------------------------------------- workspace

CEmWorkspace::CEmWorkspace()
    : m_numTrees(0),
      m_trees(nullptr),
      m_numSamples(0),
      m_blockSize(1),
      m_chunkBlocks(1),
      m_waveChunks(1),
      m_maxIter(0),
      m_rowWork(0),
      m_wave(nullptr),
      m_total(nullptr),
      m_nodes(nullptr),
      m_trace(nullptr),
      m_floored(nullptr),
      m_squarem(nullptr),
      m_rest(nullptr),
      m_room(nullptr)
{
    hv_em_layout_clear(m_layout);
}

void CEmWorkspace::_release()
{
    delete[] m_trees;
    m_trees = nullptr;
    m_numTrees = 0;
    hv_em_layout_release(m_layout);
    KOVNET_FREE(m_wave);
    KOVNET_FREE(m_total);
    KOVNET_FREE(m_nodes);
    KOVNET_FREE(m_trace);
    KOVNET_FREE(m_floored);
    KOVNET_FREE(m_squarem);
    KOVNET_FREE(m_rest);
    KOVNET_FREE(m_room);
    m_squarem = nullptr;
    m_rest = nullptr;
    m_room = nullptr;
    m_wave = m_total = m_trace = nullptr;
    m_nodes = nullptr;
    m_floored = nullptr;
}

int CEmWorkspace::plan(const KOVNET<char, double>& net, int64_t numSamples, int threads,
                       int maxIter, int& badNode)
{
    _release();
    m_trees = new (std::nothrow) CJunctionTree[1];
    if (!m_trees)
        KOVNET_MEM_ERR();
    m_numTrees = 1;
    int status = m_trees[0].plan(net, badNode);
    if (status != 0)
        return status;
    hv_em_layout_build(net, m_layout);
    m_numSamples = numSamples;
    m_maxIter = maxIter;
    const CJunctionTree& tree = m_trees[0];
    int B = kEmBlockSize;
    while (B > 1 && tree.bytesFor(B, true) > kEmBlockBudget)
        B /= 2;
    double fixed = tree.bytesFor(0, true);
    while (B > kEmCachedBlock && tree.bytesFor(B, true) - fixed > kEmCacheBytes)
        B = B / 2 > kEmCachedBlock ? B / 2 : kEmCachedBlock;
    m_blockSize = B;
    // doubles of the block tables per observation
    double perRow = (tree.bytesFor(B, true) - tree.bytesFor(0, true)) / (sizeof(double) * B);
    m_rowWork = perRow;
    m_chunkBlocks = static_cast<int>(clamp(kChunkWork / (B * perRow), 1, 8));
    double chunkRows = static_cast<double>(m_chunkBlocks) * B;
    int64_t chunks = static_cast<int64_t>(std::ceil(numSamples / chunkRows));
    int64_t wave = clamp(kWaveWork / (chunkRows * perRow), kMinWave, kMaxWave);
    int64_t room = clamp(kWaveBudget / (sizeof(double) * m_layout.size), 1, kMaxWave);
    wave = wave < room ? wave : room;
    m_waveChunks = wave < chunks ? wave : (chunks > 0 ? chunks : 1);
    // trees for the threads a wave's work pays for (core/threads.h)
    threads = hv_work_threads(static_cast<double>(m_waveChunks) * chunkRows * perRow, threads);
    int64_t trees = threads < m_waveChunks ? threads : m_waveChunks;
    m_numTrees = trees > 1 ? static_cast<int>(trees) : 1;
    return 0;
}

double CEmWorkspace::bytesFor() const
{
    double trees = m_numTrees * m_trees[0].bytesFor(m_blockSize, true);
    double stats = (m_waveChunks + 1.0) * m_layout.size * sizeof(double);
    double nodes = m_layout.numNodes * (sizeof(HV_EM_NODE_DATA) + sizeof(bool));
    double squarem = kSquaremVectors * static_cast<double>(m_layout.size) * sizeof(double);
    // the data-only terms of the models that have them
    double rest = (m_numSamples + 1.0) * sizeof(double);
    double room = m_numTrees *
                  static_cast<double>(hv_em_block_room(m_layout.numNodes, m_blockSize)) *
                  sizeof(double);
    return trees + stats + nodes + squarem + rest + room + (m_maxIter + 1.0) * sizeof(double);
}

void CEmWorkspace::_allocate(const KOVNET<char, double>& net)
{
    int n = m_layout.numNodes;
    hv_plan_trees(net, m_trees, m_numTrees, m_blockSize, true);
    m_wave = kovnet_alloc<double>(static_cast<uint64_t>(m_waveChunks * m_layout.size));
    m_total = kovnet_alloc<double>(static_cast<uint64_t>(m_layout.size));
    m_nodes = kovnet_alloc<HV_EM_NODE_DATA>(n);
    m_trace = kovnet_alloc<double>(static_cast<uint64_t>(m_maxIter) + 1);
    m_floored = kovnet_alloc<bool>(n);
    m_squarem = kovnet_alloc<double>(static_cast<uint64_t>(kSquaremVectors * m_layout.size));
    m_room =
        kovnet_alloc<double>(static_cast<uint64_t>(m_numTrees * hv_em_block_room(n, m_blockSize)));
    for (int v = 0; v < n; v++)
        m_floored[v] = false;
}

void CEmWorkspace::setTables(const KOVNET<char, double>& net)
{
    // Each tree holds its own cluster tables, so all must be refreshed before observations pass
    // through them.
    for (int t = 0; t < m_numTrees; t++)
        m_trees[t].setTables(net);
}

void CEmWorkspace::_addWave(int64_t chunks)
{
    int64_t size = m_layout.size;
    // Adding by chunk index, not by finishing order, keeps the rounding the same however threads
    // were scheduled.
    for (int64_t k = 0; k < chunks; k++) {
        const double* stats = m_wave + k * size;
        for (int64_t e = 0; e < size; e++)
            m_total[e] += stats[e];
    }
}
