// The parent search of one iteration on the kernel path, every position at
// once.  Candidate sets are scored from kernels computed before the search
// under the refreshed parameters, so a set's score depends on nothing the
// search of an earlier position changes: the sets of every position and
// every size can be scored side by side.  They are taken in the order of
// the position-by-position search (positions ascending, sizes ascending,
// each size's sets in list order) and cut into chunks that run past
// position boundaries, each chunk scored in one parallel region.  What does
// depend on the earlier positions (the networks offered each best set, the
// means a set without weight in a category keeps, a sample cache drawn on
// R's thread) happens in the reduction, on R's thread in that order, as the
// position-by-position search does it.  A search of many small positions
// thus waits at one barrier per chunk instead of one per position and size.
#ifndef HALVIK_SEARCH_EMSEARCH_SWEEP_IMPL_H
#define HALVIK_SEARCH_EMSEARCH_SWEEP_IMPL_H

#include <chrono>
#include <climits>

#include <R_ext/Utils.h>

#include "search/emsearch.h"
#include "search/emsearch_kernels_impl.h"

// Appends the set list of the next position and size that has candidate
// sets, after `cursor`, and moves the cursor past it.  False when no
// position is left.
template <class T>
bool EMSEARCH<T>::_addGroup(EM_CURSOR& cursor)
{
    EM_WORK<T>& w = m_work;
    while (cursor.position < w.numNodes) {
        int numFree;
        int numFixed = _splitCandidates(cursor.position, numFree);
        int largest = w.maxParents < numFixed + numFree ? w.maxParents : numFixed + numFree;
        if (cursor.size <= numFixed)
            cursor.size = numFixed + 1;
        if (cursor.size > largest) {
            cursor.position++;
            cursor.size = 0;
            continue;
        }
        // Room first, so that a refused allocation leaves no list unheld.
        if (w.groupCount == w.groupCapacity) {
            int capacity = w.groupCapacity < 4 ? 4 : 2 * w.groupCapacity;
            EM_GROUP* grown = kovnet_alloc<EM_GROUP>(capacity);
            for (int g = 0; g < w.groupCount; g++)
                grown[g] = w.groups[g];
            KOVNET_FREE(w.groups);
            w.groups = grown;
            w.groupCapacity = capacity;
        }
        int size = cursor.size++;
        int count;
        int** sets = _setList(size, w.fixedParents, numFixed, w.freeCandidates, numFree, count);
        if (count == 0) {
            _releaseSetList(sets, count);
            continue;
        }
        w.groups[w.groupCount++] = EM_GROUP{cursor.position, size, sets, count};
        return true;
    }
    return false;
}

// Releases the set lists of the groups before `keep` and moves the rest to
// the front.
template <class T>
void EMSEARCH<T>::_dropGroups(int keep)
{
    EM_WORK<T>& w = m_work;
    for (int g = 0; g < keep && g < w.groupCount; g++)
        _releaseSetList(w.groups[g].sets, w.groups[g].count);
    int kept = 0;
    for (int g = keep; g < w.groupCount; g++)
        w.groups[kept++] = w.groups[g];
    w.groupCount = kept;
}

// The configurations of a set of `size` parents for `position`, or -1
// beyond the 32-bit range.
template <class T>
int64_t EMSEARCH<T>::_configurations(int position, const int* set, int size) const
{
    int64_t M = m_work.numCategories[position];
    for (int l = 0; l < size && M <= INT_MAX; l++)
        M *= m_work.numCategories[set[l]];
    return M <= INT_MAX ? M : -1;
}

// The next chunk: up to chunkSets sets from `cursor.group`, set
// `cursor.set` on, into chunkGroup and chunkItem, and while the chunk's
// priors and results (its sets times the configurations of its largest)
// stay within about kChunkValues values, so that a chunk of many small
// sets does not grow its buffers beyond what the sets need.  Returns their
// count, 0 when every set has been taken.
template <class T>
int EMSEARCH<T>::_fillChunk(EM_CURSOR& cursor)
{
    const int64_t kChunkValues = int64_t(1) << 21;
    EM_WORK<T>& w = m_work;
    _chunkSets(w.chunkSets);
    int count = 0;
    int64_t largest = 1;
    while (count < w.chunkSets) {
        if (cursor.group >= w.groupCount || cursor.set >= w.groups[cursor.group].count) {
            if (cursor.group < w.groupCount)
                cursor.group++;
            cursor.set = 0;
            if (cursor.group >= w.groupCount && !_addGroup(cursor))
                break;
            continue;
        }
        const EM_GROUP& g = w.groups[cursor.group];
        int64_t M = _configurations(g.position, g.sets[cursor.set], g.size);
        if (M > largest)
            largest = M;
        if (count >= w.numThreads && (count + 1) * largest > kChunkValues)
            break;
        w.chunkGroup[count] = cursor.group;
        w.chunkItem[count] = cursor.set++;
        count++;
    }
    return count;
}

