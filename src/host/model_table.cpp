/*
 * Holds the constant rows that tie each model's names and parameter facts to the functions that
 * create or read its network. The density classes supply the parameter counts and the variance
 * flag, so those columns follow the density code. A lookup by model indexes the rows directly, and
 * hvModelFacts turns the descriptive columns into a named R list, so that R code reads the same
 * facts as the module.
 */
#include "host/model_table.h"

#include "host/rnet.h"
#include "host/routines.h"
#include "models/mixnet_densities.h"

// A row's position must equal its HvModel value, since hv_model_row indexes by it; the search by
// name takes the first row whose word begins the name.
const HvModelRow hv_model_rows[HV_NUM_MODELS] = {
    {HV_MODEL_GAUS, "gaussian", "Gaussian", "Gaus", "node", GAUSS_DENSITY::paramsPerCategory,
     GAUSS_DENSITY::extraParamsPerNode, GAUSS_DENSITY::hasVariance, false, true, &RMixNet::create,
     &RMixNet::fromR},
    {HV_MODEL_POIS, "poisson", "Poisson", "Pois", "", POISSON_DENSITY::paramsPerCategory,
     POISSON_DENSITY::extraParamsPerNode, POISSON_DENSITY::hasVariance, true, false,
     &RPoissonMix::create, &RPoissonMix::fromR},
    {HV_MODEL_EXP, "exponential", "exponential", "Exp", "", EXP_DENSITY::paramsPerCategory,
     EXP_DENSITY::extraParamsPerNode, EXP_DENSITY::hasVariance, true, false, &RExpMix::create,
     &RExpMix::fromR},
    // The Gaussian model with a variance per category: its word must not
    // begin with "Gaus", which names the shared-variance model.
    {HV_MODEL_GAUS_CAT, "gaussian", "Gaussian (variance per category)", "Vgaus", "category",
     GAUSS_CAT_DENSITY::paramsPerCategory, GAUSS_CAT_DENSITY::extraParamsPerNode,
     GAUSS_CAT_DENSITY::hasVariance, false, true, &RGaussCatMix::create, &RGaussCatMix::fromR},
};

const HvModelRow& hv_model_row(HvModel model)
{
    return hv_model_rows[model];
}

// The table's facts for R, one element per column and one entry per model.
extern "C" SEXP hvModelFacts()
{
    // Label k names column k of the list filled below. nodeParameters comes before
    // categoryParameters here, the reverse of their order in HvModelRow.
    const char* names[] = {"name",       "title",          "word",
                           "varianceBy", "nodeParameters", "categoryParameters",
                           "variance",   "nonNegative"};
    const int numFacts = 8;
    int nprot = 0;
    SEXP out = PROTECT(Rf_allocVector(VECSXP, numFacts));
    nprot++;
    SEXP labels = PROTECT(Rf_allocVector(STRSXP, numFacts));
    nprot++;
    for (int k = 0; k < numFacts; k++)
        SET_STRING_ELT(labels, k, Rf_mkChar(names[k]));
    Rf_setAttrib(out, R_NamesSymbol, labels);
    // Each column is stored in the protected list as soon as it is allocated, which keeps it alive
    // through the later allocations, those of Rf_mkChar included.
    for (int k = 0; k < 4; k++)
        SET_VECTOR_ELT(out, k, Rf_allocVector(STRSXP, HV_NUM_MODELS));
    SET_VECTOR_ELT(out, 4, Rf_allocVector(INTSXP, HV_NUM_MODELS));
    SET_VECTOR_ELT(out, 5, Rf_allocVector(INTSXP, HV_NUM_MODELS));
    SET_VECTOR_ELT(out, 6, Rf_allocVector(LGLSXP, HV_NUM_MODELS));
    SET_VECTOR_ELT(out, 7, Rf_allocVector(LGLSXP, HV_NUM_MODELS));
    for (int m = 0; m < HV_NUM_MODELS; m++) {
        const HvModelRow& row = hv_model_rows[m];
        SET_STRING_ELT(VECTOR_ELT(out, 0), m, Rf_mkChar(row.rName));
        SET_STRING_ELT(VECTOR_ELT(out, 1), m, Rf_mkChar(row.title));
        SET_STRING_ELT(VECTOR_ELT(out, 2), m, Rf_mkChar(row.word));
        // The empty string of a model without a variance choice reaches R as NA.
        SET_STRING_ELT(VECTOR_ELT(out, 3), m,
                       row.varianceBy[0] ? Rf_mkChar(row.varianceBy) : NA_STRING);
        INTEGER(VECTOR_ELT(out, 4))[m] = row.nodeParameters;
        INTEGER(VECTOR_ELT(out, 5))[m] = row.categoryParameters;
        LOGICAL(VECTOR_ELT(out, 6))[m] = row.hasVariance;
        LOGICAL(VECTOR_ELT(out, 7))[m] = row.nonNegativeData;
    }
    UNPROTECT(nprot);
    return out;
}
