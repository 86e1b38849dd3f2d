#include "core/vector_exp.h"

#include "core/simd.h"

// Three passes, each select the last step before a store: the compiler
// runs a select on vector registers only there.
KOVNET_VECTOR_VERSIONS
void kovnet_exp_row(double* __restrict__ out, const double* __restrict__ in, int count)
{
    const double kLowest = -708.0;
    const double kShift = 0x1.8p52;  // adding it rounds to an integer
    const double kLog2e = 1.4426950408889634;
    const double kLn2High = 6.93147180369123816490e-01;
    const double kLn2Low = 1.90821492927058770002e-10;
    KOVNET_SIMD
    for (int b = 0; b < count; b++)
        out[b] = in[b] > kLowest ? in[b] : kLowest;
    KOVNET_SIMD
    for (int b = 0; b < count; b++) {
        double y = out[b];
        double t = y * kLog2e + kShift;
        double n = t - kShift;
        double r = (y - n * kLn2High) - n * kLn2Low;
        double p = 1.0 / 6227020800.0;
        p = p * r + 1.0 / 479001600.0;
        p = p * r + 1.0 / 39916800.0;
        p = p * r + 1.0 / 3628800.0;
        p = p * r + 1.0 / 362880.0;
        p = p * r + 1.0 / 40320.0;
        p = p * r + 1.0 / 5040.0;
        p = p * r + 1.0 / 720.0;
        p = p * r + 1.0 / 120.0;
        p = p * r + 1.0 / 24.0;
        p = p * r + 1.0 / 6.0;
        p = p * r + 0.5;
        p = p * r + 1.0;
        p = p * r + 1.0;
        // n sits in the low bits of t; n + 1023 in the exponent's bits is 2^n
        out[b] = p * kovnet_double_of((kovnet_bits_of(t) + 1023) << 52);
    }
    // times 1 where in[b] > kLowest (in[b] - kLowest is then at least
    // 2^-44), else 0
    KOVNET_SIMD
    for (int b = 0; b < count; b++) {
        double keep = (in[b] - kLowest) * 0x1p1000;
        keep = keep > 0.0 ? keep : 0.0;
        keep = keep < 1.0 ? keep : 1.0;
        out[b] *= keep;
    }
}
