// The network query routines are not built yet: each raises a clear R error
// instead of pretending to work.  This file goes when they are implemented.
#include "host/routines.h"

extern "C" {
SEXP predict(SEXP, SEXP, SEXP) { Rf_error("hvPredictC is not available yet"); return R_NilValue; }
SEXP setProbability(SEXP, SEXP, SEXP)
{
    Rf_error("hvSetProbabilityC is not available yet");
    return R_NilValue;
}
SEXP sample(SEXP, SEXP, SEXP) { Rf_error("hvSampleC is not available yet"); return R_NilValue; }
SEXP nodeLoglik(SEXP, SEXP, SEXP, SEXP, SEXP)
{
    Rf_error("hvNodeLoglikC is not available yet");
    return R_NilValue;
}
}
