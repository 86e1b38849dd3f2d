// The configuration counts of candidate families under one categorical
// network, from each node's evidence: for a family (a node's candidate
// parents followed by the node), each observation's posterior over the
// family's joint categories is the network's prior of the configuration
// times the kernels of its members, normalised; the counts are those
// posteriors summed over the observations.  This is how the parent search
// scores a set's table, here for evidence the caller computes (a linear
// mean's, say, whose kernels depend on the parents' values and so cannot
// be made from one column).
//
// Free of R's API.  The priors are made first, in list order, on the
// caller's thread; the sums run one family per thread, each over the
// observations in order, so the counts are the same bits on any number of
// threads.
#ifndef HALVIK_SEARCH_FAMILY_COUNTS_H
#define HALVIK_SEARCH_FAMILY_COUNTS_H

#include <cstdint>
#include <vector>

#include "core/kovnet.h"
#include "models/set_priors.h"

// One family: its nodes (parents, then the node) and where its counts go.
struct FAMILY_LIST {
    std::vector<int> nodes;
    int64_t configs;  // product of the members' category counts
    int64_t offset;   // first count in the output
};

class FAMILY_COUNTS {
public:
    // `kernels[v]` holds node v's kernels, category c's at c * n + j for
    // observation j: any positive multiple per observation of its
    // likelihood in each category (the same multiple for every category).
    FAMILY_COUNTS(KOVNET<char, double>& net, const double* const* kernels, int64_t n)
        : m_net(net), m_kernels(kernels), m_n(n)
    {}

    // The prior of every configuration of each family into priors (at
    // its offset), and per family whether it was made (it is not where
    // the network's exact prior cannot be computed, models/set_priors.h).
    // On R's thread.
    void priors(const std::vector<FAMILY_LIST>& lists, double* priors, std::vector<char>& made);

    // The counts of one family into out[0..configs-1] from its prior;
    // `scratch` holds at least scratchSize(configs) doubles.  Reads only:
    // any thread may call it.
    void counts(const FAMILY_LIST& list, const double* prior, double* out, double* scratch) const;

    static int64_t scratchSize(int64_t configs);

private:
    KOVNET<char, double>& m_net;
    SET_PRIORS m_priors;
    const double* const* m_kernels;
    int64_t m_n;
};

#endif
