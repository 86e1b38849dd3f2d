#include <R_ext/Rdynload.h>

#include "core/allocator.h"
#include "host/routines.h"
#include "host/symbols.h"

static const R_CallMethodDef s_callMethods[] = {
    {"hvSearchOrderC", (DL_FUNC)(void (*)(void)) & searchOrder, 14},
    {"hvPredictC", (DL_FUNC)(void (*)(void)) & predict, 3},
    {"hvSetProbabilityC", (DL_FUNC)(void (*)(void)) & setProbability, 3},
    {"hvSampleC", (DL_FUNC)(void (*)(void)) & sample, 3},
    {"hvNodeLoglikC", (DL_FUNC)(void (*)(void)) & nodeLoglik, 5},
    {"hvModelFactsC", (DL_FUNC)(void (*)(void)) & hvModelFacts, 0},
    {"hvMemoryThresholdC", (DL_FUNC)(void (*)(void)) & hvMemoryThresholdC, 1},
    {"hvInferenceC", (DL_FUNC)(void (*)(void)) & observedInference, 4},
    {"hvThreadsC", (DL_FUNC)(void (*)(void)) & hvThreads, 1},
    {"hvRegionThreadsC", (DL_FUNC)(void (*)(void)) & hvRegionThreads, 2},
    {"hvSearchProgressC", (DL_FUNC)(void (*)(void)) & searchProgress, 15},
    {"hvSearchColumnsC", (DL_FUNC)(void (*)(void)) & searchColumns, 15},
    {"hvSearchFromC", (DL_FUNC)(void (*)(void)) & searchFrom, 16},
    {"hvObservedC", (DL_FUNC)(void (*)(void)) & observedLogliks, 3},
    {"hvFitC", (DL_FUNC)(void (*)(void)) & exactFit, 6},
    {"hvEvidenceC", (DL_FUNC)(void (*)(void)) & givenEvidence, 4},
    {"hvModuleSamplesC", (DL_FUNC)(void (*)(void)) & moduleSamples, 3},
    {"hvColumnScalesC", (DL_FUNC)(void (*)(void)) & columnScales, 2},
    {"hvLinearFamilyC", (DL_FUNC)(void (*)(void)) & linearFamily, 6},
    {"hvLinearDensityC", (DL_FUNC)(void (*)(void)) & linearDensity, 4},
    {"hvFamilyCountsC", (DL_FUNC)(void (*)(void)) & familyCounts, 3},
    // The routines reached by name, registered under their own names too,
    // so that R checks how many arguments a call passes: reached by a
    // dynamic lookup alone, a call with too few would read arguments that
    // were never passed.
    {"parentSetProb", (DL_FUNC)(void (*)(void)) & parentSetProb, 5},
    {"findParentPool", (DL_FUNC)(void (*)(void)) & findParentPool, 2},
    {"marginalProb", (DL_FUNC)(void (*)(void)) & marginalProb, 2},
    {"getProbSlot", (DL_FUNC)(void (*)(void)) & getProbSlot, 3},
    {"jointProb", (DL_FUNC)(void (*)(void)) & jointProb, 2},
    {"prob_string", (DL_FUNC)(void (*)(void)) & prob_string, 4},
    {"prob_vector", (DL_FUNC)(void (*)(void)) & prob_vector, 4},
    {"quickSort", (DL_FUNC)(void (*)(void)) & quickSort, 1},
    {NULL, NULL, 0}};

extern "C" void R_init_halvik(DllInfo* dll)
{
    R_registerRoutines(dll, NULL, s_callMethods, NULL, NULL);
    // The categorical queries and the formatting routines stay reachable by
    // name (exported, unmangled), and the test runner and the test-only
    // entry points are reached by name only.
    R_useDynamicSymbols(dll, TRUE);
    hv_install_symbols();
    g_memcounter = 0;
}

extern "C" void R_unload_halvik(DllInfo*) {}
