// The search routine is not built yet: it raises a clear R error instead of
// pretending to work.  This file goes when the routine is implemented.
#include "host/routines.h"

extern "C" SEXP searchOrder(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP,
                            SEXP, SEXP, SEXP)
{
    Rf_error("hvSearchOrderC is not available yet");
    return R_NilValue;
}
