// Symbols of the network object slots, installed once per process.
#ifndef HALVIK_HOST_R_SLOTS_H
#define HALVIK_HOST_R_SLOTS_H

#include <Rinternals.h>

// Each use defines a function returning one R symbol. The static calls Rf_install on the first
// call and keeps the result; R does not collect symbols, so the pointer needs no protection. Since
// the functions are inline, every source file including the header shares the same static.
#define HV_SLOT_SYMBOL(fn, text)        \
    inline SEXP fn()                    \
    {                                   \
        static SEXP s = Rf_install(text); \
        return s;                       \
    }

HV_SLOT_SYMBOL(hv_sym_objectName, "objectName")
HV_SLOT_SYMBOL(hv_sym_model, "model")
HV_SLOT_SYMBOL(hv_sym_numnodes, "numnodes")
HV_SLOT_SYMBOL(hv_sym_nodes, "nodes")
HV_SLOT_SYMBOL(hv_sym_color, "color")
HV_SLOT_SYMBOL(hv_sym_meta, "meta")
HV_SLOT_SYMBOL(hv_sym_maxParents, "maxParents")
HV_SLOT_SYMBOL(hv_sym_parents, "parents")
HV_SLOT_SYMBOL(hv_sym_maxCategories, "maxCategories")
HV_SLOT_SYMBOL(hv_sym_categories, "categories")
HV_SLOT_SYMBOL(hv_sym_probabilities, "probabilities")
HV_SLOT_SYMBOL(hv_sym_complexity, "complexity")
HV_SLOT_SYMBOL(hv_sym_likelihood, "likelihood")
HV_SLOT_SYMBOL(hv_sym_betas, "betas")
HV_SLOT_SYMBOL(hv_sym_sigmas, "sigmas")

#undef HV_SLOT_SYMBOL

#endif