// The configuration count and status of every set of the chunk, and the
// buffers and scratch sized for its largest.  The threads make the priors
// beside the sums (threadPrior); where a set has too many configurations
// to count, every prior of the chunk is made here, in list order.
template <class T>
void EMSEARCH<T>::_chunkPriors(I_NETPARAMS<T>* current, int count)
{
    EM_WORK<T>& w = m_work;
    int64_t largest = 0;
    bool anyThread = true;
    for (int i = 0; i < count; i++) {
        const EM_GROUP& g = w.groups[w.chunkGroup[i]];
        int64_t M = _configurations(g.position, g.sets[w.chunkItem[i]], g.size);
        w.chunkConfigs[i] = M;
        anyThread = anyThread && M > 0;
        if (M > largest)
            largest = M;
    }
    _chunkBuffers(count, largest);
    _kernelScratch(largest);
    if (anyThread) {
        for (int t = 0; t < w.numThreads; t++)
            w.kernelNet->prepareThreadPrior(w.threadPriors[t]);
        for (int i = 0; i < count; i++)
            w.chunkStatus[i] = emsearch_detail::kPriorPending;
        return;
    }
    for (int i = 0; i < count; i++) {
        const EM_GROUP& g = w.groups[w.chunkGroup[i]];
        const int* set = g.sets[w.chunkItem[i]];
        for (int l = 0; l < g.size; l++)
            w.list[l] = set[l];
        w.list[g.size] = g.position;
        int64_t M = w.chunkConfigs[i];
        w.chunkStatus[i] = _prior(current, w.list, g.size + 1,
                                  M > 0 ? w.chunkPriors + i * w.chunkStride : nullptr, M);
    }
}

// The chunk's `count` sets as runs of neighbours for `threads` threads,
// from chunkRuns[r] to chunkRuns[r + 1]: neighbouring sets share their node
// and most of their parents, whose kernels and values a thread that takes
// them in a row still finds in its cache.  A run is at most 8 sets and an
// eighth of a thread's share of the sets still to be taken, so that runs
// shrink to single sets towards the end of the chunk and a thread that
// loses its core holds back little.  Returns the number of runs.
template <class T>
int EMSEARCH<T>::_chunkRuns(int count, int threads)
{
    EM_WORK<T>& w = m_work;
    int runs = 0;
    for (int i = 0; i < count; runs++) {
        w.chunkRuns[runs] = i;
        int size = (count - i) / (8 * threads);
        i += size < 1 ? 1 : size > 8 ? 8 : size;
    }
    w.chunkRuns[runs] = count;
    return runs;
}

// Sums and fits of set `i` of the chunk on thread `thread`, into its own
// result row; flags: 1 scored, 2 waits for the means of the set before it
// (in the reduction).
template <class T>
void EMSEARCH<T>::_scoreInChunk(int i, int thread)
{
    using namespace emsearch_detail;
    EM_WORK<T>& w = m_work;
    const EM_GROUP& g = w.groups[w.chunkGroup[i]];
    const int* set = g.sets[w.chunkItem[i]];
    T* prior = w.chunkPriors + i * w.chunkStride;
    if (w.chunkStatus[i] == kPriorPending)
        w.chunkStatus[i] = _threadPrior(thread, g.position, set, g.size, prior, w.chunkConfigs[i]);
    if (w.chunkStatus[i] == 0) {
        bool scored = _scoreOne(g.position, set, g.size, w.numSamples, prior, w.chunkConfigs[i],
                                nullptr, w.scratch[thread], w.chunkResults + i * _resultStride());
        w.chunkStatus[i] = scored ? 1 : 2;
    }
}

// Every set of the chunk on the threads, run by run.
template <class T>
void EMSEARCH<T>::_scoreChunk(int count)
{
    EM_WORK<T>& w = m_work;
    double units = 0;
    for (int i = 0; i < count; i++)
        units +=
            static_cast<double>(w.numSamples) * (w.chunkConfigs[i] > 0 ? w.chunkConfigs[i] : 0);
    EM_REGION_RUN run = _openRegion(kRegionSets, units, w.scratchThreads);
    int runs = _chunkRuns(count, run.parallel ? run.threads : 1);
#pragma omp parallel for schedule(dynamic, 1) num_threads(run.threads) if (run.parallel)
    for (int r = 0; r < runs; r++) {
        double t0 = emsearch_now();
        int thread = hv_thread();
        for (int i = w.chunkRuns[r]; i < w.chunkRuns[r + 1]; i++)
            _scoreInChunk(i, thread);
        w.busy[thread * emsearch_detail::kBusyStride] += emsearch_now() - t0;
    }
    _closeRegion(run);
}

// Moves the reduction on to `position`: the positions before it get their
// offers merged, each one after the other as the position-by-position
// search visits them (a position without candidate sets merges nothing),
// and each is reported and may be interrupted before its sets are taken.
template <class T>
void EMSEARCH<T>::_reachPosition(EM_REDUCTION<T>& r, int position)
{
    while (r.position < position) {
        _closeGroup(r);
        if (r.position >= 0)
            _merge(r.position);
        r.position++;
        if (r.position >= m_work.numNodes)
            break;
        R_CheckUserInterrupt();
        if (m_progress)
            m_progress(m_progressData, r.position, m_work.numNodes);
        _clearOffers();
    }
}

