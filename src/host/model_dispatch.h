// Maps a model name from R to one of the mixture models of the model table
// (host/model_table.h).
#ifndef HALVIK_HOST_MODEL_DISPATCH_H
#define HALVIK_HOST_MODEL_DISPATCH_H

#include <Rinternals.h>

enum HvModel {
    HV_MODEL_NONE = -1,
    HV_MODEL_GAUS = 0,
    HV_MODEL_POIS = 1,
    HV_MODEL_EXP = 2,
    HV_MODEL_GAUS_CAT = 3
};

// The model whose module word ("Gaus", "Pois", "Exp", "Vgaus") begins `name`,
// case-sensitively, or HV_MODEL_NONE.
HvModel hv_model_of(const char* name);

// Coerces rModel and dispatches; raises "Wrong model" when nothing matches.
// Leaves the protection stack as it found it.
HvModel hv_model_from_r(SEXP rModel);

// The word written into a network object's "model" slot.
const char* hv_model_word(HvModel model);

#endif
