// Test-only entry points, reached by name from tests/testthat and never
// registered for users.
#include <R_ext/Random.h>
#include <Rinternals.h>

#include "core/interrupt.h"
#include "core/random.h"

extern "C" {
// Current depth of R's protection stack.
SEXP hv_test_ppstack_depth()
{
    PROTECT_INDEX index;
    PROTECT_WITH_INDEX(R_NilValue, &index);
    UNPROTECT(1);
    return Rf_ScalarInteger(static_cast<int>(index));
}

// `n` draws of the module's 0..32767 generator.
SEXP hv_test_rand(SEXP n)
{
    int count = Rf_asInteger(n);
    if (count == NA_INTEGER || count < 0)
        Rf_error("'n' must be a non-negative integer");
    SEXP out = PROTECT(Rf_allocVector(INTSXP, count));
    GetRNGstate();
    for (int i = 0; i < count; i++)
        INTEGER(out)[i] = kovnet_rand();
    PutRNGstate();
    UNPROTECT(1);
    return out;
}

// The `k`-th interrupt poll from now reports an interrupt, as if the user
// had pressed Ctrl-C there; 0 turns this off.
SEXP hv_test_interrupt_after(SEXP k)
{
    kovnet_script_interrupt(Rf_asInteger(k));
    return R_NilValue;
}
}
