// The categorical query routines are not built yet: each raises a clear R
// error instead of pretending to work.  This file goes when they are built.
#include "host/routines.h"

#define HV_PENDING(name) Rf_error("%s is not available yet", name)

extern "C" {
SEXP parentSetProb(SEXP, SEXP, SEXP, SEXP, SEXP) { HV_PENDING("parentSetProb"); return R_NilValue; }
SEXP findParentPool(SEXP, SEXP) { HV_PENDING("findParentPool"); return R_NilValue; }
SEXP marginalProb(SEXP, SEXP) { HV_PENDING("marginalProb"); return R_NilValue; }
SEXP getProbSlot(SEXP, SEXP, SEXP) { HV_PENDING("getProbSlot"); return R_NilValue; }
SEXP jointProb(SEXP, SEXP) { HV_PENDING("jointProb"); return R_NilValue; }
}
