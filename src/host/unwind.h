// Cleanup that runs when R unwinds through a C++ frame.  An R error (or an
// interrupt) jumps over C++ destructors; a frame that owns module memory
// and calls code that can raise one passes that code as `body` and the
// release as `cleanup`, which runs once on the way out, normal or not.
#ifndef HALVIK_HOST_UNWIND_H
#define HALVIK_HOST_UNWIND_H

#include <Rinternals.h>

// Runs body() (returning SEXP) under R_UnwindProtect, then cleanup(jumped)
// with jumped true when body left by an R jump; the jump then travels on.
// Returns body's result unprotected; the protection stack is left as it was
// found.  Both callables are kept by reference, so lambdas capturing by
// reference (trivially destructible) are what it is meant for.
template <class BODY, class CLEANUP>
SEXP hv_unwind_protect(BODY&& body, CLEANUP&& cleanup)
{
    struct Frame {
        BODY& body;
        CLEANUP& cleanup;
        static SEXP run(void* data) { return static_cast<Frame*>(data)->body(); }
        static void clean(void* data, Rboolean jump)
        {
            static_cast<Frame*>(data)->cleanup(jump != FALSE);
        }
    };
    Frame frame{body, cleanup};
    SEXP token = PROTECT(R_MakeUnwindCont());
    SEXP result = R_UnwindProtect(Frame::run, &frame, Frame::clean, &frame, token);
    UNPROTECT(1);
    return result;
}

#endif
