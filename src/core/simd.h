// A loop the compiler may run on vector registers: its iterations are
// independent.  Only with OpenMP, which the package is built with where the
// compiler has it; without, the loop stays as written.
#ifndef HALVIK_CORE_SIMD_H
#define HALVIK_CORE_SIMD_H

#ifdef _OPENMP
#define KOVNET_PRAGMA(x) _Pragma(#x)
#define KOVNET_SIMD KOVNET_PRAGMA(omp simd)
#define KOVNET_SIMD_SUM(...) KOVNET_PRAGMA(omp simd reduction(+ : __VA_ARGS__))
#else
#define KOVNET_SIMD
#define KOVNET_SIMD_SUM(...)
#endif

// Before a function's definition: where the compiler can make versions of
// a function for several processors (GCC on x86-64 ELF), two more, for
// processors with 512-bit vectors and for those with 256-bit vectors and
// fused multiply-add, chosen when the library loads, as the C library
// chooses among its own exp.  A processor always runs the same version,
// so results do not change from one call, or thread, to the next; between
// processors they may differ in rounding.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__ELF__)
#define KOVNET_VECTOR_VERSIONS \
    __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define KOVNET_VECTOR_VERSIONS
#endif

// Before a row helper that a function of several versions calls: inlined
// into each version, so that it runs on that version's registers (called,
// it would run as the default version).
#if defined(__GNUC__)
#define KOVNET_ROW_INLINE inline __attribute__((always_inline))
#else
#define KOVNET_ROW_INLINE inline
#endif

// Before the definition of a function whose inner loops carry most of a
// call's time: its code starts on a 64-byte boundary, so that the
// alignment of those loops, and their speed with it (a few percent on
// some processors), does not move with unrelated changes elsewhere in
// the library.
#if defined(__GNUC__)
#define KOVNET_HOT_LOOPS __attribute__((aligned(64)))
#else
#define KOVNET_HOT_LOOPS
#endif

#endif
