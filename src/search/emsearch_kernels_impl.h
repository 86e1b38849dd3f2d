// Kernel scoring of the EM iteration: the same scores as one posterior and
// one estimation per candidate set through the network parameter interface
// (the reference arithmetic, kept for the tests, for networks that are not
// mixture networks and for searches with perturbations, where every
// position has samples of its own), at a fraction of the cost:
//   - the base network makes each position's per-category kernels inside
//     its pass, block by block; the parent search computes those of the
//     positions it needs once per iteration under the new parameters
//     (models: I_KERNEL_NET::nodeKernels), as many as the memory budget
//     holds (search/emsearch_reference.h), the others again for each block
//     of samples a set reads;
//   - a set's configuration weights are its kernels' products times the
//     prior, built parent by parent over blocks of samples, normalised with
//     one reciprocal per sample; the configuration counts, the node's
//     posterior and its weighted sums are gathered in the same pass, the
//     variance in a second pass over the node's posterior;
//   - exact priors come from one PRIOR_TABLE per iteration, made on the
//     threads before the base network, or, for a list it does not hold,
//     from one SET_PRIORS per iteration.
// The candidate sets are scored in chunks (search/emsearch_sweep_impl.h):
// priors on the threads, or on R's thread in list order where a prior needs
// R (it may draw the sample cache), the sums on several threads, each with
// its own scratch, and the reduction on R's thread in list order, so the
// result does not depend on the thread count.  A category without
// posterior weight keeps the mean of the set scored before it, so such a
// set is scored again in the reduction.
#ifndef HALVIK_SEARCH_EMSEARCH_KERNELS_IMPL_H
#define HALVIK_SEARCH_EMSEARCH_KERNELS_IMPL_H

#include <chrono>
#include <climits>
#include <cmath>
#include <new>

#include <R_ext/Utils.h>

#include "core/cpu_load.h"
#include "core/simd.h"
#include "search/emsearch.h"
#include "search/emsearch_node_sums.h"
#include "search/emsearch_reference.h"
#include "search/emsearch_step_impl.h"

namespace emsearch_detail {

// Samples per block of a set with M configurations: 256, fewer for large M
// so that a block of weights stays within 65536 values.  A function of M
// alone, so that a set's sums never depend on which thread made them.
inline int blockFor(int64_t M)
{
    if (M <= 256)
        return 256;
    int64_t b = 65536 / M;
    return b < 8 ? 8 : static_cast<int>(b);
}

inline int64_t levelsFor(int64_t M)
{
    return 2 * (8 * M > 65536 ? 8 * M : 65536);
}

inline int nodeAt(const int* set, int setSize, int position, int l)
{
    return l < setSize ? set[l] : position;
}

// Where a set's kernels are read: the nodes held for the whole iteration
// (rows of `ld` samples in `held`, from start[v]), and the others
// (start[v] < 0), made by `net` from their values block by block into
// `made`: maxCategories rows of kMadeBlock samples per node of the list.
// A kernel is a function of its one value, so the two give the same
// numbers.
const int kMadeBlock = 256;

template <class T>
struct KERNEL_ROWS {
    const T* held;
    const int64_t* start;
    int64_t ld;
    const I_KERNEL_NET* net;
    const T* values;  // node-major, rows of `ld`
    T* made;
    int maxCategories;

