/*
 * Expands one slot list twice, to define the symbol variables and then to fill them.
 */
#include "host/symbols.h"

// Null until hv_install_symbols runs, so none may be used earlier.
#define HV_DEFINE_SYMBOL(slot) SEXP hv_sym_##slot = nullptr;
HV_SLOT_SYMBOLS(HV_DEFINE_SYMBOL)
#undef HV_DEFINE_SYMBOL

void hv_install_symbols()
{
    // Installed symbols are never collected.
#define HV_INSTALL_SYMBOL(slot) hv_sym_##slot = Rf_install(#slot);
    HV_SLOT_SYMBOLS(HV_INSTALL_SYMBOL)
#undef HV_INSTALL_SYMBOL
}
