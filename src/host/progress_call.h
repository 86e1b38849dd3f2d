// A progress report to an R function, f(done, total), called on R's thread
// between pieces of work (a search's nodes, a list's fits).  The function
// runs in a top-level context of its own, so that an R error or an
// interrupt inside it ends that call only and never jumps across the
// module's C++ frames; after a failed call it is not called again.  The
// module's generator state goes to R before the call and is put back after
// it, so that the function cannot change what the module draws.
#ifndef HALVIK_HOST_PROGRESS_CALL_H
#define HALVIK_HOST_PROGRESS_CALL_H

#include <Rinternals.h>

struct HV_PROGRESS_CALL {
    SEXP function;  // an R function, or R's NULL for none
    int done;
    int total;
    bool failed;
};

// Checks that `function` is an R function or NULL (an R error naming
// `arg` otherwise) and returns the report's state.
HV_PROGRESS_CALL hv_progress_call(SEXP function, const char* arg);

// Calls f(done, total) unless there is no function or it failed before.
void hv_progress_report(HV_PROGRESS_CALL& p, int done, int total);

#endif
