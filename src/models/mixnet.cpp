// The one place where the mixture network members are compiled.
#include "models/mixnet.h"

#include "models/mixnet_estimation_impl.h"
#include "models/mixnet_kernels_impl.h"
#include "models/mixnet_posteriors_impl.h"
#include "models/mixnet_sampling_impl.h"
#include "models/mixnet_structure_impl.h"

template class MIXNET<GAUSS_DENSITY, CMixNet>;
template class MIXNET<POISSON_DENSITY, CPoissonNet>;
template class MIXNET<EXP_DENSITY, CExpNet>;
template class MIXNET<GAUSS_CAT_DENSITY, CGaussCatNet>;
