// The search driver: set-up, the selection rule that picks the current
// network, the iteration loop with its stop rules, and the console report.
#ifndef HALVIK_SEARCH_EMSEARCH_IMPL_H
#define HALVIK_SEARCH_EMSEARCH_IMPL_H

#include <climits>
#include <cmath>
#include <cstring>

#include <R_ext/Print.h>

#include "search/emsearch.h"

// Rows of the log-likelihood trace made before the first iteration.
const int kTraceRows = 32;
// The longest cycle of the networks followed that the relative stop rule
// recognises as settled.
const int kCyclePeriods = 16;

// Value-initialising m_work sets its pointers to null and its counts to zero, so _release can run
// on a search that never reached estimate.
template <class T>
EMSEARCH<T>::EMSEARCH()
    : m_numNets(0), m_nets(nullptr), m_newNets(nullptr), m_loglikTrace(nullptr), m_work()
{}

// Gives up the one reference each slot holds and empties the slot; the array itself stays with the
// caller. m_numNets must still be the length the array was made with.
template <class T>
void EMSEARCH<T>::_releaseSlots(I_NETPARAMS<T>** slots)
{
    if (!slots)
        return;
    for (int c = 0; c < m_numNets; c++) {
        if (slots[c])
            slots[c]->releaseRef();
        slots[c] = nullptr;
    }
}

// The slots are emptied before m_numNets goes back to 0, since _releaseSlots takes its loop bound
// from it. Every pointer is null afterwards, so the destructor may follow an explicit call without
// releasing anything twice.
template <class T>
void EMSEARCH<T>::_release()
{
    _releaseWork();
    _releaseSlots(m_nets);
    _releaseSlots(m_newNets);
    KOVNET_FREE(m_nets);
    KOVNET_FREE(m_newNets);
    KOVNET_FREE(m_loglikTrace);
    m_nets = nullptr;
    m_newNets = nullptr;
    m_loglikTrace = nullptr;
    m_numNets = 0;
}

// Relies on m_numNets and m_work.paramWidth being set already, as both enter the sizes here. An
// allocation may be refused half-way, so _releaseWork has to cope with whatever part has been
// made.
template <class T>
void EMSEARCH<T>::_allocWork(int numNodes, int numSamples, int maxCategories, const int* categories,
                             int maxParents, bool filtered)
{
    EM_WORK<T>& w = m_work;
    w.numNodes = numNodes;
    w.numSamples = numSamples;
    w.maxCategories = maxCategories;
    w.numCategories = kovnet_alloc<int>(numNodes);
    w.betas = kovnet_alloc<T*>(numNodes);
    // All rows are null before the first one is allocated: if a later row is refused, _releaseWork
    // still walks all numNodes entries and must not free an uninitialised pointer.
    for (int p = 0; p < numNodes; p++)
        w.betas[p] = nullptr;
    for (int p = 0; p < numNodes; p++) {
        w.numCategories[p] = categories[p];
        w.betas[p] = kovnet_alloc<T>(categories[p] > 0 ? w.paramWidth * categories[p] : 0);
    }
    w.sigmas = kovnet_alloc<T>(numNodes);
    w.bestBetas = kovnet_alloc<T>(maxCategories > 0 ? w.paramWidth * maxCategories : 1);
    w.bestSigma = 0;
    w.buckets = kovnet_alloc<EM_OFFER<T>>(m_numNets);
    for (int c = 0; c < m_numNets; c++)
        w.buckets[c] = EM_OFFER<T>{-1, 0, 0, 0};
    w.slotPlan = kovnet_alloc<int64_t>(m_numNets);
    for (int c = 0; c < m_numNets; c++)
        w.slotPlan[c] = -1;
    w.baseLogliks = kovnet_alloc<T>(numNodes);
    w.slotPrefix = kovnet_alloc<T>(m_numNets);
    w.freeCandidates = kovnet_alloc<int>(numNodes);
    w.fixedParents = kovnet_alloc<int>(numNodes);
    w.allowedMark = kovnet_alloc<char>(numNodes);
    w.fixedMark = kovnet_alloc<char>(numNodes);
    for (int p = 0; p < numNodes; p++)
        w.allowedMark[p] = w.fixedMark[p] = 0;
    // A set never holds more parents than there are nodes.
    int setMax = maxParents < numNodes ? maxParents : numNodes;
    w.parentCategories = kovnet_alloc<int>(setMax > 1 ? setMax : 1);
    // Size 0, the empty set, has a slot of its own: at most 3 parents on 10 nodes gives 4 slots,
    // and a limit of 0 or below gives 1.
    w.sizeSlots = (setMax > 0 ? setMax : 0) + 1;
    int width = setMax > 1 ? setMax : 1;
    // Widened before the product so that it is not formed in int. With 100 nodes and 4 size slots
    // there are 400 choices, and at 3 parents each choiceSets takes 1200 values.
    uint64_t choices = static_cast<uint64_t>(numNodes) * w.sizeSlots;
    w.choiceTables = kovnet_alloc<PROB_LIST<T>*>(choices);
    for (uint64_t k = 0; k < choices; k++)
        w.choiceTables[k] = nullptr;
    w.choiceBetas =
        kovnet_alloc<T>(choices * (maxCategories > 0 ? w.paramWidth * maxCategories : 1));
    w.choiceSigma = kovnet_alloc<T>(choices);
    w.choiceBest = kovnet_alloc<T>(choices);
    w.choiceSets = kovnet_alloc<int>(choices * width);
    w.filtered = filtered ? kovnet_alloc<T>(static_cast<uint64_t>(numSamples) * numNodes) : nullptr;
}

