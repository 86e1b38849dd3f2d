#include "core/interrupt.h"

#include <R_ext/Utils.h>
#include <Rinternals.h>

namespace {
// About a millisecond of the cheapest inner loops; a question to R costs a
// few microseconds.
const uint64_t kPollStep = uint64_t(1) << 18;

void check_user_interrupt(void*)
{
    R_CheckUserInterrupt();
}
}  // namespace

KOVNET_POLLS g_kovnet_polls = {false, false, 0, kPollStep, 0};

bool kovnet_ask_interrupt()
{
    KOVNET_POLLS& p = g_kovnet_polls;
    p.work = 0;
    if (p.scripted > 0)
        p.interrupted = --p.scripted == 0;
    else
        p.interrupted = !R_ToplevelExec(check_user_interrupt, nullptr);
    if (p.scripted == 0)
        p.step = kPollStep;
    return p.interrupted;
}

void kovnet_polls_open()
{
    KOVNET_POLLS& p = g_kovnet_polls;
    p.open = true;
    p.interrupted = false;
    p.work = 0;
}

bool kovnet_polls_close()
{
    KOVNET_POLLS& p = g_kovnet_polls;
    p.open = false;
    bool interrupted = p.interrupted;
    p.interrupted = false;
    return interrupted;
}

void kovnet_script_interrupt(int k)
{
    KOVNET_POLLS& p = g_kovnet_polls;
    p.scripted = k > 0 ? k : 0;
    // Every poll counts while a made-up interrupt is pending.
    p.step = p.scripted > 0 ? 0 : kPollStep;
}
