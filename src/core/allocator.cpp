#include "core/allocator.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <R_ext/Error.h>
#include <Rinternals.h>

extern "C" {
uint64_t g_ask_mem_alloc = 4000000000u;
int32_t g_netcounter = 0;
int64_t g_memcounter = 0;
}

namespace {

bool r_is_interactive()
{
    SEXP call = PROTECT(Rf_lang1(Rf_install("interactive")));
    bool interactive = Rf_asLogical(Rf_eval(call, R_BaseEnv)) == TRUE;
    UNPROTECT(1);
    return interactive;
}

// The answer through R's own console reader (readline reads it with the
// console's line editing, and never from a script on standard input).  A
// session without a user to ask gives no answer.
int console_answer(const char* prompt)
{
    if (!r_is_interactive())
        return EOF;
    SEXP call = PROTECT(Rf_lang2(Rf_install("readline"), Rf_mkString(prompt)));
    SEXP line = PROTECT(Rf_eval(call, R_BaseEnv));
    int answer = '\n';
    if (TYPEOF(line) == STRSXP && XLENGTH(line) > 0 && STRING_ELT(line, 0) != NA_STRING &&
        CHAR(STRING_ELT(line, 0))[0] != '\0')
        answer = static_cast<unsigned char>(CHAR(STRING_ELT(line, 0))[0]);
    UNPROTECT(2);
    return answer;
}

kovnet_answer_fn s_answer = console_answer;

// Each block carries its size in front, so that its release is counted;
// 16 bytes keep the block's alignment that of malloc.  Atomic, although
// blocks are taken and released on R's thread only, so that a count can
// never be torn.
const uint64_t kHeader = 16;
std::atomic<uint64_t> s_held(0);
std::atomic<uint64_t> s_peak(0);

}  // namespace

uint64_t kovnet_held_bytes()
{
    return s_held.load(std::memory_order_relaxed);
}

uint64_t kovnet_peak_bytes()
{
    return s_peak.load(std::memory_order_relaxed);
}

void kovnet_reset_peak()
{
    s_peak.store(kovnet_held_bytes(), std::memory_order_relaxed);
}

bool kovnet_within_threshold(double bytes)
{
    return g_ask_mem_alloc == KOVNET_ASK_NEVER ||
           static_cast<double>(kovnet_held_bytes()) + bytes <= static_cast<double>(g_ask_mem_alloc);
}

kovnet_answer_fn kovnet_set_answer_source(kovnet_answer_fn source)
{
    kovnet_answer_fn previous = s_answer;
    s_answer = source ? source : console_answer;
    return previous;
}

void kovnet_confirm_request(uint64_t size)
{
    uint64_t held = s_held.load(std::memory_order_relaxed);
    uint64_t total = size > UINT64_MAX - held ? UINT64_MAX : held + size;
    if (total <= g_ask_mem_alloc || g_ask_mem_alloc == KOVNET_ASK_NEVER)
        return;
    unsigned long long bytes = static_cast<unsigned long long>(size);
    unsigned long long all = static_cast<unsigned long long>(total);
    char prompt[128];
    std::snprintf(prompt, sizeof prompt,
                  "A large chunk of memory is about to be allocated, %llu. Continue? (y/n) ", all);
    int answer = s_answer(prompt);
    if (answer == EOF) {
        if (all == bytes)
            Rf_error("Process stopped by user: a request of %llu bytes, above the threshold of "
                     "%llu bytes, needs a consent that a non-interactive session cannot give; "
                     "call hvMemoryThreshold(%llu) or a larger value first to allow it",
                     bytes, static_cast<unsigned long long>(g_ask_mem_alloc), all);
        Rf_error("Process stopped by user: a request of %llu bytes would bring the memory this "
                 "call holds to %llu bytes, above the threshold of %llu bytes, and needs a "
                 "consent that a non-interactive session cannot give; call "
                 "hvMemoryThreshold(%llu) or a larger value first to allow it",
                 bytes, all, static_cast<unsigned long long>(g_ask_mem_alloc), all);
    }
    if (answer != 'y')
        Rf_error("Process stopped by user");
    // Later requests up to this total pass; the largest value is kept for
    // turning the question off.
    g_ask_mem_alloc = total < KOVNET_ASK_NEVER ? total : KOVNET_ASK_NEVER - 1;
}

void* KOVNET_MALLOC(uint64_t size)
{
    if (size == 0)
        return nullptr;
    kovnet_confirm_request(size);
    if (size > static_cast<uint64_t>(SIZE_MAX) - kHeader)
        KOVNET_MEM_ERR();
    void* p = std::malloc(static_cast<size_t>(size + kHeader));
    if (!p)
        KOVNET_MEM_ERR();
    *static_cast<uint64_t*>(p) = size;
    uint64_t now = s_held.fetch_add(size, std::memory_order_relaxed) + size;
    if (now > s_peak.load(std::memory_order_relaxed))
        s_peak.store(now, std::memory_order_relaxed);
    return static_cast<char*>(p) + kHeader;
}

void KOVNET_FREE(void* p)
{
    if (!p)
        return;
    char* block = static_cast<char*>(p) - kHeader;
    s_held.fetch_sub(*reinterpret_cast<uint64_t*>(block), std::memory_order_relaxed);
    std::free(block);
}

void KOVNET_MEM_ERR()
{
    Rf_error("Insufficient memory");
}
