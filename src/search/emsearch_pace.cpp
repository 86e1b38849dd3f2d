/*
 * Hands every caller one static pace that starts all zero, unmeasured.
 */
#include "search/emsearch_pace.h"

EM_PACE& emsearch_pace()
{
    static EM_PACE pace = {0, {0, 0, 0}};
    return pace;
}