    // Node v's kernels of samples j0 .. j0+nb-1, the l-th of its list:
    // category c's at row + c * rowLength.
    const T* rows(int v, int l, int j0, int nb, int64_t& rowLength) const
    {
        if (start[v] >= 0) {
            rowLength = ld;
            return held + start[v] + j0;
        }
        T* out = made + static_cast<int64_t>(l) * maxCategories * kMadeBlock;
        net->nodeKernels(v, values + v * ld + j0, nb, out, kMadeBlock);
        rowLength = kMadeBlock;
        return out;
    }
};

// Doubles of `made` for lists of `length` nodes.
inline int64_t madeRoom(int length, int maxCategories)
{
    return static_cast<int64_t>(length) * maxCategories * kMadeBlock;
}

// One pass over n samples for the configurations of (set..., position):
// counts[m] (M values), and for the position's K categories the posterior
// Q[j * K + c], W[c] = its sum and Wx[c] = its sum weighted by x.
template <class T>
KOVNET_HOT_LOOPS void gatherSums(const KERNEL_ROWS<T>& kernels, const int* cats, const int* set,
                                 int setSize, int position, const T* prior, int64_t M, const T* x,
                                 int n, bool zeroToPrior, T* levels, T* inv, T* Q, T* counts, T* W,
                                 T* Wx)
{
    int B = blockFor(M);
    int length = setSize + 1;
    int K = cats[position];
    int64_t R = M / K;
    for (int64_t m = 0; m < M; m++)
        counts[m] = 0;
    for (int c = 0; c < K; c++)
        W[c] = Wx[c] = 0;
    if (length == 1) {
        // the samples in order, in one go or block by block
        int step = kernels.start[position] >= 0 ? (n > 0 ? n : 1) : kMadeBlock;
        for (int j0 = 0; j0 < n; j0 += step) {
            int nb = n - j0 < step ? n - j0 : step;
            int64_t ld;
            const T* e = kernels.rows(position, 0, j0, nb, ld);
            gatherNodeSums(e, K, ld, prior, x + j0, nb, zeroToPrior,
                           Q + static_cast<int64_t>(j0) * K, W, Wx);
        }
        for (int c = 0; c < K; c++)
            counts[c] = W[c];
        return;
    }
    for (int j0 = 0; j0 < n; j0 += B) {
        int nb = n - j0 < B ? n - j0 : B;
        T* A = levels;
        T* C = levels + M * B;
        // The first list node's kernels, then one node at a time.
        int first = nodeAt(set, setSize, position, 0);
        int64_t rows = cats[first];
        int64_t ld;
        const T* firstRows = kernels.rows(first, 0, j0, nb, ld);
        for (int64_t c = 0; c < rows; c++) {
            const T* e = firstRows + c * ld;
            T* a = A + c * B;
            KOVNET_SIMD
            for (int jj = 0; jj < nb; jj++)
                a[jj] = e[jj];
        }
        if (length == 1)
            for (int64_t c = 0; c < rows; c++) {
                T* a = A + c * B;
                T p = prior[c];
                KOVNET_SIMD
                for (int jj = 0; jj < nb; jj++)
                    a[jj] = a[jj] * p;
            }
        for (int l = 1; l < length; l++) {
            int v = nodeAt(set, setSize, position, l);
            int Kl = cats[v];
            bool last = l == length - 1;
            const T* nodeRows = kernels.rows(v, l, j0, nb, ld);
            for (int64_t r = 0; r < rows; r++) {
                const T* a = A + r * B;
                for (int c = 0; c < Kl; c++) {
                    const T* e = nodeRows + c * ld;
                    T* d = C + (r * Kl + c) * B;
                    if (last) {
                        T p = prior[r * Kl + c];
                        KOVNET_SIMD
                        for (int jj = 0; jj < nb; jj++)
                            d[jj] = a[jj] * e[jj] * p;
                    } else {
                        KOVNET_SIMD
                        for (int jj = 0; jj < nb; jj++)
                            d[jj] = a[jj] * e[jj];
                    }
                }
            }
            T* swap = A;
            A = C;
            C = swap;
            rows *= Kl;
        }
        // A: the weights, M rows of nb samples.
        KOVNET_SIMD
        for (int jj = 0; jj < nb; jj++)
            inv[jj] = 0;
        for (int64_t m = 0; m < M; m++) {
            const T* a = A + m * B;
            KOVNET_SIMD
            for (int jj = 0; jj < nb; jj++)
                inv[jj] += a[jj];
        }
        // Rows whose weights are all 0 (or not numbers), and rows so small
        // that their reciprocal would overflow, are rare: they are mended
        // one by one, the latter by dividing.
        bool rare = false;
        for (int jj = 0; jj < nb; jj++)
            rare = rare || !(inv[jj] > kSmallestSum);
        if (rare)
            for (int jj = 0; jj < nb; jj++) {
                T sum = inv[jj];
                if (sum > kSmallestSum)
                    continue;
                for (int64_t m = 0; m < M; m++) {
                    T& a = A[m * B + jj];
                    a = sum > 0 ? a / sum : zeroToPrior ? prior[m] : 0;
                }
                inv[jj] = 1;
            }
        for (int jj = 0; jj < nb; jj++)
            if (inv[jj] != 1)
                inv[jj] = 1 / inv[jj];
        for (int64_t m = 0; m < M; m++) {
            T* a = A + m * B;
            T sum = 0;
            KOVNET_SIMD_SUM(sum)
            for (int jj = 0; jj < nb; jj++) {
                a[jj] = a[jj] * inv[jj];
                sum += a[jj];
            }
            counts[m] += sum;
        }
        // The position's posterior: sums over the parents' configurations.
        for (int c = 0; c < K; c++) {
            T* q = C;
            KOVNET_SIMD
            for (int jj = 0; jj < nb; jj++)
                q[jj] = 0;
            for (int64_t r = 0; r < R; r++) {
                const T* a = A + (r * K + c) * B;
                KOVNET_SIMD
                for (int jj = 0; jj < nb; jj++)
                    q[jj] += a[jj];
            }
            T w = 0, wx = 0;
            const T* xs = x + j0;
            KOVNET_SIMD_SUM(w)
            for (int jj = 0; jj < nb; jj++)
                w += q[jj];
            KOVNET_SIMD_SUM(wx)
            for (int jj = 0; jj < nb; jj++)
                wx += q[jj] * xs[jj];
            W[c] += w;
            Wx[c] += wx;
            T* Qc = Q + static_cast<int64_t>(j0) * K + c;
            KOVNET_SIMD
            for (int jj = 0; jj < nb; jj++)
                Qc[static_cast<int64_t>(jj) * K] = q[jj];
        }
    }
}

// The categorical part of a set's score from its configuration counts (P
// values in P / K blocks of the node's K categories), as the iteration
// step defines it: a block without a usable total makes the score missing.
// Writes the table entries when `entries` is given.
template <class T>
T countsScore(const T* counts, int64_t P, int K, T* entries)
{
    T score = 0;
    for (int64_t b = 0; b < P / K; b++) {
        const T* u = counts + b * K;
        T U = 0;
        for (int c = 0; c < K; c++)
            U += u[c];
        if (U > 0 && U < KOVNET_LOGLIK_UNBOUNDED) {
            T term = 0;
            for (int c = 0; c < K; c++) {
                if (u[c] > 0)
                    term += u[c] * std::log(u[c]);
                if (entries)
                    entries[b * K + c] = u[c] / U;
            }
            score = score + term - U * std::log(U);
        } else {
            score = KOVNET_LOGLIK_MISSING;
            if (entries)
                for (int c = 0; c < K; c++)
                    entries[b * K + c] = 0;
        }
    }
    return score;
}

// Result row of one set: score, sigma, then the betas (paramWidth x
// maxCats values) and the configuration counts.
enum { kScore = 0, kSigma = 1, kBetas = 2 };

// Doubles between two threads' busy seconds: a cache line apart.
const int kBusyStride = 8;

// Chunk status of a set whose prior a thread makes before its sums.
const int kPriorPending = 3;

}  // namespace emsearch_detail

