// EM structure search for a fixed node order.  Starting from a parentless
// prototype, every iteration takes one current network, re-estimates every
// node's parameters under its hidden-state posteriors, scores candidate
// parent sets node by node, and keeps per complexity the network with the
// highest log-likelihood.
//
// Inside the search a node is known by its position in the order: position p
// takes parents only among positions 0..p-1, so every network is acyclic.
// Samples are numNodes x numSamples doubles, held in one of two layouts:
// sample-major, the value of position p in sample j at j * numNodes + p,
// which the reference arithmetic reads, or node-major, at p * numSamples + j,
// which the kernel scoring reads.  The caller gives either; the search
// copies the other only when an iteration needs it.  Perturbations (signed
// 32-bit) use the sample-major layout, and a non-zero entry leaves that
// sample out when that position is fitted.
//
// Member definitions, included by search/emsearch.cpp only:
//   emsearch_sets_impl.h     candidate split and parent-set lists of one size
//   emsearch_step_impl.h     one EM iteration: refresh, base network, parent search
//   emsearch_plans_impl.h    the iteration's networks as plans: offers, merges, the winners made
//   emsearch_kernels_impl.h  kernel scoring of candidate sets
//   emsearch_sweep_impl.h    the parent search of every position at once, in chunks
//   emsearch_impl.h          estimate: set-up, selection rule, loop, report
#ifndef HALVIK_SEARCH_EMSEARCH_H
#define HALVIK_SEARCH_EMSEARCH_H

#include "core/allocator.h"
#include "core/kernel_net.h"
#include "core/netparams.h"
#include "models/set_priors.h"
#include "search/emsearch_pace.h"

// A network of the running iteration as the choices that make it from the
// base network (search/emsearch_plans_impl.h): plan `prev` (-1: the base
// network itself) with `position` given the best set of `size` parents; its
// complexity and log-likelihood.
template <class T>
struct EM_PLAN {
    int64_t prev;
    int position;
    int size;
    int complexity;
    T loglik;
};

// What a complexity slot is offered while a position's sizes are tried:
// plan `from` with the position given the best set of `size` parents, of
// log-likelihood `loglik` and with `prefix` the sum of its node
// log-likelihoods up to and with the position; `from` -1 for no offer.
template <class T>
struct EM_OFFER {
    int64_t from;
    int size;
    T loglik;
    T prefix;
};

// The candidate sets of one size for one position, as the parent search
// scores them (sets: `count` lists of `size` positions).
struct EM_GROUP {
    int position;
    int size;
    int** sets;
    int count;
};

// Where the parent search of an iteration takes its next sets: the next
// position and size to list, and the group and set to score next.
struct EM_CURSOR {
    int position;
    int size;
    int group;
    int set;
};

// The reduction's place: the position whose offers are open (-1 before
// the first), the group it holds (-1 for none) and that group's best.
template <class T>
struct EM_REDUCTION {
    int position;
    int group;
    T best;
    int bestIndex;
};

