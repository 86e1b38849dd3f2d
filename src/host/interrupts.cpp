/*
 * Builds an interrupt condition by hand, signals it from C and unwinds to the top level if nothing
 * catches it.
 */
#include "host/interrupts.h"

#include <Rinternals.h>

void hv_raise_interrupt()
{
    int nprot = 0;
    SEXP cond = PROTECT(Rf_allocVector(VECSXP, 2));
    nprot++;
    SEXP names = PROTECT(Rf_allocVector(STRSXP, 2));
    nprot++;
    SET_STRING_ELT(names, 0, Rf_mkChar("message"));
    SET_STRING_ELT(names, 1, Rf_mkChar("call"));
    SET_VECTOR_ELT(cond, 0, Rf_mkString(""));
    Rf_setAttrib(cond, R_NamesSymbol, names);
    SEXP cls = PROTECT(Rf_allocVector(STRSXP, 2));
    nprot++;
    SET_STRING_ELT(cls, 0, Rf_mkChar("interrupt"));
    SET_STRING_ELT(cls, 1, Rf_mkChar("condition"));
    Rf_setAttrib(cond, R_ClassSymbol, cls);
    SEXP signal = PROTECT(Rf_lang2(Rf_install("signalCondition"), cond));
    nprot++;
    // A tryCatch handler leaves by a jump out of this call, and R then resets the protection stack
    // itself; a calling handler that returns lets control go on.
    Rf_eval(signal, R_BaseEnv);
    // No handler took it: back to the top level, as after Ctrl-C.
    SEXP abort = PROTECT(Rf_lang2(Rf_install("invokeRestart"), Rf_mkString("abort")));
    nprot++;
    Rf_eval(abort, R_BaseEnv);
    UNPROTECT(nprot);
    // Keeps the noreturn promise should the restart call ever come back.
    Rf_error("interrupted");
}
