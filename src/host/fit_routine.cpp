// The routine of exact EM (registered as hvFitC): fits each network of a
// list on the same observations, from its own parameters and from random
// starts, and returns per network the best fit found with how it ended;
// without random starts, networks on few observations side by side.  A
// network may start from the fit of one before it in the list whose arcs
// its own include (inference/em_warm_start.h) instead of its own
// parameters, when that start is at least as high.  An optional R function
// hears of every run that ends (host/progress_call.h): f(done, total),
// counting each network's own start and its random starts.
// Every network, the workspace and the copies of the random starts are
// released on every way out, an R error or an interrupt included.
#include <climits>
#include <cmath>
#include <cstring>

#include <R_ext/Random.h>

#include "core/threads.h"
#include "host/interrupts.h"
#include "host/network_from_r.h"
#include "host/observed_checks.h"
#include "host/progress_call.h"
#include "host/rnet_writer.h"
#include "host/routines.h"
#include "host/unwind.h"
#include "inference/em_starts.h"
#include "inference/em_warm_start.h"
#include "inference/exact_em.h"

namespace {

struct FitCall {
    SEXP samples;      // double matrix, one row per node
    int numRows;       // its rows (the nodes it has values of)
    int numSamples;    // its columns (observations)
    const int* from;   // per network, 1 + the network whose fit it starts from, 0 for none; or null
    SEXP fits;         // the results so far, one per network (R_NilValue until fitted)
    SEXP warm;         // the fitted network object the network at hand starts from, or R_NilValue
    double warmValue;  // what that network's fit climbed
    HV_EM_CONTROL control;
    // what the observations alone give, read with the first workspace and
    // copied into the others (in memory R frees with the call); null
    // nodes until then
    HV_EM_DATA shared;
    int starts;  // random starts besides the network's own parameters
    CEmWorkspace* ws;
    I_NETPARAMS<double>* best;       // a random start's copy that is best so far
    I_NETPARAMS<double>* candidate;  // the random start being fitted
    HV_PROGRESS_CALL progress;
    int runsDone;   // runs ended, for the progress report
    int runsTotal;  // networks x (starts + 1)
};

void run_ended(FitCall& call)
{
    hv_progress_report(call.progress, ++call.runsDone, call.runsTotal);
}

// The fitted network object network `i` starts from, or R_NilValue: it
// starts from its own parameters, or the network it would start from
// ended without a fit or with a parameter held at its floor (a variance
// collapsed onto equal values, which a start from it would only pass on).
// `value`: what that fit climbed, the best of its starts.
SEXP warm_source(const FitCall& call, R_xlen_t i, double& value)
{
    if (!call.from || call.from[i] == 0)
        return R_NilValue;
    SEXP fit = VECTOR_ELT(call.fits, call.from[i] - 1);
    if (fit == R_NilValue)
        return R_NilValue;
    SEXP floored = VECTOR_ELT(fit, 5);
    for (R_xlen_t v = 0; v < XLENGTH(floored); v++)
        if (LOGICAL(floored)[v])
            return R_NilValue;
    SEXP starts = VECTOR_ELT(fit, 6);
    value = -HUGE_VAL;
    for (R_xlen_t s = 0; s < XLENGTH(starts); s++)
        if (!ISNAN(REAL(starts)[s]) && REAL(starts)[s] > value)
            value = REAL(starts)[s];
    return VECTOR_ELT(fit, 0);
}

// `net` with the distribution of the fitted network object `rFitted`,
// whose arcs its own include.
template <class D, class S>
void take_warm_start(MIXNET<D, S>& net, SEXP rFitted, HvModel model)
{
    I_NETPARAMS<double>* read = hv_network_from_r(rFitted, model);
    hv_unwind_protect(
        [&] {
            const MIXNET<D, S>* small = dynamic_cast<const MIXNET<D, S>*>(read);
            if (!small || !hv_em_warm_start(*small, net))
                Rf_error("a network to start from must have the same nodes and categories and "
                         "a subset of the arcs");
            return R_NilValue;
        },
        [&](bool) { read->releaseRef(); });
}

// The value EM starts from under `net`'s parameters, whose E-step `ws`
// holds: their log-likelihood (log-posterior under a prior), -inf when an
// observation is impossible under them.
template <class D, class S>
double start_value(const MIXNET<D, S>& net, const CEmWorkspace& ws, const HV_EM_CONTROL& control)
{
    if (ws.stats()[kEmImpossible] > 0)
        return -HUGE_VAL;
    return ws.stats()[kEmLoglik] + hv_em_log_prior(net, ws.nodes(), control.prior);
}

// A network with a warm start starts from the better of its own
// parameters and the warm start (a tie goes to the warm start): a smaller
// network's fit climbs the added arcs in a basin of its own, which may be
// lower than the one the search's parameters sit in.  Either start is at
// least the smaller network's fit, so the fit still ends there or higher.
// The warm start holds the smaller network's distribution, and the prior
// reads only the densities it keeps, so its value is what that fit
// climbed: only the E-step of the network's own parameters is made, and
// it is the run's first when they are taken.
//
// After the E-step of `net`'s own parameters: whether `net` takes the
// warm start of the fitted network object `rFitted`, whose fit climbed
// to `warmValue` (then it holds it).
template <class D, class S>
bool choose_warm_start(MIXNET<D, S>& net, SEXP rFitted, double warmValue, HvModel model,
                       const CEmWorkspace& ws, const HV_EM_CONTROL& control)
{
    if (start_value(net, ws, control) > warmValue)
        return false;
    take_warm_start(net, rFitted, model);
    return true;
}

const char* const kResultNames[] = {"network", "loglik", "trace",       "iterations", "converged",
                                    "floored", "starts", "evaluations", "warm"};
const int kResultSize = 9;

// Stops before allocating when the workspace needs more than the
// allocator grants without asking (and asking is refused).
void guard_memory(const CEmWorkspace& ws, const KOVNET<char, double>& net)
{
    double bytes = ws.bytesFor();
    if (g_ask_mem_alloc == KOVNET_ASK_NEVER || bytes <= static_cast<double>(g_ask_mem_alloc))
        return;
    if (bytes < 1.8e19) {
        kovnet_confirm_request(static_cast<uint64_t>(bytes));
        return;
    }
    Rf_error("exact EM on this network needs %.0f bytes: its width is %d (its largest cluster "
             "joins %d nodes)",
             bytes, ws.tree().width(), ws.tree().width() + 1);
    (void)net;
}

// `call.shared` copied from `ws`, the call's first workspace allocated.
void keep_shared(FitCall& call, const CEmWorkspace& ws)
{
    HV_EM_DATA data = ws.data();
    int n = ws.layout().numNodes;
    HV_EM_NODE_DATA* nodes =
        reinterpret_cast<HV_EM_NODE_DATA*>(R_alloc(n, sizeof(HV_EM_NODE_DATA)));
    std::memcpy(nodes, data.nodes, sizeof(HV_EM_NODE_DATA) * n);
    double* rest = nullptr;
    if (data.rest) {
        rest = reinterpret_cast<double*>(R_alloc(ws.numSamples() + 1, sizeof(double)));
        std::memcpy(rest, data.rest, sizeof(double) * (ws.numSamples() + 1));
    }
    call.shared = HV_EM_DATA{nodes, rest};
}

// Plans and allocates `ws` for fitting `net` on the call's samples on
// `threads` threads, or raises the R error that says why it cannot.
template <class D, class S>
void plan_workspace(MIXNET<D, S>& net, FitCall& call, int threads, CEmWorkspace& ws)
{
    hv_check_observed(net, call.numRows);
    int bad = -1;
    int status = ws.plan(net, call.numSamples, threads, call.control.maxIter, bad);
    if (status != 0)
        hv_plan_error(net, status, bad);
    guard_memory(ws, net);
    bool first = !call.shared.nodes;
    ws.allocate<D>(net, REAL(call.samples), first ? nullptr : &call.shared);
    if (first)
        keep_shared(call, ws);
}

template <class D, class S>
void plan_fit(MIXNET<D, S>& net, FitCall& call)
{
    plan_workspace(net, call, hv_threads(), *call.ws);
}

[[noreturn]] void impossible_error()
{
    Rf_error("some observations have no finite log-likelihood under the network's "
             "parameters (a table entry of 0 excludes them, or their values are too extreme "
             "for the model): EM needs every observation possible");
}

// The list of one fit: the best network written as an object, its
// log-likelihood and trace, how its run ended, the floored nodes, the
// final log-likelihood of every start, and whether its own start was
// another network's fit (`warm`).
SEXP fit_result(I_NETPARAMS<double>* best, HvModel model, const HV_EM_RUN& run, int numNodes,
                const bool* floored, SEXP starts, bool warm)
{
    int nprot = 0;
    SEXP out = PROTECT(Rf_allocVector(VECSXP, kResultSize));
    nprot++;
    SEXP names = PROTECT(Rf_allocVector(STRSXP, kResultSize));
    nprot++;
    for (int k = 0; k < kResultSize; k++)
        SET_STRING_ELT(names, k, Rf_mkChar(kResultNames[k]));
    Rf_setAttrib(out, R_NamesSymbol, names);
    best->setLoglik(run.loglik);
    SET_VECTOR_ELT(out, 0, hv_write_network(best, model));
    SET_VECTOR_ELT(out, 1, Rf_ScalarReal(run.loglik));
    SEXP trace = Rf_allocVector(REALSXP, run.iterations + 1);
    SET_VECTOR_ELT(out, 2, trace);
    std::memcpy(REAL(trace), run.trace, sizeof(double) * (run.iterations + 1));
    SET_VECTOR_ELT(out, 3, Rf_ScalarInteger(run.iterations));
    SET_VECTOR_ELT(out, 4, Rf_ScalarLogical(run.converged));
    SEXP flags = Rf_allocVector(LGLSXP, numNodes);
    SET_VECTOR_ELT(out, 5, flags);
    for (int v = 0; v < numNodes; v++)
        LOGICAL(flags)[v] = floored[v];
    SET_VECTOR_ELT(out, 6, starts);
    SET_VECTOR_ELT(out, 7, Rf_ScalarInteger(run.evaluations));
    SET_VECTOR_ELT(out, 8, Rf_ScalarLogical(warm));
    UNPROTECT(nprot);
    return out;
}

// Copies of what a run leaves in the workspace, for the best run so far.
struct BestRun {
    HV_EM_RUN run;
    double* trace;
    bool* floored;
};

void keep_run(BestRun& best, const HV_EM_RUN& run, CEmWorkspace& ws, int numNodes)
{
    best.run = run;
    std::memcpy(best.trace, run.trace, sizeof(double) * (run.iterations + 1));
    std::memcpy(best.floored, ws.floored(), sizeof(bool) * numNodes);
    best.run.trace = best.trace;
}

template <class D, class S>
SEXP fit_with(MIXNET<D, S>& net, HvModel model, FitCall& call)
{
    plan_workspace(net, call, hv_threads(), *call.ws);
    CEmWorkspace& ws = *call.ws;
    const double* samples = REAL(call.samples);
    bool warm = false;
    bool expected = false;
    if (call.warm != R_NilValue) {
        expected = ws.expect(net, samples);
        warm = expected &&
               choose_warm_start(net, call.warm, call.warmValue, model, ws, call.control);
        expected = expected && !warm;
    }
    int n = net.m_numNodes;
    SEXP starts = PROTECT(Rf_allocVector(REALSXP, call.starts + 1));
    BestRun best;
    best.trace = reinterpret_cast<double*>(R_alloc(call.control.maxIter + 1, sizeof(double)));
    best.floored = reinterpret_cast<bool*>(R_alloc(n, sizeof(bool)));
    HV_EM_RUN run;
    hv_exact_em(net, ws, samples, call.control, run, expected);
    if (run.status == -6)
        impossible_error();
    if (run.status != 0) {
        UNPROTECT(1);
        return R_NilValue;
    }
    keep_run(best, run, ws, n);
    REAL(starts)[0] = run.climbed;
    run_ended(call);
    if (call.starts > 0)
        GetRNGstate();
    for (int s = 1; s <= call.starts && run.status == 0; s++) {
        call.candidate = net.clone();
        MIXNET<D, S>& copy = *dynamic_cast<MIXNET<D, S>*>(call.candidate);
        hv_em_random_start(copy, samples, call.numSamples, ws.nodes());
        hv_exact_em(copy, ws, samples, call.control, run);
        REAL(starts)[s] = run.status == 0 ? run.climbed : NA_REAL;
        if (run.status == 0 && run.climbed > best.run.climbed) {
            keep_run(best, run, ws, n);
            if (call.best)
                call.best->releaseRef();
            call.best = call.candidate;
        } else {
            call.candidate->releaseRef();
        }
        call.candidate = nullptr;
        if (run.status == -6)
            run.status = 0;
        if (run.status == 0)
            run_ended(call);
    }
    if (call.starts > 0)
        PutRNGstate();
    SEXP out = R_NilValue;
    if (run.status == 0)
        out = fit_result(call.best ? call.best : &net, model, best.run, n, best.floored, starts,
                         warm);
    UNPROTECT(1);
    return out;
}

SEXP with_workspace(I_NETPARAMS<double>* net, HvModel model, void* data)
{
    FitCall& call = *static_cast<FitCall*>(data);
    call.ws = new CEmWorkspace();
    call.best = nullptr;
    call.candidate = nullptr;
    return hv_unwind_protect(
        [&]() {
            SEXP result = R_NilValue;
            if (!hv_with_model_class(net, [&](auto& m) { result = fit_with(m, model, call); }))
                Rf_error("Wrong model");
            return result;
        },
        [&](bool) {
            delete call.ws;
            call.ws = nullptr;
            if (call.best)
                call.best->releaseRef();
            if (call.candidate)
                call.candidate->releaseRef();
            call.best = call.candidate = nullptr;
        });
}

// ------------------------------------------------------- side by side
//
// Without random starts, the networks of a list (a search's) are fitted
// side by side, one per thread, when one network's observations are too
// few to keep the threads busy: a search on a thousand rows makes one chunk,
// which one thread works alone.  Each network's EM is the arithmetic of
// fitting it alone, chunk for chunk and in the same order, so the fits are
// those of one network at a time for any thread count.  A round makes one
// E-step of every network in the pool on the threads, each setting its
// trees' tables first (plain arithmetic in memory held already);
// everything that allocates or talks to R (reading, planning, the M-step,
// the results, the interrupts) stays on R's thread between rounds,
// and a network that ends frees its place for the next.

// Places of the pool per thread, and the memory the workspaces beyond one
// per thread may hold.
const int kPlacesPerThread = 4;
const double kPoolBudget = 256.0 * 1024 * 1024;

// One place of the pool.
struct FitSlot {
    R_xlen_t index;  // the network of the list, -1 for a free place
    I_NETPARAMS<double>* net;
    int numNodes;
    CEmWorkspace* ws;
    HV_EM_RUN run;
    HV_EM_STATE state;
    bool warm;  // started from another network's fit
    // choosing its start: the fitted network object of its warm start or
    // R_NilValue, what that fit climbed, and whether the round's E-step is
    // that of its own parameters, made to choose
    SEXP warmFrom;
    double warmValue;
    bool choosing;
};

struct FitPool {
    SEXP rNets;
    HvModel model;
    FitCall* call;
    // Networks ready to start, in the order they became ready: those that
    // start from their own parameters, then each network once the one it
    // starts from has ended.
    R_xlen_t* queue;
    R_xlen_t queued;
    R_xlen_t taken;
    R_xlen_t* firstChild;   // per network, the first that starts from its fit, or -1
    R_xlen_t* nextSibling;  // the next network that starts from the same fit, or -1
    int threads;
    int size;  // places
    FitSlot* slots;
    int* busy;  // the places a round works, the largest E-step first
    SEXP out;
};

void free_slot(FitSlot& slot)
{
    delete slot.ws;
    slot.ws = nullptr;
    if (slot.net)
        slot.net->releaseRef();
    slot.net = nullptr;
    slot.index = -1;
}

// Whether fitting side by side keeps more threads busy than one network's
// chunks do, and a round of the pool's E-steps is work enough for more
// than one thread (core/threads.h): the first network planned alone tells.
// Otherwise the networks go one after the other, each with its trees warm
// in the cache.
bool pool_pays(SEXP rNets, HvModel model, FitCall& call)
{
    int threads = hv_threads();
    if (threads < 2)
        return false;
    FitSlot probe = {-1,    nullptr,    0, nullptr, HV_EM_RUN(), HV_EM_STATE(),
                     false, R_NilValue, 0, false};
    bool pays = false;
    hv_unwind_protect(
        [&] {
            probe.net = hv_network_from_r(VECTOR_ELT(rNets, 0), model);
            probe.ws = new (std::nothrow) CEmWorkspace();
            if (!probe.ws)
                KOVNET_MEM_ERR();
            hv_with_model_class(probe.net, [&](auto& net) {
                int bad = -1;
                if (probe.ws->plan(net, call.numSamples, threads, 0, bad) != 0)
                    return;
                double places = XLENGTH(rNets) < kPlacesPerThread * threads
                                    ? static_cast<double>(XLENGTH(rNets))
                                    : static_cast<double>(kPlacesPerThread) * threads;
                pays = probe.ws->waveChunks() < threads &&
                       hv_region_threads(probe.ws->stepWork() * places, threads) > 1;
            });
            return R_NilValue;
        },
        [&](bool) { free_slot(probe); });
    return pays;
}

void start_slot(FitPool& pool, FitSlot& slot)
{
    slot.index = pool.queue[pool.taken++];
    slot.net = hv_network_from_r(VECTOR_ELT(pool.rNets, slot.index), pool.model);
    slot.ws = new (std::nothrow) CEmWorkspace();
    if (!slot.ws)
        KOVNET_MEM_ERR();
    FitCall& call = *pool.call;
    slot.warmFrom = warm_source(call, slot.index, slot.warmValue);
    slot.warm = false;
    slot.choosing = slot.warmFrom != R_NilValue;
    bool known = hv_with_model_class(slot.net, [&](auto& net) {
        plan_workspace(net, call, 1, *slot.ws);
        slot.numNodes = net.m_numNodes;
        hv_em_begin(*slot.ws, net.m_numNodes, slot.run, slot.state);
    });
    if (!known)
        Rf_error("Wrong model");
}

// The result of a network whose run ended, and its place freed.
void end_slot(FitPool& pool, FitSlot& slot)
{
    if (slot.run.status == -6)
        impossible_error();
    SEXP starts = PROTECT(Rf_ScalarReal(slot.run.climbed));
    SET_VECTOR_ELT(pool.out, slot.index,
                   fit_result(slot.net, pool.model, slot.run, slot.numNodes, slot.ws->floored(),
                              starts, slot.warm));
    UNPROTECT(1);
    for (R_xlen_t c = pool.firstChild[slot.index]; c >= 0; c = pool.nextSibling[c])
        pool.queue[pool.queued++] = c;
    free_slot(slot);
    run_ended(*pool.call);
}

// The places in use into pool.busy, those of the largest E-steps first
// (ties by place), so that the threads take the longest first and end the
// round together; returns their count.
int order_busy(FitPool& pool)
{
    int count = 0;
    for (int k = 0; k < pool.size; k++) {
        if (pool.slots[k].index < 0)
            continue;
        double work = pool.slots[k].ws->stepWork();
        int at = count++;
        for (; at > 0 && pool.slots[pool.busy[at - 1]].ws->stepWork() < work; at--)
            pool.busy[at] = pool.busy[at - 1];
        pool.busy[at] = k;
    }
    return count;
}

// One round; false when no network is left or the user interrupted.
bool pool_round(FitPool& pool)
{
    int busy = 0;
    double held = 0;
    for (int k = 0; k < pool.size; k++)
        if (pool.slots[k].index >= 0) {
            busy++;
            held += pool.slots[k].ws->bytesFor();
        }
    for (int k = 0; k < pool.size && pool.taken < pool.queued; k++) {
        FitSlot& slot = pool.slots[k];
        if (slot.index >= 0 || (busy >= pool.threads && held >= kPoolBudget))
            continue;
        start_slot(pool, slot);
        busy++;
        held += slot.ws->bytesFor();
    }
    if (busy == 0)
        return false;
    const double* samples = REAL(pool.call->samples);
    FitSlot* slots = pool.slots;
    int count = order_busy(pool);
    double roundWork = 0;
    for (int b = 0; b < count; b++)
        roundWork += slots[pool.busy[b]].ws->stepWork();
    int threads = hv_region_threads(roundWork, pool.threads);
    const int* order = pool.busy;
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads) if (threads > 1)
    for (int b = 0; b < count; b++) {
        FitSlot& slot = slots[order[b]];
        hv_with_model_class(slot.net, [&](auto& net) {
            slot.ws->setTables(net);
            slot.ws->expectWithTables(net, samples, false);
        });
    }
    double work = 0;
    for (int k = 0; k < pool.size; k++) {
        FitSlot& slot = slots[k];
        if (slot.index < 0)
            continue;
        work += static_cast<double>(slot.ws->numSamples()) * (slot.ws->layout().size + 1);
        bool more = true;
        hv_with_model_class(slot.net, [&](auto& net) {
            const HV_EM_CONTROL& control = pool.call->control;
            if (slot.choosing) {
                slot.choosing = false;
                slot.warm = choose_warm_start(net, slot.warmFrom, slot.warmValue, pool.model,
                                              *slot.ws, control);
                if (slot.warm)
                    return;
            }
            more = hv_em_advance(net, *slot.ws, control, slot.run, slot.state);
        });
        if (!more)
            end_slot(pool, slot);
    }
    return !kovnet_interrupted(static_cast<uint64_t>(work));
}

