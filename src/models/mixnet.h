// The four mixture network models.  They share every algorithm through
// MIXNET (models/mixnet_class.h) and differ only in their density policy
// (models/mixnet_densities.h).  Each is default-constructible (an empty
// network holding one reference), and each is destroyed by the releaseRef
// that gives up its last reference, so classes derived from them are
// destroyed through KOVNET's virtual destructor.
#ifndef HALVIK_MODELS_MIXNET_H
#define HALVIK_MODELS_MIXNET_H

#include "models/mixnet_class.h"
#include "models/mixnet_densities.h"

class CMixNet;
class CPoissonNet;
class CExpNet;
class CGaussCatNet;

// The members are compiled once, in models/mixnet.cpp.
extern template class MIXNET<GAUSS_DENSITY, CMixNet>;
extern template class MIXNET<POISSON_DENSITY, CPoissonNet>;
extern template class MIXNET<EXP_DENSITY, CExpNet>;
extern template class MIXNET<GAUSS_CAT_DENSITY, CGaussCatNet>;

// Gaussian observations: mean per category, one variance per node.
class CMixNet : public MIXNET<GAUSS_DENSITY, CMixNet> {};

// Poisson counts: mean per category; m_logBetas holds ln(mean).
class CPoissonNet : public MIXNET<POISSON_DENSITY, CPoissonNet> {};

// Exponential values: mean per category; m_logBetas holds ln(mean) for
// every category and then 1 / mean for every category.
class CExpNet : public MIXNET<EXP_DENSITY, CExpNet> {};

// Gaussian observations with a variance for every category: m_betas holds
// the K means and then the K variances; m_logBetas holds -1/2 ln(2 pi v)
// and then 1 / (2 v) for every category.
class CGaussCatNet : public MIXNET<GAUSS_CAT_DENSITY, CGaussCatNet> {};

// The categorical base of a network held by its interface: every model
// derives from KOVNET first and I_NETPARAMS second, whatever its density,
// so code that holds only the interface reaches the base here and nowhere
// else.  Null for a null network or one that is not a KOVNET.
inline KOVNET<char, double>* kovnet_of(I_NETPARAMS<double>* net)
{
    return dynamic_cast<KOVNET<char, double>*>(net);
}

#endif
