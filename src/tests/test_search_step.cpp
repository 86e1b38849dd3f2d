// The iteration step and the driver on a scripted network whose posteriors
// and continuous log-likelihoods the test chooses, so that ties, sentinel
// scores and the retry rule can be set up exactly.
#include <testthat.h>

#include <cmath>
#include <string>
#include <vector>

#include "search/emsearch.h"
#include "tests/r_guard.h"

namespace {
const double LL_MISSING = KOVNET_LOGLIK_MISSING;
// A continuous log-likelihood with this value makes the search score the node by its categorical
// part alone.
const double LL_UNBOUNDED = KOVNET_LOGLIK_UNBOUNDED;

// What the scripted networks answer.  Every network of one test shares it.
struct Script {
    // Categories of every node. Set it before making a network, since the constructor sizes its
    // rows and tables from it.
    int K = 2;
    int minusTwo = 0;        // joint calls still to answer -2
    std::vector<int> drawn;  // kovnetSample sizes
    int sampleCacheCalls = 0;
    int live = 0;  // networks alive
    // joint posterior row of sample j for (node, parents), P entries
    void (*joint)(int node, const std::vector<int>& parents, int j, double* row, int P) = nullptr;
    // continuous part for (node, parents) returned by estimateParameters
    double (*cont)(int node, const std::vector<int>& parents) = nullptr;
};
// Each test points this at a local Script before it makes a network. All networks must be gone
// before that object is, because their destructor counts down through this pointer.
Script* s_script = nullptr;

// Stores what the search sets and answers posteriors and estimates from the script, so nothing is
// fitted to the samples. It starts with one reference, owned by whoever made it, and the last
// release deletes it. Methods these tests have no use for return 0, null or the object itself.
class FakeNet final : public I_NETPARAMS<double> {
public:
    int m_ref = 1;
    int m_nodes;
    std::vector<std::vector<int>> m_par;
    std::vector<std::vector<double>> m_betasRows;
    std::vector<double*> m_betaPtrs;
    std::vector<double> m_sig;
    std::vector<double> m_nodeLL;
    std::vector<PROB_LIST<double>> m_tables;
    std::vector<int> m_cats;
    double m_ll = 0;
    // estimateParameters is not told the parents and takes them from here, so it describes the set
    // of the latest successful posterior call.
    std::vector<int> m_last;  // parents of the last posterior call
    int m_lastNode = -1;
    // One row per sample, with K entries after a marginal call and m_P after a joint one. Both qc
    // and qcC expose it, so each new posterior overwrites the previous.
    std::vector<double> m_q;
    int m_P = 0;

    explicit FakeNet(int nodes)
        : m_nodes(nodes),
          m_par(nodes),
          m_betasRows(nodes, std::vector<double>(s_script->K, 0)),
          m_betaPtrs(nodes),
          m_sig(nodes, 1),
          m_nodeLL(nodes, 0),
          m_tables(nodes),
          m_cats(nodes, s_script->K)
    {
        s_script->live++;
        _pointers();
        for (int i = 0; i < nodes; i++)
            m_tables[i] = PROB_LIST<double>(s_script->K, s_script->K, 0, nullptr);
    }
    ~FakeNet() { s_script->live--; }
    // Assigning to a row can move its storage, so each method that replaces rows calls this
    // afterwards; otherwise betas() would hand out stale addresses.
    void _pointers()
    {
        for (int i = 0; i < m_nodes; i++)
            m_betaPtrs[i] = m_betasRows[i].data();
    }

