// Small networks for the mixture network unit tests.
#ifndef HALVIK_TESTS_MIXNET_FIXTURES_H
#define HALVIK_TESTS_MIXNET_FIXTURES_H

#include <cmath>
#include <vector>

#include <R_ext/Random.h>
#include <Rinternals.h>

#include "models/mixnet.h"
#include "tests/kovnet_fixtures.h"

// Seeds R's generator as set.seed(seed) does and loads its state, so that
// the module's draws in a unit test are reproducible.
inline void hv_seed(int seed)
{
    SEXP call = PROTECT(Rf_lang2(Rf_install("set.seed"), Rf_ScalarInteger(seed)));
    Rf_eval(call, R_GlobalEnv);
    UNPROTECT(1);
    GetRNGstate();
}

// A heap network of model NET (one reference) with the given category
// counts and parent lists; tables as init builds them.  Release it with
// releaseRef.
template <class NET>
NET* hv_make_net(const std::vector<int>& cats, const std::vector<std::vector<int>>& parents,
                 int maxParents = 3)
{
    NET* net = new NET();
    hv_init_net(*net, cats, parents, maxParents);
    return net;
}

// Sets one node's table entries.
template <class NET>
void hv_set_table(NET* net, int node, const std::vector<double>& probs)
{
    PROB_LIST<double>* t = net->getNodeProb(node);
    for (int i = 0; i < t->m_probsSize && i < static_cast<int>(probs.size()); i++)
        t->m_probs[i] = probs[i];
}

// Sets one node's means (and, when the model has one, its variance).
template <class NET>
void hv_set_params(NET* net, int node, const std::vector<double>& betas, double sigma = 1)
{
    net->setNodeBetas(node, betas.data());
    net->setNodeSigma(node, sigma);
}

inline bool hv_near(double a, double b, double tol = 1e-9)
{
    return std::fabs(a - b) <= tol * (1 + std::fabs(b));
}

#endif
