// A routine's C++ state held by an R external pointer, so that its release
// survives an R error raised by the routine's checks or allocations: the
// finalizer deletes it when R collects the holder (at once on
// R_RunPendingFinalizers, else at the next collection).
#ifndef HALVIK_HOST_CALL_HOLDER_H
#define HALVIK_HOST_CALL_HOLDER_H

#include <new>

#include <Rinternals.h>

// A new T in a holder, left protected (one entry the caller unprotects
// with its own); an R error naming `what` when it cannot be allocated.
template <class T>
T* hv_held_call(SEXP* holder, const char* what)
{
    T* call = new (std::nothrow) T();
    if (!call)
        Rf_error("%s could not be allocated", what);
    *holder = PROTECT(R_MakeExternalPtr(call, R_NilValue, R_NilValue));
    R_RegisterCFinalizerEx(
        *holder,
        [](SEXP h) {
            delete static_cast<T*>(R_ExternalPtrAddr(h));
            R_ClearExternalPtr(h);
        },
        TRUE);
    return call;
}

#endif