// Working state of one search: what the iteration step reads and the
// buffers it refills.  A plain record so that its owner (the search) can
// release it on any way out; every array comes from KOVNET_MALLOC.
template <class T>
struct EM_WORK {
    // the arguments of the running estimate
    int numNodes;
    int numSamples;
    const T* samples;  // sample-major, or null until the reference arithmetic needs it
    const T* values;   // node-major, or null until the kernel scoring needs it
    T* copied;         // whichever of the two the search made from the other, or null
    const int* perturbations;
    int maxParents;
    int maxComplexity;
    const int* const* parentsPool;
    const int* const* fixedParentsPool;
    int maxCategories;
    int* numCategories;  // copy of the prototype's counts per position
    // buffers of the iteration step
    int paramWidth;  // parameters per category: 1, or 2 with a variance per category
    T** betas;       // per position, paramWidth x numCategories[p] values
    T* sigmas;       // numNodes values
    T* bestBetas;    // paramWidth x maxCategories values
    T bestSigma;
    EM_OFFER<T>* buckets;  // one per complexity slot
    // The iteration's networks as plans: the plan of each slot (-1 for
    // none) and the sum of its node log-likelihoods before the position
    // being searched, the base network they start from and a copy of it to
    // measure complexities on; the base network's node log-likelihoods.
    EM_PLAN<T>* plans;
    int64_t planCount;
    int64_t planCapacity;
    int64_t* slotPlan;
    T* slotPrefix;
    I_NETPARAMS<T>* planBase;
    I_NETPARAMS<T>* probe;
    T* baseLogliks;
    // The best set of each size of every position, at position * sizeSlots
    // + size: its table, betas (paramWidth x maxCategories each), sigma,
    // score and parents (maxParents each).
    PROB_LIST<T>** choiceTables;
    T* choiceBetas;
    T* choiceSigma;
    T* choiceBest;
    int* choiceSets;
    int sizeSlots;          // sizes 0..sizeSlots-1
    int* freeCandidates;    // numNodes values
    int* fixedParents;      // numNodes values
    char* allowedMark;      // numNodes flags, all 0 between uses
    char* fixedMark;        // numNodes flags, all 0 between uses
    int* parentCategories;  // at least one value, maxParents when larger
    T* filtered;            // numSamples * numNodes values, with perturbations only
    T* counts;              // posterior counts of one candidate, rowBufferSize values
    T* entries;             // table entries of one candidate, rowBufferSize values
    uint64_t rowBufferSize;
    // Held here, not on the stack, so that the search releases them when an
    // R error (a refused allocation) leaves an iteration half-way.
    int** sets;  // the candidate sets of the size being tried
    int setCount;
    PROB_LIST<T>* table;      // the step's own table: a base row or the best set's
    I_NETPARAMS<T>* pending;  // a clone not yet stored in a slot
    int* list;                // numNodes + 1 values: a candidate set and its node

    // Kernel scoring (search/emsearch_kernels_impl.h); kernelNet is null while an
    // iteration scores through the reference arithmetic.
    I_KERNEL_NET* kernelNet;
    SET_PRIORS* priors;         // exact priors prepared once per iteration
    SET_PRIORS** threadPriors;  // the same for each thread's threadPrior
    PRIOR_TABLE* priorTable;    // an iteration's exact priors at once; both above read it
    bool priorSetsHeld;         // its sets named (or no table made): once per search
    T* kernels;                 // per held position numCategories[p] x numSamples values
    int64_t* kernelStart;       // numNodes offsets into kernels, -1: not held
    int64_t kernelCapacity;     // values kernels holds
    char* kernelMark;           // numNodes marks: 2 kernels needed, 1 computed
    T* nodeResults;             // base network: per position counts and its fit
    int* nodeStatus;            // base network: per position prior status
    int numThreads;
    int scratchThreads;      // threads with scratch, those that score sets (at most numThreads)
    double kernelBudget;     // values of kernels held, what their scratch leaves
    T** scratch;             // per thread: sample blocks, posterior, sums (64-byte aligned)
    T** scratchBlocks;       // the blocks the scratch lies in
    int64_t scratchConfigs;  // configurations the scratch is sized for
    int64_t chunkSets;       // candidate sets per chunk between interrupt checks
    EM_GROUP* groups;        // the groups the chunks take their sets from, in order
    int groupCount;
    int groupCapacity;
    int* chunkGroup;           // per set of the chunk: its group
    int* chunkItem;            // per set of the chunk: its index in the group
    int* chunkRuns;            // where each run of neighbouring sets starts, and the end
    T* chunkPriors;            // chunk x chunkStride priors
    T* chunkResults;           // chunk x resultStride results
    int* chunkStatus;          // per set of the chunk: prior status, then flags
    int64_t* chunkConfigs;     // per set of the chunk: configurations
    int64_t chunkSetCapacity;  // sets chunkStatus, chunkConfigs, chunkGroup and chunkItem hold
    int64_t chunkCapacity;     // sets the chunk buffers hold
    int64_t chunkStride;       // configurations per set they hold
    double* busy;              // per thread, kBusyStride apart: busy seconds of a region
};

// The 32-bit score of the selection rule: truncation toward zero, and
// -2147483648 for a value outside the signed 32-bit range or not a number.
int emsearch_truncate_score(double score);

// Whether `score` beats `best` by more than rounding: larger by over a
// relative 1e-11.  Scores are sums over every sample; two candidates that
// score the same in exact arithmetic (every set of a node whose values say
// nothing of its category, for one) differ in their last bits with the
// order of the sums, which the kernel scoring and the reference arithmetic
// take differently.  Counting such scores as equal keeps the earlier set,
// or the network already held, on both.
inline bool emsearch_beats(double score, double best)
{
    double a = score < 0 ? -score : score;
    double b = best < 0 ? -best : best;
    return score - best > 1e-11 * (a > b ? a : b);
}

