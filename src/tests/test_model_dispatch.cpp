/*
 * Checks how a model name becomes an HvModel value, first from plain C strings and then from R
 * values. Anything unknown gives HV_MODEL_NONE in the first case and an R error in the second, so
 * the error cases run through hv_raises_r_error.
 */
#include <testthat.h>

#include <string>

#include "host/model_dispatch.h"
#include "tests/r_guard.h"

namespace {
// Adapts the call to the void pointer form that the guard expects; the result is dropped because
// only the error matters.
void dispatch_body(void* p)
{
    hv_model_from_r(*static_cast<SEXP*>(p));
}
}  // namespace

context("model dispatch")
{
    test_that("leading bytes choose the model, case-sensitively")
    {
        // Longer words match by their start, so "GausV" is still Gaussian, while "Poi" is one byte
        // short.
        struct {
            const char* name;
            HvModel model;
        } cases[] = {{"Gaus", HV_MODEL_GAUS},      {"Gaussian", HV_MODEL_GAUS},
                     {"Pois", HV_MODEL_POIS},      {"Poisson", HV_MODEL_POIS},
                     {"Exp", HV_MODEL_EXP},        {"Exponential", HV_MODEL_EXP},
                     {"gaus", HV_MODEL_NONE},      {"Poi", HV_MODEL_NONE},
                     {"", HV_MODEL_NONE},          {"Ex", HV_MODEL_NONE},
                     {"Vgaus", HV_MODEL_GAUS_CAT}, {"Vgau", HV_MODEL_NONE},
                     {"GausV", HV_MODEL_GAUS}};
        bool ok = true;
        for (auto& c : cases)
            ok = ok && hv_model_of(c.name) == c.model;
        expect_true(bool(ok));
    }

    test_that("only the first element counts and other values are a wrong model")
    {
        SEXP two = PROTECT(Rf_allocVector(STRSXP, 2));
        SET_STRING_ELT(two, 0, Rf_mkChar("Pois"));
        SET_STRING_ELT(two, 1, Rf_mkChar("Gaus"));
        expect_true(bool(hv_model_from_r(two) == HV_MODEL_POIS));
        SEXP bad[] = {Rf_mkString("gaus"), Rf_allocVector(STRSXP, 0), Rf_ScalarReal(5), R_NilValue};
        // Starts at 1 for the vector protected above, so the final UNPROTECT balances all five.
        int protectedCount = 1;
        for (SEXP& b : bad) {
            PROTECT(b);
            protectedCount++;
        }
        bool ok = true;
        for (SEXP& b : bad) {
            std::string message;
            ok = ok && hv_raises_r_error(dispatch_body, &b, &message) && message == "Wrong model";
        }
        expect_true(bool(ok));
        UNPROTECT(protectedCount);
    }
}
