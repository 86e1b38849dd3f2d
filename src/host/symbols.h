// The symbols of the network objects' slots, installed once when the
// library loads (hv_install_symbols, called from R_init_halvik) and read
// as plain variables afterwards, so that no routine installs a symbol.
#ifndef HALVIK_HOST_SYMBOLS_H
#define HALVIK_HOST_SYMBOLS_H

#include <Rinternals.h>

// Every slot the reader or the writers use, the attribute of how a search
// ended (emStop) and that of a relative stopDelta (relative), once.
#define HV_SLOT_SYMBOLS(X) \
    X(objectName)          \
    X(model)               \
    X(numnodes)            \
    X(nodes)               \
    X(color)               \
    X(meta)                \
    X(maxParents)          \
    X(parents)             \
    X(maxCategories)       \
    X(categories)          \
    X(probabilities)       \
    X(complexity)          \
    X(likelihood)          \
    X(betas)               \
    X(sigmas)              \
    X(variances)           \
    X(emStop)              \
    X(relative)

// hv_sym_objectName for the slot "objectName", and so on.
#define HV_DECLARE_SYMBOL(slot) extern SEXP hv_sym_##slot;
HV_SLOT_SYMBOLS(HV_DECLARE_SYMBOL)
#undef HV_DECLARE_SYMBOL

void hv_install_symbols();

#endif
