// Exact EM for the structure of a mixture network: the E-step by the
// junction tree (inference/junction_tree.h) gives every observation's
// posterior of every node's family given all its observed values, the
// M-step (inference/em_update.h) each model's closed forms.  Each
// iteration's E-step also gives the observed-data log-likelihood of the
// current parameters, so the parameters returned are those whose
// log-likelihood was computed last; EM never lowers it (with a prior on
// the Gaussian parameters, it never lowers the log-posterior instead).
//
// With `accelerate`, iterations are squared extrapolations of two EM steps
// (inference/em_squarem.h) followed by an EM step from the proposal: a
// proposal whose log-likelihood falls below the last one accepted, or
// whose observations are not all possible, is dropped for the plain EM
// step, so the log-likelihoods accepted never decrease either.  The trace
// holds the accepted ones; every E-step counts against maxIter.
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
#include <cstring>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "core/interrupt.h"
#include "core/threads.h"
#include "inference/em_squarem.h"
#include "inference/em_statistics.h"
#include "inference/em_update.h"
#include "inference/junction_tree.h"

struct HV_EM_CONTROL {
    double tol;         // relative change of the log-likelihood that stops
    int maxIter;        // E-steps after the first, at most
    bool accelerate;    // squared extrapolation of the EM steps
    HV_EM_PRIOR prior;  // when on, EM climbs to the posterior mode
};

// How one run ended.
struct HV_EM_RUN {
    int status;       // 0, or KOVNET_INTERRUPTED, or -6: an impossible observation
    int iterations;   // log-likelihoods accepted after the first
    int evaluations;  // E-steps made
    bool converged;   // stopped by tol
    double loglik;    // of the parameters left in the network
    double climbed;   // what EM climbed there: loglik, plus the log prior with one
    double* trace;    // iterations + 1 of what it climbed, owned by the workspace
};

// What the observations alone give a fit under one model: each node's
// count, mean, variance and floor, and per observation the data-only term
// of its density (null for a model without one).  Networks fitted on one
// copy of the data read it once.
struct HV_EM_DATA {
    const HV_EM_NODE_DATA* nodes;
    const double* rest;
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
    // floors.  After plan().  `shared`, when given, holds what the same
    // observations gave another workspace under the same model, copied
    // instead of read again.
    template <class D>
    void allocate(const KOVNET<char, double>& net, const double* samples,
                  const HV_EM_DATA* shared = nullptr)
    {
        _allocate(net);
        int n = m_layout.numNodes;
        if (shared)
            std::memcpy(m_nodes, shared->nodes, sizeof(HV_EM_NODE_DATA) * n);
        else
            hv_em_node_data<D>(samples, n, m_numSamples, m_nodes);
        if (HV_DENSITY_REST<D>::none)
            return;
        m_rest = kovnet_alloc<double>(static_cast<uint64_t>(m_numSamples) + 1);
        if (shared)
            std::memcpy(m_rest, shared->rest, sizeof(double) * (m_numSamples + 1));
        else
            hv_rest_of_rows<D>(samples, n, m_numSamples, m_rest);
    }
    // What allocate() read from the observations.
    HV_EM_DATA data() const { return HV_EM_DATA{m_nodes, m_rest}; }

    // The E-step: the statistics of all observations into stats() under
    // `net`'s parameters; false when the user interrupted.
    template <class D, class S>
    bool expect(const MIXNET<D, S>& net, const double* samples)
    {
        setTables(net);
        return expectWithTables(net, samples, true);
    }
    // The E-step in two parts: the trees take `net`'s tables (into memory
    // they hold), then the observations go through them; with `poll` false
    // the user's interrupts are left to the caller, and both parts may run
    // off R's thread.
    void setTables(const KOVNET<char, double>& net);
    template <class D, class S>
    bool expectWithTables(const MIXNET<D, S>& net, const double* samples, bool poll);
    // Chunks worked side by side, at most: trees beyond them would idle.
    int64_t waveChunks() const { return m_waveChunks; }
    // The work of one E-step in core/threads.h's units (the doubles of the
    // trees' block tables filled per observation, times the observations).
    double stepWork() const { return m_rowWork * static_cast<double>(m_numSamples); }
    int64_t numSamples() const { return m_numSamples; }
    const double* stats() const { return m_total; }
    const HV_EM_LAYOUT& layout() const { return m_layout; }
    const HV_EM_NODE_DATA* nodes() const { return m_nodes; }
    double* trace() { return m_trace; }
    bool* floored() { return m_floored; }
    // kSquaremVectors vectors of the parameters, layout().size each.
    double* squarem() { return m_squarem; }

private:
    int m_numTrees;
    CJunctionTree* m_trees;
    HV_EM_LAYOUT m_layout;
    int64_t m_numSamples;
    int m_blockSize;
    int m_chunkBlocks;
    int64_t m_waveChunks;
    int m_maxIter;
    double m_rowWork;  // doubles of the block tables per observation
    double* m_wave;    // m_waveChunks statistics
    double* m_total;   // the sums of all chunks
    HV_EM_NODE_DATA* m_nodes;
    double* m_trace;
    bool* m_floored;
    double* m_squarem;
    double* m_rest;  // per observation, the data-only term of its density, or null
    double* m_room;  // hv_em_block's room, per tree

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
        // A workspace of one tree may run inside another's region (fits side
        // by side); one of several trees is on R's thread, where the policy
        // reads the load.
        double waveWork = static_cast<double>(chunks) * chunkRows * m_rowWork;
        int threads = m_numTrees > 1 ? hv_region_threads(waveWork, m_numTrees) : 1;
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads) if (threads > 1)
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
            m_trees[t].clearFamilyCounts();
            for (int64_t first = start; first < end; first += B) {
                int count = end - first < B ? static_cast<int>(end - first) : B;
                hv_em_block(net, m_trees[t], samples, m_rest, first, count, m_layout, stats,
                            m_room + t * hv_em_block_room(m_layout.numNodes, B));
            }
            hv_em_family_counts(m_trees[t], m_layout, stats);
        }
        _addWave(chunks);
        double work = static_cast<double>(chunks) * chunkRows * (size + 1);
        if (poll && kovnet_interrupted(static_cast<uint64_t>(work)))
            return false;
    }
    return true;
}

