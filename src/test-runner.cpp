// Runs the module's C++ unit tests inside R (tests/testthat/test-cpp.R).
#define CATCH_CONFIG_RUNNER
#define TESTTHAT_TEST_RUNNER
#include <testthat.h>
