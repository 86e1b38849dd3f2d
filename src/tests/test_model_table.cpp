/*
 * Holds each row of hv_model_rows against the network it creates. A network is made through the
 * row's own factory, its complexity is compared with the row's parameter counts and with the floor
 * used by the search, and its class and variance support are compared with the row's flags. The
 * loops cover every row, so a new model is tested once it is in the table.
 */
#include <testthat.h>

#include <cstring>
#include <vector>

#include "host/model_table.h"
#include "host/rnet.h"
#include "search/starting_values.h"

namespace {
// The row's prototype: numNodes parentless nodes with the given counts.
I_NETPARAMS<double>* parentless(const HvModelRow& row, const std::vector<int>& cats, int maxCats)
{
    // The caller owns the one reference and must release it. init has to run before the network is
    // used, since the factory alone gives it no nodes.
    I_NETPARAMS<double>* net = row.newNetwork();
    kovnet_of(net)->init(static_cast<int>(cats.size()), 2, maxCats, nullptr, nullptr, nullptr,
                         cats.data(), nullptr, 0, 0.0);
    return net;
}
}  // namespace

context("model table")
{
    test_that("each row's floor is the complexity of its parentless network")
    {
        // Includes a single node and nodes with one category, where no probability is free. For
        // CMixNet, 5 nodes of 3 categories give 15 means, 10 free probabilities and 5 variances,
        // 30 in all.
        struct {
            int numNodes, maxCats;
        } cases[] = {{2, 2}, {5, 3}, {1, 7}, {4, 1}};
        bool ok = true;
        for (const HvModelRow& row : hv_model_rows) {
            for (auto& c : cases) {
                I_NETPARAMS<double>* net =
                    parentless(row, std::vector<int>(c.numNodes, c.maxCats), c.maxCats);
                ok = ok && net->complexity() == emsearch_complexity_floor(c.numNodes, c.maxCats,
                                                                          row.nodeParameters,
                                                                          row.categoryParameters);
                net->releaseRef();
            }
        }
        expect_true(bool(ok));
    }

    test_that("nodeParameters is what the model's complexity adds per node")
    {
        // Mixed counts 2, 3, 4: table entries are the same for every model,
        // so the difference is the per-node extra and the parameters per
        // category (a variance per category doubles the means).
        std::vector<int> cats = {2, 3, 4};
        bool ok = true;
        for (const HvModelRow& row : hv_model_rows) {
            I_NETPARAMS<double>* net = parentless(row, cats, 4);
            // A root with K categories has K - 1 free probabilities. CMixNet thus needs 9 + 6 + 3
            // = 18, CPoissonNet 9 + 6 = 15.
            int means = 2 + 3 + 4, entries = 1 + 2 + 3;
            ok = ok && net->categoryParameters() == row.categoryParameters &&
                 net->complexity() ==
                     row.categoryParameters * means + entries + 3 * row.nodeParameters;
            net->releaseRef();
        }
        expect_true(bool(ok));
    }

    test_that("the rows name their models and make networks of them")
    {
        bool ok = true;
        for (const HvModelRow& row : hv_model_rows) {
            // The word must lead to the model and the model back to the same word.
            ok = ok && hv_model_of(row.word) == row.model &&
                 std::strcmp(hv_model_word(row.model), row.word) == 0;
            I_NETPARAMS<double>* net = parentless(row, {2, 2}, 2);
            double sigmas[] = {1, 2};
            // Models without a variance refuse sigmas by returning null, which is compared with
            // the row's flag.
            ok = ok && (net->setSigmas(sigmas, 2) != nullptr) == row.hasVariance;
            bool isGauss = dynamic_cast<CMixNet*>(net) != nullptr;
            bool isPois = dynamic_cast<CPoissonNet*>(net) != nullptr;
            bool isExp = dynamic_cast<CExpNet*>(net) != nullptr;
            bool isCat = dynamic_cast<CGaussCatNet*>(net) != nullptr;
            // A dynamic_cast also succeeds for a derived class, so exact agreement requires that
            // none of these four classes passes for another.
            ok = ok && isGauss == (row.model == HV_MODEL_GAUS) &&
                 isPois == (row.model == HV_MODEL_POIS) && isExp == (row.model == HV_MODEL_EXP) &&
                 isCat == (row.model == HV_MODEL_GAUS_CAT);
            net->releaseRef();
        }
        expect_true(bool(ok));
    }
}
