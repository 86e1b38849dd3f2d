// The one contract through which routines, the search set-up and the EM
// search work with a mixture network.  The operations' order is part of the
// interface.  Networks are reference counted: a new network holds one
// reference, and the releaseRef that brings the count to 0 destroys it, so
// nothing outside the models ever deletes a network.
//
// Status results: 0 success; -1 invalid arguments; -2 the exact probability
// computation is unavailable (draw a sample cache and retry once); -3 the
// network lacks parameters or tables; -4 no node order exists or a computed
// table has the wrong size.  Log-likelihoods use KOVNET_LOGLIK_MISSING for a
// missing or failed value.
#ifndef HALVIK_CORE_NETPARAMS_H
#define HALVIK_CORE_NETPARAMS_H

#include "core/prob_list.h"

// The negated largest single-precision magnitude, held as a double.
#define KOVNET_LOGLIK_MISSING (-3.4028234663852886e38)
// A log-likelihood without a finite value, or an undefined change.
#define KOVNET_LOGLIK_UNBOUNDED (3.4028234663852886e38)

template <class T>
class I_NETPARAMS {
public:
    virtual int addRef() = 0;
    virtual int releaseRef() = 0;
    virtual I_NETPARAMS<T>* assign(const I_NETPARAMS<T>* source) = 0;
    virtual I_NETPARAMS<T>* clone() = 0;
    virtual int numNodes() = 0;
    virtual int maxParentSet() = 0;
    virtual int maxCategories() = 0;
    virtual const int* numCategories() = 0;
    virtual int setParents(int node, const int* parents, int count) = 0;
    virtual int getNumParents(int node) = 0;
    virtual PROB_LIST<T>* getNodeProb(int node) = 0;
    virtual int setNodeProb(int node, const PROB_LIST<T>* table) = 0;
    virtual T setNodeSampleProb(int node, const int* categories, int numSamples) = 0;
    virtual int complexity() = 0;
    virtual T setLoglik(T value) = 0;
    virtual T getLoglik() = 0;
    virtual T loglik() = 0;
    virtual T setNodeLoglik(int node, T value) = 0;
    virtual T getNodeLoglik(int node) = 0;
    virtual T findNodeLoglik(int node, const T* samples, int numSamples) = 0;
    virtual void setNodesOrder(const int* order) = 0;
    virtual int* getOrder() = 0;
    virtual int* kovnetSample(int count) = 0;
    virtual void set_sample_cache(int verbose) = 0;
    virtual void setNodeBetas(int node, const T* betas) = 0;
    virtual void setNodeSigma(int node, T sigma) = 0;
    virtual T** setBetas(const T* const* betas, int count) = 0;
    virtual T* setSigmas(const T* sigmas, int count) = 0;
    virtual T** betas() = 0;
    virtual T* sigmas() = 0;
    virtual int pc_size() = 0;
    virtual int pcC_size() = 0;
    virtual T* pc() = 0;
    virtual T* pcC() = 0;
    virtual T* qc() = 0;
    virtual T* qcC() = 0;
    virtual void release_pqcC() = 0;
    virtual int findNodeMarginalProb(int node, const T* samples, int numSamples) = 0;
    virtual int findNodeJointProb(int node, const int* parents, int numParents, const T* samples,
                                  int numSamples) = 0;
    virtual T estimateParameters(int node, const T* samples, int numSamples, T* betas,
                                 T* sigma) = 0;
    virtual int sample(T* samples, int numSamples) = 0;
    virtual int predict(T* samples, int numSamples) = 0;
    virtual int setProbability(const T* samples, int numSamples) = 0;

protected:
    // Lifetime is governed by releaseRef, never by delete through the
    // interface.
    ~I_NETPARAMS() {}
};

#endif
