// The formatting routines are not built yet: each raises a clear R error
// instead of pretending to work.  This file goes when they are built.
#include "host/routines.h"

#define HV_PENDING(name) Rf_error("%s is not available yet", name)

extern "C" {
SEXP prob_string(SEXP, SEXP, SEXP, SEXP) { HV_PENDING("prob_string"); return R_NilValue; }
SEXP prob_vector(SEXP, SEXP, SEXP, SEXP) { HV_PENDING("prob_vector"); return R_NilValue; }
SEXP quickSort(SEXP) { HV_PENDING("quickSort"); return R_NilValue; }
}
