// The one place where the mixture network members are compiled.
#include "models/mixnet.h"

#include "models/mixnet_estimation.h"
#include "models/mixnet_kernels.h"
#include "models/mixnet_posteriors.h"
#include "models/mixnet_sampling.h"
#include "models/mixnet_structure.h"

template class MIXNET<GAUSS_DENSITY, CMixNet>;
template class MIXNET<POISSON_DENSITY, CPoissonNet>;
template class MIXNET<EXP_DENSITY, CExpNet>;
