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
// The function is called as host/progress_call.h describes.
#include "host/progress_call.h"
#include "host/rmix_search.h"
#include "host/routines.h"

namespace {
void report(void* data, int position, int numNodes)
{
    hv_progress_report(*static_cast<HV_PROGRESS_CALL*>(data), position + 1, numNodes);
}

SEXP search_with_progress(const SEXP* args, SEXP rProgress, bool byColumn)
{
    HV_PROGRESS_CALL progress = hv_progress_call(rProgress, "rProgress");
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
