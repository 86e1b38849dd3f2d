// Which candidate parents a position has, and the candidate parent sets of
// one size in the order they are scored (fixed parents first, free parts in
// lexicographic order).
#ifndef HALVIK_SEARCH_EMSEARCH_SETS_IMPL_H
#define HALVIK_SEARCH_EMSEARCH_SETS_IMPL_H

#include "search/emsearch.h"

// Appends one set.  The pointer array doubles whenever the count reaches a
// power of two, so its capacity is always the smallest power of two not
// below the count and n appends cost time linear in n.
template <class T>
void EMSEARCH<T>::_appendSet(int**& setList, int& setCount, int* set)
{
    if (setCount == 0 || (setCount & (setCount - 1)) == 0) {
        uint64_t capacity = setCount == 0 ? 1 : 2 * static_cast<uint64_t>(setCount);
        int** grown = kovnet_alloc<int*>(capacity);
        for (int i = 0; i < setCount; i++)
            grown[i] = setList[i];
        KOVNET_FREE(setList);
        setList = grown;
    }
    setList[setCount++] = set;
}

template <class T>
void EMSEARCH<T>::combinationSets(int**& setList, int& setCount, int* current, const int* pool,
                                  int poolSize, int curLen, int setSize)
{
    if (curLen >= setSize || curLen < 0)
        return;
    int last = curLen > 0 ? current[curLen - 1] : -1;
    for (int i = 0; i < poolSize; i++) {
        int v = pool[i];
        if (v <= last)
            continue;
        int* next = kovnet_alloc<int>(curLen + 1);
        for (int k = 0; k < curLen; k++)
            next[k] = current[k];
        next[curLen] = v;
        if (curLen + 1 == setSize)
            _appendSet(setList, setCount, next);
        else
            combinationSets(setList, setCount, next, pool, poolSize, curLen + 1, setSize);
    }
    KOVNET_FREE(current);
}

// Membership in a pool entry is marked in a flag array first, so the split
// costs time linear in numNodes instead of one pass over the entry per
// earlier position.
template <class T>
int EMSEARCH<T>::_splitCandidates(int position, int& numFree)
{
    EM_WORK<T>& w = m_work;
    int n = w.numNodes;
    numFree = 0;
    int numFixed = 0;
    if (position <= 0 || position >= n)
        return 0;
    const int* allowed = w.parentsPool ? w.parentsPool[position] : nullptr;
    const int* fixed = w.fixedParentsPool ? w.fixedParentsPool[position] : nullptr;
    if (w.parentsPool && !allowed)
        return 0;
    for (int k = 0; k < n; k++) {
        if (allowed && allowed[k] >= 0 && allowed[k] < position)
            w.allowedMark[allowed[k]] = 1;
        if (fixed && fixed[k] >= 0 && fixed[k] < position)
            w.fixedMark[fixed[k]] = 1;
    }
    for (int j = 0; j < position; j++) {
        if (allowed && !w.allowedMark[j])
            continue;
        if (w.fixedMark[j])
            w.fixedParents[numFixed++] = j;
        else
            w.freeCandidates[numFree++] = j;
    }
    for (int k = 0; k < n; k++) {
        if (allowed && allowed[k] >= 0 && allowed[k] < position)
            w.allowedMark[allowed[k]] = 0;
        if (fixed && fixed[k] >= 0 && fixed[k] < position)
            w.fixedMark[fixed[k]] = 0;
    }
    return numFixed;
}

template <class T>
int** EMSEARCH<T>::_setList(int setSize, const int* fixed, int numFixed, const int* free,
                            int numFree, int& setCount)
{
    int** list = nullptr;
    setCount = 0;
    int k = setSize - numFixed;
    if (k < 1 || k > numFree)
        return nullptr;
    for (int i = 0; i < numFree; i++) {
        if (free[i] < 0)
            continue;
        int* start = kovnet_alloc<int>(1);
        start[0] = free[i];
        if (k == 1)
            _appendSet(list, setCount, start);
        else
            combinationSets(list, setCount, start, free, numFree, 1, k);
    }
    if (numFixed > 0) {
        for (int t = 0; t < setCount; t++) {
            int* full = kovnet_alloc<int>(setSize);
            for (int i = 0; i < numFixed; i++)
                full[i] = fixed[i];
            for (int i = 0; i < k; i++)
                full[numFixed + i] = list[t][i];
            KOVNET_FREE(list[t]);
            list[t] = full;
        }
    }
    return list;
}

template <class T>
void EMSEARCH<T>::_releaseSetList(int** setList, int setCount)
{
    for (int t = 0; t < setCount; t++)
        KOVNET_FREE(setList[t]);
    KOVNET_FREE(setList);
}

#endif
