/*
 * Evaluates an R callback under R_ToplevelExec with the random seed saved before and restored
 * after; the first failure latches in the report's state and silences later reports.
 */
#include "host/progress_call.h"

#include <R_ext/Random.h>

namespace {
void call_function(void* data)
{
    HV_PROGRESS_CALL* p = static_cast<HV_PROGRESS_CALL*>(data);
    SEXP done = PROTECT(Rf_ScalarInteger(p->done));
    SEXP total = PROTECT(Rf_ScalarInteger(p->total));
    SEXP call = PROTECT(Rf_lang3(p->function, done, total));
    Rf_eval(call, R_GlobalEnv);
    UNPROTECT(3);
}
}  // namespace

HV_PROGRESS_CALL hv_progress_call(SEXP function, const char* arg)
{
    if (!Rf_isFunction(function) && !Rf_isNull(function))
        Rf_error("%s should be a function or NULL", arg);
    return HV_PROGRESS_CALL{function, 0, 0, false};
}

void hv_progress_report(HV_PROGRESS_CALL& p, int done, int total)
{
    if (p.failed || Rf_isNull(p.function))
        return;
    p.done = done;
    p.total = total;
    static SEXP seedSymbol = Rf_install(".Random.seed");
    // Must precede the lookup, so that .Random.seed holds the generator's current state.
    PutRNGstate();
    SEXP seed = PROTECT(Rf_findVarInFrame(R_GlobalEnv, seedSymbol));
    if (seed != R_UnboundValue)
        seed = Rf_duplicate(seed);
    PROTECT(seed);
    // R_ToplevelExec gives FALSE when an error or interrupt cut the call short.
    p.failed = !R_ToplevelExec(call_function, &p);
    if (seed != R_UnboundValue)
        Rf_defineVar(seedSymbol, seed, R_GlobalEnv);
    // Reloads the generator from the restored seed; run earlier, it would keep the callback's
    // draws.
    GetRNGstate();
    UNPROTECT(2);
}
