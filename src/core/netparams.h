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
    // ---- lifetime and copy
    // Adds one reference; returns the new count.
    virtual int addRef() = 0;
    // Gives up one reference; at 0 the network destroys itself and 0 is returned.
    virtual int releaseRef() = 0;
    // Makes this network a copy of `source` (same model, not null); returns this.
    virtual I_NETPARAMS<T>* assign(const I_NETPARAMS<T>* source) = 0;
    // A new copy of this network holding one reference, owned by the caller.
    virtual I_NETPARAMS<T>* clone() = 0;

    // ---- structure
    // Number of nodes.
    virtual int numNodes() = 0;
    // Largest parent count allowed or present (m_maxParents).
    virtual int maxParentSet() = 0;
    // Largest category count, the bound tables are built with.
    virtual int maxCategories() = 0;
    // The network's own array of per-node category counts.
    virtual const int* numCategories() = 0;
    // Replaces a node's parents and rebuilds its table; the new count, 0 when refused.
    virtual int setParents(int node, const int* parents, int count) = 0;
    // A node's parent count, 0 for a node out of range.
    virtual int getNumParents(int node) = 0;
    // The node's own table, for reading and writing in place, or null.
    virtual PROB_LIST<T>* getNodeProb(int node) = 0;
    // Copies `table` into the node's table; always 0.
    virtual int setNodeProb(int node, const PROB_LIST<T>* table) = 0;
    // Re-estimates the node's table by counting categorical samples; their log-likelihood.
    virtual T setNodeSampleProb(int node, const int* categories, int numSamples) = 0;
    // Number of free parameters; also stores the categorical part in m_complexity.
    virtual int complexity() = 0;

    // ---- log-likelihood bookkeeping
    // Stores the network's log-likelihood; returns it.
    virtual T setLoglik(T value) = 0;
    // The stored log-likelihood.
    virtual T getLoglik() = 0;
    // Sum of the node log-likelihoods, also stored; 0 when the network has none.
    virtual T loglik() = 0;
    // Stores one node's log-likelihood (valid node, copies only); returns it.
    virtual T setNodeLoglik(int node, T value) = 0;
    // One node's stored log-likelihood (valid node, copies only).
    virtual T getNodeLoglik(int node) = 0;
    // The node's log-likelihood on the samples, or KOVNET_LOGLIK_MISSING.
    virtual T findNodeLoglik(int node, const T* samples, int numSamples) = 0;

    // ---- order and sample cache
    // Names node i "N<order[i]>" after the 1-based variable it stands for.
    virtual void setNodesOrder(const int* order) = 0;
    // A topological order owned by the caller, or null when there is none.
    virtual int* getOrder() = 0;
    // Draws `count` categorical samples into the sample cache; the cache or null.
    virtual int* kovnetSample(int count) = 0;
    // Fills the sample cache when the exact priors would be too large.
    virtual void set_sample_cache(int verbose) = 0;

    // ---- parameters
    // Copies one node's category parameters (categoryParameters() x its category count).
    virtual void setNodeBetas(int node, const T* betas) = 0;
    // Sets one node's variance; nothing in models without one.
    virtual void setNodeSigma(int node, T sigma) = 0;
    // Replaces every node's category parameters; the new array, null unless count is numNodes.
    virtual T** setBetas(const T* const* betas, int count) = 0;
    // Replaces every node's variance; the new array, null when refused or without variances.
    virtual T* setSigmas(const T* sigmas, int count) = 0;
    // The network's own per-node category parameters.
    virtual T** betas() = 0;
    // The network's own per-node variances, or null.
    virtual T* sigmas() = 0;
    // Values per category in a node's parameters: 1 (the mean), or 2 for a
    // model with a variance per category (the K means, then the K
    // variances).  setNodeBetas, setBetas and betas() hold that many per
    // category.
    virtual int categoryParameters() = 0;

    // ---- posterior caches of the current node (and node set)
    // Entries of pc() and qc() per sample: the current node's category count.
    virtual int pc_size() = 0;
    // Entries of pcC() and of qcC() per sample: the current set's configurations.
    virtual int pcC_size() = 0;
    // Prior of each category of the current node.
    virtual T* pc() = 0;
    // Prior of each configuration of the current parent set and node.
    virtual T* pcC() = 0;
    // Per-sample posteriors of the current node's categories.
    virtual T* qc() = 0;
    // Per-sample posteriors of the current set's configurations.
    virtual T* qcC() = 0;
    // Releases the four caches.
    virtual void release_pqcC() = 0;
    // Fills pc and qc for `node`; a status.
    virtual int findNodeMarginalProb(int node, const T* samples, int numSamples) = 0;
    // Fills pcC and qcC for the parents followed by `node`; a status.
    virtual int findNodeJointProb(int node, const int* parents, int numParents, const T* samples,
                                  int numSamples) = 0;
    // The node's parameters from the current posteriors into betas and sigma; its log-likelihood.
    virtual T estimateParameters(int node, const T* samples, int numSamples, T* betas,
                                 T* sigma) = 0;

    // ---- whole-network operations
    // Draws observed samples into `samples`; a status.
    virtual int sample(T* samples, int numSamples) = 0;
    // Replaces missing values (NaN) by their predictions; a status.
    virtual int predict(T* samples, int numSamples) = 0;
    // Refits the tables (and parameters below parents) to the samples; a status.
    virtual int setProbability(const T* samples, int numSamples) = 0;

protected:
    // Lifetime is governed by releaseRef, never by delete through the
    // interface.
    ~I_NETPARAMS() {}
};

#endif
