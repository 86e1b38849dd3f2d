#include <testthat.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/vector_exp.h"

namespace {

// Distance between a and the library's b, in units of b's last place.
double ulps(double a, double b)
{
    return std::fabs(a - b) / (std::nextafter(b, HUGE_VAL) - b);
}

}  // namespace

context("exponentials on vector registers")
{
    test_that("a row of exponentials is the library's to 2 units in the last place")
    {
        // a grid from 0 down to the last normal results, an odd length so
        // that the vector loops leave a remainder
        const int n = 100001;
        std::vector<double> in(n), out(n);
        for (int i = 0; i < n; i++)
            in[i] = -707.9 * i / (n - 1.0);
        kovnet_exp_row(out.data(), in.data(), n);
        double worst = 0;
        for (int i = 0; i < n; i++)
            worst = std::fmax(worst, ulps(out[i], std::exp(in[i])));
        expect_true(bool(worst <= 2));
    }

    test_that("0 gives 1 exactly, and what is below the normal range or not a number gives 0")
    {
        double inf = std::numeric_limits<double>::infinity();
        double in[] = {0.0, -0.0, -inf, -708.0, -750.0, std::nan(""), -1e-300};
        double out[7];
        kovnet_exp_row(out, in, 7);
        expect_true(bool(out[0] == 1.0 && out[1] == 1.0 && out[6] == 1.0));
        expect_true(bool(out[2] == 0.0 && out[3] == 0.0 && out[4] == 0.0 && out[5] == 0.0));
    }

    test_that("a scale's exponent is the power of two nearest to it, and its inverse exact")
    {
        double x[] = {1.0, 0.75, 1.4, 3.0, 1e-300, 1e300, 0.9999999999999999};
        double e[] = {0, 0, 0, 2, -997, 997, 0};
        for (int i = 0; i < 7; i++) {
            double inverse = 0;
            double got = kovnet_exponent_of(x[i], inverse);
            expect_true(bool(got == e[i]));
            expect_true(bool(inverse == std::ldexp(1.0, -static_cast<int>(e[i]))));
        }
    }
}