    int addRef() override { return ++m_ref; }
    int releaseRef() override
    {
        if (--m_ref > 0)
            return m_ref;
        // The count is gone with the object, so the return below is a literal 0 and not m_ref.
        delete this;
        return 0;
    }
    I_NETPARAMS<double>* assign(const I_NETPARAMS<double>*) override { return this; }
    // The copy starts with its own single reference and takes parents, parameters, tables and
    // log-likelihoods. The last posterior and its parents are left behind, so a clone needs a
    // posterior call of its own before an estimate.
    I_NETPARAMS<double>* clone() override
    {
        FakeNet* c = new FakeNet(m_nodes);
        c->m_par = m_par;
        c->m_betasRows = m_betasRows;
        // Must follow the copy of the rows, so that the pointers lead to the clone's own values.
        c->_pointers();
        c->m_sig = m_sig;
        c->m_nodeLL = m_nodeLL;
        c->m_tables = m_tables;
        c->m_ll = m_ll;
        return c;
    }
    int numNodes() override { return m_nodes; }
    int maxParentSet() override
    {
        int m = 0;
        for (auto& p : m_par)
            m = std::max(m, int(p.size()));
        return m;
    }
    int maxCategories() override { return s_script->K; }
    const int* numCategories() override { return m_cats.data(); }
    int setParents(int node, const int* parents, int count) override
    {
        m_par[node].assign(parents, parents + count);
        std::vector<int> pc(count, s_script->K);
        // The table's shape depends on the parents, so changing them replaces it and the node's
        // earlier probabilities are lost.
        m_tables[node] = PROB_LIST<double>(s_script->K, s_script->K, count, pc.data());
        return count;
    }
    int getNumParents(int node) override { return int(m_par[node].size()); }
    PROB_LIST<double>* getNodeProb(int node) override { return &m_tables[node]; }
    int setNodeProb(int node, const PROB_LIST<double>* t) override
    {
        m_tables[node] = *t;
        return 0;
    }
    double setNodeSampleProb(int, const int*, int) override { return 0; }
    int complexity() override
    {
        // Each node counts K + 1 continuous parameters and K - 1 probabilities per parent
        // configuration. With K = 2, three nodes without edges give 3 * (3 + 1) = 12, and a first
        // parent doubles one node's single probability, giving 13. The result is also the slot the
        // network takes in the search.
        int K = s_script->K, c = 0;
        for (int i = 0; i < m_nodes; i++)
            c += (K + 1) + int(std::pow(K, m_par[i].size())) * (K - 1);
        return c;
    }
    double setLoglik(double v) override { return m_ll = v; }
    double getLoglik() override { return m_ll; }
    // Recomputes the total from the node parts and overwrites the stored one, so a value given to
    // setLoglik survives only as long as this is not called.
    double loglik() override
    {
        double s = 0;
        for (double v : m_nodeLL)
            s += v;
        return m_ll = s;
    }
    double setNodeLoglik(int node, double v) override { return m_nodeLL[node] = v; }
    double getNodeLoglik(int node) override { return m_nodeLL[node]; }
    double findNodeLoglik(int, const double*, int) override { return 0; }
    void setNodesOrder(const int*) override {}
    int* getOrder() override { return nullptr; }
    int* kovnetSample(int count) override
    {
        s_script->drawn.push_back(count);
        return nullptr;
    }
    void set_sample_cache(int) override { s_script->sampleCacheCalls++; }
    void setNodeBetas(int node, const double* b) override
    {
        m_betasRows[node].assign(b, b + s_script->K);
        _pointers();
    }
    void setNodeSigma(int node, double s) override { m_sig[node] = s; }
    double** setBetas(const double* const* b, int count) override
    {
        for (int i = 0; i < count; i++)
            m_betasRows[i].assign(b[i], b[i] + s_script->K);
        _pointers();
        return m_betaPtrs.data();
    }
    double* setSigmas(const double* s, int count) override
    {
        m_sig.assign(s, s + count);
        return m_sig.data();
    }
    double** betas() override { return m_betaPtrs.data(); }
    double* sigmas() override { return m_sig.data(); }
    int categoryParameters() override { return 1; }
    int pc_size() override { return s_script->K; }
    int pcC_size() override { return m_P; }
    double* pc() override { return nullptr; }
    double* pcC() override { return nullptr; }
    double* qc() override { return m_q.data(); }
    double* qcC() override { return m_q.data(); }
    void release_pqcC() override { m_q.clear(); }
    int findNodeMarginalProb(int node, const double*, int n) override
    {
        m_lastNode = node;
        // No parents belong to a marginal posterior; without this the next estimate would see the
        // set of an earlier joint call.
        m_last.clear();
        m_q.assign(size_t(n) * s_script->K, 1.0 / s_script->K);
        return 0;
    }
    int findNodeJointProb(int node, const int* parents, int count, const double*, int n) override
    {
        // Answers before anything is stored, so a refused call leaves the previous posterior and
        // its parents in place.
        if (s_script->minusTwo > 0) {
            s_script->minusTwo--;
            return -2;
        }
        m_lastNode = node;
        m_last.assign(parents, parents + count);
        // One entry per configuration of the parents and the node together: K = 2 with one parent
        // gives 4.
        m_P = int(std::pow(s_script->K, count + 1));
        m_q.assign(size_t(n) * m_P, 0);
        for (int j = 0; j < n; j++)
            s_script->joint(node, m_last, j, &m_q[size_t(j) * m_P], m_P);
        return 0;
    }
    double estimateParameters(int node, const double*, int, double*, double* sigma) override
    {
        *sigma = 1;
        // Without a continuous script every node and set gets -1, so only the categorical part can
        // tell sets apart.
        return s_script->cont ? s_script->cont(node, m_last) : -1.0;
    }
    int sample(double*, int) override { return 0; }
    int predict(double*, int) override { return 0; }
    int setProbability(const double*, int) override { return 0; }
};

// Under equal weights a parent says nothing about the node, so all its sets tie. With K = 2 and 4
// samples, no parent gives two counts of 2 and one parent four counts of 1; both come to 4
// ln(1/2).
void uniform_joint(int, const std::vector<int>&, int, double* row, int P)
{
    for (int m = 0; m < P; m++)
        row[m] = 1.0 / P;
}

// Parent 0 leaves its second configuration without weight; other sets are
// uniform.
void empty_block_joint(int, const std::vector<int>& parents, int, double* row, int P)
{
    // The first parent varies slowest, so the upper half of the row is its second configuration.
    // One parent with K = 2 gives 0.5, 0.5, 0, 0, which still sums to 1. Reading parents[0]
    // requires a set of at least one parent.
    for (int m = 0; m < P; m++)
        row[m] = parents[0] == 0 ? (m < P / 2 ? 2.0 / P : 0.0) : 1.0 / P;
}

double unbounded_for_node1(int node, const std::vector<int>& parents)
{
    return node == 1 && parents.empty() ? LL_UNBOUNDED : -1.0;
}

// Raises an R error on the tenth joint posterior, half-way through an
// iteration's parent search.
int s_jointCalls = 0;
void failing_joint(int node, const std::vector<int>& parents, int j, double* row, int P)
{
    // The script is asked once per sample, so counting only at j == 0 counts posterior calls.
    // Rf_error leaves by a long jump that runs no C++ destructors on its way, so what the search
    // has allocated must stay reachable from the search object.
    if (j == 0 && ++s_jointCalls == 10)
        Rf_error("scripted failure");
    uniform_joint(node, parents, j, row, P);
}

// Carries the arguments through the single pointer that the guarded body receives. It owns
// nothing; the test frees the search and the prototype itself.
struct Interrupted {
    EMSEARCH<double>* search;
    I_NETPARAMS<double>* proto;
    double* samples;
};

void interrupted_body(void* data)
{
    // Only plain pointers live in this frame, because the jump out of estimate would skip the
    // destructor of anything else.
    Interrupted* in = static_cast<Interrupted*>(data);
    in->search->estimate(in->proto, 4, in->samples, nullptr, 2, 1000, nullptr, nullptr, 3, 0, 2, 2,
                         0);
}

struct Run {
    // Borrowed from the search, so they are valid only while it lives.
    std::vector<FakeNet*> nets;  // by complexity slot, null when empty
};

// Runs a search on a scripted prototype of `nodes` nodes and n samples.
Run run(EMSEARCH<double>& search, int nodes, int n, int maxParents, int emIterations = 2)
{
    FakeNet* proto = new FakeNet(nodes);
    // The values do not matter, as the scripted network never reads them.
    std::vector<double> samples(size_t(nodes) * n, 0.5);
    int code = search.estimate(proto, n, samples.data(), nullptr, maxParents, 1000, nullptr,
                               nullptr, emIterations, 0, 2, 2, 0);
    expect_true(bool(code == 0));
    // Drops the test's own reference; the networks kept in the slots stay alive until the search
    // is destroyed.
    proto->releaseRef();
    Run r;
    // The cast holds because the search obtains its networks by cloning the prototype, which is a
    // FakeNet.
    for (int c = 0; c < search.m_numNets; c++)
        r.nets.push_back(static_cast<FakeNet*>(search.m_nets[c]));
    return r;
}

// Leaves out the empty slots but keeps their order, so index 0 is the network of lowest
// complexity.
std::vector<FakeNet*> found(const Run& r)
{
    std::vector<FakeNet*> out;
    for (FakeNet* f : r.nets)
        if (f)
            out.push_back(f);
    return out;
}
}  // namespace

