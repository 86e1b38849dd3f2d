// User interrupts (Ctrl-C) in loops whose work grows with the data.
//
// A routine opens polling around its work on a network; the loops then call
// kovnet_interrupted() as they go.  Once enough work has accumulated (about
// a millisecond's) it asks R whether the user interrupted, in a way that
// cannot jump out of the C++ frames (R_ToplevelExec), so that a loop that
// hears "yes" stops, releases what it holds and returns normally; the
// routine raises the interrupt afterwards.  Outside an open polling
// section the answer is always false and nothing is written, so code shared
// with the search (whose threads never run inside a section) is unaffected.
#ifndef HALVIK_CORE_INTERRUPT_H
#define HALVIK_CORE_INTERRUPT_H

#include <cstdint>

// Result code of a whole-network operation stopped by an interrupt.
const int KOVNET_INTERRUPTED = -5;

struct KOVNET_POLLS {
    bool open;         // a routine is polling (R's thread only)
    bool interrupted;  // the user interrupted since the section opened
    uint64_t work;     // work since R was last asked
    uint64_t step;     // work between two questions to R
    int scripted;      // test hook: polls left before a made-up interrupt
};
extern KOVNET_POLLS g_kovnet_polls;

// Asks R now; true when the user interrupted.
bool kovnet_ask_interrupt();

// `work`: inner-loop steps done since the last call.  True once the user
// has interrupted within the open section: the caller stops at once.
inline bool kovnet_interrupted(uint64_t work)
{
    KOVNET_POLLS& p = g_kovnet_polls;
    if (!p.open)
        return false;
    if (p.interrupted)
        return true;
    p.work += work;
    if (p.work < p.step)
        return false;
    return kovnet_ask_interrupt();
}

// Opens polling for one routine (on R's thread): no interrupt yet.
void kovnet_polls_open();
// Closes it; true when the user interrupted meanwhile.
bool kovnet_polls_close();

// Test hook: the `k`-th poll from now (counting every call, whatever its
// work) reports an interrupt without asking R; 0 turns the hook off.
void kovnet_script_interrupt(int k);

#endif
