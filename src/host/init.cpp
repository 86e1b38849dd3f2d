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
    {"hvFitC", (DL_FUNC)(void (*)(void)) & exactFit, 5},
    {"hvSamplesC", (DL_FUNC)(void (*)(void)) & hvSamples, 2},
    {NULL, NULL, 0}};

extern "C" void R_init_halvik(DllInfo* dll)
{
    R_registerRoutines(dll, NULL, s_callMethods, NULL, NULL);
    // The categorical queries, the formatting routines and the test runner
    // are reached by name.
    R_useDynamicSymbols(dll, TRUE);
    hv_install_symbols();
    g_memcounter = 0;
}

extern "C" void R_unload_halvik(DllInfo*) {}
