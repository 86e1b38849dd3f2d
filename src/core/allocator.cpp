#include "core/allocator.h"

#include <cstdio>
#include <cstdlib>

#include <R_ext/Error.h>
#include <R_ext/Print.h>

extern "C" {
uint32_t g_ask_mem_alloc = 4000000000u;
int32_t g_netcounter = 0;
int64_t g_memcounter = 0;
}

static int read_stdin_char(void)
{
    return std::fgetc(stdin);
}

static kovnet_read_char_fn s_read_char = read_stdin_char;

kovnet_read_char_fn kovnet_set_answer_reader(kovnet_read_char_fn reader)
{
    kovnet_read_char_fn previous = s_read_char;
    s_read_char = reader ? reader : read_stdin_char;
    return previous;
}

// Asks before an unusually large request.  Without an answer (no terminal,
// a batch job) the read gives EOF, which counts as a refusal.
static void confirm_large_request(uint64_t size)
{
    uint32_t low = static_cast<uint32_t>(size);
    Rprintf("A large chunk of memory is about to be allocated, %u. Continue? (y/n) ", low);
    int answer = s_read_char();
    if (answer != 'y')
        Rf_error("Process stopped by user");
    g_ask_mem_alloc = low;
    s_read_char();  // the line end after the answer
}

void* KOVNET_MALLOC(uint64_t size)
{
    if (size == 0)
        return nullptr;
    if (size > static_cast<uint64_t>(g_ask_mem_alloc))
        confirm_large_request(size);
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
