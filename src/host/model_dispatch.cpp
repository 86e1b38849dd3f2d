/*
 * Finds a model by testing whether the name from R starts with a word of the model table, and
 * turns a model back into its word.
 */
#include "host/model_dispatch.h"

#include <cstring>

#include "host/model_table.h"

HvModel hv_model_of(const char* name)
{
    if (!name)
        return HV_MODEL_NONE;
    for (int m = 0; m < HV_NUM_MODELS; m++) {
        const char* word = hv_model_rows[m].word;
        // Only the word's length is compared: "Gaussian" matches "Gaus", while "gaussian" and
        // "Gau" match nothing.
        if (std::strncmp(name, word, std::strlen(word)) == 0)
            return hv_model_rows[m].model;
    }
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
    // HV_MODEL_NONE is -1 and has no row to index.
    return model == HV_MODEL_NONE ? "" : hv_model_row(model).word;
}
