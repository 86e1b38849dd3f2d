// What the parent search reads from a mixture network to score many
// candidate sets from per-node kernels, besides the network parameter
// interface.  Every operation but configurationPrior only reads the network
// and calls nothing of R, so that several threads may use them at once;
// threadPrior is configurationPrior made for them.
#ifndef HALVIK_CORE_KERNEL_NET_H
#define HALVIK_CORE_KERNEL_NET_H

#include <cstdint>

class SET_PRIORS;
class PRIOR_TABLE;

class I_KERNEL_NET {
public:
    virtual ~I_KERNEL_NET() {}

    // The posterior weight kernel of every category c of `node` for the
    // values x[0..numSamples-1] into out[c * ld + j]: exp of the log-weight, and for the models whose
    // posteriors are shifted, exp of the log-weight minus its largest value
    // over the node's categories.  The product of a list's kernels is then
    // the weight of a configuration with the shift of the whole list.  False
    // when the node has no usable parameters.
    virtual bool nodeKernels(int node, const double* x, int numSamples, double* out,
                             int64_t ld) const = 0;

    // The log-weights themselves, unshifted, in the layout of nodeKernels:
    // a position scored alone needs the exponential of its categories but
    // the largest only relative to that one.  False as nodeKernels.
    virtual bool nodeLogWeights(int node, const double* x, int numSamples, double* out,
                                int64_t ld) const = 0;

    // Whether nodeKernels shifts each sample's log-weights by their largest.
    virtual bool shiftsKernels() const = 0;

    // The prior of every configuration of `list` (a node's candidate
    // parents followed by the node, or the node alone) into out[0..M-1],
    // with the tests and answers of findNodeJointProb (findNodeMarginalProb
    // for a single node): 0, -1 for a node without parameters, -2 when the
    // prior is not computable exactly; a list naming a node twice raises the
    // R error of findNodeJointProb.  `shared` prepares the exact priors once
    // for the network's tables (see SET_PRIORS); null computes each anew.
    virtual int configurationPrior(const int* list, int length, double* out, int64_t M,
                                   SET_PRIORS* shared) = 0;

    // configurationPrior as any thread may ask it, reading the network
    // only and calling nothing of R: from the sample cache, or exact with
    // `own`, a SET_PRIORS that prepareThreadPrior made ready and that this
    // thread alone uses.  The answers of configurationPrior, or
    // kPriorOnRThread (models/set_priors.h) where only configurationPrior
    // on R's thread can answer (a cache to draw, an error to raise, scratch
    // to grow): the caller then asks it there, in list order.
    virtual int threadPrior(const int* list, int length, double* out, int64_t M,
                            SET_PRIORS* own) const = 0;

    // Makes `own` ready for threadPrior under the current tables (nothing
    // when the priors come from a cache); on R's thread.
    virtual void prepareThreadPrior(SET_PRIORS* own) const = 0;

    // Whether the priors are exact (no sample cache to count them from).
    virtual bool exactPriors() const = 0;

    // Calibrates `table` (see PRIOR_TABLE) for the current tables when the
    // priors are exact; false when they come from a cache, or the table
    // cannot serve the network, which leaves it unready.  On R's thread.
    virtual bool planPriorTable(PRIOR_TABLE* table) const = 0;

    // The node's continuous log-likelihood at the means in `betas` from its
    // posterior Q (numSamples x K) and values x[j * stride], as
    // estimateParameters ends; writes the node's variance (0 for models
    // without one) into `sigma`, and a model with a variance per category
    // its K variances into betas[K..2K-1].
    virtual double fitNode(const double* Q, const double* x, int64_t stride, int numSamples, int K,
                           double* betas, double* sigma) const = 0;

    // Whether a sample whose weights are all 0 gets the prior as posterior
    // (else a row of zeros).
    virtual bool zeroRowGivesPrior() const = 0;
};

#endif
