// prob_vector is not built yet: it raises a clear R error instead of
// pretending to work.  This file goes when it is built.
#include "host/routines.h"

extern "C" {
SEXP prob_vector(SEXP, SEXP, SEXP, SEXP) { Rf_error("prob_vector is not available yet"); return R_NilValue; }
}
