// hvSearchProgressC: hvSearchOrderC with a 15th argument, an R function
// that the search calls between nodes (for a progress bar) as
// f(position, numNodes), the position 1-based, or NULL for none.  The
// networks carry how the search ended (attribute "emStop", see
// host/rmix_search.h).
//
// hvSearchColumnsC: the same with Samples in R's layout of a data matrix,
// one row per observation and one column per node, so that hvSearch need
// not transpose its data: in the node order and of type double, the
// search reads them where they are (a search of a million observations
// holds no copy of them).
//
// The function runs in a top-level context of its own, so that an R error
// or an interrupt inside it ends that call only and never jumps across the
// search's C++ frames; after a failed call it is not called again.  The
// module's generator state goes to R before the call and is put back
// after it, so that the function cannot change what the search draws.
#include <R_ext/Random.h>

#include "host/rmix_search.h"
#include "host/routines.h"

namespace {
struct Progress {
    SEXP function;
    int position;
    int numNodes;
    bool failed;
};

void call_function(void* data)
{
    Progress* p = static_cast<Progress*>(data);
    SEXP position = PROTECT(Rf_ScalarInteger(p->position + 1));
    SEXP numNodes = PROTECT(Rf_ScalarInteger(p->numNodes));
    SEXP call = PROTECT(Rf_lang3(p->function, position, numNodes));
    Rf_eval(call, R_GlobalEnv);
    UNPROTECT(3);
}

void report(void* data, int position, int numNodes)
{
    Progress* p = static_cast<Progress*>(data);
    if (p->failed)
        return;
    p->position = position;
    p->numNodes = numNodes;
    static SEXP seedSymbol = Rf_install(".Random.seed");
    PutRNGstate();
    SEXP seed = PROTECT(Rf_findVarInFrame(R_GlobalEnv, seedSymbol));
    if (seed != R_UnboundValue)
        seed = Rf_duplicate(seed);
    PROTECT(seed);
    p->failed = !R_ToplevelExec(call_function, p);
    if (seed != R_UnboundValue)
        Rf_defineVar(seedSymbol, seed, R_GlobalEnv);
    GetRNGstate();
    UNPROTECT(2);
}
}  // namespace

namespace {
SEXP search_with_progress(const SEXP* args, SEXP rProgress, bool byColumn)
{
    if (!Rf_isFunction(rProgress) && !Rf_isNull(rProgress))
        Rf_error("rProgress should be a function or NULL");
    Progress progress{rProgress, 0, 0, false};
    return hv_search_order(args, Rf_isNull(rProgress) ? nullptr : report, &progress, true,
                           byColumn);
}
}  // namespace

extern "C" SEXP searchProgress(SEXP Samples, SEXP Perturbations, SEXP NodeCategories,
                               SEXP MaxParents, SEXP MaxComplexity, SEXP rOrder, SEXP ParentsPool,
                               SEXP FixedParentsPool, SEXP EmIterations, SEXP StopDelta,
                               SEXP StopDeltaAfter, SEXP SelectMode, SEXP rModel, SEXP Echo,
                               SEXP rProgress)
{
    const SEXP args[14] = {Samples,       Perturbations, NodeCategories, MaxParents,
                           MaxComplexity, rOrder,        ParentsPool,    FixedParentsPool,
                           EmIterations,  StopDelta,     StopDeltaAfter, SelectMode,
                           rModel,        Echo};
    return search_with_progress(args, rProgress, false);
}

extern "C" SEXP searchColumns(SEXP Samples, SEXP Perturbations, SEXP NodeCategories,
                              SEXP MaxParents, SEXP MaxComplexity, SEXP rOrder, SEXP ParentsPool,
                              SEXP FixedParentsPool, SEXP EmIterations, SEXP StopDelta,
                              SEXP StopDeltaAfter, SEXP SelectMode, SEXP rModel, SEXP Echo,
                              SEXP rProgress)
{
    const SEXP args[14] = {Samples,       Perturbations, NodeCategories, MaxParents,
                           MaxComplexity, rOrder,        ParentsPool,    FixedParentsPool,
                           EmIterations,  StopDelta,     StopDeltaAfter, SelectMode,
                           rModel,        Echo};
    return search_with_progress(args, rProgress, true);
}
