// Lets a unit test observe an R error raised by the module's code instead
// of unwinding through the test framework.
#ifndef HALVIK_TESTS_R_GUARD_H
#define HALVIK_TESTS_R_GUARD_H

#include <string>

#include <Rinternals.h>

// Runs `body(data)`; returns true when it raised an R error and stores the
// message in `message`.  The body must own no object with a destructor on
// its own frame, since an R error skips them.
bool hv_raises_r_error(void (*body)(void*), void* data, std::string* message = nullptr);

#endif
