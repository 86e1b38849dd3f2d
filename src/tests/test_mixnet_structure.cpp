/*
 * Exercises the network classes from outside: small networks are built from category counts and
 * 0-based parent lists, changed through their setters, and then checked through public members and
 * accessors. The helpers turn raw results into values that compare easily, and give an independent
 * topological order for judging getOrder. A built network starts with one reference, so each test
 * hands it back with releaseRef. Tests on lifetime and copying also compare g_netcounter with its
 * value at the start, which exposes a leaked reference.
 */
#include <testthat.h>

#include <cstring>
#include <string>

#include "tests/mixnet_fixtures.h"

namespace {
// Lowest-index-first order by repeated scans from node 0: the plain
// definition, to compare the heap-based order with.
std::vector<int> scan_order(const std::vector<std::vector<int>>& parents)
{
    int n = static_cast<int>(parents.size());
    std::vector<bool> placed(n, false);
    std::vector<int> order;
    while (static_cast<int>(order.size()) < n) {
        // The search restarts at node 0 after each placement, so a low index that has just become
        // ready goes before higher ones that were ready earlier.
        int found = -1;
        for (int v = 0; v < n && found < 0; v++) {
            if (placed[v])
                continue;
            bool ready = true;
            // Parent numbers index placed directly, so they must lie in 0..n-1. A node without
            // parents stays ready.
            for (int p : parents[v])
                ready = ready && placed[p];
            if (ready)
                found = v;
        }
        // No unplaced node is ready, which means a cycle or a self-loop. The partial order is
        // dropped, so the result matches what order_of gives for a null order.
        if (found < 0)
            return std::vector<int>();
        placed[found] = true;
        order.push_back(found);
    }
    return order;
}

// Takes over the array from getOrder, copies it and frees it. A null order becomes an empty
// vector, so failure can be compared like any other result.
std::vector<int> order_of(I_NETPARAMS<double>* net)
{
    int* order = net->getOrder();
    std::vector<int> out;
    if (order)
        out.assign(order, order + net->numNodes());
    KOVNET_FREE(order);
    return out;
}

std::string name_of(const KOVNET<char, double>* net, int i)
{
    return net->m_nodeNames[i] ? std::string(net->m_nodeNames[i]) : std::string("<none>");
}

// Complexity of a single parentless node with K categories, which isolates what one node
// contributes in each model.
template <class NET>
int root_complexity(int K)
{
    NET* net = hv_make_net<NET>({K}, {{}});
    int c = net->complexity();
    net->releaseRef();
    return c;
}
}  // namespace

