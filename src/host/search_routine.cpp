// hvSearchOrderC: argument checks, conversion of the request into the
// search's internal form, the parentless prototype, and the list of
// networks found.
#include <climits>
#include <cmath>
#include <new>

#include <R_ext/Print.h>
#include <R_ext/Random.h>

#include "core/allocator.h"
#include "host/model_table.h"
#include "host/rmix_search.h"
#include "host/rnet.h"
#include "host/routines.h"
#include "models/mixnet.h"
#include "search/starting_values.h"

namespace {
int* new_ints(int n, int value)
{
    int* a = kovnet_alloc<int>(n);
    for (int i = 0; i < n; i++)
        a[i] = value;
    return a;
}

bool is_permutation(const int* values, int n)
{
    char* seen = kovnet_alloc<char>(n);
    for (int i = 0; i < n; i++)
        seen[i] = 0;
    bool ok = true;
    for (int i = 0; i < n && ok; i++) {
        int v = values[i];
        ok = v >= 1 && v <= n && !seen[v - 1];
        if (ok)
            seen[v - 1] = 1;
    }
    KOVNET_FREE(seen);
    return ok;
}

// Pools must have one element per node, and the elements the search reads
// must hold node numbers.  Checked before anything is allocated.
void check_pool(SEXP pool, int numNodes, const char* name)
{
    if (Rf_isNull(pool))
        return;
    SEXP list = PROTECT(Rf_coerceVector(pool, VECSXP));
    if (XLENGTH(list) != numNodes)
        Rf_error("%s should have one element per node (%d)", name, numNodes);
    for (int k = 0; k < numNodes; k++) {
        SEXP element = VECTOR_ELT(list, k);
        if (Rf_isNull(element))
            continue;
        SEXP values = PROTECT(Rf_coerceVector(element, INTSXP));
        int length = Rf_isVector(values) ? LENGTH(values) : 0;
        if (length > 0 && length <= numNodes)
            for (int i = 0; i < length; i++)
                if (INTEGER(values)[i] < 1 || INTEGER(values)[i] > numNodes)
                    Rf_error("%s[[%d]] should hold node numbers in 1..%d", name, k + 1,
                             numNodes);
        UNPROTECT(1);
    }
    UNPROTECT(1);
}

bool all_finite(const double* x, R_xlen_t n)
{
    for (R_xlen_t i = 0; i < n; i++)
        if (!std::isfinite(x[i]))
            return false;
    return true;
}
}  // namespace

RMixSearch::RMixSearch()
    : m_inNodes(0),
      m_order(nullptr),
      m_categories(nullptr),
      m_samples(nullptr),
      m_perturbations(nullptr),
      m_parentsPool(nullptr),
      m_fixedParentsPool(nullptr),
      m_betas(nullptr),
      m_sigmas(nullptr),
      m_prototype(nullptr)
{
}

void RMixSearch::_releasePool(int**& pool)
{
    if (pool)
        for (int p = 0; p < m_inNodes; p++)
            KOVNET_FREE(pool[p]);
    KOVNET_FREE(pool);
    pool = nullptr;
}

void RMixSearch::_releaseInput()
{
    if (m_betas)
        for (int p = 0; p < m_inNodes; p++)
            KOVNET_FREE(m_betas[p]);
    KOVNET_FREE(m_betas);
    m_betas = nullptr;
    KOVNET_FREE(m_sigmas);
    m_sigmas = nullptr;
    KOVNET_FREE(m_categories);
    m_categories = nullptr;
    KOVNET_FREE(m_samples);
    m_samples = nullptr;
    KOVNET_FREE(m_perturbations);
    m_perturbations = nullptr;
    _releasePool(m_parentsPool);
    _releasePool(m_fixedParentsPool);
    KOVNET_FREE(m_order);
    m_order = nullptr;
    if (m_prototype)
        m_prototype->releaseRef();
    m_prototype = nullptr;
}