template <class T>
int EMSEARCH<T>::_retrySampleSize(I_NETPARAMS<T>* net)
{
    double t = std::exp((net->maxParentSet() + 1) * std::log(double(net->maxCategories())));
    double size = 1000.0 * std::trunc(t);
    return size < INT_MAX ? static_cast<int>(size) : INT_MAX;
}

// A prior with the retry rule of the posterior calls: when the exact prior
// is unavailable, the sample cache is drawn on `net` and asked once more.
template <class T>
int EMSEARCH<T>::_prior(I_NETPARAMS<T>* net, const int* list, int length, T* out, int64_t M,
                        bool* drawn)
{
    for (int attempt = 0;; attempt++) {
        int r = m_work.kernelNet->configurationPrior(list, length, out, M, m_work.priors);
        if (r != -2 || attempt > 0)
            return r;
        net->kovnetSample(_retrySampleSize(net));
        if (drawn)
            *drawn = true;
    }
}

template <class T>
void EMSEARCH<T>::_releaseKernelWork()
{
    EM_WORK<T>& w = m_work;
    delete w.priors;
    w.priors = nullptr;
    delete w.priorTable;
    w.priorTable = nullptr;
    w.priorSetsHeld = false;
    if (w.threadPriors)
        for (int t = 0; t < w.numThreads; t++)
            delete w.threadPriors[t];
    KOVNET_FREE(w.threadPriors);
    w.threadPriors = nullptr;
    KOVNET_FREE(w.kernels);
    KOVNET_FREE(w.kernelStart);
    KOVNET_FREE(w.kernelMark);
    KOVNET_FREE(w.nodeResults);
    KOVNET_FREE(w.nodeStatus);
    if (w.scratchBlocks)
        for (int t = 0; t < w.numThreads; t++)
            KOVNET_FREE(w.scratchBlocks[t]);
    KOVNET_FREE(w.scratchBlocks);
    KOVNET_FREE(w.scratch);
    KOVNET_FREE(w.chunkPriors);
    KOVNET_FREE(w.chunkResults);
    KOVNET_FREE(w.chunkStatus);
    KOVNET_FREE(w.chunkConfigs);
    KOVNET_FREE(w.chunkGroup);
    KOVNET_FREE(w.chunkItem);
    KOVNET_FREE(w.chunkRuns);
    if (w.groups)
        for (int g = 0; g < w.groupCount; g++)
            _releaseSetList(w.groups[g].sets, w.groups[g].count);
    KOVNET_FREE(w.groups);
    w.groups = nullptr;
    w.groupCount = w.groupCapacity = 0;
    w.chunkGroup = w.chunkItem = w.chunkRuns = nullptr;
    KOVNET_FREE(w.list);
    KOVNET_FREE(w.busy);
    w.busy = nullptr;
    w.kernels = w.nodeResults = w.chunkPriors = w.chunkResults = nullptr;
    w.kernelCapacity = 0;
    w.kernelStart = w.chunkConfigs = nullptr;
    w.kernelMark = nullptr;
    w.nodeStatus = w.chunkStatus = w.list = nullptr;
    w.scratch = w.scratchBlocks = nullptr;
    w.kernelNet = nullptr;
    w.scratchConfigs = w.chunkCapacity = w.chunkStride = w.chunkSetCapacity = 0;
}