context("EM iteration step")
{
    test_that("equal scores keep the earlier set, and an equal network keeps its slot")
    {
        Script script;
        script.joint = uniform_joint;
        s_script = &script;
        {
            // The inner block destroys the search and its networks before the live count is read.
            EMSEARCH<double> search;
            Run r = run(search, 3, 4, 1);
            std::vector<FakeNet*> nets = found(r);
            // base (12), one edge (13), two edges (14): every network scores the same,
            // so node 1 <- 0 keeps slot 13 and node 2 takes its first set, {0}
            expect_true(bool(nets.size() == 3u));
            expect_true(bool(nets[1]->m_par[1] == std::vector<int>({0})));
            expect_true(bool(nets[1]->m_par[2].empty()));
            expect_true(bool(nets[2]->m_par[2] == std::vector<int>({0})));
        }
        expect_true(bool(script.live == 0));
        s_script = nullptr;
    }

    test_that("a parent configuration without weight makes its set lose")
    {
        Script script;
        script.joint = empty_block_joint;
        s_script = &script;
        {
            EMSEARCH<double> search;
            Run r = run(search, 3, 4, 1);
            // Node 2 chooses between {0}, with an empty second configuration, and the uniform {1}.
            // If the empty configuration were merely skipped, both would score 4 ln(1/2) and the
            // earlier {0} would win the tie, so finding {1} shows that it rules its set out.
            for (FakeNet* net : found(r))
                if (!net->m_par[2].empty())
                    expect_true(bool(net->m_par[2] == std::vector<int>({1})));
        }
        expect_true(bool(script.live == 0));
        s_script = nullptr;
    }

    test_that("the categorical part alone scores a node whose estimate is unbounded")
    {
        Script script;
        script.joint = uniform_joint;
        script.cont = unbounded_for_node1;
        s_script = &script;
        {
            EMSEARCH<double> search;
            // A limit of no parents leaves the network without edges as the only candidate.
            Run r = run(search, 2, 4, 0);
            std::vector<FakeNet*> nets = found(r);
            expect_true(bool(nets.size() == 1u));
            // posteriors 1/2 on 4 samples: counts 2 and 2, so 2 * 2 ln 2 - 4 ln 4
            double lcat = -4 * std::log(2.0);
            expect_true(bool(std::fabs(nets[0]->m_nodeLL[1] - lcat) < 1e-12));
            // Node 0 has an ordinary estimate of -1, which is added: about -2.77 - 1 = -3.77,
            // against -2.77 for node 1.
            expect_true(bool(std::fabs(nets[0]->m_nodeLL[0] - (lcat - 1)) < 1e-12));
            // The probabilities are still set for the unbounded node: 2 of 4 samples give 0.5.
            expect_true(bool(nets[0]->m_tables[1].m_probs[0] == 0.5));
        }
        s_script = nullptr;
    }

    test_that("a posterior call answering -2 draws a cache on the current network and retries once")
    {
        Script script;
        script.K = 3;
        script.joint = uniform_joint;
        script.minusTwo = 1;
        s_script = &script;
        {
            EMSEARCH<double> search;
            Run r = run(search, 2, 5, 1);
            // the current network of iteration 1 has no parents: 1000 * 3^(0 + 1)
            expect_true(bool(script.drawn.size() == 1u));
            // exp(ln 3) need not be exactly 3, and truncation would turn a value just below it
            // into 2, so the size is worked out in floating point and not written as 3000.
            expect_true(bool(script.drawn[0] == 1000 * int(std::trunc(std::exp(std::log(3.0))))));
            // With K = 3 the complexities are 2 * (4 + 2) = 12 without the edge and 6 + (4 + 3 *
            // 2) = 16 with it, hence two slots.
            expect_true(bool(found(r).size() == 2u));         // the retried set was scored
            expect_true(bool(script.sampleCacheCalls == 2));  // once per iteration
        }
        s_script = nullptr;
    }

    test_that("an R error half-way through an iteration loses no network once the search goes")
    {
        Script script;
        script.joint = failing_joint;
        s_script = &script;
        // The counter outlives a test, so it is reset for the tenth call to fall inside this
        // search.
        s_jointCalls = 0;
        std::vector<double> samples(16, 0.5);
        // Both are made with new so that the test can delete the search first and count what
        // remains before releasing the prototype.
        Interrupted in{new EMSEARCH<double>(), new FakeNet(4), samples.data()};
        std::string message;
        expect_true(bool(hv_raises_r_error(interrupted_body, &in, &message)));
        expect_true(bool(message == "scripted failure"));
        expect_true(bool(script.live > 1));  // slots, buckets or a pending clone
        // The error cut the iteration short, so the destructor has to release everything that the
        // iteration still held.
        delete in.search;
        expect_true(bool(script.live == 1));  // only the prototype
        in.proto->releaseRef();
        expect_true(bool(script.live == 0));
        s_script = nullptr;
    }

    test_that("refused arguments return -1 and leave the search unchanged")
    {
        Script script;
        script.joint = uniform_joint;
        s_script = &script;
        {
            EMSEARCH<double> search;
            FakeNet* proto = new FakeNet(2);
            std::vector<double> samples(4, 1.0);
            expect_true(bool(search.estimate(nullptr, 2, samples.data(), nullptr, 1, 10, nullptr,
                                             nullptr, 2, 0, 2, 2, 0) == -1));
            expect_true(bool(search.estimate(proto, 0, samples.data(), nullptr, 1, 10, nullptr,
                                             nullptr, 2, 0, 2, 2, 0) == -1));
            expect_true(bool(search.estimate(proto, 2, nullptr, nullptr, 1, 10, nullptr, nullptr, 2,
                                             0, 2, 2, 0) == -1));
            // Checked before the accepted call below, while a refusal could still be seen to have
            // created slots.
            expect_true(bool(search.m_numNets == 0 && search.m_nets == nullptr));
            // a maximum below the prototype's complexity is raised to it
            expect_true(bool(search.estimate(proto, 2, samples.data(), nullptr, 0, 1, nullptr,
                                             nullptr, 2, 0, 2, 2, 0) == 0));
            // Slots are indexed by complexity from 0: the two-node prototype has complexity 8, so
            // there are 9 slots and it takes the last.
            expect_true(bool(search.m_numNets == proto->complexity() + 1));
            expect_true(bool(search.m_nets[proto->complexity()] != nullptr));
            proto->releaseRef();
        }
        expect_true(bool(script.live == 0));
        s_script = nullptr;
    }
}

