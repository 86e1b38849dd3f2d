#include <testthat.h>

#include <string>

#include "host/unwind.h"
#include "tests/r_guard.h"

namespace {
int protect_depth()
{
    PROTECT_INDEX index;
    PROTECT_WITH_INDEX(R_NilValue, &index);
    UNPROTECT(1);
    return static_cast<int>(index);
}

// What a cleanup saw: how often it ran and whether the body jumped.
struct Seen {
    int calls;
    bool jumped;
    int depthBefore;  // protection depth before hv_unwind_protect
    int depthAfter;   // and once it returned
    bool raise;
};

void guarded(void* data)
{
    Seen& seen = *static_cast<Seen*>(data);
    seen.depthBefore = protect_depth();
    hv_unwind_protect(
        [&] {
            // Left on the stack on purpose: the jump resets it.
            PROTECT(Rf_allocVector(INTSXP, 3));
            if (seen.raise)
                Rf_error("stop here");
            UNPROTECT(1);
            return R_NilValue;
        },
        [&](bool jumped) {
            seen.calls++;
            seen.jumped = jumped;
        });
    seen.depthAfter = protect_depth();
}
}  // namespace

context("unwind helper")
{
    test_that("the cleanup runs once, told whether the body left by an R error")
    {
        int before = protect_depth();
        bool ok = true;
        for (bool raise : {false, true}) {
            Seen seen = {0, !raise, -1, -1, raise};
            std::string message;
            bool failed = hv_raises_r_error(guarded, &seen, &message);
            ok = ok && failed == raise && seen.calls == 1 && seen.jumped == raise &&
                 (raise ? message == "stop here" && seen.depthAfter == -1
                        : seen.depthAfter == seen.depthBefore) &&
                 protect_depth() == before;
        }
        expect_true(bool(ok));
    }
}