// Whether this iteration scores from kernels: a mixture network, without
// perturbations (each position would have its own samples) and without the
// reference switch.  Prepares the buffers of the first such iteration.
template <class T>
bool EMSEARCH<T>::_useKernels(I_NETPARAMS<T>* current)
{
    EM_WORK<T>& w = m_work;
    w.kernelNet = nullptr;
    if (!emsearch_kernel_scoring(w.perturbations != nullptr))
        return false;
    I_KERNEL_NET* kn = dynamic_cast<I_KERNEL_NET*>(current);
    if (!kn)
        return false;
    int numNodes = w.numNodes;
    // Node-major, so that every pass over one position's values reads them
    // in a row; copied once when the caller gave them sample-major.
    if (!w.values) {
        w.copied = emsearch_detail::transposed(w.samples, w.numSamples, numNodes);
        w.values = w.copied;
    }
    if (!w.kernelStart) {
        w.numThreads = hv_threads();
        // sized for the largest sets the search may score
        int largest = w.maxParents < numNodes - 1 ? w.maxParents : numNodes - 1;
        double most = std::pow(static_cast<double>(w.maxCategories), largest + 1);
        EM_BUDGET budget =
            emsearch_budget(numNodes * static_cast<double>(w.numSamples), w.numThreads,
                            static_cast<double>(_scratchValues(most < INT_MAX ? most : INT_MAX)));
        w.scratchThreads = budget.threads;
        w.kernelBudget = budget.kernels;
        w.priors = new (std::nothrow) SET_PRIORS();
        if (!w.priors)
            KOVNET_MEM_ERR();
        w.threadPriors = kovnet_alloc<SET_PRIORS*>(w.numThreads);
        for (int t = 0; t < w.numThreads; t++)
            w.threadPriors[t] = nullptr;
        for (int t = 0; t < w.numThreads; t++) {
            w.threadPriors[t] = new (std::nothrow) SET_PRIORS();
            if (!w.threadPriors[t])
                KOVNET_MEM_ERR();
        }
        w.kernelStart = kovnet_alloc<int64_t>(numNodes);
        for (int p = 0; p < numNodes; p++)
            w.kernelStart[p] = -1;
        w.kernelMark = kovnet_alloc<char>(numNodes);
        int width = 2 * w.maxCategories + 1;
        w.nodeResults = kovnet_alloc<T>(static_cast<uint64_t>(numNodes) * width);
        w.nodeStatus = kovnet_alloc<int>(numNodes);
        // One candidate list per thread.
        w.list = kovnet_alloc<int>(static_cast<uint64_t>(numNodes + 1) * w.numThreads);
        w.scratch = kovnet_alloc<T*>(w.numThreads);
        w.scratchBlocks = kovnet_alloc<T*>(w.numThreads);
        for (int t = 0; t < w.numThreads; t++)
            w.scratch[t] = w.scratchBlocks[t] = nullptr;
        w.chunkSets = 16 * w.numThreads;
        w.busy = kovnet_alloc<double>(static_cast<uint64_t>(w.numThreads) *
                                      emsearch_detail::kBusyStride);
    }
    w.priors->reset();
    for (int t = 0; t < w.numThreads; t++)
        w.threadPriors[t]->reset();
    w.kernelNet = kn;
    _fillPriorTable();
    return true;
}

