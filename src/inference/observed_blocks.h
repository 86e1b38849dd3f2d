// Inference over many observations at once: the block size a junction tree
// is allocated for, and the per-observation log-likelihoods of a range of
// blocks computed on several threads, each with a tree of its own.
//
// Every block is worked by one thread from start to end and writes only its
// own observations, so the results do not depend on the thread count or on
// which thread took which block.  Nothing here calls R: the trees are
// planned and allocated before, on R's thread.
#ifndef HALVIK_INFERENCE_OBSERVED_BLOCKS_H
#define HALVIK_INFERENCE_OBSERVED_BLOCKS_H

#include <cstdint>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "inference/observed_inference.h"

// Observations per block when the network's clusters allow it, and the
// memory one tree's blocks may hold before they are made smaller.
const int kHvBlockSize = 256;
const double kHvBlockBudget = 64.0 * 1024 * 1024;

// The largest block that fits the budget.
inline int hv_block_size(const CJunctionTree& tree)
{
    int B = kHvBlockSize;
    while (B > 1 && tree.bytesFor(B) > kHvBlockBudget)
        B /= 2;
    return B;
}

// Log-likelihoods of the observations of blocks firstBlock .. lastBlock-1
// (blocks of trees[0]'s block size) into loglik[observation].  trees[t] is
// thread t's tree, every one planned and allocated for `net` with the same
// block size.
template <class D, class S>
void hv_loglik_blocks(const MIXNET<D, S>& net, CJunctionTree* const* trees, int numThreads,
                      const double* samples, int64_t numSamples, int64_t firstBlock,
                      int64_t lastBlock, double* loglik)
{
    const int B = trees[0]->blockSize();
    HV_INFERENCE_OUTPUT out = {loglik, nullptr, nullptr, nullptr};
#pragma omp parallel for schedule(dynamic, 1) num_threads(numThreads) if (numThreads > 1)
    for (int64_t block = firstBlock; block < lastBlock; block++) {
        int thread = 0;
#ifdef _OPENMP
        thread = omp_get_thread_num();
#endif
        int64_t first = block * B;
        int count = numSamples - first < B ? static_cast<int>(numSamples - first) : B;
        hv_infer_block(net, *trees[thread], samples, numSamples, first, count, out);
    }
}

#endif
