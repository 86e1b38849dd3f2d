// A user interrupt heard by the module's polls (core/interrupt.h), raised
// in R once the C++ frames that heard it have returned and released what
// they held.
#ifndef HALVIK_HOST_INTERRUPTS_H
#define HALVIK_HOST_INTERRUPTS_H

// Signals R's "interrupt" condition, so that tryCatch(interrupt = ) and
// on.exit see it as they see Ctrl-C, then returns to the top level as an
// interrupt does.  Does not return.
[[noreturn]] void hv_raise_interrupt();

#endif
