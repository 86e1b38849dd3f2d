#include "core/allocator.h"

#include <cstdio>
#include <cstdlib>

#include <R_ext/Error.h>
#include <Rinternals.h>

extern "C" {
uint32_t g_ask_mem_alloc = 4000000000u;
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

}  // namespace

kovnet_answer_fn kovnet_set_answer_source(kovnet_answer_fn source)
{
    kovnet_answer_fn previous = s_answer;
    s_answer = source ? source : console_answer;
    return previous;
}

void kovnet_confirm_request(uint64_t size)
{
    if (size <= static_cast<uint64_t>(g_ask_mem_alloc) || g_ask_mem_alloc == KOVNET_ASK_NEVER)
        return;
    unsigned long long bytes = static_cast<unsigned long long>(size);
    char prompt[128];
    std::snprintf(prompt, sizeof prompt,
                  "A large chunk of memory is about to be allocated, %llu. Continue? (y/n) ",
                  bytes);
    int answer = s_answer(prompt);
    if (answer == EOF)
        Rf_error("Process stopped by user: a request of %llu bytes, above the threshold of %u "
                 "bytes, needs a consent that a non-interactive session cannot give; call "
                 "hvMemoryThreshold(%llu) first to allow it",
                 bytes, g_ask_mem_alloc, bytes);
    if (answer != 'y')
        Rf_error("Process stopped by user");
    // Later requests up to this size pass; the largest value is kept for
    // turning the question off.
    g_ask_mem_alloc = size < KOVNET_ASK_NEVER ? static_cast<uint32_t>(size) : KOVNET_ASK_NEVER - 1;
}

void* KOVNET_MALLOC(uint64_t size)
{
    if (size == 0)
        return nullptr;
    kovnet_confirm_request(size);
    if (size > static_cast<uint64_t>(SIZE_MAX))
        KOVNET_MEM_ERR();
    void* p = std::malloc(static_cast<size_t>(size));
    if (!p)
        KOVNET_MEM_ERR();
    return p;
}

void KOVNET_FREE(void* p)
{
    if (p)
        std::free(p);
}

void KOVNET_MEM_ERR()
{
    Rf_error("Insufficient memory");
}
