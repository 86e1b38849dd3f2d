// Entry points whose work is not built yet.  Each raises a clear R error
// instead of pretending to work; a routine moves out of this file when it
// is implemented.
#include "host/routines.h"

#define HV_PENDING(name) Rf_error("%s is not available yet", name)

extern "C" {
SEXP searchOrder(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP,
                 SEXP)
{
    HV_PENDING("hvSearchOrderC");
    return R_NilValue;
}
SEXP predict(SEXP, SEXP, SEXP) { HV_PENDING("hvPredictC"); return R_NilValue; }
SEXP setProbability(SEXP, SEXP, SEXP) { HV_PENDING("hvSetProbabilityC"); return R_NilValue; }
SEXP sample(SEXP, SEXP, SEXP) { HV_PENDING("hvSampleC"); return R_NilValue; }
SEXP nodeLoglik(SEXP, SEXP, SEXP, SEXP, SEXP) { HV_PENDING("hvNodeLoglikC"); return R_NilValue; }
SEXP parentSetProb(SEXP, SEXP, SEXP, SEXP, SEXP) { HV_PENDING("parentSetProb"); return R_NilValue; }
SEXP findParentPool(SEXP, SEXP) { HV_PENDING("findParentPool"); return R_NilValue; }
SEXP marginalProb(SEXP, SEXP) { HV_PENDING("marginalProb"); return R_NilValue; }
SEXP getProbSlot(SEXP, SEXP, SEXP) { HV_PENDING("getProbSlot"); return R_NilValue; }
SEXP jointProb(SEXP, SEXP) { HV_PENDING("jointProb"); return R_NilValue; }
SEXP prob_string(SEXP, SEXP, SEXP, SEXP) { HV_PENDING("prob_string"); return R_NilValue; }
SEXP prob_vector(SEXP, SEXP, SEXP, SEXP) { HV_PENDING("prob_vector"); return R_NilValue; }
SEXP quickSort(SEXP) { HV_PENDING("quickSort"); return R_NilValue; }
}
