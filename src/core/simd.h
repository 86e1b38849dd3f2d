// A loop the compiler may run on vector registers: its iterations are
// independent.  Only with OpenMP, which the package is built with where the
// compiler has it; without, the loop stays as written.
#ifndef HALVIK_CORE_SIMD_H
#define HALVIK_CORE_SIMD_H

#ifdef _OPENMP
#define KOVNET_PRAGMA(x) _Pragma(#x)
#define KOVNET_SIMD KOVNET_PRAGMA(omp simd)
#define KOVNET_SIMD_SUM(v) KOVNET_PRAGMA(omp simd reduction(+ : v))
#else
#define KOVNET_SIMD
#define KOVNET_SIMD_SUM(v)
#endif

#endif
