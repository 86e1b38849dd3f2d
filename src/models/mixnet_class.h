// The mixture network shared by the four models: a categorical network
// whose every node emits one observation per sample from a density chosen
// by its hidden category.  Everything but the density is written once here;
// a DENSITY policy (models/mixnet_densities.h) supplies the per-sample terms,
// the draws and the few rules in which the models differ.  SELF is the
// concrete model class, so that clone() makes a network of the same model.
//
// Member definitions live in _impl.h headers, one per responsibility,
// included by models/mixnet.cpp only:
//   mixnet_structure_impl.h   construction, copy, release, structure, parameters
//   mixnet_posteriors_impl.h  sample cache, priors and category posteriors
//   mixnet_estimation_impl.h  log-likelihoods and parameter estimation
//   mixnet_kernels_impl.h     kernels, priors and fits for the parent search
//   mixnet_sampling_impl.h    sampling, prediction and probability fitting
#ifndef HALVIK_MODELS_MIXNET_CLASS_H
#define HALVIK_MODELS_MIXNET_CLASS_H

#include <cstdint>

#include "core/kernel_net.h"
#include "core/kovnet.h"
#include "core/netparams.h"
#include "models/cache_counts.h"

template <class DENSITY, class SELF>
class MIXNET : public KOVNET<char, double>, public I_NETPARAMS<double>, public I_KERNEL_NET {
public:
    typedef typename DENSITY::Kernel Kernel;

    int m_refCount;
    // Simulated hidden categories, samples-matrix layout, m_numNodes rows.
    int* m_sampleCache;
    int m_sampleCacheSize;
    // The same categories laid out for counting the priors of lists.
    CACHE_COUNTS m_cacheCounts;
    // Per node, DENSITY::paramsPerCategory x K category parameters: the K
    // means, then (Gaussian model with a variance per category) K variances.
    double** m_betas;
    // Per node the variance (the square): kept by models with a variance
    // only, absent in the others.
    double* m_sigmas;
    // Per node, DENSITY::logBetaWidth x K values derived from the means:
    // kept by models without a variance only, absent in the Gaussian one.
    double** m_logBetas;
    // The posterior caches: p for priors, q for per-sample posteriors, C for
    // the configurations of a node set (its parents, then the node itself).
    // The node that m_pc and m_qc describe.
    int m_posteriorNode;
    // Configurations in m_pcC (M, the product of the set's category counts).
    int m_parCatSetSize;
    // Prior of each category of m_posteriorNode: K values.
    double* m_pc;
    // Prior of each configuration of the node set: M values, last node fastest.
    double* m_pcC;
    // Posterior of each category per sample: sample j's K values at j * K.
    double* m_qc;
    // Posterior of each configuration per sample: sample j's M values at j * M.
    double* m_qcC;
    // Per-node log-likelihoods; only copies have them.
    double* m_nodeLoglik;
    // Samples (rows) of m_qc, so that estimation never reads beyond it.
    int m_posteriorSamples;

    MIXNET();
    virtual ~MIXNET();
    MIXNET(const MIXNET&) = delete;
    MIXNET& operator=(const MIXNET& src);

    void _reset();
    virtual void _release() override;

    // ---- interface: lifetime and copy
    virtual int addRef() override;
    virtual int releaseRef() override;
    virtual I_NETPARAMS<double>* assign(const I_NETPARAMS<double>* source) override;
    virtual I_NETPARAMS<double>* clone() override;

    // ---- interface: structure
    virtual int numNodes() override { return m_numNodes; }
    virtual int maxParentSet() override { return m_maxParents; }
    virtual int maxCategories() override { return m_maxCategories; }
    virtual const int* numCategories() override { return m_numCategories; }
    virtual int setParents(int node, const int* parents, int count) override;
    virtual int getNumParents(int node) override;
    virtual int setNodeProb(int node, const PROB_LIST<double>* table) override;
    virtual PROB_LIST<double>* getNodeProb(int node) override;
    virtual double setNodeSampleProb(int node, const int* categories, int numSamples) override;
    virtual int complexity() override;

    // ---- interface: log-likelihood bookkeeping
    virtual double setLoglik(double value) override { return m_loglik = value; }
    virtual double getLoglik() override { return m_loglik; }
    virtual double loglik() override;
    virtual double setNodeLoglik(int node, double value) override;
    virtual double getNodeLoglik(int node) override;
    virtual double findNodeLoglik(int node, const double* samples, int numSamples) override;

    // ---- interface: order and sample cache
    virtual void setNodesOrder(const int* order) override;
    virtual int* getOrder() override;
    virtual int* kovnetSample(int count) override;
    virtual void set_sample_cache(int verbose) override;

    // ---- interface: parameters
    virtual void setNodeBetas(int node, const double* betas) override;
    virtual void setNodeSigma(int node, double sigma) override;
    virtual double** setBetas(const double* const* betas, int count) override;
    virtual double* setSigmas(const double* sigmas, int count) override;
    virtual double** betas() override { return m_betas; }
    virtual double* sigmas() override { return m_sigmas; }
    virtual int categoryParameters() override { return DENSITY::paramsPerCategory; }

