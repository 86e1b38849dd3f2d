// How many threads the machine has cores for now: the processors less the
// threads of other processes that are running or waiting for one.  On a
// machine shared with other work, threads beyond the idle cores only queue
// behind the other processes (core/threads.h).
#ifndef HALVIK_CORE_CPU_LOAD_H
#define HALVIK_CORE_CPU_LOAD_H

// At most `configured`, at least 1: the processors less the threads of
// other processes that are running or waiting for a core, the most of them
// the kernel counted in the last half second (read at most every 50 ms, on
// R's thread only).  Where that count cannot be read, `configured`.
int hv_threads_for_load(int configured);

#endif