// Samples into order positions; betas evenly spaced strictly inside each
// node's range and sigma (range / 2K)^2.  One pass finds min and max.
void RMixSearch::_startingParameters(SEXP samples, int numSamples, const int* counts, int echo)
{
    int n = m_inNodes;
    const double* x = REAL(samples);
    m_samples = kovnet_alloc<double>(static_cast<uint64_t>(n) * numSamples);
    m_categories = kovnet_alloc<int>(n);
    m_betas = kovnet_alloc<double*>(n);
    for (int p = 0; p < n; p++)
        m_betas[p] = nullptr;
    m_sigmas = kovnet_alloc<double>(n);
    for (int p = 0; p < n; p++) {
        int node = m_order[p] - 1;
        int K = counts[node];
        m_categories[p] = K;
        double lo = x[node], hi = x[node];
        for (int j = 0; j < numSamples; j++) {
            double v = x[node + static_cast<size_t>(j) * n];
            m_samples[static_cast<size_t>(j) * n + p] = v;
            if (v < lo)
                lo = v;
            if (v > hi)
                hi = v;
        }
        if (echo)
            Rprintf("  beta[%d] = ", p);
        m_betas[p] = kovnet_alloc<double>(K);
        emsearch_starting_betas(lo, hi, K, m_betas[p]);
        for (int k = 0; echo && k < K; k++)
            Rprintf("%.4f  ", m_betas[p][k]);
        m_sigmas[p] = emsearch_starting_sigma(lo, hi, K);
        if (echo) {
            Rprintf("\n");
            Rprintf("    sigma[%d] = %.4f\n", p, m_sigmas[p]);
        }
    }
}

// Element order[p] - 1 of the pool, as nodes positions padded with -1, for
// every position p; elements that are not vectors, empty or longer than
// the node count leave the position's entry absent.  `longest` (if given)
// is raised to the longest accepted element.
int** RMixSearch::_translatePool(SEXP pool, int* longest)
{
    int n = m_inNodes;
    SEXP list = PROTECT(Rf_coerceVector(pool, VECSXP));
    int* positionOf = new_ints(n, -1);
    for (int q = 0; q < n; q++)
        positionOf[m_order[q] - 1] = q;
    int** out = kovnet_alloc<int*>(n);
    for (int p = 0; p < n; p++)
        out[p] = nullptr;
    for (int p = 0; p < n; p++) {
        SEXP values = PROTECT(Rf_coerceVector(VECTOR_ELT(list, m_order[p] - 1), INTSXP));
        int length = Rf_isVector(values) ? LENGTH(values) : 0;
        if (length > 0 && length <= n) {
            out[p] = new_ints(n, -1);
            for (int k = 0; k < length; k++) {
                int v = INTEGER(values)[k];
                out[p][k] = (v >= 1 && v <= n) ? positionOf[v - 1] : -1;
            }
            if (longest && length > *longest)
                *longest = length;
        }
        UNPROTECT(1);
    }
    KOVNET_FREE(positionOf);
    UNPROTECT(1);
    return out;
}

SEXP RMixSearch::_writeNetworks(HvModel model, int echo)
{
    int count = 0;
    for (int c = 0; m_nets && c < m_numNets; c++)
        if (m_nets[c])
            count++;
    if (count == 0)
        return R_NilValue;
    if (echo)
        Rprintf("Found %d networks\n", count);
    int nprot = 0;
    SEXP list = PROTECT(Rf_allocVector(VECSXP, count));
    nprot++;
    int index = 0;
    for (int c = 0; c < m_numNets; c++) {
        if (!m_nets[c])
            continue;
        // The networks found are clones, plain networks of the model; the
        // writer of its bridge class writes them as they are.
        SEXP obj = hv_write_network(m_nets[c], model);
        PROTECT(obj);
        SET_VECTOR_ELT(list, index++, obj);
        UNPROTECT(1);
    }
    UNPROTECT(nprot);
    return list;
}