// The sets of every position and size the parent search will score, named
// once per search (they depend on the candidate pools only), so that each
// iteration makes their priors at once; in the first iteration whose
// priors are exact, so that a search whose priors all come from the sample
// cache holds no table.  No table beyond three parents: such networks take
// their priors from the cache.
template <class T>
void EMSEARCH<T>::_holdPriorSets()
{
    EM_WORK<T>& w = m_work;
    w.priorSetsHeld = true;
    if (w.maxParents < 1 || w.maxParents > 3)
        return;
    w.priorTable = new (std::nothrow) PRIOR_TABLE();
    if (!w.priorTable)
        KOVNET_MEM_ERR();
    w.priorTable->holdSets(w.numNodes, w.numCategories, w.maxParents, w.numThreads);
    int set[3];
    int pick[3];
    for (int p = 1; p < w.numNodes; p++) {
        int numFree;
        int numFixed = _splitCandidates(p, numFree);
        int largest = w.maxParents < numFixed + numFree ? w.maxParents : numFixed + numFree;
        for (int size = numFixed + 1; size <= largest; size++) {
            int k = size - numFixed;
            for (int j = 0; j < k; j++)
                pick[j] = j;
            for (;;) {
                // The fixed parents and the picked free ones, ascending.
                int count = 0;
                for (int j = 0; j < numFixed + k; j++) {
                    int v = j < numFixed ? w.fixedParents[j] : w.freeCandidates[pick[j - numFixed]];
                    int at = count++;
                    while (at > 0 && set[at - 1] > v) {
                        set[at] = set[at - 1];
                        at--;
                    }
                    set[at] = v;
                }
                w.priorTable->hold(set, size);
                int j = k - 1;
                while (j >= 0 && pick[j] == numFree - k + j)
                    j--;
                if (j < 0)
                    break;
                pick[j]++;
                for (int l = j + 1; l < k; l++)
                    pick[l] = pick[l - 1] + 1;
            }
        }
    }
    if (!w.priorTable->finishSets()) {
        delete w.priorTable;
        w.priorTable = nullptr;
    }
    w.priors->useTable(w.priorTable);
    for (int t = 0; t < w.numThreads; t++)
        w.threadPriors[t]->useTable(w.priorTable);
}

// This iteration's table, when the current network takes exact priors:
// the tree calibrated on R's thread, the groups of sets on the threads.
template <class T>
void EMSEARCH<T>::_fillPriorTable()
{
    using namespace emsearch_detail;
    EM_WORK<T>& w = m_work;
    if (!w.priorSetsHeld && w.kernelNet->exactPriors())
        _holdPriorSets();
    PRIOR_TABLE* table = w.priorTable;
    if (!table || !w.kernelNet->planPriorTable(table))
        return;
    int groups = table->numGroups();
    double units = 0;
    for (int g = 0; g < groups; g++)
        units += table->groupWork(g) * table->treeEntries();
    EM_REGION_RUN run = _openRegion(kRegionPriors, units, w.numThreads);
#pragma omp parallel for schedule(dynamic, 1) num_threads(run.threads) if (run.parallel)
    for (int g = 0; g < groups; g++) {
        double t0 = emsearch_now();
        int thread = hv_thread();
        table->fill(g, thread);
        w.busy[thread * kBusyStride] += emsearch_now() - t0;
    }
    _closeRegion(run);
}

// Values of one thread's scratch for sets of up to `configs`
// configurations: sample blocks, reciprocals, the posterior, the sums, the
// kernels made block by block.
template <class T>
uint64_t EMSEARCH<T>::_scratchValues(int64_t configs) const
{
    const EM_WORK<T>& w = m_work;
    return emsearch_detail::levelsFor(configs) + 256 +
           static_cast<uint64_t>(w.numSamples) * w.maxCategories + 2 * w.maxCategories +
           emsearch_detail::madeRoom(w.maxParents + 1, w.maxCategories);
}

// The scratch of the threads that score, for sets of up to `configs`
// configurations.
template <class T>
void EMSEARCH<T>::_kernelScratch(int64_t configs)
{
    EM_WORK<T>& w = m_work;
    if (configs <= w.scratchConfigs)
        return;
    uint64_t size = _scratchValues(configs);
    for (int t = 0; t < w.numThreads; t++) {
        KOVNET_FREE(w.scratchBlocks[t]);
        w.scratch[t] = w.scratchBlocks[t] = nullptr;
    }
    w.scratchConfigs = 0;
    // Every thread's blocks start on the same 64-byte boundary, so that the
    // vector loops split their sums alike on every thread.
    for (int t = 0; t < w.scratchThreads; t++) {
        w.scratchBlocks[t] = kovnet_alloc<T>(size + 8);
        uintptr_t at = reinterpret_cast<uintptr_t>(w.scratchBlocks[t]);
        w.scratch[t] = reinterpret_cast<T*>((at + 63) & ~static_cast<uintptr_t>(63));
    }
    w.scratchConfigs = configs;
}

