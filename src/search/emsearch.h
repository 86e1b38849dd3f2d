// EM structure search for a fixed node order.  Starting from a parentless
// prototype, every iteration takes one current network, re-estimates every
// node's parameters under its hidden-state posteriors, scores candidate
// parent sets node by node, and keeps per complexity the network with the
// highest log-likelihood.
//
// Inside the search a node is known by its position in the order: position p
// takes parents only among positions 0..p-1, so every network is acyclic.
// Samples are numNodes x numSamples doubles, the value of position p in
// sample j at j * numNodes + p; perturbations (signed 32-bit) use the same
// layout, and a non-zero entry leaves that sample out when that position is
// fitted.
//
//   emsearch_sets.h  candidate split and parent-set lists of one size
//   emsearch_step.h  one EM iteration: refresh, base network, parent search
//   emsearch_impl.h  estimate: set-up, selection rule, loop, report
#ifndef HALVIK_SEARCH_EMSEARCH_H
#define HALVIK_SEARCH_EMSEARCH_H

#include "core/allocator.h"
#include "core/netparams.h"

// Working state of one search: what the iteration step reads and the
// buffers it refills.  A plain record so that its owner (the search) can
// release it on any way out; every array comes from KOVNET_MALLOC.
template <class T>
struct EM_WORK {
    // the arguments of the running estimate
    int numNodes;
    int numSamples;
    const T* samples;
    const int* perturbations;
    int maxParents;
    int maxComplexity;
    const int* const* parentsPool;
    const int* const* fixedParentsPool;
    int maxCategories;
    int* numCategories;   // copy of the prototype's counts per position
    // buffers of the iteration step
    T** betas;            // per position, numCategories[p] values
    T* sigmas;            // numNodes values
    T* bestBetas;         // maxCategories values
    T bestSigma;
    I_NETPARAMS<T>** buckets;  // one per complexity slot
    int* freeCandidates;  // numNodes values
    int* fixedParents;    // numNodes values
    char* allowedMark;    // numNodes flags, all 0 between uses
    char* fixedMark;      // numNodes flags, all 0 between uses
    int* parentCategories;  // at least one value, maxParents when larger
    T* filtered;          // numSamples * numNodes values, with perturbations only
};

// The 32-bit score of the selection rule: truncation toward zero, and
// -2147483648 for a value outside the signed 32-bit range or not a number.
int emsearch_truncate_score(double score);

template <class T>
class EMSEARCH {
public:
    int m_numNets;               // complexity slots: maximum complexity + 1
    I_NETPARAMS<T>** m_nets;     // network kept per complexity, or null
    I_NETPARAMS<T>** m_newNets;  // networks of the running iteration
    T* m_loglikTrace;            // row k, slot c at k * m_numNets + c
    EM_WORK<T> m_work;

    EMSEARCH();
    // Releases every network and array.  The search routine calls _release
    // itself before an R error could skip this.
    ~EMSEARCH() { _release(); }

    // Runs the search from the parentless prototype `net` (read and cloned,
    // never changed; the caller keeps its reference).  0 when it ran, -1
    // when the arguments are refused (nothing changes then).
    int estimate(I_NETPARAMS<T>* net, int numSamples, const T* samples, const int* perturbations,
                 int maxParents, int maxComplexity, const int* const* parentsPool,
                 const int* const* fixedParentsPool, int emIterations, T stopDelta,
                 int stopDeltaAfter, int selectMode, int echo);

    // Appends to `setList` (growing it, `setCount` up by one per set) every
    // ascending extension of the partial set `current` (`curLen` values) to
    // `setSize` values whose added values come from `pool` in pool order and
    // each exceed the value before.  The call owns `current` and releases
    // it, except when `curLen` is negative or already `setSize`: then it
    // appends nothing and the caller keeps `current`.  Recursion depth is at
    // most `setSize` - `curLen`.
    void combinationSets(int**& setList, int& setCount, int* current, const int* pool,
                         int poolSize, int curLen, int setSize);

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
    void _releaseSlots(I_NETPARAMS<T>** slots);
    const T* _nodeData(int position, int& n);
    int _posterior(I_NETPARAMS<T>* net, int position, const int* parents, int count,
                   const T* data, int n);
    bool _baseNetwork(I_NETPARAMS<T>* current, I_NETPARAMS<T>*& base);
    void _searchParents(I_NETPARAMS<T>* current, int position);
    PROB_LIST<T>* _scoreSets(I_NETPARAMS<T>* current, int position, int** sets, int setCount,
                             int setSize, const T* data, int n, T& best, int& bestIndex);
    void _offer(int position, const int* set, int setSize, const PROB_LIST<T>* table, T best);
    void _merge();
    void _report(int numIterations, int selectMode, int numSamples);
};

extern template class EMSEARCH<double>;

#endif
