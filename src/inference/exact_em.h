// Exact EM for the structure of a mixture network: the E-step by the
// junction tree (inference/junction_tree.h) gives every observation's
// posterior of every node's family given all its observed values, the
// M-step (inference/em_update.h) each model's closed forms.  Each
// iteration's E-step also gives the observed-data log-likelihood of the
// current parameters, so the parameters returned are those whose
// log-likelihood was computed last; EM never lowers it.
//
// Observations go in chunks of a fixed number of blocks, the chunks of a
// wave on the threads, each thread with a junction tree of its own; the
// chunks' statistics are added in chunk order after each wave.  The chunks
// and waves do not depend on the thread count, so neither do the results,
// to the last bit.  Between waves the user's interrupts are polled.
//
// Use: plan(), then ask bytesFor() (and guard it) before allocate(); then
// hv_exact_em() on each start.
#ifndef HALVIK_INFERENCE_EXACT_EM_H
#define HALVIK_INFERENCE_EXACT_EM_H

#include <cmath>
#include <cstdint>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "core/interrupt.h"
#include "inference/em_statistics.h"
#include "inference/em_update.h"
#include "inference/junction_tree.h"

struct HV_EM_CONTROL {
    double tol;   // relative change of the log-likelihood that stops
    int maxIter;  // M-steps at most
};

// How one run ended.
struct HV_EM_RUN {
    int status;      // 0, or KOVNET_INTERRUPTED, or -6: an impossible observation
    int iterations;  // M-steps made
    bool converged;  // stopped by tol
    double loglik;   // of the parameters left in the network
    double* trace;   // iterations + 1 log-likelihoods, owned by the workspace
};

class CEmWorkspace {
public:
    CEmWorkspace();
    ~CEmWorkspace() { _release(); }
    CEmWorkspace(const CEmWorkspace&) = delete;
    CEmWorkspace& operator=(const CEmWorkspace&) = delete;

    // Plans the trees and the statistics of `net` for `numSamples`
    // observations on `threads` threads and at most `maxIter` iterations.
    // The status and bad node of CJunctionTree::plan.
    int plan(const KOVNET<char, double>& net, int64_t numSamples, int threads, int maxIter,
             int& badNode);
    const CJunctionTree& tree() const { return m_trees[0]; }
    int blockSize() const { return m_blockSize; }
    double bytesFor() const;
    // Allocates everything planned and reads the observations' counts and
    // floors.  After plan().
    template <class D>
    void allocate(const KOVNET<char, double>& net, const double* samples)
    {
        _allocate(net);
        hv_em_node_data<D>(samples, m_layout.numNodes, m_numSamples, m_nodes);
    }

    // The E-step: the statistics of all observations into stats() under
    // `net`'s parameters; false when the user interrupted.
    template <class D, class S>
    bool expect(const MIXNET<D, S>& net, const double* samples)
    {
        setTables(net);
        return expectWithTables(net, samples, true);
    }
    // The E-step in two parts: the trees take `net`'s tables (on R's
    // thread: it allocates), then the observations go through them; with
    // `poll` false the user's interrupts are left to the caller, and the
    // second part may run off R's thread.
    void setTables(const KOVNET<char, double>& net);
    template <class D, class S>
    bool expectWithTables(const MIXNET<D, S>& net, const double* samples, bool poll);
    // Chunks worked side by side, at most: trees beyond them would idle.
    int64_t waveChunks() const { return m_waveChunks; }
    int64_t numSamples() const { return m_numSamples; }
    const double* stats() const { return m_total; }
    const HV_EM_LAYOUT& layout() const { return m_layout; }
    const HV_EM_NODE_DATA* nodes() const { return m_nodes; }
    double* trace() { return m_trace; }
    bool* floored() { return m_floored; }

private:
    int m_numTrees;
    CJunctionTree* m_trees;
    HV_EM_LAYOUT m_layout;
    int64_t m_numSamples;
    int m_blockSize;
    int m_chunkBlocks;
    int64_t m_waveChunks;
    int m_maxIter;
    double* m_wave;   // m_waveChunks statistics
    double* m_total;  // the sums of all chunks
    HV_EM_NODE_DATA* m_nodes;
    double* m_trace;
    bool* m_floored;

