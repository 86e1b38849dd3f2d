/*
 * Turns the R arguments of a network search into an HvSearchRequest, one step at a time, and frees
 * whatever the steps have built. Data moves from the caller's node numbering to order positions:
 * counts and order come first, then samples, starting values, perturbations and pools are
 * rearranged through `order`, and the prototype network is built from the result. Later steps
 * index with sizes and arrays stored by earlier ones, so the sequence matters. Arrays are attached
 * to the request as they are allocated, and hv_release_request can therefore clean up after an R
 * error that jumps out of a step.
 */
#include "host/search_request.h"

#include <cmath>

#include <R_ext/Print.h>

#include "core/allocator.h"
#include "host/model_table.h"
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

// Marks each number as it is met and stops at the first one out of range or already marked. n
// values in 1..n without a repeat must cover the whole range, so no second pass is needed. With n
// = 3, {1, 3, 3} fails at the third value because seen[2] is set. The range test comes before the
// index into `seen`; an NA, the smallest int, fails there too.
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
// must hold node numbers.
void check_pool(SEXP pool, int numNodes, const char* name)
{
    if (Rf_isNull(pool))
        return;
    // Coercion to a list lets a plain vector serve as a pool: c(2, 3) becomes two elements of one
    // number each.
    SEXP list = PROTECT(Rf_coerceVector(pool, VECSXP));
    if (XLENGTH(list) != numNodes)
        Rf_error("%s should have one element per node (%d)", name, numNodes);
    for (int k = 0; k < numNodes; k++) {
        SEXP element = VECTOR_ELT(list, k);
        if (Rf_isNull(element))
            continue;
        SEXP values = PROTECT(Rf_coerceVector(element, INTSXP));
        int length = Rf_isVector(values) ? LENGTH(values) : 0;
        // Only lengths that translate_pool accepts are examined; it ignores an element of any
        // other length, whatever numbers that element holds.
        if (length > 0 && length <= numNodes)
            for (int i = 0; i < length; i++)
                if (INTEGER(values)[i] < 1 || INTEGER(values)[i] > numNodes)
                    Rf_error("%s[[%d]] should hold node numbers in 1..%d", name, k + 1, numNodes);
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

// Element order[p] - 1 of the pool, as numNodes positions padded with -1,
// for every position p; elements that are not vectors, empty or longer than
// the node count leave the position's entry absent.  `longest` (if given)
// is raised to the longest accepted element.  `out` is the request's field,
// so that the request owns every entry as soon as it exists.
void translate_pool(const HvSearchRequest& request, SEXP pool, int**& out, int* longest)
{
    int n = request.numNodes;
    SEXP list = PROTECT(Rf_coerceVector(pool, VECSXP));
    // The inverse of `order`, used to turn node numbers into positions. With order {3, 1, 2},
    // positionOf is {1, 2, 0}; node 3's list {1, 2} then becomes {1, 2, -1} in out[0].
    int* positionOf = new_ints(n, -1);
    for (int q = 0; q < n; q++)
        positionOf[request.order[q] - 1] = q;
    out = kovnet_alloc<int*>(n);
    // Entries are nulled before any of them is allocated, so a release after an error half-way
    // meets null and not an unset pointer.
    for (int p = 0; p < n; p++)
        out[p] = nullptr;
    for (int p = 0; p < n; p++) {
        SEXP values = PROTECT(Rf_coerceVector(VECTOR_ELT(list, request.order[p] - 1), INTSXP));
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
}

// Takes the pool by reference to leave the request's field null. A pool that was never given is
// null and has no entries to walk.
void release_pool(int**& pool, int n)
{
    if (pool)
        for (int p = 0; p < n; p++)
            KOVNET_FREE(pool[p]);
    KOVNET_FREE(pool);
    pool = nullptr;
}

}  // namespace

// Must run before the first step, since hv_release_request reads the pointers to decide what to
// free. It also sets samplesByColumn back to false, so the layout has to be chosen after this call
// and before hv_request_sizes.
void hv_init_request(HvSearchRequest& r)
{
    r.numNodes = r.numSamples = 0;
    r.maxParents = r.maxComplexity = r.emIterations = r.stopDeltaAfter = r.selectMode = 0;
    r.stopDelta = 0;
    r.echo = 0;
    r.model = HV_MODEL_NONE;
    r.maxCategories = 0;
    r.nodeCategories = r.order = r.categories = r.perturbations = nullptr;
    r.samples = r.values = nullptr;
    r.samplesByColumn = r.borrowedValues = false;
    r.parentsPool = r.fixedParentsPool = nullptr;
    r.betas = nullptr;
    r.sigmas = nullptr;
    r.prototype = nullptr;
}

// Rows of betas and pools are freed before the arrays that hold them, and numNodes must still have
// its value for those loops. That is why the reset comes last.
void hv_release_request(HvSearchRequest& r)
{
    if (r.betas)
        for (int p = 0; p < r.numNodes; p++)
            KOVNET_FREE(r.betas[p]);
    KOVNET_FREE(r.betas);
    KOVNET_FREE(r.sigmas);
    KOVNET_FREE(r.nodeCategories);
    KOVNET_FREE(r.categories);
    KOVNET_FREE(r.samples);
    // Borrowed values are the memory of an R vector, which R's collector owns; freeing them here
    // would corrupt R's heap.
    if (!r.borrowedValues)
        KOVNET_FREE(r.values);
    r.values = nullptr;
    KOVNET_FREE(r.perturbations);
    release_pool(r.parentsPool, r.numNodes);
    release_pool(r.fixedParentsPool, r.numNodes);
    KOVNET_FREE(r.order);
    if (r.prototype)
        r.prototype->releaseRef();
    hv_init_request(r);
}

// The layout flag decides which dimension counts nodes: a 3 x 100 matrix is 3 nodes with 100
// samples by row, but 100 nodes with 3 samples by column. The sizes are stored only once the
// checks have passed.
void hv_request_sizes(HvSearchRequest& r, SEXP samples)
{
    int numNodes = r.samplesByColumn ? Rf_ncols(samples) : Rf_nrows(samples);
    int numSamples = r.samplesByColumn ? Rf_nrows(samples) : Rf_ncols(samples);
    if (numSamples < 1 || numNodes < 2)
        Rf_error("Insufficient sample");
    if (!all_finite(REAL(samples), XLENGTH(samples)))
        Rf_error("Samples should hold finite values only (no missing values)");
    r.numNodes = numNodes;
    r.numSamples = numSamples;
}

void hv_request_scalars(HvSearchRequest& r, SEXP MaxParents, SEXP MaxComplexity, SEXP EmIterations,
                        SEXP StopDelta, SEXP StopDeltaAfter, SEXP SelectMode, SEXP Echo)
{
    r.maxParents = Rf_asInteger(MaxParents);
    r.maxComplexity = Rf_asInteger(MaxComplexity);
    // An NA integer arrives as the smallest int, so the lower bounds here and for stopDeltaAfter
    // turn it into 2. maxParents and maxComplexity are stored unbounded; hv_request_pools,
    // hv_request_floor and hv_request_prototype deal with them later.
    r.emIterations = Rf_asInteger(EmIterations);
    if (r.emIterations < 2)
        r.emIterations = 2;
    r.stopDelta = Rf_asReal(StopDelta);
    if (r.stopDelta < 0)
        r.stopDelta = 0;
    r.stopDeltaAfter = Rf_asInteger(StopDeltaAfter);
    if (r.stopDeltaAfter < 2)
        r.stopDeltaAfter = 2;
    r.selectMode = Rf_asInteger(SelectMode);
    r.echo = Rf_asLogical(Echo) != 0 ? 1 : 0;  // NA counts as true
}

// Counts {1, 3, 2} are stored as {2, 3, 2}, with maxCategories 3. NA is below 2 as an int and is
// raised as well. The array already belongs to the request when a warning is raised, which matters
// if R turns warnings into errors.
void hv_request_categories(HvSearchRequest& r, SEXP NodeCategories)
{
    int n = r.numNodes;
    SEXP counts = PROTECT(Rf_coerceVector(NodeCategories, INTSXP));
    if (XLENGTH(counts) != n)
        Rf_error("length(NodeCategories) != numnodes");
    // A copy: the caller's vector stays as it was.
    r.nodeCategories = kovnet_alloc<int>(n);
    r.maxCategories = 0;
    for (int i = 0; i < n; i++) {
        int count = INTEGER(counts)[i];
        if (count <= 1) {
            count = 2;
            Rf_warning("Set pNodeCategories = 2\n");
        }
        r.nodeCategories[i] = count;
        if (count > r.maxCategories)
            r.maxCategories = count;
    }
    UNPROTECT(1);
}

void hv_request_order(HvSearchRequest& r, SEXP rOrder)
{
    int n = r.numNodes;
    SEXP order = PROTECT(Rf_coerceVector(rOrder, INTSXP));
    // A wrong length falls back to the default order, while a right length with wrong content is
    // refused. Later steps use order[p] - 1 as an index, so it must stay in 0..n-1 without
    // repeats.
    bool givenOrder = XLENGTH(order) == n;
    if (!givenOrder)
        Rf_warning("Invalid rOrder parameter. Reset to default node order");
    else if (!is_permutation(INTEGER(order), n))
        Rf_error("rOrder should be a permutation of 1..%d", n);
    r.order = kovnet_alloc<int>(n);
    for (int p = 0; p < n; p++)
        r.order[p] = givenOrder ? INTEGER(order)[p] : p + 1;
    UNPROTECT(1);
}

// Perturbations must have one row per node even when Samples comes by column, because
// hv_request_perturbations reads them only that way.
void hv_request_check_shapes(const HvSearchRequest& r, SEXP Perturbations, SEXP ParentsPool,
                             SEXP FixedParentsPool)
{
    if (!Rf_isNull(Perturbations) &&
        (Rf_nrows(Perturbations) != r.numNodes || Rf_ncols(Perturbations) != r.numSamples))
        Rf_error("Perturbations should have the dimensions of Samples (%d x %d)", r.numNodes,
                 r.numSamples);
    check_pool(ParentsPool, r.numNodes, "ParentsPool");
    check_pool(FixedParentsPool, r.numNodes, "FixedParentsPool");
}

void hv_request_samples(HvSearchRequest& r, SEXP samples, bool byNode, bool mayBorrow)
{
    int n = r.numNodes;
    size_t N = r.numSamples;
    const double* x = REAL(samples);
    r.categories = kovnet_alloc<int>(n);
    bool inOrder = true;
    for (int p = 0; p < n; p++) {
        r.categories[p] = r.nodeCategories[r.order[p] - 1];
        inOrder = inOrder && r.order[p] == p + 1;
    }
    // The caller's matrix can stand in for the copy only if its columns already run in position
    // order. The category counts are filled before this return, as later steps need them either
    // way.
    if (r.samplesByColumn && byNode && inOrder && mayBorrow) {
        r.values = const_cast<double*>(x);
        r.borrowedValues = true;
        return;
    }
    // The product is taken in 64 bits, since nodes times samples can exceed an int.
    double* to = kovnet_alloc<double>(static_cast<uint64_t>(n) * N);
    (byNode ? r.values : r.samples) = to;
    // Value of sample j at j * step + p * stride; of node v in Samples at
    // v * nodeStride + j * sampleStride.
    size_t step = byNode ? 1 : n;
    size_t stride = byNode ? N : 1;
    size_t nodeStride = r.samplesByColumn ? N : 1;
    size_t sampleStride = r.samplesByColumn ? 1 : n;
    for (int p = 0; p < n; p++) {
        const double* from = x + (r.order[p] - 1) * nodeStride;
        for (size_t j = 0; j < N; j++)
            to[j * step + p * stride] = from[j * sampleStride];
    }
}

// Scans each position for its smallest and largest value and derives the starting parameters from
// that range and the category count. It needs hv_request_samples to have filled one of the two
// layouts.
void hv_request_starting_values(HvSearchRequest& r, void*)
{
    int n = r.numNodes;
    r.betas = kovnet_alloc<double*>(n);
    for (int p = 0; p < n; p++)
        r.betas[p] = nullptr;
    r.sigmas = kovnet_alloc<double>(n);
    // Value of position p in sample j at row[j * step], in either layout.
    size_t step = r.values ? 1 : n;
    for (int p = 0; p < n; p++) {
        int K = r.categories[p];
        const double* row = r.values ? r.values + static_cast<size_t>(p) * r.numSamples
                                     : r.samples + p;
        // Reading row[0] needs at least one sample, which hv_request_sizes guarantees.
        double lo = row[0], hi = row[0];
        for (int j = 0; j < r.numSamples; j++) {
            double v = row[static_cast<size_t>(j) * step];
            if (v < lo)
                lo = v;
            if (v > hi)
                hi = v;
        }
        r.betas[p] = kovnet_alloc<double>(K);
        emsearch_starting_betas(lo, hi, K, r.betas[p]);
        r.sigmas[p] = emsearch_starting_sigma(lo, hi, K);
        if (r.echo)
            hv_request_echo_start(r, p);
    }
}

void hv_request_echo_start(const HvSearchRequest& r, int p)
{
    Rprintf("  beta[%d] = ", p);
    for (int k = 0; k < r.categories[p]; k++)
        Rprintf("%.4f  ", r.betas[p][k]);
    Rprintf("\n");
    Rprintf("    sigma[%d] = %.4f\n", p, r.sigmas[p]);
}

// Rearranges the rows only: the mark of node order[p] in sample j moves to row p of the same
// column. With order {3, 1, 2}, row 0 of the result is the caller's row 3.
void hv_request_perturbations(HvSearchRequest& r, SEXP Perturbations)
{
    if (Rf_isNull(Perturbations))
        return;
    int n = r.numNodes;
    SEXP marks = PROTECT(Rf_coerceVector(Perturbations, INTSXP));
    r.perturbations = kovnet_alloc<int>(static_cast<uint64_t>(n) * r.numSamples);
    for (int p = 0; p < n; p++) {
        int node = r.order[p] - 1;
        for (int j = 0; j < r.numSamples; j++)
            r.perturbations[static_cast<size_t>(j) * n + p] =
                INTEGER(marks)[node + static_cast<size_t>(j) * n];
    }
    UNPROTECT(1);
}

// Only the fixed pool passes maxParents on: with a bound of 1 and a fixed list of 3 parents the
// bound becomes 3. It must happen before hv_request_prototype, which sizes the network by that
// bound.
void hv_request_pools(HvSearchRequest& r, SEXP ParentsPool, SEXP FixedParentsPool)
{
    if (!Rf_isNull(ParentsPool))
        translate_pool(r, ParentsPool, r.parentsPool, nullptr);
    if (!Rf_isNull(FixedParentsPool))
        translate_pool(r, FixedParentsPool, r.fixedParentsPool, &r.maxParents);
}

void hv_request_model(HvSearchRequest& r, SEXP rModel)
{
    SEXP name = PROTECT(Rf_coerceVector(rModel, STRSXP));
    SEXP first = XLENGTH(name) > 0 ? STRING_ELT(name, 0) : NA_STRING;
    if (r.echo)
        Rprintf("model = %s\n", CHAR(first));
    // NA_STRING is compared by pointer, because its text is "NA" and would otherwise be looked up
    // as a model name. An empty rModel takes the same path.
    r.model = first == NA_STRING ? HV_MODEL_NONE : hv_model_of(CHAR(first));
    UNPROTECT(1);
    if (r.model == HV_MODEL_NONE)
        Rf_error("Wrong model");
}

// Needs both maxCategories and the model, so it follows hv_request_categories and
// hv_request_model.
void hv_request_floor(HvSearchRequest& r)
{
    const HvModelRow& row = hv_model_row(r.model);
    int floor = emsearch_complexity_floor(r.numNodes, r.maxCategories, row.nodeParameters,
                                          row.categoryParameters);
    if (r.maxComplexity < floor) {
        r.maxComplexity = floor;
        Rf_warning("Set maxComplexity = %d\n", r.maxComplexity);
    }
}

void hv_request_prototype(HvSearchRequest& r)
{
    // A negative parent bound means no parents; the prototype still needs
    // its nodes.
    int protoParents = r.maxParents > 0 ? r.maxParents : 0;
    // Held by the request before init, so that it goes if init fails.
    r.prototype = hv_model_row(r.model).newNetwork();
    kovnet_of(r.prototype)
        ->init(r.numNodes, protoParents, r.maxCategories, nullptr, nullptr, nullptr, r.categories,
               nullptr, 0, 0.0);
    // A model with more than one parameter per category takes its variances inside the beta rows,
    // so setSigmas is not called for it.
    if (r.prototype->categoryParameters() > 1) {
        hv_prototype_category_variances(r);
        return;
    }
    r.prototype->setBetas(r.betas, r.numNodes);
    r.prototype->setSigmas(r.sigmas, r.numNodes);
}

// Replaces each row of K means by one of 2K values, means first. For K = 3, entries 0..2 are the
// means and 3..5 all repeat the node's variance. From then on betas[p] is twice as long as
// categories[p] says.
void hv_prototype_category_variances(HvSearchRequest& r)
{
    for (int p = 0; p < r.numNodes; p++) {
        int K = r.categories[p];
        double* row = kovnet_alloc<double>(2 * static_cast<int64_t>(K));
        for (int k = 0; k < K; k++) {
            row[k] = r.betas[p][k];
            row[K + k] = r.sigmas[p];
        }
        // Held by the request from here on, so that an error frees it.
        KOVNET_FREE(r.betas[p]);
        r.betas[p] = row;
    }
    r.prototype->setBetas(r.betas, r.numNodes);
}
