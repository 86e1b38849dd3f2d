// The module's uniform generator.  It mimics a C library rand() whose range
// is 0..32767 but draws from R's generator, so set.seed() in R reproduces
// every result.  Routines that draw bracket their work with
// GetRNGstate()/PutRNGstate() (see host/rng_scope.h); nothing here seeds.
#ifndef HALVIK_CORE_RANDOM_H
#define HALVIK_CORE_RANDOM_H

#define KOVNET_RAND_MAX 32767

// An integer in 0..32767.
int kovnet_rand();

// u = kovnet_rand() / 32767.0, in [0, 1] with both ends possible.
inline double kovnet_uniform()
{
    return kovnet_rand() / 32767.0;
}

#endif
