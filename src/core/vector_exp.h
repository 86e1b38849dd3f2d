// Exponentials and logarithms that run on vector registers, where the
// library's exp and log are one call per element: a row of exponentials
// of numbers at most 0, and the power of two of a positive number (for
// scales whose logarithm is kept as an exponent).  Free of branches and of
// calls; doubles are read as their bits through memcpy, which the compiler
// turns into a move.
#ifndef HALVIK_CORE_VECTOR_EXP_H
#define HALVIK_CORE_VECTOR_EXP_H

#include <cstdint>
#include <cstring>

inline uint64_t kovnet_bits_of(double x)
{
    uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

inline double kovnet_double_of(uint64_t u)
{
    double x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}

// out[b] = exp(in[b]) for in[b] <= 0 (minus infinity included), b <
// count, to within 2 units in the last place, exp(0) exactly 1; a result
// below the smallest normal double (in[b] <= -708) is 0, and so is that of
// NaN.  x = n ln 2 + r with n the nearest integer to x / ln 2 (ln 2 in two
// parts, so that n ln 2 is exact), exp(r) by its Taylor series to degree
// 13 (|r| <= ln 2 / 2: the remainder is below 2^-57), and 2^n made in the
// exponent's bits.  In versions for several processors
// (KOVNET_VECTOR_VERSIONS, core/simd.h).
void kovnet_exp_row(double* __restrict__ out, const double* __restrict__ in, int count);

// For x > 0 and normal: e, the integer nearest to log2(x) (the exponent of
// x sqrt(2), so that 2^e <= x sqrt(2) < 2^(e + 1)), as a double, and 2^-e,
// which takes x into [1/sqrt(2), sqrt(2)) exactly: a number near 1 keeps
// its value.  For 0 and numbers near or below the smallest normal double,
// e is about -1023 and 2^-e about 2^1023.
inline double kovnet_exponent_of(double x, double& inverse)
{
    uint64_t biased = (kovnet_bits_of(x * 1.4142135623730951) >> 52) & 0x7ff;
    inverse = kovnet_double_of(((2046 - biased) & 0x7ff) << 52);
    // the biased exponent as a double: in the low bits of 2^52's mantissa
    return kovnet_double_of(biased | 0x4330000000000000u) - (0x1p52 + 1023.0);
}

#endif
