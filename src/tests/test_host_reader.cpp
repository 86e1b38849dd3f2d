#include <testthat.h>

#include <string>

#include "host/network_from_r.h"

#include "tests/r_guard.h"
#include <R_ext/Parse.h>

namespace {
// Evaluates one line of R code; the result is returned unprotected.
SEXP eval_r(const char* code)
{
    ParseStatus status;
    SEXP text = PROTECT(Rf_mkString(code));
    SEXP parsed = PROTECT(R_ParseVector(text, -1, &status, R_NilValue));
    SEXP value = Rf_eval(VECTOR_ELT(parsed, 0), R_GlobalEnv);
    UNPROTECT(2);
    return value;
}

int refuse(const char*)
{
    return 'n';
}

void read_gaussian(void* data)
{
    I_NETPARAMS<double>* net = hv_network_from_r(static_cast<SEXP>(data), HV_MODEL_GAUS);
    net->releaseRef();
}
}  // namespace

context("network object reader")
{
    test_that("memory refused in the middle of a read frees the network")
    {
        // One node with 200 categories: flattening its table asks for
        // 256 doubles, above the threshold, and the answer is no.
        SEXP obj = PROTECT(
            eval_r("methods::new(methods::getClass('hvNetwork', where = asNamespace('halvik')), "
                   "numnodes = 1L, nodes = 'a', parents = list(NULL), maxCategories = 200L, "
                   "categories = list(paste0('C', 1:200)), probabilities = list(rep(1/200, 200)), "
                   "betas = list(as.numeric(1:200)), sigmas = 1)"));
        int start = g_netcounter;
        uint64_t threshold = g_ask_mem_alloc;
        g_ask_mem_alloc = 1500;
        kovnet_answer_fn previous = kovnet_set_answer_source(refuse);
        std::string message;
        bool failed = hv_raises_r_error(read_gaussian, obj, &message);
        kovnet_set_answer_source(previous);
        g_ask_mem_alloc = threshold;
        expect_true(bool(failed && message == "Process stopped by user"));
        expect_true(bool(g_netcounter == start));
        // With the usual threshold the same object reads.
        expect_false(hv_raises_r_error(read_gaussian, obj));
        expect_true(bool(g_netcounter == start));
        UNPROTECT(1);
    }
}