// Status, configuration count, group, index and runs of `sets` sets.
template <class T>
void EMSEARCH<T>::_chunkSets(int64_t sets)
{
    EM_WORK<T>& w = m_work;
    if (sets <= w.chunkSetCapacity)
        return;
    KOVNET_FREE(w.chunkStatus);
    KOVNET_FREE(w.chunkConfigs);
    KOVNET_FREE(w.chunkGroup);
    KOVNET_FREE(w.chunkItem);
    KOVNET_FREE(w.chunkRuns);
    w.chunkStatus = w.chunkGroup = w.chunkItem = w.chunkRuns = nullptr;
    w.chunkConfigs = nullptr;
    w.chunkSetCapacity = 0;
    w.chunkStatus = kovnet_alloc<int>(sets);
    w.chunkConfigs = kovnet_alloc<int64_t>(sets);
    w.chunkGroup = kovnet_alloc<int>(sets);
    w.chunkItem = kovnet_alloc<int>(sets);
    w.chunkRuns = kovnet_alloc<int>(sets + 1);
    w.chunkSetCapacity = sets;
}

// Values per result row of the chunk: score, sigma, the betas and the
// configuration counts.
template <class T>
int64_t EMSEARCH<T>::_resultStride() const
{
    return emsearch_detail::kBetas +
           static_cast<int64_t>(m_work.paramWidth) * m_work.maxCategories + m_work.chunkStride;
}

// Priors and results of `sets` sets of up to `configs` configurations.
template <class T>
void EMSEARCH<T>::_chunkBuffers(int64_t sets, int64_t configs)
{
    EM_WORK<T>& w = m_work;
    if (sets <= w.chunkCapacity && configs <= w.chunkStride)
        return;
    if (sets < w.chunkCapacity)
        sets = w.chunkCapacity;
    if (configs < w.chunkStride)
        configs = w.chunkStride;
    KOVNET_FREE(w.chunkPriors);
    KOVNET_FREE(w.chunkResults);
    w.chunkPriors = w.chunkResults = nullptr;
    w.chunkCapacity = w.chunkStride = 0;
    int64_t resultStride =
        emsearch_detail::kBetas + static_cast<int64_t>(w.paramWidth) * w.maxCategories + configs;
    w.chunkPriors = kovnet_alloc<T>(sets * configs > 0 ? sets * configs : 1);
    w.chunkResults = kovnet_alloc<T>(sets * resultStride);
    w.chunkCapacity = sets;
    w.chunkStride = configs;
}

// Kernels of the listed positions under the current parameters, for those
// held (kernelStart not negative).
template <class T>
void EMSEARCH<T>::_computeKernels(const int* positions, int count)
{
    EM_WORK<T>& w = m_work;
    I_KERNEL_NET* kn = w.kernelNet;
    int64_t n = w.numSamples;
    if (count < 1)
        return;
    double units = 0;
    for (int i = 0; i < count; i++)
        units += static_cast<double>(n) * w.numCategories[positions[i]];
    EM_REGION_RUN run = _openRegion(kRegionKernels, units, w.numThreads);
#pragma omp parallel for schedule(dynamic, 1) num_threads(run.threads) if (run.parallel)
    for (int i = 0; i < count; i++) {
        double t0 = emsearch_now();
        int p = positions[i];
        kn->nodeKernels(p, w.values + p * n, w.numSamples, w.kernels + w.kernelStart[p], n);
        w.kernelMark[p] = 1;
        w.busy[hv_thread() * emsearch_detail::kBusyStride] += emsearch_now() - t0;
    }
    _closeRegion(run);
}

// The threads of the next parallel region: the search's, at most `most`,
// less those the machine has no idle core for (core/cpu_load.h); all of
// them while the tests ask every region to run on every thread.
template <class T>
int EMSEARCH<T>::_regionThreads(int most)
{
    int all = m_work.numThreads < most ? m_work.numThreads : most;
    return hv_always_threads() ? all : hv_threads_for_load(all);
}

// A parallel region of `units` work of `kind` on at most `most` threads: on
// how many and whether on more than one (search/emsearch_pace.h), its busy
// seconds cleared and its clock started.  Each thread adds its busy seconds to
// busy[hv_thread() * kBusyStride]; _closeRegion tells the pace.
template <class T>
EM_REGION_RUN EMSEARCH<T>::_openRegion(int kind, double units, int most)
{
    EM_REGION_RUN run{kind, units, _regionThreads(most), false, 0};
    run.parallel = emsearch_pace_parallel(emsearch_pace(), kind, units, run.threads);
    for (int t = 0; t < m_work.numThreads; t++)
        m_work.busy[t * emsearch_detail::kBusyStride] = 0;
    run.started = emsearch_now();
    return run;
}

template <class T>
void EMSEARCH<T>::_closeRegion(const EM_REGION_RUN& run)
{
    emsearch_pace_observe(emsearch_pace(), run.kind, run.units, emsearch_now() - run.started,
                          m_work.busy, emsearch_detail::kBusyStride, run.threads, run.parallel);
}

