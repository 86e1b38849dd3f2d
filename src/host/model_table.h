// What the host knows about each mixture model, one row per model: the
// names R and the module use, the facts R's functions and the writers need,
// and the factories that make a network of the model.  Adding a model means
// adding its HvModel value, a row here and its bridge class (host/rnet.h);
// the one other host code that names the model classes is the inference
// routine, which instantiates its templates per class.
#ifndef HALVIK_HOST_MODEL_TABLE_H
#define HALVIK_HOST_MODEL_TABLE_H

#include <Rinternals.h>

#include "core/netparams.h"
#include "host/model_dispatch.h"

struct HvModelRow {
    HvModel model;
    const char* rName;  // the name R users give: "gaussian"
    const char* title;  // the name in printed text: "Gaussian"
    const char* word;   // the module's word in routines and "model" slots: "Gaus"
    // What R's `variance` argument names for the Gaussian models: "node"
    // (one variance per node, shared by its categories) or "category";
    // empty for the models without a variance.
    const char* varianceBy;
    // Values per category in the network's parameters: 1, or 2 with a
    // variance per category (I_NETPARAMS::categoryParameters).
    int categoryParameters;
    // Parameters per node besides one mean per category (the Gaussian
    // variance), as the model's complexity counts them.
    int nodeParameters;
    bool hasVariance;      // the network keeps one variance per node
    bool nonNegativeData;  // observations must not be negative
    // "likelihood" of an hvNetwork object: the stored log-likelihood
    // (getLoglik) when true, the sum of the node log-likelihoods (loglik)
    // when false; a kovNetwork object takes the other one.
    bool hvNetworkStoredLoglik;
    // An empty network of the model holding one reference (the search's
    // prototype before init).
    I_NETPARAMS<double>* (*newNetwork)();
    // The network read from a network object, one reference; freed before
    // an R error raised while reading travels on.
    I_NETPARAMS<double>* (*readNetwork)(SEXP rNet);
};

// The rows, in HvModel order.
const int HV_NUM_MODELS = 4;
extern const HvModelRow hv_model_rows[HV_NUM_MODELS];

// The row of `model`, which must not be HV_MODEL_NONE.
const HvModelRow& hv_model_row(HvModel model);

#endif
