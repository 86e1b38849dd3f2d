// Test-only entry point of the search tests, reached by name from
// tests/testthat and never registered for users.
#include <Rinternals.h>

#include "core/allocator.h"

extern "C" SEXP hv_test_netcounter()
{
    return Rf_ScalarInteger(g_netcounter);
}