// The queue's first networks, those that start from their own parameters,
// and who starts from whose fit.
void order_ready(FitPool& pool, R_xlen_t count)
{
    const int* from = pool.call->from;
    pool.queue = reinterpret_cast<R_xlen_t*>(R_alloc(count, sizeof(R_xlen_t)));
    pool.firstChild = reinterpret_cast<R_xlen_t*>(R_alloc(count, sizeof(R_xlen_t)));
    pool.nextSibling = reinterpret_cast<R_xlen_t*>(R_alloc(count, sizeof(R_xlen_t)));
    pool.queued = pool.taken = 0;
    for (R_xlen_t i = 0; i < count; i++)
        pool.firstChild[i] = -1;
    // from the last, so that each fit's followers are listed in order
    for (R_xlen_t i = count - 1; i >= 0; i--) {
        R_xlen_t parent = from ? from[i] - 1 : -1;
        pool.nextSibling[i] = parent >= 0 ? pool.firstChild[parent] : -1;
        if (parent >= 0)
            pool.firstChild[parent] = i;
    }
    // the last first: a list in order of arcs ends with its largest
    // networks, whose fits take longest
    for (R_xlen_t i = count - 1; i >= 0; i--)
        if (!from || from[i] == 0)
            pool.queue[pool.queued++] = i;
}