// The posterior of `position` over the configurations of `set` then the
// position (prior `prior`, M entries), gathered from the kernels of its
// first n values in `scratch`: returns Q (n x K), with the category counts
// in `counts` and the sums W, then Wx, in `sums` (2K entries).  Reads the
// search's state only, so any thread may call it.
template <class T>
T* EMSEARCH<T>::_gatherPosterior(int position, const int* set, int setSize, int n, const T* prior,
                                 int64_t M, T* scratch, T* counts, T*& sums)
{
    using namespace emsearch_detail;
    EM_WORK<T>& w = m_work;
    T* levels = scratch;
    T* inv = levels + levelsFor(M);
    T* Q = inv + 256;
    sums = Q + static_cast<int64_t>(w.numSamples) * w.maxCategories;
    KERNEL_ROWS<T> kernels{w.kernels,      w.kernelStart, static_cast<int64_t>(w.numSamples),
                           w.kernelNet,    w.values,      sums + 2 * w.maxCategories,
                           w.maxCategories};
    const T* x = w.values + static_cast<int64_t>(position) * w.numSamples;
    gatherSums(kernels, w.numCategories, set, setSize, position, prior, M, x, n,
               w.kernelNet->zeroRowGivesPrior(), levels, inv, Q, counts, sums,
               sums + w.numCategories[position]);
    return Q;
}

template <class T>
bool EMSEARCH<T>::_scoreOne(int position, const int* set, int setSize, int n, const T* prior,
                            int64_t M, const T* incoming, T* scratch, T* result)
{
    using namespace emsearch_detail;
    EM_WORK<T>& w = m_work;
    int K = w.numCategories[position];
    T* betas = result + kBetas;
    T* counts = betas + static_cast<int64_t>(w.paramWidth) * w.maxCategories;
    T* sums;
    T* Q = _gatherPosterior(position, set, setSize, n, prior, M, scratch, counts, sums);
    const T* x = w.values + static_cast<int64_t>(position) * w.numSamples;
    // Variances per category start from the incoming ones, or 0 (every
    // category then has weight and gets its own).
    for (int c = K; c < w.paramWidth * K; c++)
        betas[c] = incoming ? incoming[c] : 0;
    for (int c = 0; c < K; c++) {
        if (n > 0 && sums[c] > 0)
            betas[c] = sums[K + c] / sums[c];
        else if (incoming)
            betas[c] = incoming[c];
        else
            return false;
    }
    T sigma = 0;
    T L = w.kernelNet->fitNode(Q, x, 1, n, K, betas, &sigma);
    T score = countsScore(counts, M, K, static_cast<T*>(nullptr));
    if (L < KOVNET_LOGLIK_UNBOUNDED)
        score += L;
    result[kScore] = score;
    result[kSigma] = sigma;
    return true;
}

// Refresh and base network, as _baseNetwork, from kernels: priors on R's
// thread, each position's posterior and fit on any thread (a category
// without weight keeps W's mean, as it does there), tables on R's thread.
template <class T>
bool EMSEARCH<T>::_baseNetworkKernels(I_NETPARAMS<T>* current, I_NETPARAMS<T>*& base)
{
    EM_WORK<T>& w = m_work;
    int numNodes = w.numNodes;
    int n = w.numSamples;
    if (!_startBase(current, base))
        return false;
    _kernelScratch(w.maxCategories);
    int width = 2 * w.maxCategories + 1;
    for (int p = 0; p < numNodes; p++) {
        base->setParents(p, nullptr, 0);
        int K = w.numCategories[p];
        w.nodeStatus[p] =
            _prior(current, &p, 1, w.nodeResults + static_cast<int64_t>(p) * width, K);
    }
    // Per position: the prior, the counts (from maxCategories on) and the
    // fit (at 2 maxCategories).
    double units = 0;
    for (int p = 0; p < numNodes; p++)
        units += static_cast<double>(n) * w.numCategories[p];
    EM_REGION_RUN run = _openRegion(kRegionBase, units, w.scratchThreads);
#pragma omp parallel for schedule(dynamic, 1) num_threads(run.threads) if (run.parallel)
    for (int p = 0; p < numNodes; p++) {
        if (w.nodeStatus[p] != 0)
            continue;
        double t0 = emsearch_now();
        int thread = hv_thread();
        int K = w.numCategories[p];
        // The position's kernels are made block by block inside its pass.
        T* scratch = w.scratch[thread];
        int64_t levels = emsearch_detail::levelsFor(w.maxCategories);
        int64_t blockSize = levels / (K + 1) < 1024 ? levels / (K + 1) : 1024;
        if (blockSize < 1)
            blockSize = 1;
        T* Q = scratch + levels + 256;
        const T* x = w.values + static_cast<int64_t>(p) * n;
        T* row = w.nodeResults + static_cast<int64_t>(p) * width;
        T* counts = row + w.maxCategories;
        T* sums = Q + static_cast<int64_t>(n) * w.maxCategories;  // W, then Wx
        emsearch_detail::gatherNodeSumsFresh(w.kernelNet, p, K, row, x, n,
                                             w.kernelNet->zeroRowGivesPrior(), scratch,
                                             static_cast<int>(blockSize), Q, sums, sums + K);
        for (int c = 0; c < K; c++)
            counts[c] = sums[c];
        for (int c = 0; c < K; c++)
            if (n > 0 && sums[c] > 0)
                w.betas[p][c] = sums[K + c] / sums[c];
        row[2 * w.maxCategories] = w.kernelNet->fitNode(Q, x, 1, n, K, w.betas[p], &w.sigmas[p]);
        w.busy[thread * emsearch_detail::kBusyStride] += emsearch_now() - t0;
    }
    _closeRegion(run);
    for (int p = 0; p < numNodes; p++) {
        if (w.nodeStatus[p] != 0)
            continue;
        const T* counts = w.nodeResults + static_cast<int64_t>(p) * width + w.maxCategories;
        _setBaseNode(current, base, p, counts, counts[w.maxCategories]);
    }
    if (!_installBase(current, base))
        return false;
    _kernelsForParents();
    return true;
}

