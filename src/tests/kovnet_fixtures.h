// Builds a categorical network for unit tests from per-node category counts
// and parent lists; tables as init builds them (uniform roots, zero tables
// below parents).
#ifndef HALVIK_TESTS_KOVNET_FIXTURES_H
#define HALVIK_TESTS_KOVNET_FIXTURES_H

#include <vector>

#include "core/kovnet.h"

inline void hv_init_net(KOVNET<char, double>& net, const std::vector<int>& cats,
                        const std::vector<std::vector<int>>& parents, int maxParents = 3)
{
    int n = static_cast<int>(cats.size());
    std::vector<int> counts(n);
    std::vector<const int*> lists(n);
    int maxCats = 0;
    for (int i = 0; i < n; i++) {
        counts[i] = static_cast<int>(parents[i].size());
        lists[i] = parents[i].empty() ? nullptr : parents[i].data();
        if (cats[i] > maxCats)
            maxCats = cats[i];
    }
    net.init(n, maxParents, maxCats, nullptr, counts.data(), lists.data(), cats.data(), nullptr, 0,
             0.0);
}

#endif