SEXP fit_side_by_side(SEXP rNets, HvModel model, FitCall& call)
{
    R_xlen_t count = XLENGTH(rNets);
    FitPool pool;
    pool.rNets = rNets;
    pool.model = model;
    pool.call = &call;
    order_ready(pool, count);
    // more places than threads, so that a round's networks share out well
    int threads = hv_threads();
    pool.threads = threads;
    pool.size = count < kPlacesPerThread * threads ? static_cast<int>(count)
                                                   : kPlacesPerThread * threads;
    pool.slots = reinterpret_cast<FitSlot*>(R_alloc(pool.size, sizeof(FitSlot)));
    pool.busy = reinterpret_cast<int*>(R_alloc(pool.size, sizeof(int)));
    for (int k = 0; k < pool.size; k++)
        pool.slots[k] = FitSlot{-1,    nullptr,    0,   nullptr, HV_EM_RUN(), HV_EM_STATE(),
                                false, R_NilValue, 0.0, false};
    pool.out = PROTECT(Rf_allocVector(VECSXP, count));
    call.fits = pool.out;
    bool interrupted = false;
    kovnet_polls_open();
    hv_unwind_protect(
        [&] {
            while (pool_round(pool)) {
            }
            return R_NilValue;
        },
        [&](bool) {
            interrupted = kovnet_polls_close();
            for (int k = 0; k < pool.size; k++)
                free_slot(pool.slots[k]);
        });
    if (interrupted)
        hv_raise_interrupt();
    UNPROTECT(1);
    return pool.out;
}