// Offers the best set of the group the reduction holds, if any.
template <class T>
void EMSEARCH<T>::_closeGroup(EM_REDUCTION<T>& r)
{
    EM_WORK<T>& w = m_work;
    if (r.group >= 0 && w.table && r.bestIndex >= 0) {
        const EM_GROUP& g = w.groups[r.group];
        _offer(g.position, g.sets[r.bestIndex], g.size, r.best);
    }
    _replaceTable(nullptr);
    r.group = -1;
    r.best = KOVNET_LOGLIK_MISSING;
    r.bestIndex = -1;
    w.bestSigma = 0;
}

// The chunk's results in list order, as _scoreSets takes them: a prior the
// threads left is made here, with the retry rule; once that drew a sample
// cache, the later sets of the chunk take their priors from it, as on one
// thread.  A score wins when it beats its group's best beyond rounding.
template <class T>
void EMSEARCH<T>::_reduceChunk(I_NETPARAMS<T>* current, int count, EM_REDUCTION<T>& r)
{
    using namespace emsearch_detail;
    EM_WORK<T>& w = m_work;
    int n = w.numSamples;
    int64_t resultStride = _resultStride();
    bool drawn = false;
    for (int i = 0; i < count; i++) {
        const EM_GROUP& g = w.groups[w.chunkGroup[i]];
        if (w.chunkGroup[i] != r.group) {
            _reachPosition(r, g.position);
            _closeGroup(r);
            r.group = w.chunkGroup[i];
        }
        const int* set = g.sets[w.chunkItem[i]];
        int position = g.position;
        int K = w.numCategories[position];
        T* result = w.chunkResults + i * resultStride;
        T* prior = w.chunkPriors + i * w.chunkStride;
        int64_t M = w.chunkConfigs[i];
        if (w.chunkStatus[i] == kPriorOnRThread || (drawn && w.chunkStatus[i] >= 0)) {
            for (int l = 0; l < g.size; l++)
                w.list[l] = set[l];
            w.list[g.size] = position;
            w.chunkStatus[i] = _prior(current, w.list, g.size + 1, prior, M, &drawn);
            if (w.chunkStatus[i] == 0)
                w.chunkStatus[i] =
                    _scoreOne(position, set, g.size, n, prior, M, nullptr, w.scratch[0], result)
                        ? 1
                        : 2;
        }
        if (w.chunkStatus[i] <= 0)
            continue;
        if (w.chunkStatus[i] == 2)
            _scoreOne(position, set, g.size, n, prior, M, w.betas[position], w.scratch[0], result);
        for (int c = 0; c < w.paramWidth * K; c++)
            w.betas[position][c] = result[kBetas + c];
        w.sigmas[position] = result[kSigma];
        if (emsearch_beats(result[kScore], r.best))
            _holdBest(r, w.chunkItem[i], result, M);
    }
}

// The set at `index` of the reduction's group becomes its best: its score,
// betas, sigma and table.
template <class T>
void EMSEARCH<T>::_holdBest(EM_REDUCTION<T>& r, int index, const T* result, int64_t M)
{
    using namespace emsearch_detail;
    EM_WORK<T>& w = m_work;
    const EM_GROUP& g = w.groups[r.group];
    int K = w.numCategories[g.position];
    r.best = result[kScore];
    r.bestIndex = index;
    for (int c = 0; c < w.paramWidth * K; c++)
        w.bestBetas[c] = result[kBetas + c];
    w.bestSigma = result[kSigma];
    _replaceTable(nullptr);
    _rowBuffers(M);
    countsScore(result + kBetas + static_cast<int64_t>(w.paramWidth) * w.maxCategories, M, K,
                w.entries);
    for (int l = 0; l < g.size; l++)
        w.parentCategories[l] = w.numCategories[g.sets[index][l]];
    _replaceTable(newTable<T>(K, w.maxCategories, g.size, w.parentCategories, w.entries,
                              static_cast<int>(M)));
}

// Every position's parent search of the iteration, in chunks.
template <class T>
void EMSEARCH<T>::_sweepParents(I_NETPARAMS<T>* current)
{
    EM_WORK<T>& w = m_work;
    EM_CURSOR cursor{0, 0, 0, 0};
    EM_REDUCTION<T> r{-1, -1, KOVNET_LOGLIK_MISSING, -1};
    _dropGroups(w.groupCount);
    _replaceTable(nullptr);
    for (;;) {
        auto started = std::chrono::steady_clock::now();
        int count = _fillChunk(cursor);
        if (count == 0)
            break;
        _chunkPriors(current, count);
        _scoreChunk(count);
        _reduceChunk(current, count, r);
        _resizeChunk(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        // Only the group the reduction holds can have sets still to come.
        int keep = r.group < 0 ? w.groupCount : r.group;
        cursor.group -= keep;
        r.group -= keep;
        _dropGroups(keep);
        // The search holds everything an interrupt leaves behind.
        R_CheckUserInterrupt();
    }
    _reachPosition(r, w.numNodes);
    _dropGroups(w.groupCount);
}

#endif