SEXP RMixSearch::estimateNetworks(SEXP Samples, SEXP Perturbations, SEXP NodeCategories,
                                  SEXP MaxParents, SEXP MaxComplexity, SEXP rOrder,
                                  SEXP ParentsPool, SEXP FixedParentsPool, SEXP EmIterations,
                                  SEXP StopDelta, SEXP StopDeltaAfter, SEXP SelectMode,
                                  SEXP rModel, SEXP Echo)
{
    int nprot = 0;
    SEXP samples = PROTECT(Rf_coerceVector(Samples, REALSXP));
    nprot++;
    int numNodes = Rf_nrows(samples);
    int numSamples = Rf_ncols(samples);
    if (numSamples < 1 || numNodes < 2) {
        UNPROTECT(nprot);
        Rf_error("Insufficient sample");
    }
    if (!all_finite(REAL(samples), XLENGTH(samples)))
        Rf_error("Samples should hold finite values only (no missing values)");

    int maxParents = Rf_asInteger(MaxParents);
    int maxComplexity = Rf_asInteger(MaxComplexity);
    int emIterations = Rf_asInteger(EmIterations);
    if (emIterations < 2)
        emIterations = 2;
    double stopDelta = Rf_asReal(StopDelta);
    if (stopDelta < 0)
        stopDelta = 0;
    int stopDeltaAfter = Rf_asInteger(StopDeltaAfter);
    if (stopDeltaAfter < 2)
        stopDeltaAfter = 2;
    int selectMode = Rf_asInteger(SelectMode);
    int echo = Rf_asLogical(Echo) != 0 ? 1 : 0;  // NA counts as true

    SEXP counts = PROTECT(Rf_coerceVector(NodeCategories, INTSXP));
    nprot++;
    if (XLENGTH(counts) != numNodes) {
        UNPROTECT(nprot);
        Rf_error("length(NodeCategories) != numnodes");
    }
    // Corrected counts in R's transient memory: the caller's vector stays as
    // it was, and an error on the way loses nothing.
    int* corrected = reinterpret_cast<int*>(R_alloc(numNodes, sizeof(int)));
    int maxCategories = 0;
    for (int i = 0; i < numNodes; i++) {
        corrected[i] = INTEGER(counts)[i];
        if (corrected[i] <= 1) {
            corrected[i] = 2;
            Rf_warning("Set pNodeCategories = 2\n");
        }
        if (corrected[i] > maxCategories)
            maxCategories = corrected[i];
    }

    SEXP order = PROTECT(Rf_coerceVector(rOrder, INTSXP));
    nprot++;
    bool givenOrder = XLENGTH(order) == numNodes;
    if (!givenOrder)
        Rf_warning("Invalid rOrder parameter. Reset to default node order");
    else if (!is_permutation(INTEGER(order), numNodes))
        Rf_error("rOrder should be a permutation of 1..%d", numNodes);
    if (!Rf_isNull(Perturbations) &&
        (Rf_nrows(Perturbations) != numNodes || Rf_ncols(Perturbations) != numSamples))
        Rf_error("Perturbations should have the dimensions of Samples (%d x %d)", numNodes,
                 numSamples);
    check_pool(ParentsPool, numNodes, "ParentsPool");
    check_pool(FixedParentsPool, numNodes, "FixedParentsPool");

    // From here on every array belongs to this object.
    m_inNodes = numNodes;
    m_order = kovnet_alloc<int>(numNodes);
    for (int p = 0; p < numNodes; p++)
        m_order[p] = givenOrder ? INTEGER(order)[p] : p + 1;

    if (echo)
        Rprintf("Starting parameters:\n");
    _startingParameters(samples, numSamples, corrected, echo);
    UNPROTECT(nprot);
    nprot = 0;

    if (!Rf_isNull(Perturbations)) {
        SEXP marks = PROTECT(Rf_coerceVector(Perturbations, INTSXP));
        m_perturbations = kovnet_alloc<int>(static_cast<uint64_t>(numNodes) * numSamples);
        for (int p = 0; p < numNodes; p++) {
            int node = m_order[p] - 1;
            for (int j = 0; j < numSamples; j++)
                m_perturbations[static_cast<size_t>(j) * numNodes + p] =
                    INTEGER(marks)[node + static_cast<size_t>(j) * numNodes];
        }
        UNPROTECT(1);
    }
    if (!Rf_isNull(ParentsPool))
        m_parentsPool = _translatePool(ParentsPool, nullptr);
    if (!Rf_isNull(FixedParentsPool))
        m_fixedParentsPool = _translatePool(FixedParentsPool, &maxParents);

    SEXP modelName = PROTECT(Rf_coerceVector(rModel, STRSXP));
    SEXP first = XLENGTH(modelName) > 0 ? STRING_ELT(modelName, 0) : NA_STRING;
    if (echo)
        Rprintf("model = %s\n", CHAR(first));
    HvModel model = first == NA_STRING ? HV_MODEL_NONE : hv_model_of(CHAR(first));
    UNPROTECT(1);
    if (model == HV_MODEL_NONE) {
        _releaseInput();
        Rf_error("Wrong model");
    }

    const HvModelRow& row = hv_model_row(model);
    int floor = emsearch_complexity_floor(numNodes, maxCategories, row.nodeParameters);
    if (maxComplexity < floor) {
        maxComplexity = floor;
        Rf_warning("Set maxComplexity = %d\n", maxComplexity);
    }

    // A negative parent bound means no parents; the prototype still needs
    // its nodes.
    int protoParents = maxParents > 0 ? maxParents : 0;
    // Held by this object before init, so that it goes if init fails.
    m_prototype = row.newNetwork();
    kovnet_of(m_prototype)->init(numNodes, protoParents, maxCategories, nullptr, nullptr,
                                 nullptr, m_categories, nullptr, 0, 0.0);
    m_prototype->setBetas(m_betas, numNodes);
    m_prototype->setSigmas(m_sigmas, numNodes);

    estimate(m_prototype, numSamples, m_samples, m_perturbations, maxParents, maxComplexity,
             m_parentsPool, m_fixedParentsPool, emIterations, stopDelta, stopDeltaAfter,
             selectMode, echo);

    for (int c = 0; m_nets && c < m_numNets; c++)
        if (m_nets[c])
            m_nets[c]->setNodesOrder(m_order);
    SEXP result = _writeNetworks(model, echo);
    PROTECT(result);
    _releaseInput();
    UNPROTECT(1);
    return result;
}

