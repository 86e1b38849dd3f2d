// Guarded allocation of every array the module owns, and the module's
// process-wide counters.
#ifndef HALVIK_CORE_ALLOCATOR_H
#define HALVIK_CORE_ALLOCATOR_H

#include <cstdint>

extern "C" {
// Request size in bytes above which KOVNET_MALLOC asks the user first.
extern uint32_t g_ask_mem_alloc;
// Outstanding network references (see I_NETPARAMS::addRef/releaseRef).
extern int32_t g_netcounter;
// Reset when the library loads; nothing else uses it.
extern int64_t g_memcounter;
}

// Uninitialised block of `size` bytes; null for 0.  Never returns null for a
// non-zero size: exhausted memory or a refused confirmation is an R error.
void* KOVNET_MALLOC(uint64_t size);

// Releases a block from KOVNET_MALLOC; null is ignored.
void KOVNET_FREE(void* p);

// Raises the R error "Insufficient memory"; does not return.
[[noreturn]] void KOVNET_MEM_ERR();

// Typed convenience: `count` elements of T, uninitialised.
template <class T>
inline T* kovnet_alloc(uint64_t count)
{
    return static_cast<T*>(KOVNET_MALLOC(count * sizeof(T)));
}

// The threshold that turns the confirmation off.
const uint32_t KOVNET_ASK_NEVER = 0xFFFFFFFFu;

// The question KOVNET_MALLOC asks before a request of more than
// g_ask_mem_alloc bytes, for memory taken elsewhere (R vectors sized by the
// caller): "A large chunk of memory is about to be allocated, <size>.
// Continue? (y/n) " with the full 64-bit size.  Returns when the user
// answers y, and raises the threshold to the request (below
// KOVNET_ASK_NEVER); any other answer is the R error "Process stopped by
// user".  A non-interactive session is not asked: the request is refused
// with an error that tells how to allow it.
void kovnet_confirm_request(uint64_t size);

// The answer to the question: the first character of the user's line
// ('\n' for an empty line), or EOF when there is no user to ask.  By
// default R's console reader in an interactive session; unit tests swap it
// to script the answers.  Returns the previous source; null restores the
// default.
typedef int (*kovnet_answer_fn)(const char* prompt);
kovnet_answer_fn kovnet_set_answer_source(kovnet_answer_fn source);

#endif