// Works on a partly built record as well as a full one, because whatever was not allocated is
// still null. It leaves the networks and the trace alone, so estimate can call it at the end and
// keep its results.
template <class T>
void EMSEARCH<T>::_releaseWork()
{
    EM_WORK<T>& w = m_work;
    if (w.betas)
        for (int p = 0; p < w.numNodes; p++)
            KOVNET_FREE(w.betas[p]);
    KOVNET_FREE(w.betas);
    // Runs while the plan and choice arrays still exist; they are freed only below.
    _releasePlans();
    KOVNET_FREE(w.buckets);
    KOVNET_FREE(w.plans);
    KOVNET_FREE(w.slotPlan);
    KOVNET_FREE(w.baseLogliks);
    KOVNET_FREE(w.slotPrefix);
    KOVNET_FREE(w.choiceTables);
    KOVNET_FREE(w.choiceBetas);
    KOVNET_FREE(w.choiceSigma);
    KOVNET_FREE(w.choiceBest);
    KOVNET_FREE(w.choiceSets);
    KOVNET_FREE(w.numCategories);
    KOVNET_FREE(w.sigmas);
    KOVNET_FREE(w.bestBetas);
    KOVNET_FREE(w.freeCandidates);
    KOVNET_FREE(w.fixedParents);
    KOVNET_FREE(w.allowedMark);
    KOVNET_FREE(w.fixedMark);
    KOVNET_FREE(w.parentCategories);
    KOVNET_FREE(w.filtered);
    KOVNET_FREE(w.copied);
    KOVNET_FREE(w.counts);
    KOVNET_FREE(w.entries);
    _releaseSetList(w.sets, w.setCount);
    delete w.table;
    if (w.pending)
        w.pending->releaseRef();
    _releaseKernelWork();
    // A blank record makes a second call harmless. It also clears paramWidth, which is why
    // estimate sets that after releasing and not before.
    w = EM_WORK<T>();
}

// Grows both buffers to at least `size` values and never shrinks them. Their old contents are lost
// on growth, so a caller must fill them anew after each call.
template <class T>
void EMSEARCH<T>::_rowBuffers(uint64_t size)
{
    EM_WORK<T>& w = m_work;
    if (size <= w.rowBufferSize)
        return;
    KOVNET_FREE(w.counts);
    KOVNET_FREE(w.entries);
    // Cleared before the new allocations: should one be refused, the release finds no pointer to
    // freed memory, and the size of 0 does not promise room that is gone.
    w.counts = nullptr;
    w.entries = nullptr;
    w.rowBufferSize = 0;
    w.counts = kovnet_alloc<T>(size);
    w.entries = kovnet_alloc<T>(size);
    w.rowBufferSize = size;
}

