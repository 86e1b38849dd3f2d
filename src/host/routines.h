// Every entry point R reaches: the five registered .Call routines and the
// routines exported by name (dynamic symbol lookup stays on; they are
// registered under their names as well, so that R checks their argument
// counts).
#ifndef HALVIK_HOST_ROUTINES_H
#define HALVIK_HOST_ROUTINES_H

#include <Rinternals.h>

extern "C" {
// registered
SEXP searchOrder(SEXP Samples, SEXP Perturbations, SEXP NodeCategories, SEXP MaxParents,
                 SEXP MaxComplexity, SEXP rOrder, SEXP ParentsPool, SEXP FixedParentsPool,
                 SEXP EmIterations, SEXP StopDelta, SEXP StopDeltaAfter, SEXP SelectMode,
                 SEXP rModel, SEXP Echo);
SEXP predict(SEXP rNet, SEXP rModel, SEXP rSamples);
SEXP setProbability(SEXP rNet, SEXP rModel, SEXP rSamples);
SEXP sample(SEXP rNet, SEXP rModel, SEXP rNumSamples);
SEXP nodeLoglik(SEXP rNet, SEXP rModel, SEXP rNodes, SEXP rSamples, SEXP rPerturbations);
// threads of the parent search: NULL reads the count, a count sets it and
// returns the previous
SEXP hvThreads(SEXP rCount);
SEXP hvRegionThreads(SEXP rWork, SEXP rMost);

// registered, internal to the package's R code
SEXP hvModelFacts(void);               // host/model_table.cpp
SEXP hvMemoryThresholdC(SEXP rBytes);  // host/memory_routine.cpp
SEXP observedInference(SEXP rNet, SEXP rModel, SEXP rSamples,
                       SEXP rOutput);  // host/inference_routines.cpp
SEXP searchProgress(SEXP Samples, SEXP Perturbations, SEXP NodeCategories, SEXP MaxParents,
                    SEXP MaxComplexity, SEXP rOrder, SEXP ParentsPool, SEXP FixedParentsPool,
                    SEXP EmIterations, SEXP StopDelta, SEXP StopDeltaAfter, SEXP SelectMode,
                    SEXP rModel, SEXP Echo, SEXP rProgress);  // host/search_progress.cpp
SEXP searchColumns(SEXP Samples, SEXP Perturbations, SEXP NodeCategories, SEXP MaxParents,
                   SEXP MaxComplexity, SEXP rOrder, SEXP ParentsPool, SEXP FixedParentsPool,
                   SEXP EmIterations, SEXP StopDelta, SEXP StopDeltaAfter, SEXP SelectMode,
                   SEXP rModel, SEXP Echo, SEXP rProgress);  // host/search_progress.cpp
// host/search_start_routine.cpp
SEXP searchFrom(SEXP Samples, SEXP Perturbations, SEXP NodeCategories, SEXP MaxParents,
                SEXP MaxComplexity, SEXP rOrder, SEXP ParentsPool, SEXP FixedParentsPool,
                SEXP EmIterations, SEXP StopDelta, SEXP StopDeltaAfter, SEXP SelectMode,
                SEXP rModel, SEXP Echo, SEXP Betas, SEXP Sigmas);
SEXP observedLogliks(SEXP rNets, SEXP rModel, SEXP rSamples);  // host/observed_routine.cpp
// exact EM of a list of networks on one samples matrix; host/fit_routine.cpp
SEXP exactFit(SEXP rNets, SEXP rModel, SEXP rSamples, SEXP rControl, SEXP rProgress, SEXP rFrom);
// inference given evidence computed in R (per node and category, the
// log-density of each observation); host/evidence_routine.cpp
SEXP givenEvidence(SEXP rNet, SEXP rEvidence, SEXP rPosteriors, SEXP rFamilies);
// a data matrix's columns in the module's layout; host/samples_routine.cpp
SEXP moduleSamples(SEXP rX, SEXP rIdx, SEXP rArg);
// the variance and mean of each column's values; host/column_scales_routine.cpp
SEXP columnScales(SEXP rX, SEXP rRows);
// weighted least squares of linear-mean families; host/linear_family_routine.cpp
SEXP linearFamily(SEXP rY, SEXP rX, SEXP rW, SEXP rSets, SEXP rPerCategory, SEXP rFloor);
// log-densities of a linear mean per category; host/linear_density_routine.cpp
SEXP linearDensity(SEXP rY, SEXP rX, SEXP rCoef, SEXP rVariance);
// configuration counts of candidate families from evidence computed in R;
// host/family_counts_routine.cpp
SEXP familyCounts(SEXP rNet, SEXP rEvidence, SEXP rFamilies);

// exported by name: categorical queries
SEXP parentSetProb(SEXP rNet, SEXP rnode, SEXP rparents, SEXP rSamples, SEXP rPerturbations);
SEXP findParentPool(SEXP rNet, SEXP rNodes);
SEXP marginalProb(SEXP rNet, SEXP rNodes);
SEXP getProbSlot(SEXP rNet, SEXP rNodes, SEXP rCats);
SEXP jointProb(SEXP rNet, SEXP rNodes);

// exported by name: probability list formatting
SEXP prob_string(SEXP nodes, SEXP parents, SEXP categories, SEXP probabilities);
SEXP prob_vector(SEXP nodes, SEXP parents, SEXP categories, SEXP probabilities);
SEXP quickSort(SEXP x);

void R_init_halvik(DllInfo* dll);
void R_unload_halvik(DllInfo* dll);
}

#endif