// The parent search needs kernels under the new parameters, for the
// positions it scores and their candidates only, made in one go.
template <class T>
void EMSEARCH<T>::_kernelsForParents()
{
    EM_WORK<T>& w = m_work;
    int numNodes = w.numNodes;
    for (int p = 0; p < numNodes; p++)
        w.kernelMark[p] = 0;
    char* needed = w.kernelMark;
    for (int p = 0; p < numNodes; p++) {
        int numFree;
        int numFixed = _splitCandidates(p, numFree);
        int largest = w.maxParents < numFixed + numFree ? w.maxParents : numFixed + numFree;
        if (numFixed + 1 > largest)
            continue;
        needed[p] = 2;
        for (int i = 0; i < numFixed; i++)
            needed[w.fixedParents[i]] = 2;
        for (int i = 0; i < numFree; i++)
            needed[w.freeCandidates[i]] = 2;
    }
    // Held in position order within the budget; the others are made
    // block by block where a set reads them.
    double budget = w.kernelBudget;
    int64_t total = 0;
    int count = 0;
    for (int p = 0; p < numNodes; p++) {
        w.kernelStart[p] = -1;
        int64_t size = static_cast<int64_t>(w.numCategories[p]) * w.numSamples;
        if (needed[p] != 2 || static_cast<double>(total + size) > budget)
            continue;
        w.kernelStart[p] = total;
        total += size;
        w.list[count++] = p;
    }
    // Made when a parent search first needs them: a search without one
    // never holds kernels.
    if (total > w.kernelCapacity) {
        KOVNET_FREE(w.kernels);
        w.kernels = nullptr;
        w.kernelCapacity = 0;
        w.kernels = kovnet_alloc<T>(total);
        w.kernelCapacity = total;
    }
    _computeKernels(w.list, count);
}

// The prior of one set on any thread (threadPrior with the thread's own
// exact priors), or kPriorOnRThread.
template <class T>
int EMSEARCH<T>::_threadPrior(int thread, int position, const int* set, int setSize, T* out,
                              int64_t M)
{
    EM_WORK<T>& w = m_work;
    int* list = w.list + static_cast<int64_t>(thread) * (w.numNodes + 1);
    for (int l = 0; l < setSize; l++)
        list[l] = set[l];
    list[setSize] = position;
    return w.kernelNet->threadPrior(list, setSize + 1, out, M, w.threadPriors[thread]);
}

// The next chunk's set count after one that took `seconds`: about 0.05 s of
// work, so that an interrupt is seen within 0.1 s, growing at most fourfold,
// at least one set per thread.
template <class T>
void EMSEARCH<T>::_resizeChunk(double seconds)
{
    EM_WORK<T>& w = m_work;
    double grown = seconds > 0 ? w.chunkSets * 0.05 / seconds : 4.0 * w.chunkSets;
    if (grown > 4.0 * w.chunkSets)
        grown = 4.0 * w.chunkSets;
    if (grown > 1e6)
        grown = 1e6;
    w.chunkSets = grown < w.numThreads ? w.numThreads : static_cast<int64_t>(grown);
}

#endif