namespace {
struct SearchCall {
    RMixSearch* search;
    SEXP* args;
};

SEXP run_search(void* data)
{
    SearchCall* call = static_cast<SearchCall*>(data);
    SEXP* a = call->args;
    return call->search->estimateNetworks(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8],
                                          a[9], a[10], a[11], a[12], a[13]);
}

// On an R error inside the search, the search object and everything it
// owns go before the error travels on.
void clean_search(void* data, Rboolean jump)
{
    SearchCall* call = static_cast<SearchCall*>(data);
    if (jump) {
        delete call->search;
        call->search = nullptr;
    }
}

void check_arguments(SEXP Samples, SEXP Perturbations, SEXP NodeCategories, SEXP MaxParents,
                     SEXP MaxComplexity, SEXP rOrder, SEXP ParentsPool, SEXP FixedParentsPool,
                     SEXP EmIterations, SEXP StopDelta)
{
    int nprot = 0;
    if (!Rf_isMatrix(Samples))
        Rf_error("Samples should be a matrix");
    if (!Rf_isNull(Perturbations) && !Rf_isMatrix(Perturbations))
        Rf_error("Perturbations should be a matrix");
    SEXP x = PROTECT(Rf_coerceVector(NodeCategories, INTSXP));
    nprot++;
    if (!Rf_isInteger(x))
        Rf_error("NodeCategories should be integer");
    if (!Rf_isVector(x))
        Rf_error("NodeCategories should be a vector");
    x = PROTECT(Rf_coerceVector(MaxParents, INTSXP));
    nprot++;
    if (!Rf_isInteger(x))
        Rf_error("MaxParents should be an integer");
    x = PROTECT(Rf_coerceVector(MaxComplexity, INTSXP));
    nprot++;
    if (!Rf_isInteger(x))
        Rf_error("MaxComplexity should be an integer");
    if (!Rf_isVector(rOrder))
        Rf_error("rOrder should be a vector");
    if (!Rf_isNull(ParentsPool) && !Rf_isVector(ParentsPool))
        Rf_error("ParentsPool should be a list");
    if (!Rf_isNull(FixedParentsPool) && !Rf_isVector(FixedParentsPool))
        Rf_error("FixedParentsPool should be a list");
    x = PROTECT(Rf_coerceVector(EmIterations, INTSXP));
    nprot++;
    if (!Rf_isInteger(x))
        Rf_error("EmIterations should be an integer");
    x = PROTECT(Rf_coerceVector(StopDelta, REALSXP));
    nprot++;
    if (!Rf_isNumeric(x))
        Rf_error("StopDelta should be numeric");
    UNPROTECT(nprot);
}
}  // namespace

extern "C" SEXP searchOrder(SEXP Samples, SEXP Perturbations, SEXP NodeCategories,
                            SEXP MaxParents, SEXP MaxComplexity, SEXP rOrder, SEXP ParentsPool,
                            SEXP FixedParentsPool, SEXP EmIterations, SEXP StopDelta,
                            SEXP StopDeltaAfter, SEXP SelectMode, SEXP rModel, SEXP Echo)
{
    check_arguments(Samples, Perturbations, NodeCategories, MaxParents, MaxComplexity, rOrder,
                    ParentsPool, FixedParentsPool, EmIterations, StopDelta);
    SEXP args[14] = {Samples,          Perturbations, NodeCategories, MaxParents, MaxComplexity,
                     rOrder,           ParentsPool,   FixedParentsPool, EmIterations, StopDelta,
                     StopDeltaAfter,   SelectMode,    rModel,         Echo};
    RMixSearch* search = new (std::nothrow) RMixSearch();
    if (!search)
        KOVNET_MEM_ERR();
    SearchCall call{search, args};
    SEXP token = PROTECT(R_MakeUnwindCont());
    // Sample caches draw from R's generator.
    GetRNGstate();
    SEXP result = R_UnwindProtect(run_search, &call, clean_search, &call, token);
    PROTECT(result);
    PutRNGstate();
    delete search;
    UNPROTECT(2);
    return result;
}