namespace {
// The slot the selection rule picks among scripted networks of the given
// complexities and stored log-likelihoods.
struct Held {
    int complexity;
    double loglik;
};

// Fills the slots by hand, without a run, and returns the slot chosen, or -1 when none is held.
// The networks pass to the local search, which releases them when the function returns.
int pick(const std::vector<Held>& held, int selectMode, int numSamples)
{
    EMSEARCH<double> search;
    search.m_numNets = 20;
    search.m_nets = kovnet_alloc<I_NETPARAMS<double>*>(20);
    // Null marks an empty slot, so each one must be cleared before a few are filled.
    for (int c = 0; c < 20; c++)
        search.m_nets[c] = nullptr;
    for (const Held& h : held) {
        FakeNet* net = new FakeNet(3);
        // Each edge adds 1, and edge e makes node 0 the parent of node e + 1. Three nodes allow
        // two such edges, so only complexities 12 to 14 can be asked for.
        int edges = h.complexity - 12;  // 3 nodes of 2 categories: 12 without edges
        for (int e = 0; e < edges; e++) {
            int parent = 0;
            net->setParents(e + 1, &parent, 1);
        }
        // Sets the stored total while the node parts stay 0. The selection has to read it with
        // getLoglik, since loglik would replace it with 0.
        net->setLoglik(h.loglik);
        search.m_nets[net->complexity()] = net;
    }
    return search._select(selectMode, numSamples);
}
}  // namespace

