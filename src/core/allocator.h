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

// The confirmation prompt reads its answer one character at a time through
// this hook (standard input by default).  It returns EOF when there is no
// more input.  Unit tests swap it to script the answers.
typedef int (*kovnet_read_char_fn)(void);
kovnet_read_char_fn kovnet_set_answer_reader(kovnet_read_char_fn reader);

#endif