// Takes ownership of `table` and deletes the one held before. Null just drops the old table;
// passing the table already held would leave a pointer to deleted memory.
template <class T>
void EMSEARCH<T>::_replaceTable(PROB_LIST<T>* table)
{
    delete m_work.table;
    m_work.table = table;
}

// Modes 1 and 2 take the highest penalised log-likelihood, the penalty being the complexity (AIC)
// or the complexity times log(numSamples) / 2 (BIC). Any other mode takes the occupied slot of
// highest complexity, the last one the ascending loop meets.
template <class T>
int EMSEARCH<T>::_select(int selectMode, int numSamples)
{
    int picked = -1;
    if (selectMode != 1 && selectMode != 2) {
        for (int c = 0; c < m_numNets; c++)
            if (m_nets[c])
                picked = c;
        return picked;
    }
    double best = KOVNET_LOGLIK_MISSING;
    for (int c = 0; c < m_numNets; c++) {
        I_NETPARAMS<T>* net = m_nets[c];
        if (!net)
            continue;
        double penalty = net->complexity();
        if (selectMode == 2)
            penalty = penalty * std::log(double(numSamples)) / 2;
        // For example, log-likelihood -1234.5 at complexity 10 with 100 samples has a mode 2
        // penalty of about 23.03, so -1257.53 becomes -1257.
        int score = emsearch_truncate_score(net->getLoglik() - penalty);
        // Scores are compared as whole numbers and strictly, so -1257.9 and -1257.1 tie at -1257
        // and the lower complexity, met first, is kept.
        if (score > best) {
            best = score;
            picked = c;
        }
    }
    return picked;
}

template <class T>
void EMSEARCH<T>::_growTrace(int rows)
{
    // Comparing with the rows still to come avoids doubling past the bound or past int. With a
    // bound of 100, 32 rows grow to 64, and then, as 64 is not below 36, to 100.
    int more = m_traceRows < rows - m_traceRows ? 2 * m_traceRows : rows;
    T* grown = kovnet_alloc<T>(static_cast<uint64_t>(more) * m_numNets);
    // The old trace stays in m_loglikTrace until the copy is done, so a refused allocation above
    // loses nothing and leaves it to _release.
    std::memcpy(grown, m_loglikTrace, sizeof(T) * static_cast<size_t>(m_traceRows) * m_numNets);
    KOVNET_FREE(m_loglikTrace);
    m_loglikTrace = grown;
    m_traceRows = more;
}

// Each of the last `period` rows is set against the row one period earlier: with 6 rows and period
// 2, row 5 against row 3 and row 4 against row 2. That takes at least two full periods of rows.
template <class T>
T EMSEARCH<T>::_cycleChange(int rows, int period, T enough) const
{
    if (rows < 2 * period)
        return KOVNET_LOGLIK_UNBOUNDED;
    T worst = 0;
    for (int j = 1; j <= period; j++) {
        const T* now = m_loglikTrace + static_cast<size_t>(rows - j) * m_numNets;
        const T* then = now - static_cast<size_t>(period) * m_numNets;
        for (int c = 0; c < m_numNets; c++) {
            bool held = now[c] != KOVNET_LOGLIK_MISSING;
            if (held != (then[c] != KOVNET_LOGLIK_MISSING))
                return KOVNET_LOGLIK_UNBOUNDED;
            if (!held)
                continue;
            // A relative change has no meaning against zero, so this counts as not settled.
            if (now[c] == 0)
                return KOVNET_LOGLIK_UNBOUNDED;
            T change = std::fabs(now[c] - then[c]) / std::fabs(now[c]);
            if (change > worst)
                worst = change;
            // The caller only asks whether the change stays below `enough`, so the exact maximum
            // no longer matters once that is reached.
            if (worst >= enough)
                return worst;
        }
    }
    return worst;
}

