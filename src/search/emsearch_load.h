// How many of the search's threads the machine has cores for now.  On a
// machine shared with other work, threads beyond the idle cores only queue
// behind the other processes, and every parallel region then waits at its
// end for a thread that lost its core: a search on all its threads can run
// several times slower than on one.  Each region therefore runs on no more
// threads than there are cores the other processes leave idle (at least
// one).  The count changes where work is done, never a result.
#ifndef HALVIK_SEARCH_EMSEARCH_LOAD_H
#define HALVIK_SEARCH_EMSEARCH_LOAD_H

// At most `configured`, at least 1: the processors less the threads of
// other processes that are running or waiting for a core, as the kernel
// counts them now (read at most every 50 ms, on R's thread only).  Where
// that count cannot be read, `configured`.
int emsearch_threads_for_load(int configured);

#endif