// A progress report, called on R's thread before each node's parent search,
// where the search may also be interrupted: the node's position (0-based)
// and the number of positions.  It must not raise an R error.
typedef void (*EM_PROGRESS)(void* data, int position, int numNodes);

template <class T>
class EMSEARCH {
public:
    int m_numNets;               // complexity slots: maximum complexity + 1
    I_NETPARAMS<T>** m_nets;     // network kept per complexity, or null
    I_NETPARAMS<T>** m_newNets;  // networks of the running iteration
    T* m_loglikTrace;            // row k, slot c at k * m_numNets + c
    int m_traceRows = 0;         // rows m_loglikTrace holds
    EM_WORK<T> m_work;
    EM_PROGRESS m_progress = nullptr;  // optional, with its data
    void* m_progressData = nullptr;
    // How the last estimate ended: the iterations it ran, the change of
    // log-likelihood of the last one (the stop rule's delta; over the
    // log-likelihood's magnitude when the stop is relative), and whether
    // it ended at the iteration bound rather than by the stop delta or for
    // lack of a network; and the period of the cycle of networks it ended
    // on under the relative stop (0 for none).
    int m_iterationsRun = 0;
    T m_lastDelta = 0;
    bool m_stoppedAtBound = false;
    int m_cyclePeriod = 0;
    // Whether stopDelta bounds the change over the magnitude of the
    // log-likelihood instead of the change itself: a tolerance that means
    // the same on a hundred observations and on a million.
    bool m_relativeStop = false;

    EMSEARCH();
    // Releases every network and array.  The search routine calls _release
    // itself before an R error could skip this.
    ~EMSEARCH() { _release(); }

    // Runs the search from the parentless prototype `net` (read and cloned,
    // never changed; the caller keeps its reference) on the samples, given
    // sample-major in `samples` or node-major in `byNode` (at least one of
    // them; both read only).  0 when it ran, -1 when the arguments are refused
    // (nothing changes then).
    int estimate(I_NETPARAMS<T>* net, int numSamples, const T* samples, const int* perturbations,
                 int maxParents, int maxComplexity, const int* const* parentsPool,
                 const int* const* fixedParentsPool, int emIterations, T stopDelta,
                 int stopDeltaAfter, int selectMode, int echo, const T* byNode = nullptr);

    // Appends to `setList` (growing it, `setCount` up by one per set) every
    // ascending extension of the partial set `current` (`curLen` values) to
    // `setSize` values whose added values come from `pool` in pool order and
    // each exceed the value before.  The call owns `current` and releases
    // it, except when `curLen` is negative or already `setSize`: then it
    // appends nothing and the caller keeps `current`.  Recursion depth is at
    // most `setSize` - `curLen`.
    void combinationSets(int**& setList, int& setCount, int* current, const int* pool, int poolSize,
                         int curLen, int setSize);

    // Splits the candidate parents of `position` into its fixed parents and
    // its free candidates (both ascending positions below `position`, into
    // m_work's buffers).  Returns the number of fixed parents; `numFree`
    // receives the number of free candidates.
    int _splitCandidates(int position, int& numFree);

    // Every set of `setSize` positions made of the `numFixed` fixed parents
    // followed by setSize - numFixed of the `numFree` free candidates, free
    // parts in lexicographic order.  Null with count 0 when there are none.
    int** _setList(int setSize, const int* fixed, int numFixed, const int* free, int numFree,
                   int& setCount);

    static void _releaseSetList(int** setList, int setCount);

    // The slot picked by the selection rule, or -1 when nothing is picked.
    int _select(int selectMode, int numSamples);

    // One EM iteration on the current network `current`; fills m_newNets.
    // False when it stopped without a base network.
    bool _iterate(I_NETPARAMS<T>* current);

