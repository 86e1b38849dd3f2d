// The module's uniform generator: integers in 0..32767, the grid every draw
// of the module is defined on, taken from R's generator so that set.seed()
// in R reproduces every result.  The routines that draw bracket their whole
// work with GetRNGstate()/PutRNGstate(); nothing here seeds.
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
