/*
 * Runs a callback under R_tryCatchError and turns an R error into a true result with its message.
 * One record on the caller's stack carries the callback in and the outcome back, and the handler
 * marks the failure before it asks R for the message text.
 */
#include "tests/r_guard.h"

#include <R_ext/Error.h>

namespace {
struct GuardCall {
    void (*body)(void*);
    void* data;
    bool failed;
    std::string message;
};

SEXP guard_body(void* p)
{
    GuardCall* call = static_cast<GuardCall*>(p);
    call->body(call->data);
    return R_NilValue;
}

SEXP guard_handler(SEXP condition, void* p)
{
    GuardCall* call = static_cast<GuardCall*>(p);
    call->failed = true;
    SEXP msg = PROTECT(Rf_eval(Rf_lang2(Rf_install("conditionMessage"), condition), R_GlobalEnv));
    if (TYPEOF(msg) == STRSXP && XLENGTH(msg) > 0)
        call->message = CHAR(STRING_ELT(msg, 0));
    UNPROTECT(1);
    return R_NilValue;
}
}  // namespace

bool hv_raises_r_error(void (*body)(void*), void* data, std::string* message)
{
    GuardCall call{body, data, false, std::string()};
    R_tryCatchError(guard_body, &call, guard_handler, &call);
    if (message)
        *message = call.message;
    return call.failed;
}
