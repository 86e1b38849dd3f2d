#include "host/model_dispatch.h"

#include <cstring>

HvModel hv_model_of(const char* name)
{
    if (!name)
        return HV_MODEL_NONE;
    if (std::strncmp(name, "Gaus", 4) == 0)
        return HV_MODEL_GAUS;
    if (std::strncmp(name, "Pois", 4) == 0)
        return HV_MODEL_POIS;
    if (std::strncmp(name, "Exp", 3) == 0)
        return HV_MODEL_EXP;
    return HV_MODEL_NONE;
}

HvModel hv_model_from_r(SEXP rModel)
{
    SEXP name = PROTECT(Rf_coerceVector(rModel, STRSXP));
    // An empty vector yields R's missing string, which matches nothing.
    SEXP first = XLENGTH(name) > 0 ? STRING_ELT(name, 0) : NA_STRING;
    HvModel model = first == NA_STRING ? HV_MODEL_NONE : hv_model_of(CHAR(first));
    UNPROTECT(1);
    if (model == HV_MODEL_NONE)
        Rf_error("Wrong model");
    return model;
}

const char* hv_model_word(HvModel model)
{
    switch (model) {
    case HV_MODEL_GAUS: return "Gaus";
    case HV_MODEL_POIS: return "Pois";
    case HV_MODEL_EXP: return "Exp";
    default: return "";
    }
}