// c(tol, maxIter, starts), then optionally accelerate, then optionally
// the prior's shrinkage, dof and scale (inference/em_update.h).
void read_control(SEXP rControl, FitCall& call)
{
    R_xlen_t n = Rf_isReal(rControl) ? XLENGTH(rControl) : 0;
    if (n != 3 && n != 4 && n != 7)
        Rf_error("rControl must be c(tol, maxIter, starts), c(tol, maxIter, starts, accelerate) "
                 "or c(tol, maxIter, starts, accelerate, shrinkage, dof, scale)");
    const double* c = REAL(rControl);
    if (!(c[0] >= 0) || !(c[1] >= 0 && c[1] < 2147483647.0) || !(c[2] >= 0 && c[2] < 1e9))
        Rf_error("rControl must hold tol >= 0, maxIter >= 0 and starts >= 0");
    call.control.prior =
        HV_EM_PRIOR{n == 7, n == 7 ? c[4] : 0, n == 7 ? c[5] : 0, n == 7 ? c[6] : 0};
    if (call.control.prior.on && !(c[4] > 0 && c[5] > 0 && c[6] > 0 && std::isfinite(c[4]) &&
                                   std::isfinite(c[5]) && std::isfinite(c[6])))
        Rf_error("rControl must hold a positive, finite shrinkage, dof and scale");
    // without the fourth entry, the plain EM
    call.control.accelerate = n >= 4 && c[3] != 0;
    call.control.tol = c[0];
    call.control.maxIter = static_cast<int>(c[1]);
    call.starts = static_cast<int>(c[2]);
}