    // ---- interface: posterior caches
    virtual int pc_size() override;
    virtual int pcC_size() override;
    virtual double* pc() override { return m_pc; }
    virtual double* pcC() override { return m_pcC; }
    virtual double* qc() override { return m_qc; }
    virtual double* qcC() override { return m_qcC; }
    virtual void release_pqcC() override;
    virtual int findNodeMarginalProb(int node, const double* samples, int numSamples) override;
    virtual int findNodeJointProb(int node, const int* parents, int numParents,
                                  const double* samples, int numSamples) override;
    virtual double estimateParameters(int node, const double* samples, int numSamples,
                                      double* betas, double* sigma) override;

    // ---- interface: whole-network operations
    virtual int sample(double* samples, int numSamples) override;
    virtual int predict(double* samples, int numSamples) override;
    virtual int setProbability(const double* samples, int numSamples) override;

    // ---- kernels for the parent search (models/mixnet_kernels_impl.h)
    virtual bool nodeKernels(int node, const double* x, int numSamples, double* out,
                             int64_t ld) const override;
    virtual bool nodeLogWeights(int node, const double* x, int numSamples, double* out,
                                int64_t ld) const override;
    virtual bool shiftsKernels() const override { return DENSITY::shiftPosteriors; }
    virtual int configurationPrior(const int* list, int length, double* out, int64_t M,
                                   SET_PRIORS* shared) override;
    virtual int threadPrior(const int* list, int length, double* out, int64_t M,
                            SET_PRIORS* own) const override;
    virtual void prepareThreadPrior(SET_PRIORS* own) const override;
    virtual bool exactPriors() const override;
    virtual bool planPriorTable(PRIOR_TABLE* table) const override;
    virtual double fitNode(const double* Q, const double* x, int64_t stride, int numSamples, int K,
                           double* betas, double* sigma) const override;
    virtual bool zeroRowGivesPrior() const override { return DENSITY::zeroPosteriorGivesPrior; }

    // ---- class-only operations
    int findParentsJointProb(const int* parents, int numParents, const double* samples,
                             int numSamples);
    double findLogNodeLikelihood(int node, const double* samples, int numSamples);
    int estimateNodeProb(int node, const int* parents, int numParents, const double* samples,
                         int numSamples);

    // Simulated samples of the standard sample cache: 1000 x t with
    // t = exp((maxParentSet + 1) ln maxCategories) truncated toward zero.
    int standardSampleCount() const;

    // Node's table entries when the table fits the node's parents and
    // categories (m_numPars, m_numCats and size), else null.
    double* _fittingTable(int node) const;
    const double* _loglikTable(int node, const double* samples, int numSamples, Kernel& k) const;

    // Categorical draw from probs[0..K-1]: one uniform, then the first
    // category whose running sum reaches it.
    static int _drawCategory(const double* probs, int K);

protected:
    void _releaseModel();
    void _releaseBetas();
    void _updateLogBetas(int node);
    bool _hasDispersion() const;
    // The tests every whole-network operation runs first, in their order:
    // -3 unless `hasParameters`, -1 for no samples, -4 without a node order.
    // Returns the order (the caller's) or null with the code in `status`.
    int* _wholeNetworkOrder(bool hasParameters, const double* samples, int numSamples, int& status);
    bool _validNode(int node) const { return node >= 0 && node < m_numNodes; }
    bool _kernelOf(int node, Kernel& kernel) const;
    bool _validList(const int* list, int length) const;
    int64_t _configurations(const int* list, int length) const;
    bool _hasSampleCache() const { return m_sampleCache && m_sampleCacheSize > 0; }

    // priors
    void _cachePrior(const int* list, int length, double* out, int M) const;
    int _priorTests(const int* list, int length, double* out, int64_t M) const;
    // Prior of the list's configurations, from the cache or exact (the
    // single-node marginal when `singleNode`): 0, -2 or -4.
    int _listPrior(const int* list, int length, double* out, int M, bool singleNode);
    int _parentsPosterior(const int* parents, int numParents, const double* samples,
                          int numSamples);

    // Posterior rows of every sample over the configurations of `list`
    // into `out` (numSamples x M), weighted by `prior`.
    void _posteriorRows(const int* list, int length, const double* samples, int numSamples,
                        const double* prior, int M, bool shift, bool zeroToPrior, double* out);
    // A far sample's posterior row from its nodes' log-density ratios.
    bool _farRow(const Kernel* kernels, const int* start, const int* list, int length,
                 const double* column, double* terms) const;
    void _ratioRow(const double* terms, const int* start, const int* list, int length,
                   const double* prior, int M, bool zeroToPrior, int* digit, double* row) const;

    void _releaseSampleCache();
};

#endif
