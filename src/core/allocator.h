// Guarded allocation of every array the module owns, and the module's
// process-wide counters.
//
// The guard is over what the module holds, not over one request: the
// allocator counts the bytes of its blocks that are not yet released, and
// asks before a request would bring that total above the threshold.  A
// routine that knows ahead what it will hold asks once for the whole, with
// kovnet_confirm_request, before it takes the first block.
#ifndef HALVIK_CORE_ALLOCATOR_H
#define HALVIK_CORE_ALLOCATOR_H

#include <cstdint>

extern "C" {
// Bytes held above which KOVNET_MALLOC asks the user first.
extern uint64_t g_ask_mem_alloc;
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
const uint64_t KOVNET_ASK_NEVER = UINT64_MAX;

// Bytes of the blocks from KOVNET_MALLOC not yet released, and the most
// held at any time since the last kovnet_reset_peak().
uint64_t kovnet_held_bytes();
uint64_t kovnet_peak_bytes();
void kovnet_reset_peak();

// The question KOVNET_MALLOC asks before a request of `size` bytes would
// bring the bytes held above g_ask_mem_alloc; also for a routine's whole
// plan, and for memory taken elsewhere (R vectors sized by the caller):
// "A large chunk of memory is about to be allocated, <total>. Continue?
// (y/n) " where <total> is what would be held with the request granted.
// Returns when the user answers y, and raises the threshold to that total
// (below KOVNET_ASK_NEVER); any other answer is the R error "Process
// stopped by user".  A non-interactive session is not asked: the request
// is refused with an error that tells how to allow it.
void kovnet_confirm_request(uint64_t size);

// Whether `bytes` more (a planned size, possibly beyond 64 bits) stay
// within the threshold without asking.
bool kovnet_within_threshold(double bytes);

// The answer to the question: the first character of the user's line
// ('\n' for an empty line), or EOF when there is no user to ask.  By
// default R's console reader in an interactive session; unit tests swap it
// to script the answers.  Returns the previous source; null restores the
// default.
typedef int (*kovnet_answer_fn)(const char* prompt);
kovnet_answer_fn kovnet_set_answer_source(kovnet_answer_fn source);

#endif