// What the E-step next to come is of, in an accelerated run.
enum { kEmAtStep = 0, kEmAtSecond = 1, kEmAtProposal = 2 };

// Where a run stands between two iterations.
struct HV_EM_STATE {
    int it;           // the trace's place of the next log-likelihood accepted
    double previous;  // the last log-likelihood accepted
    int phase;        // kEmAtStep: an EM step (or the start); kEmAtSecond:
                      // the second EM step of an extrapolation; kEmAtProposal
    double stepMax;   // the bound of the extrapolation's step (em_squarem.h)
    bool bounded;     // whether the proposal to come took the bound
};

// Starts a run of EM in `ws` from the network's own parameters.
inline void hv_em_begin(CEmWorkspace& ws, int numNodes, HV_EM_RUN& run, HV_EM_STATE& state)
{
    run.status = 0;
    run.iterations = 0;
    run.evaluations = 0;
    run.converged = false;
    run.trace = ws.trace();
    for (int v = 0; v < numNodes; v++)
        ws.floored()[v] = false;
    state.it = 0;
    state.previous = 0;
    state.phase = kEmAtStep;
    state.stepMax = kSquaremFirstBound;
    state.bounded = false;
}

// After an accelerated run's M-step from the second EM step: the
// proposal into `net`, or the plain step when none is left.
template <class D, class S>
void hv_em_extrapolate(MIXNET<D, S>& net, CEmWorkspace& ws, HV_EM_STATE& state)
{
    int64_t size = ws.layout().size;
    double *t0 = ws.squarem(), *t1 = t0 + size, *t2 = t1 + size, *x = t2 + size;
    int64_t P = hv_em_params_get(net, t2);
    if (hv_em_squarem_propose(net, ws.nodes(), P, t0, t1, t2, x, state.stepMax, state.bounded)) {
        hv_em_params_set(net, x);
        state.phase = kEmAtProposal;
        return;
    }
    // the plain step, which is always taken
    state.phase = kEmAtStep;
    if (state.bounded)
        state.stepMax *= kSquaremStepGrowth;
}

// After an E-step: records its log-likelihood and, unless the run ends
// there, makes the M-step (and, accelerated, the extrapolation).  False
// once the run has ended (run says how).
template <class D, class S>
bool hv_em_advance(MIXNET<D, S>& net, CEmWorkspace& ws, const HV_EM_CONTROL& control,
                   HV_EM_RUN& run, HV_EM_STATE& state)
{
    const double* stats = ws.stats();
    run.evaluations++;
    // With a prior EM climbs the log-posterior, which the stop, the trace
    // and the check of a proposal follow; the log-likelihood may fall.
    double L = stats[kEmLoglik];
    double climbed = L + hv_em_log_prior(net, ws.nodes(), control.prior);
    if (state.phase == kEmAtProposal) {
        // a proposal that fails leaves the plain EM step to come
        if (stats[kEmImpossible] > 0 || !(climbed >= state.previous)) {
            int64_t size = ws.layout().size;
            hv_em_params_set(net, ws.squarem() + 2 * size);
            state.phase = kEmAtStep;
            if (state.bounded && state.stepMax > 1)
                state.stepMax /= kSquaremStepGrowth;
            return true;
        }
        if (state.bounded)
            state.stepMax *= kSquaremStepGrowth;
    } else if (stats[kEmImpossible] > 0) {
        run.status = -6;
        return false;
    }
    int it = state.it;
    run.trace[it] = climbed;
    run.loglik = L;
    run.climbed = climbed;
    run.iterations = it;
    if (it > 0 && std::fabs(climbed - state.previous) <= control.tol * std::fabs(climbed)) {
        run.converged = true;
        return false;
    }
    if (run.evaluations - 1 >= control.maxIter)
        return false;
    state.previous = climbed;
    state.it = it + 1;
    int64_t size = ws.layout().size;
    if (control.accelerate && state.phase != kEmAtSecond)
        hv_em_params_get(net, ws.squarem());
    hv_em_maximise(net, stats, ws.layout(), ws.nodes(), ws.floored(), control.prior);
    if (!control.accelerate)
        return true;
    if (state.phase == kEmAtSecond) {
        hv_em_extrapolate(net, ws, state);
    } else {
        hv_em_params_get(net, ws.squarem() + size);
        state.phase = kEmAtSecond;
    }
    return true;
}

// Runs EM on `net` from its own parameters, which it leaves at the last
// parameters whose log-likelihood was computed; `expected`: the workspace
// already holds the E-step of those parameters.
template <class D, class S>
void hv_exact_em(MIXNET<D, S>& net, CEmWorkspace& ws, const double* samples,
                 const HV_EM_CONTROL& control, HV_EM_RUN& run, bool expected = false)
{
    HV_EM_STATE state;
    hv_em_begin(ws, net.m_numNodes, run, state);
    do {
        if (!expected && !ws.expect(net, samples)) {
            run.status = KOVNET_INTERRUPTED;
            return;
        }
        expected = false;
    } while (hv_em_advance(net, ws, control, run, state));
}

#endif