    void _release();

private:
    static void _appendSet(int**& setList, int& setCount, int* set);
    void _allocWork(int numNodes, int numSamples, int maxCategories, const int* categories,
                    int maxParents, bool filtered);
    void _releaseWork();
    void _rowBuffers(uint64_t size);
    void _replaceTable(PROB_LIST<T>* table);
    void _releaseSlots(I_NETPARAMS<T>** slots);
    const T* _bySample();
    const T* _nodeData(int position, int& n);
    int _posterior(I_NETPARAMS<T>* net, int position, const int* parents, int count, const T* data,
                   int n);
    bool _startBase(I_NETPARAMS<T>* current, I_NETPARAMS<T>*& base);
    void _setBaseNode(I_NETPARAMS<T>* current, I_NETPARAMS<T>* base, int p, const T* counts, T L);
    bool _installBase(I_NETPARAMS<T>* current, I_NETPARAMS<T>*& base);
    bool _baseNetwork(I_NETPARAMS<T>* current, I_NETPARAMS<T>*& base);
    void _searchParents(I_NETPARAMS<T>* current, int position);
    void _scoreSets(I_NETPARAMS<T>* current, int position, int** sets, int setCount, int setSize,
                    const T* data, int n, T& best, int& bestIndex);
    // the iteration's networks as plans (search/emsearch_plans_impl.h)
    void _startPlans();
    int64_t _addPlan(const EM_PLAN<T>& plan);
    int64_t _choice(int position, int size) const;
    void _offer(int position, const int* set, int setSize, T best);
    void _clearOffers();
    void _merge(int position);
    I_NETPARAMS<T>* _planned(int64_t g);
    void _finishPlans();
    void _releasePlans();
    // Room for one more row of the trace (doubled, at most `rows`).
    void _growTrace(int rows);
    // The largest relative change between the last `period` rows of the
    // trace (the first `rows` rows filled) and the `period` rows before
    // them, over every complexity; infinite when a slot holds a network in
    // one and not the other, or the trace is too short.  Returns as soon as
    // the change reaches `enough`.
    T _cycleChange(int rows, int period, T enough) const;
    void _report(int numIterations, int selectMode, int numSamples);

    // kernel scoring (search/emsearch_kernels_impl.h)
    int _retrySampleSize(I_NETPARAMS<T>* net);
    bool _useKernels(I_NETPARAMS<T>* current);
    void _releaseKernelWork();
    uint64_t _scratchValues(int64_t configs) const;
    void _kernelScratch(int64_t configs);
    void _chunkSets(int64_t sets);
    void _chunkBuffers(int64_t sets, int64_t configs);
    int64_t _resultStride() const;
    void _resizeChunk(double seconds);
    EM_REGION_RUN _openRegion(int kind, double units, int most);
    void _closeRegion(const EM_REGION_RUN& run);
    int _regionThreads(int most);
    int _threadPrior(int thread, int position, const int* set, int setSize, T* out, int64_t M);
    void _holdPriorSets();
    void _fillPriorTable();
    void _computeKernels(const int* positions, int count);
    int _prior(I_NETPARAMS<T>* net, const int* list, int length, T* out, int64_t M,
               bool* drawn = nullptr);
    bool _baseNetworkKernels(I_NETPARAMS<T>* current, I_NETPARAMS<T>*& base);
    void _kernelsForParents();
    // the parent search of every position at once (search/emsearch_sweep_impl.h)
    void _sweepParents(I_NETPARAMS<T>* current);
    bool _addGroup(EM_CURSOR& cursor);
    void _dropGroups(int keep);
    int64_t _configurations(int position, const int* set, int size) const;
    int _fillChunk(EM_CURSOR& cursor);
    void _chunkPriors(I_NETPARAMS<T>* current, int count);
    int _chunkRuns(int count, int threads);
    void _scoreInChunk(int i, int thread);
    void _scoreChunk(int count);
    void _reachPosition(EM_REDUCTION<T>& r, int position);
    void _closeGroup(EM_REDUCTION<T>& r);
    void _reduceChunk(I_NETPARAMS<T>* current, int count, EM_REDUCTION<T>& r);
    void _holdBest(EM_REDUCTION<T>& r, int index, const T* result, int64_t M);
    T* _gatherPosterior(int position, const int* set, int setSize, int n, const T* prior, int64_t M,
                        T* scratch, T* counts, T*& sums);
    bool _scoreOne(int position, const int* set, int setSize, int n, const T* prior, int64_t M,
                   const T* incoming, T* scratch, T* result);
};

extern template class EMSEARCH<double>;

#endif