context("mixture network structure")
{
    test_that("reference counting creates and destroys networks")
    {
        int start = g_netcounter;
        CMixNet* net = hv_make_net<CMixNet>({2, 2}, {{}, {0}});
        expect_true(bool(g_netcounter == start + 1 && net->m_refCount == 1));
        // The global counter follows references, not objects: one network held twice adds 2.
        expect_true(bool(net->addRef() == 2 && g_netcounter == start + 2));
        expect_true(bool(net->releaseRef() == 1));
        expect_true(bool(net->releaseRef() == 0));
        expect_true(bool(g_netcounter == start));
        // A default-constructed network has no nodes or parameters, yet already holds one
        // reference that must be released.
        CExpNet* e = new CExpNet();
        expect_true(bool(e->numNodes() == 0 && e->m_posteriorNode == 0 && e->m_betas == nullptr));
        e->releaseRef();
        expect_true(bool(g_netcounter == start));
    }

    test_that("complexity counts table entries, means and variances")
    {
        // S counts one mean per category and one variance per node, G the free table entries: (2 +
        // 1) + (3 + 1) = 7, plus 1 + 4 = 5, gives 12. The call to complexity comes first because
        // m_complexity is read after it and holds only the table part.
        CMixNet* g = hv_make_net<CMixNet>({2, 3}, {{}, {0}});
        // S = 3 + 4, G = (2 - 1) + 2 * (3 - 1)
        expect_true(bool(g->complexity() == 12 && g->m_complexity == 5));
        g->releaseRef();
        CPoissonNet* p = hv_make_net<CPoissonNet>({2, 3}, {{}, {0}});
        // Without variances only the 2 + 3 means join the 5 table entries, giving 10.
        expect_true(bool(p->complexity() == 10 && p->m_complexity == 5));
        p->releaseRef();
        // Four means and three free probabilities make 7; the Gaussian network adds one variance
        // for 8.
        expect_true(bool(root_complexity<CMixNet>(4) == 8));
        expect_true(bool(root_complexity<CPoissonNet>(4) == 7));
        expect_true(bool(root_complexity<CExpNet>(4) == 7));
    }

    test_that("setParents rebuilds the table and raises the parent bound")
    {
        CMixNet* net = hv_make_net<CMixNet>({2, 3, 2}, {{}, {}, {}}, 0);
        int parents[] = {0, 1};
        expect_true(bool(net->setParents(2, parents, 2) == 2 && net->maxParentSet() == 2));
        PROB_LIST<double>* t = net->getNodeProb(2);
        // Two parents with 2 and 3 categories and a node with 2 need 2 * 3 * 2 = 12 entries. They
        // start at zero, unlike the table of a root.
        bool zeros = t->m_probsSize == 12;
        for (int i = 0; i < t->m_probsSize; i++)
            zeros = zeros && t->m_probs[i] == 0;
        // A step in the first parent skips 3 * 2 = 6 entries, a step in the second skips the
        // node's own 2.
        expect_true(bool(zeros && t->m_blockSizes[0] == 6 && t->m_blockSizes[1] == 2));
        int* storage = net->m_parents[2];
        int swapped[] = {1, 0};
        net->setParents(2, swapped, 2);
        // The number of parents is unchanged, so the same array is refilled in place.
        expect_true(bool(net->m_parents[2] == storage && net->m_parents[2][0] == 1));
        // The parent with 3 categories now comes first, so its stride is 2 * 2 = 4. The table must
        // be rebuilt even when only the order of the parents changes.
        expect_true(bool(net->getNodeProb(2)->m_blockSizes[0] == 4));
        // Removing the parents turns the node back into a root, whose new table is uniform. The
        // old table pointer is not used again; t is fetched anew.
        expect_true(bool(net->setParents(2, nullptr, 0) == 0 && net->getNumParents(2) == 0));
        t = net->getNodeProb(2);
        expect_true(bool(t->m_probsSize == 2 && t->m_probs[0] == 0.5 && t->m_probs[1] == 0.5));
        // The bound only rises here: it stays at 2 although no node has parents any more.
        expect_true(bool(net->maxParentSet() == 2));
        // Valid nodes are 0 to 2. Indexes on either side give 0 or null instead of reading outside
        // the arrays.
        expect_true(
            bool(net->setParents(3, parents, 2) == 0 && net->setParents(-1, parents, 2) == 0));
        expect_true(bool(net->getNumParents(7) == 0 && net->getNodeProb(3) == nullptr &&
                         net->getNodeProb(-1) == nullptr));
        net->releaseRef();
    }

    test_that("setNodeProb copies a table and ignores invalid nodes")
    {
        CPoissonNet* net = hv_make_net<CPoissonNet>({2, 2}, {{}, {}});
        PROB_LIST<double> table(2, 2, 0, nullptr);
        table.m_probs[0] = 0.2;
        table.m_probs[1] = 0.8;
        // The return value is 0 for a valid node too, so it cannot tell success from an ignored
        // call; the entries have to be checked.
        expect_true(bool(net->setNodeProb(1, &table) == 0));
        PROB_LIST<double>* own = net->getNodeProb(1);
        // The entries must be separate storage, since the local table frees its own at the end of
        // the test.
        expect_true(bool(own != &table && own->m_probs != table.m_probs && own->m_probs[1] == 0.8));
        expect_true(bool(net->setNodeProb(2, &table) == 0 && net->setNodeProb(-1, &table) == 0));
        // A null table is ignored, so the node keeps the uniform 0.5 it was built with.
        net->setNodeProb(0, nullptr);
        expect_true(bool(net->getNodeProb(0)->m_probs[0] == 0.5));
        net->releaseRef();
    }

    test_that("setNodesOrder names nodes after variable numbers")
    {
        CMixNet* net = hv_make_net<CMixNet>({2, 2, 2}, {{}, {}, {}});
        // Entry i is the 1-based variable number that names node i, so node 0 becomes "N3".
        int order[] = {3, 1, 2};
        net->setNodesOrder(order);
        expect_true(
            bool(name_of(net, 0) == "N3" && name_of(net, 1) == "N1" && name_of(net, 2) == "N2"));
        int bad[] = {2, 9, 1};
        net->setNodesOrder(bad);
        // The 9 lies outside 1..3: node 1 loses its name and the pass ends there. Node 2 therefore
        // keeps "N2" from the previous call instead of becoming "N1".
        expect_true(bool(name_of(net, 0) == "N2" && name_of(net, 1) == "<none>" &&
                         name_of(net, 2) == "N2"));
        net->setNodesOrder(nullptr);
        expect_true(bool(name_of(net, 0) == "N2"));
        net->releaseRef();
    }

    test_that("getOrder takes the lowest-indexed available node")
    {
        struct Case {
            std::vector<std::vector<int>> parents;
            std::vector<int> expected;
        };
        // In the first case node 0 waits for node 2, so 1 goes first, then 2, then 0. In the
        // fourth only node 2 is free at the start; it releases 3, which releases 0, then 1, and
        // node 4 comes last.
        std::vector<Case> cases = {
            {{{2}, {}, {}}, {1, 2, 0}},
            {{{}, {}, {}, {}}, {0, 1, 2, 3}},
            {{{1}, {2}, {}}, {2, 1, 0}},
            {{{3}, {0}, {}, {2}, {1, 2}}, {2, 3, 0, 1, 4}},
            {{{1}, {0}}, {}},                // cycle
            {{{}, {1}}, {}},                 // self-loop
            {{{}, {0, 0}, {1}}, {0, 1, 2}},  // repeated parent
        };
        bool ok = true;
        for (const Case& c : cases) {
            std::vector<int> cats(c.parents.size(), 2);
            CMixNet* net = hv_make_net<CMixNet>(cats, c.parents);
            // The expected list is checked against both methods, so the scan is itself verified
            // before it serves as the reference for the larger graph.
            ok = ok && order_of(net) == c.expected && scan_order(c.parents) == c.expected;
            net->releaseRef();
        }
        expect_true(bool(ok));
        // A larger graph against the repeated scan.
        std::vector<std::vector<int>> parents(40);
        // The last condition keeps the graph free of cycles. As 13 and 40 share no factor, v * 13
        // % 40 gives each node a distinct rank, and a parent must rank above its child. Node 3 has
        // the top rank, 39, and so has no parents.
        for (int v = 0; v < 40; v++)
            for (int w = 0; w < 40; w++)
                if (w != v && (v * 7 + w * 3) % 11 == 0 && (w * 13) % 40 > (v * 13) % 40)
                    parents[v].push_back(w);
        CMixNet* big = hv_make_net<CMixNet>(std::vector<int>(40, 2), parents, 40);
        std::vector<int> expected = scan_order(parents);
        // The size check matters: without it two empty results from a cyclic graph would count as
        // agreement.
        expect_true(bool(expected.size() == 40 && order_of(big) == expected));
        big->releaseRef();
        // A parent outside the network leaves no order.
        CMixNet* out = hv_make_net<CMixNet>({2, 2}, {{}, {5}});
        // Only getOrder is asked here, because scan_order would index placed with 5 in a vector of
        // two.
        expect_true(bool(out->getOrder() == nullptr));
        out->releaseRef();
    }

    test_that("betas, sigmas and derived log-means")
    {
        // The middle node has no categories, which covers rows that stay null.
        CExpNet* e = hv_make_net<CExpNet>({2, 0, 3}, {{}, {}, {}});
        double b0[] = {2, 0};
        const double* rows[] = {b0, nullptr, nullptr};
        // The count must equal the number of nodes. With 2 instead of 3 nothing is stored, not
        // even an empty array.
        expect_true(bool(e->setBetas(rows, 2) == nullptr && e->m_betas == nullptr));
        expect_true(bool(e->setBetas(rows, 3) == e->m_betas));
        double* l = e->m_logBetas[0];
        // A row for K categories holds K logarithms followed by K reciprocals. For betas 2 and 0
        // that is log 2, 0, 0.5, 0: a zero beta gives 0 in both halves instead of an infinity.
        expect_true(bool(hv_near(l[0], std::log(2.0)) && l[1] == 0 && l[2] == 0.5 && l[3] == 0));
        expect_true(bool(e->m_betas[1] == nullptr && e->m_logBetas[1] == nullptr));
        // A null row for a node with categories is stored as zeros, 3 betas and 6 derived values.
        expect_true(
            bool(e->m_betas[2][0] == 0 && e->m_betas[2][2] == 0 && e->m_logBetas[2][5] == 0));
        // This model keeps no sigmas, so both ways of setting them leave the pointer null.
        expect_true(bool(e->sigmas() == nullptr && e->setSigmas(b0, 3) == nullptr));
        e->setNodeSigma(0, 1.5);
        expect_true(bool(e->sigmas() == nullptr));
        // The three values cover log 1 = 0, an ordinary beta, and a negative one, which gets 0 for
        // logarithm and reciprocal just as zero does.
        double b2[] = {1, 4, -1};
        e->setNodeBetas(2, b2);
        l = e->m_logBetas[2];
        expect_true(bool(l[0] == 0 && hv_near(l[1], std::log(4.0)) && l[2] == 0 && l[3] == 1 &&
                         l[4] == 0.25 && l[5] == 0));
        e->releaseRef();

        CPoissonNet* p = hv_make_net<CPoissonNet>({2, 2}, {{}, {}});
        double lam[] = {3, 0};
        p->setNodeBetas(1, lam);
        // Setting one node creates the outer arrays but leaves the rows of other nodes null, so
        // readers must check each row.
        expect_true(bool(p->m_betas[0] == nullptr && p->m_logBetas[0] == nullptr));
        expect_true(bool(hv_near(p->m_logBetas[1][0], std::log(3.0)) && p->m_logBetas[1][1] == 0));
        p->releaseRef();

        CMixNet* g = hv_make_net<CMixNet>({2, 2, 2}, {{}, {}, {}});
        g->setNodeSigma(1, 2.5);
        // The first sigma set creates the array for all nodes, with zeros for the others.
        expect_true(bool(g->m_sigmas[0] == 0 && g->m_sigmas[1] == 2.5 && g->m_sigmas[2] == 0));
        double s[] = {1, 2, 3};
        // A wrong length returns null and leaves the stored values alone, while a null source with
        // the right length resets them to zero.
        expect_true(bool(g->setSigmas(s, 2) == nullptr && g->m_sigmas[1] == 2.5));
        expect_true(bool(g->setSigmas(s, 3) == g->sigmas() && g->m_sigmas[2] == 3));
        expect_true(bool(g->setSigmas(nullptr, 3)[0] == 0));
        g->setNodeSigma(3, 1);
        g->setNodeBetas(-1, s);
        // An index outside the network must return before the beta arrays are created.
        expect_true(bool(g->m_betas == nullptr && g->m_logBetas == nullptr));
        g->releaseRef();
    }

    test_that("log-likelihood bookkeeping")
    {
        CMixNet* net = hv_make_net<CMixNet>({2, 2}, {{}, {}});
        net->setLoglik(-7.5);
        // Without per-node values loglik returns 0 and leaves the stored total untouched, so
        // getLoglik still gives -7.5 afterwards.
        expect_true(bool(net->loglik() == 0 && net->getLoglik() == -7.5));
        net->setNodeLoglik(0, -1.0);  // no per-node array: ignored
        expect_true(bool(net->getNodeLoglik(0) == KOVNET_LOGLIK_MISSING));
        CMixNet* copy = static_cast<CMixNet*>(net->clone());
        // A clone gets a zeroed per-node array even when its source has none, and takes over the
        // stored total.
        expect_true(bool(copy->getLoglik() == -7.5 && copy->getNodeLoglik(1) == 0));
        copy->setNodeLoglik(0, -1.25);
        copy->setNodeLoglik(1, -2.5);
        // loglik adds the node values, -1.25 - 2.5 = -3.75, and stores the sum. It has to run
        // first; before it getLoglik would still give the copied -7.5.
        expect_true(bool(copy->loglik() == -3.75 && copy->getLoglik() == -3.75));
        expect_true(bool(copy->getNodeLoglik(2) == KOVNET_LOGLIK_MISSING));
        copy->releaseRef();
        net->releaseRef();
    }

    test_that("clone and assign copy structure and parameters but no caches")
    {
        int start = g_netcounter;
        CPoissonNet* net = new CPoissonNet();
        int cats[] = {2, 3};
        net->init(2, 3, 3, nullptr, nullptr, nullptr, cats, nullptr, 0, 0.0);
        const char* nm = "x";
        // The old name is freed before it is replaced, and the new one comes from kovnet_alloc to
        // match the KOVNET_FREE used on names. Two bytes hold the letter and its terminator.
        KOVNET_FREE(net->m_nodeNames[0]);
        net->m_nodeNames[0] = kovnet_alloc<char>(2);
        std::memcpy(net->m_nodeNames[0], nm, 2);
        int first[] = {0};
        net->setParents(1, first, 1);
        expect_true(bool(net->maxParentSet() == 3));
        hv_set_params(net, 0, {1.5, 4});
        hv_set_table(net, 1, {0.1, 0.2, 0.7, 0.3, 0.3, 0.4});
        // Sampling fills the cache first, so a null cache in the copy shows that it was left out
        // rather than never made.
        net->kovnetSample(10);
        expect_true(bool(net->m_sampleCache != nullptr));
        CPoissonNet* copy = static_cast<CPoissonNet*>(net->clone());
        expect_true(bool(g_netcounter == start + 2 && copy->m_refCount == 1));
        // The copy's bound comes from the largest parent set in use, 1, not from the 3 passed to
        // init.
        expect_true(bool(copy->maxParentSet() == 1 && net->maxParentSet() == 3));
        expect_true(bool(copy->m_sampleCache == nullptr && copy->m_sampleCacheSize == 0 &&
                         copy->pc() == nullptr && copy->qcC() == nullptr));
        expect_true(bool(copy->m_betas[0] != net->m_betas[0] && copy->m_betas[0][1] == 4));
        // Node 1 was given no betas here, yet the copy has a zeroed row for its three categories.
        expect_true(bool(copy->m_betas[1][2] == 0 && copy->m_logBetas[1][2] == 0));
        expect_true(bool(hv_near(copy->m_logBetas[0][0], std::log(1.5))));
        expect_true(bool(copy->getNodeProb(1)->m_probs[2] == 0.7 &&
                         copy->getNodeProb(1) != net->getNodeProb(1)));
        expect_true(bool(name_of(copy, 0) == "x" && copy->m_nodeNames[0] != net->m_nodeNames[0]));
        expect_true(bool(copy->m_nodeLoglik != nullptr && copy->sigmas() == nullptr));

        CPoissonNet* other = hv_make_net<CPoissonNet>({4}, {{}});
        // Assigning replaces the shape as well, from one node to two, while the reference count
        // stays with the target object.
        expect_true(bool(other->assign(net) == other && other->numNodes() == 2));
        expect_true(bool(other->m_betas[0][0] == 1.5 && other->m_refCount == 1));
        // a network of another model is not taken
        CMixNet* g = hv_make_net<CMixNet>({2}, {{}});
        expect_true(bool(g->assign(net) == g && g->numNodes() == 1));
        *other = *other;
        // Self-assignment must keep the data, so the arrays may not be released before they are
        // read.
        expect_true(bool(other->numNodes() == 2 && other->m_betas[0][1] == 4));
        g->releaseRef();
        other->releaseRef();
        copy->releaseRef();
        net->releaseRef();
        expect_true(bool(g_netcounter == start));
    }

    test_that("cache accessors and their sizes")
    {
        CMixNet* net = hv_make_net<CMixNet>({3, 2}, {{}, {}});
        // The size is the category count of the posterior node, initially node 0, and says nothing
        // about whether the array exists.
        expect_true(bool(net->pc_size() == 3 && net->pcC_size() == 0 && net->pc() == nullptr));
        net->m_posteriorNode = 1;
        net->m_parCatSetSize = 6;
        expect_true(bool(net->pc_size() == 2 && net->pcC_size() == 6));
        net->m_posteriorNode = 2;
        // Node 2 does not exist, so both sizes are 0 even though m_parCatSetSize still holds 6.
        expect_true(bool(net->pc_size() == 0 && net->pcC_size() == 0));
        net->m_pc = kovnet_alloc<double>(2);
        net->release_pqcC();
        // Releasing drops the array but keeps the node and size fields, so pointers must be tested
        // separately from sizes.
        expect_true(
            bool(net->m_pc == nullptr && net->m_posteriorNode == 2 && net->m_parCatSetSize == 6));
        net->releaseRef();
    }
}