context("selection rule")
{
    test_that("truncated scores pick the current network; ties go to the lower complexity")
    {
        // No posterior is asked for here, so the script needs no functions; it supplies K and the
        // live count.
        Script script;
        s_script = &script;
        const double nan = std::nan("");
        struct Case {
            std::vector<Held> held;
            int mode;
            int n;
            int expected;
        };
        // mode 1: loglik - complexity; mode 2: loglik - complexity ln(n) / 2
        std::vector<Case> cases = {
            {{{12, -100.2}, {13, -99.5}}, 1, 10, 12},    // -112.2 and -112.5 both truncate to -112
            {{{12, -100.2}, {13, -98.9}}, 1, 10, 13},    // -112 against -111
            {{{12, -100.0}, {13, -98.0}}, 2, 1, 13},     // ln 1 = 0: the loglik alone
            {{{12, -100.0}, {13, -98.0}}, 2, 100, 12},   // -127.63 and -127.93: both -127
            {{{12, -100.0}, {13, -97.0}}, 2, 100, 13},   // -127 against -126
            {{{12, LL_MISSING}}, 2, 100, 12},            // the prototype's copy alone
            {{{12, nan}, {13, LL_MISSING}}, 1, 10, 12},  // both score -2147483648
            {{{12, -5.0}, {14, -900.0}}, 0, 10, 14},     // other modes: highest complexity
            {{{12, -5.0}, {13, -900.0}}, 3, 10, 13},    {{}, 1, 10, -1}, {{}, 0, 10, -1}};
        for (const Case& c : cases)
            expect_true(bool(pick(c.held, c.mode, c.n) == c.expected));
        expect_true(bool(script.live == 0));
        s_script = nullptr;
    }
}