// rFrom: NULL, or per network 0 (its own parameters) or the 1-based
// position of a network before it whose fit it starts from.
const int* read_from(SEXP rFrom, R_xlen_t count)
{
    if (rFrom == R_NilValue)
        return nullptr;
    if (TYPEOF(rFrom) != INTSXP || XLENGTH(rFrom) != count)
        Rf_error("rFrom must be NULL or an integer vector with one entry per network");
    const int* from = INTEGER(rFrom);
    for (R_xlen_t i = 0; i < count; i++)
        if (from[i] == NA_INTEGER || from[i] < 0 || from[i] > i)
            Rf_error("rFrom[%lld] must be 0 or the position of a network before it",
                     static_cast<long long>(i) + 1);
    return from;
}

}  // namespace

extern "C" SEXP exactFit(SEXP rNets, SEXP rModel, SEXP rSamples, SEXP rControl, SEXP rProgress,
                         SEXP rFrom)
{
    if (TYPEOF(rNets) != VECSXP)
        Rf_error("rNets is not a list of networks");
    if (!Rf_isMatrix(rSamples) || !Rf_isReal(rSamples))
        Rf_error("rSamples is not a double matrix");
    FitCall call;
    read_control(rControl, call);
    call.samples = rSamples;
    const int* dim = INTEGER(Rf_getAttrib(rSamples, R_DimSymbol));
    call.numRows = dim[0];
    call.numSamples = dim[1];
    HvModel model = hv_model_from_r(rModel);
    R_xlen_t count = XLENGTH(rNets);
    call.from = read_from(rFrom, count);
    call.warm = R_NilValue;
    call.warmValue = 0;
    call.shared = HV_EM_DATA{nullptr, nullptr};
    call.progress = hv_progress_call(rProgress, "rProgress");
    call.runsDone = 0;
    double runs = static_cast<double>(count) * (call.starts + 1.0);
    call.runsTotal = runs < INT_MAX ? static_cast<int>(runs) : INT_MAX;
    if (call.starts == 0 && count > 1 && pool_pays(rNets, model, call))
        return fit_side_by_side(rNets, model, call);
    SEXP out = PROTECT(Rf_allocVector(VECSXP, count));
    call.fits = out;
    for (R_xlen_t i = 0; i < count; i++) {
        call.warm = warm_source(call, i, call.warmValue);
        SET_VECTOR_ELT(out, i, hv_with_network(VECTOR_ELT(rNets, i), model, with_workspace, &call));
    }
    UNPROTECT(1);
    return out;
}
