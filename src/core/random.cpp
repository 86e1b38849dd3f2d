#include "core/random.h"

#include <R_ext/Random.h>

int kovnet_rand()
{
    // unif_rand() lies in (0, 1), so the product truncates to 0..32767.
    return static_cast<int>(unif_rand() * 32768.0);
}
