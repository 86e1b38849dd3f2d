/*
 * Builds small networks in C++, has them written as R objects, and compares the slots read back
 * with the values put in. Three tests start from the two-node network of build_pair, and the last
 * one builds three nodes to exceed the category bound. Where a whole object is written, it stays
 * protected while its slots are read, and the network's reference is given up afterwards. The
 * genProbList test also measures R's protection stack, because that method leaves its result
 * protected for the caller.
 */
#include <testthat.h>

#include <cstring>
#include <string>

#include "host/rnet.h"

namespace {
// PROTECT_WITH_INDEX stores the stack position of the new entry, which equals the number of
// entries below it. Popping the entry again leaves the stack as it was, so two calls can be
// compared around other code.
int protect_depth()
{
    PROTECT_INDEX index;
    PROTECT_WITH_INDEX(R_NilValue, &index);
    UNPROTECT(1);
    return static_cast<int>(index);
}

std::string str_at(SEXP strings, int i)
{
    return CHAR(STRING_ELT(strings, i));
}

// The returned value hangs on obj, so it needs no protection of its own while obj stays protected.
SEXP slot(SEXP obj, const char* name)
{
    return R_do_slot(obj, Rf_install(name));
}

// Two nodes: a root with 2 categories and a child with 3 whose categories
// carry their own integer labels 7, 8, 9.
template <class NET>
void build_pair(NET& net)
{
    int numParents[] = {0, 1};
    int firstParent[] = {0};
    const int* parents[] = {nullptr, firstParent};
    int cats[] = {2, 3};
    // The null names make the writer invent N1 and N2, the null tables give the default ones, and
    // -4.0 is the log-likelihood that the Gaussian test reads back.
    net.init(2, 1, 3, nullptr, numParents, parents, cats, nullptr, 0, -4.0);
    double b0[] = {1, 2};
    double b1[] = {3, 4, 5};
    net.setNodeBetas(0, b0);
    net.setNodeBetas(1, b1);
    double sigmas[] = {0.5, 1.5};
    net.setSigmas(sigmas, 2);
    // Node 0 gets no labels, so its categories come out as C1 and C2, while node 1 shows 7 to 9.
    // The array becomes part of the network and is not freed here.
    net.m_categoryLabels[1] = kovnet_alloc<int>(3);
    for (int c = 0; c < 3; c++)
        net.m_categoryLabels[1][c] = 7 + c;
}
}  // namespace

context("network object writer")
{
    test_that("a plain model network is written as its bridge class would write it")
    {
        CMixNet* net = new CMixNet();
        build_pair(*net);
        SEXP obj = PROTECT(hv_write_network(net, HV_MODEL_GAUS));
        SEXP cats = slot(obj, "categories");
        expect_true(bool(str_at(VECTOR_ELT(cats, 0), 1) == "C2"));
        expect_true(
            bool(str_at(VECTOR_ELT(cats, 1), 0) == "7" && str_at(VECTOR_ELT(cats, 1), 2) == "9"));
        SEXP nodes = slot(obj, "nodes");
        expect_true(bool(str_at(nodes, 0) == "N1" && str_at(nodes, 1) == "N2"));
        expect_true(bool(REAL(slot(obj, "likelihood"))[0] == -4.0));
        expect_true(bool(REAL(slot(obj, "sigmas"))[1] == 1.5));
        expect_true(bool(REAL(VECTOR_ELT(slot(obj, "betas"), 1))[2] == 5.0));
        SEXP probs = slot(obj, "probabilities");
        // A new root is uniform; a new child's table is all zero.
        expect_true(bool(REAL(VECTOR_ELT(probs, 0))[0] == 0.5));
        SEXP child = VECTOR_ELT(probs, 1);
        // A child's table is a list with one vector per parent category: two rows here, of three
        // probabilities.
        expect_true(bool(TYPEOF(child) == VECSXP && XLENGTH(child) == 2 &&
                         XLENGTH(VECTOR_ELT(child, 1)) == 3 &&
                         REAL(VECTOR_ELT(child, 1))[2] == 0.0));
        UNPROTECT(1);
        net->releaseRef();
    }

    test_that("the non-Gaussian writers write zero variances and the summed likelihood")
    {
        CPoissonNet* net = new CPoissonNet();
        build_pair(*net);
        SEXP obj = PROTECT(hv_write_network(net, HV_MODEL_POIS));
        expect_true(bool(std::strcmp(CHAR(STRING_ELT(slot(obj, "model"), 0)), "Pois") == 0));
        expect_true(
            bool(REAL(slot(obj, "sigmas"))[0] == 0.0 && REAL(slot(obj, "sigmas"))[1] == 0.0));
        // init was given -4.0, yet 0.0 is expected: this writer does not pass the network's stored
        // value on.
        expect_true(bool(REAL(slot(obj, "likelihood"))[0] == 0.0));
        UNPROTECT(1);
        net->releaseRef();
    }

    test_that("genProbList hands back one protection, or none for NULL")
    {
        RMixNet* net = new RMixNet();
        build_pair(*net);
        int work[1] = {0};
        int before = protect_depth();
        SEXP list = net->genProbList(1, 0, work);
        expect_true(bool(protect_depth() == before + 1 && XLENGTH(list) == 2));
        UNPROTECT(1);
        // With a null result nothing was pushed, so an UNPROTECT here would pop somebody else's
        // entry. The depth check below covers this call and the next one.
        expect_true(bool(net->genProbList(1, -1, work) == R_NilValue));
        // A table without entries has no rows to write.
        delete net->m_probLists[1];
        net->m_probLists[1] = new PROB_LIST<double>();
        expect_true(bool(net->genProbList(1, 0, work) == R_NilValue));
        expect_true(bool(protect_depth() == before));
        expect_true(bool(net->genRmixnet("kovNetwork") == R_NilValue));
        net->releaseRef();
    }

    test_that("categories stop at the first node with more than maxCategories")
    {
        // A root of 2 categories, a child of 3 and a node of 2 below both,
        // whose second parent is beyond the bound of 2: it has no table.
        CMixNet* net = new CMixNet();
        int numParents[] = {0, 1, 2};
        int first[] = {0};
        int both[] = {0, 1};
        const int* parents[] = {nullptr, first, both};
        int cats[] = {2, 3, 2};
        // The category bound is the third argument, 2, while node 1 has 3 categories.
        net->init(3, 2, 2, nullptr, numParents, parents, cats, nullptr, 0, 0.0);
        SEXP obj = PROTECT(hv_write_network(net, HV_MODEL_GAUS));
        SEXP written = slot(obj, "categories");
        expect_true(bool(XLENGTH(VECTOR_ELT(written, 0)) == 2));
        // Node 2 has just 2 categories, but writing has already stopped at node 1, so its entry is
        // NULL too.
        expect_true(
            bool(VECTOR_ELT(written, 1) == R_NilValue && VECTOR_ELT(written, 2) == R_NilValue));
        expect_true(bool(INTEGER(slot(obj, "maxCategories"))[0] == 2));
        SEXP probs = slot(obj, "probabilities");
        // Stopping the categories does not stop the tables: node 1 still has its two rows, one per
        // category of node 0.
        expect_true(bool(XLENGTH(VECTOR_ELT(probs, 1)) == 2));
        expect_true(bool(VECTOR_ELT(probs, 2) == R_NilValue));
        UNPROTECT(1);
        net->releaseRef();
    }
}
