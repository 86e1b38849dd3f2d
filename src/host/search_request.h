// A search request in the search's internal form: what the arguments of
// hvSearchOrderC become before the EM search runs, and the steps that make
// it, in the order the routine takes them.  A node is known by its position
// in the order; `order[p]` is the 1-based number of the node at position p.
//
// Every array comes from KOVNET_MALLOC and belongs to the request, so that
// its owner frees everything with hv_release_request when an R error (a
// refused argument, a refused allocation, a warning turned into an error)
// leaves a step half-way.
#ifndef HALVIK_HOST_SEARCH_REQUEST_H
#define HALVIK_HOST_SEARCH_REQUEST_H

#include <Rinternals.h>

#include "core/netparams.h"
#include "host/model_dispatch.h"

struct HvSearchRequest {
    int numNodes;        // rows of Samples
    int numSamples;      // columns of Samples
    int maxParents;      // raised to the longest fixed-parent list
    int maxComplexity;   // raised to the model's floor
    int emIterations;    // at least 2
    double stopDelta;    // at least 0
    int stopDeltaAfter;  // at least 2
    int selectMode;
    int echo;
    HvModel model;
    int maxCategories;               // largest corrected category count
    int* nodeCategories;             // corrected count per node, caller's numbering
    int* order;                      // node number at each position
    int* categories;                 // corrected count at each position
    double* samples;                 // value of position p in sample j at j * numNodes + p, or null
    double* values;                  // the same at p * numSamples + j, or null: one layout only
    bool samplesByColumn;            // Samples has one column per node (numSamples x numNodes)
    bool borrowedValues;             // values are Samples' own memory, not the request's
    int* perturbations;              // sample-major, or null
    int** parentsPool;               // per position: numNodes positions padded with -1, or null
    int** fixedParentsPool;          // the same for the fixed parents
    double** betas;                  // starting means per position, categories[p] each
    double* sigmas;                  // starting variance per position
    I_NETPARAMS<double>* prototype;  // the parentless network the search starts from
};

// An empty request: no arrays, no prototype.
void hv_init_request(HvSearchRequest& request);

// Frees every array and releases the prototype; the request is empty again.
void hv_release_request(HvSearchRequest& request);

// The steps.  Each reads only what the steps before it filled and raises
// the routine's R errors and warnings itself.

// `samples` (already coerced to double): sizes, "Insufficient sample", and
// finite values.  Samples has one row per node, or one column per node
// with samplesByColumn.
void hv_request_sizes(HvSearchRequest& request, SEXP samples);

// MaxParents, MaxComplexity, EmIterations, StopDelta, StopDeltaAfter,
// SelectMode and Echo, each clamped as the search needs them.
void hv_request_scalars(HvSearchRequest& request, SEXP MaxParents, SEXP MaxComplexity,
                        SEXP EmIterations, SEXP StopDelta, SEXP StopDeltaAfter, SEXP SelectMode,
                        SEXP Echo);

// One count per node, every count below 2 raised to 2 with a warning; the
// corrected counts and their largest value.
void hv_request_categories(HvSearchRequest& request, SEXP NodeCategories);

// The node order (1..numNodes with a warning when rOrder has another
// length; an R error unless it is a permutation).
void hv_request_order(HvSearchRequest& request, SEXP rOrder);

// Shapes of Perturbations and of both pools, checked before the request
// takes any memory.
void hv_request_check_shapes(const HvSearchRequest& request, SEXP Perturbations, SEXP ParentsPool,
                             SEXP FixedParentsPool);

// The samples in order positions, in one layout: node-major when `byNode`
// (the kernel scoring reads them so), sample-major otherwise; and each
// position's category count.  Samples by column in the node order are
// already node-major: with `mayBorrow` (samples stays protected and
// unchanged until the request is released) the request reads them where
// they are instead of copying them.
void hv_request_samples(HvSearchRequest& request, SEXP samples, bool byNode, bool mayBorrow);

// Fills the request's starting means and variances.  The search's own
// choice is hv_request_starting_values; a routine that starts from values
// of its own passes another function of this type.
typedef void (*HvStartingValues)(HvSearchRequest& request, void* data);

// Starting means evenly inside each position's range, starting variance
// (range / 2K)^2 (search/starting_values.h); with Echo, printed per position.
void hv_request_starting_values(HvSearchRequest& request, void* data);

// Prints position p's starting means and variance, as Echo shows them.
void hv_request_echo_start(const HvSearchRequest& request, int p);

// Perturbations in order positions (when given).
void hv_request_perturbations(HvSearchRequest& request, SEXP Perturbations);

// Both pools translated into positions; the fixed pool raises maxParents.
void hv_request_pools(HvSearchRequest& request, SEXP ParentsPool, SEXP FixedParentsPool);

// The model named by rModel (printed with Echo); "Wrong model" otherwise.
void hv_request_model(HvSearchRequest& request, SEXP rModel);

// maxComplexity raised, with a warning, to the model's floor.
void hv_request_floor(HvSearchRequest& request);

// The parentless prototype of the model with the starting parameters.
void hv_request_prototype(HvSearchRequest& request);

// The prototype's parameters for the model with a variance per category:
// each node's starting variance for every one of its categories.
void hv_prototype_category_variances(HvSearchRequest& request);

#endif