// Prints the selected slot's column of the trace, then its parameters. It reads m_work for the
// node and category counts, so it must run before _releaseWork.
template <class T>
void EMSEARCH<T>::_report(int numIterations, int selectMode, int numSamples)
{
    int b = _select(selectMode, numSamples);
    if (b < 0)
        b = 0;
    I_NETPARAMS<T>* net = m_nets[b];
    if (!net || !net->betas())
        return;
    Rprintf("Loglik sequence for network with complexity %d: ", b);
    for (int y = 0; y < numIterations; y++)
        Rprintf("  %.4f", m_loglikTrace[static_cast<size_t>(y) * m_numNets + b]);
    Rprintf("\n");
    T** betas = net->betas();
    T* sigmas = net->sigmas();
    for (int p = 0; p < m_work.numNodes; p++) {
        Rprintf("  beta[%d] = ", p + 1);
        if (betas[p])
            for (int c = 0; c < m_work.numCategories[p]; c++)
                Rprintf("%.4f  ", betas[p][c]);
        Rprintf("\n");
        if (sigmas)
            Rprintf("    sigma[%d] = %.4f\n", p + 1, sigmas[p]);
    }
    Rprintf("\n");
}

// Each round selects a network from m_nets, lets _iterate fill m_newNets from it, records the
// log-likelihoods as a trace row, moves the new networks into m_nets and tests the stop rules. On
// return the networks and the trace stay in the object until the next accepted estimate or
// _release.
template <class T>
int EMSEARCH<T>::estimate(I_NETPARAMS<T>* net, int numSamples, const T* samples,
                          const int* perturbations, int maxParents, int maxComplexity,
                          const int* const* parentsPool, const int* const* fixedParentsPool,
                          int emIterations, T stopDelta, int stopDeltaAfter, int selectMode,
                          int echo, const T* byNode)
{
    if (!net || net->numNodes() <= 0)
        return -1;
    int numNodes = net->numNodes();
    int c0 = net->complexity();
    if (c0 < numNodes)
        return -1;
    if ((!samples && !byNode) || numSamples <= 0)
        return -1;
    if (emIterations < 2)
        emIterations = 2;
    if (maxComplexity < c0)
        maxComplexity = c0;
    // One slot per complexity 0..maxComplexity must stay countable.
    if (maxComplexity > INT_MAX - 1)
        maxComplexity = INT_MAX - 1;

    // Every refusal lies above this line, which is what lets a return of -1 leave the previous
    // results untouched.
    _release();
    m_numNets = maxComplexity + 1;
    m_nets = kovnet_alloc<I_NETPARAMS<T>*>(m_numNets);
    for (int c = 0; c < m_numNets; c++)
        m_nets[c] = nullptr;
    // The slot owns a clone, so resetting its log-likelihood does not touch the caller's
    // prototype.
    m_nets[c0] = net->clone();
    if (m_nets[c0])
        m_nets[c0]->setLoglik(KOVNET_LOGLIK_MISSING);
    m_newNets = kovnet_alloc<I_NETPARAMS<T>*>(m_numNets);
    for (int c = 0; c < m_numNets; c++)
        m_newNets[c] = nullptr;
    // The trace grows with the iterations run, not the bound: a search that
    // settles early under a high bound holds no more than it used.
    m_traceRows = emIterations < kTraceRows ? emIterations : kTraceRows;
    m_loglikTrace = kovnet_alloc<T>(static_cast<uint64_t>(m_traceRows) * m_numNets);
    m_work.paramWidth = net->categoryParameters();
    _allocWork(numNodes, numSamples, net->maxCategories(), net->numCategories(), maxParents,
               perturbations != nullptr);
    EM_WORK<T>& w = m_work;
    w.samples = samples;
    w.values = byNode;
    w.perturbations = perturbations;
    w.maxParents = maxParents;
    w.maxComplexity = maxComplexity;
    w.parentsPool = parentsPool;
    w.fixedParentsPool = fixedParentsPool;

    int k = 0;
    m_iterationsRun = 0;
    m_lastDelta = 0;
    m_stoppedAtBound = false;
    m_cyclePeriod = 0;
    for (;;) {
        int picked = m_numNets < 1 ? -1 : _select(selectMode, numSamples);
        if (picked < 0)
            break;
        I_NETPARAMS<T>* current = m_nets[picked];
        for (int c = 0; c < m_numNets; c++)
            m_newNets[c] = nullptr;
        int curComplexity = current->complexity();
        T curLoglik = current->getLoglik();
        current->set_sample_cache(echo);
        if (echo)
            Rprintf("CurNet: complx = %d, logLik = %f\n", curComplexity, curLoglik);
        // The networks of the previous iteration remain in m_nets here, and the failed round is
        // not counted in k or the trace.
        if (!_iterate(current))
            break;
        // Stays unbounded when the iteration made no network of the followed complexity, as there
        // is then nothing to compare. Otherwise a move from -1010 to -1000 gives 10, or 0.01 under
        // the relative stop.
        T delta = KOVNET_LOGLIK_UNBOUNDED;
        if (curComplexity >= 0 && curComplexity < m_numNets && m_newNets[curComplexity]) {
            T next = m_newNets[curComplexity]->loglik();
            delta = std::fabs(next - curLoglik);
            if (m_relativeStop)
                delta = next != 0 ? delta / std::fabs(next) : KOVNET_LOGLIK_UNBOUNDED;
        }
        int count = 0;
        if (k >= m_traceRows)
            _growTrace(emIterations);
        T* row = m_loglikTrace + static_cast<size_t>(k) * m_numNets;
        for (int c = 0; c < m_numNets; c++) {
            row[c] = KOVNET_LOGLIK_MISSING;
            if (m_newNets[c]) {
                row[c] = m_newNets[c]->loglik();
                count++;
            }
            // The old network goes and the new one's reference moves over, with its source slot
            // cleared so that it is not released twice. `current` is one of the networks released
            // here and must not be used after this loop.
            if (m_nets[c])
                m_nets[c]->releaseRef();
            m_nets[c] = m_newNets[c];
            m_newNets[c] = nullptr;
        }
        k++;
        m_iterationsRun = k;
        m_lastDelta = delta;
        if (echo)
            Rprintf("EM Iteration %d: #nets = %d\n", k, count);
        // k already counts this iteration, so with stopDeltaAfter 5 the earliest stop is after the
        // sixth. The comparison is strict: a stopDelta of 0 never ends the search.
        if (k > stopDeltaAfter && stopDelta > delta)
            break;
        // The network followed may alternate between structures whose
        // successors hand the choice back and forth: every complexity's
        // log-likelihood then repeats with the cycle, the change of the
        // one followed never falls, and more iterations only go round it.
        // Under the relative rule a cycle that repeats within stopDelta is
        // settled.
        if (m_relativeStop && k > stopDeltaAfter) {
            bool cycled = false;
            // Shorter periods come first, so the period reported is the shortest that fits. Period
            // 2 needs 4 recorded iterations and period 16 needs 32; until then _cycleChange
            // reports an unbounded change.
            for (int period = 2; period <= kCyclePeriods && !cycled; period++) {
                T change = _cycleChange(k, period, stopDelta);
                if (stopDelta > change) {
                    m_lastDelta = change;
                    m_cyclePeriod = period;
                    cycled = true;
                }
            }
            if (cycled)
                break;
        }
        // Tested last, so a search that settles on its final permitted iteration is reported as
        // settled and not as stopped at the bound.
        if (k >= emIterations) {
            m_stoppedAtBound = true;
            break;
        }
    }

    if (m_numNets >= 1 && echo)
        _report(k, selectMode, numSamples);
    _releaseWork();
    return 0;
}

#endif