    void _release();
    void _allocate(const KOVNET<char, double>& net);
    void _addWave(int64_t chunks);
};

template <class D, class S>
bool CEmWorkspace::expectWithTables(const MIXNET<D, S>& net, const double* samples, bool poll)
{
    int64_t size = m_layout.size;
    for (int64_t k = 0; k < size; k++)
        m_total[k] = 0;
    int64_t chunkRows = static_cast<int64_t>(m_chunkBlocks) * m_blockSize;
    int64_t numChunks = (m_numSamples + chunkRows - 1) / chunkRows;
    int B = m_blockSize;
    for (int64_t w0 = 0; w0 < numChunks; w0 += m_waveChunks) {
        int64_t chunks = numChunks - w0 < m_waveChunks ? numChunks - w0 : m_waveChunks;
#pragma omp parallel for schedule(dynamic, 1) num_threads(m_numTrees) if (m_numTrees > 1)
        for (int64_t k = 0; k < chunks; k++) {
            int t = 0;
#ifdef _OPENMP
            t = omp_get_thread_num();
#endif
            double* stats = m_wave + k * size;
            for (int64_t e = 0; e < size; e++)
                stats[e] = 0;
            int64_t start = (w0 + k) * chunkRows;
            int64_t end = start + chunkRows < m_numSamples ? start + chunkRows : m_numSamples;
            for (int64_t first = start; first < end; first += B) {
                int count = end - first < B ? static_cast<int>(end - first) : B;
                hv_em_block(net, m_trees[t], samples, first, count, m_layout, stats);
            }
        }
        _addWave(chunks);
        double work = static_cast<double>(chunks) * chunkRows * (size + 1);
        if (poll && kovnet_interrupted(static_cast<uint64_t>(work)))
            return false;
    }
    return true;
}

// Where a run stands between two iterations.
struct HV_EM_STATE {
    int it;           // the iteration whose E-step comes next
    double previous;  // the log-likelihood before it
};

// Starts a run of EM in `ws` from the network's own parameters.
inline void hv_em_begin(CEmWorkspace& ws, int numNodes, HV_EM_RUN& run, HV_EM_STATE& state)
{
    run.status = 0;
    run.iterations = 0;
    run.converged = false;
    run.trace = ws.trace();
    for (int v = 0; v < numNodes; v++)
        ws.floored()[v] = false;
    state.it = 0;
    state.previous = 0;
}

// After an E-step: records its log-likelihood and, unless the run ends
// there, makes the M-step.  False once the run has ended (run says how).
template <class D, class S>
bool hv_em_advance(MIXNET<D, S>& net, CEmWorkspace& ws, const HV_EM_CONTROL& control,
                   HV_EM_RUN& run, HV_EM_STATE& state)
{
    const double* stats = ws.stats();
    if (stats[kEmImpossible] > 0) {
        run.status = -6;
        return false;
    }
    double L = stats[kEmLoglik];
    int it = state.it;
    run.trace[it] = L;
    run.loglik = L;
    run.iterations = it;
    if (it > 0 && std::fabs(L - state.previous) <= control.tol * std::fabs(L)) {
        run.converged = true;
        return false;
    }
    if (it >= control.maxIter)
        return false;
    state.previous = L;
    state.it = it + 1;
    hv_em_maximise(net, stats, ws.layout(), ws.nodes(), ws.floored());
    return true;
}

// Runs EM on `net` from its own parameters, which it leaves at the last
// parameters whose log-likelihood was computed.
template <class D, class S>
void hv_exact_em(MIXNET<D, S>& net, CEmWorkspace& ws, const double* samples,
                 const HV_EM_CONTROL& control, HV_EM_RUN& run)
{
    HV_EM_STATE state;
    hv_em_begin(ws, net.m_numNodes, run, state);
    do {
        if (!ws.expect(net, samples)) {
            run.status = KOVNET_INTERRUPTED;
            return;
        }
    } while (hv_em_advance(net, ws, control, run, state));
}

#endif
