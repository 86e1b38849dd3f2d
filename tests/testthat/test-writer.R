# Writing networks: slots, labels, the stop rule and the likelihood rule.

test_that("the categorical writer fills its slots and follows the reverse likelihood rule", {
  spread <- list(c(1, 0.5), c(2, 1, 0.25), c(0.5, 1, 1.5, 2))
  for (model in c("Gaus", "Pois", "Exp", "Vgaus")) {
    net <- if (model == "Vgaus") hv_net3(model = model, variances = spread) else hv_net3()
    out <- expect_balanced(hv_rewrite(net, model, writer = "kov"))
    expect_s4_class(out, "kovNetwork")
    expect_identical(out@objectName, "kovNetwork")
    expect_identical(out@meta, "kovNetwork object")
    expect_identical(out@color, c("", "", ""))
    for (s in c("numnodes", "nodes", "maxParents", "parents", "maxCategories",
                "categories", "probabilities"))
      expect_identical(slot(out, s), slot(net, s), info = paste(model, s))
    # the Gaussian models alike
    expect_identical(out@likelihood, if (model %in% c("Gaus", "Vgaus")) 0 else -12.5)
    # Nothing beyond the categorical part is written.
    expect_identical(out@betas, list())
  }
  net <- hv_net3()
  mix <- hv_rewrite(net)
  expect_identical(mix@meta, "hvNetwork object")
  expect_identical(mix@objectName, "hvNetwork")
})

test_that("writers return NULL for any other class name", {
  net <- hv_net3()
  expect_null(hv_rewrite(net, writer = "mix", name = "kovNetwork"))
  expect_null(hv_rewrite(net, writer = "mix", name = "hvNetworkC"))
  expect_null(hv_rewrite(net, writer = "kov", name = "hvNetwork"))
  expect_null(hv_rewrite(net, writer = "kov", name = "kovNetworkC"))
})

test_that("nodes without a name are labelled by their number", {
  out <- hv_rewrite(hv_net3(nodes = c("a", "b", NA)))
  expect_identical(out@nodes, c("a", "b", "N3"))
})

test_that("nested lists have one level per parent, first parent outermost", {
  p3 <- hv_rewrite(hv_net3())@probabilities[[3]]
  expect_length(p3, 2)
  expect_identical(lengths(p3), c(3L, 3L))
  expect_identical(unique(unlist(lapply(p3, lengths))), 4L)
  # Row for V1 in category 2 and V2 in category 3, as the fixture built it.
  expect_identical(p3[[2]][[3]], c(2, 3, 5, 1) / 11)
})

test_that("complexity is the model's count of free parameters", {
  # V1, V2, V3 have 2, 3, 4 categories; V2 has V1 as parent, V3 has V1 and V2.
  table_entries <- (2 - 1) + 2 * (3 - 1) + 2 * 3 * (4 - 1)
  means <- 2 + 3 + 4
  # with a variance per category, one more parameter per category
  expected <- c(Gaus = table_entries + means + 3, Pois = table_entries + means,
                Exp = table_entries + means, Vgaus = table_entries + 2 * means)
  spread <- list(c(1, 0.5), c(2, 1, 0.25), c(0.5, 1, 1.5, 2))
  for (model in names(expected)) {
    net <- if (model == "Vgaus") hv_net3(model = model, variances = spread) else hv_net3()
    expect_identical(hv_rewrite(net, model)@complexity, as.integer(expected[[model]]),
                     info = model)
  }
})

test_that("networks without any parent keep their tables in every model", {
  for (model in c("Gaus", "Pois", "Exp", "Vgaus")) {
    net <- hv_fixture(parents = list(NULL, NULL), probabilities = list(c(0.25, 0.75), c(1, 0, 0)),
                      betas = list(c(1, 2), c(1, 2, 3)), sigmas = c(1, 1),
                      model = if (model == "Vgaus") model else "Gaus",
                      variances = if (model == "Vgaus") list(c(1, 1), c(1, 2, 3)))
    out <- hv_rewrite(net, model)
    expect_identical(out@maxParents, 0L)
    expect_identical(out@probabilities, net@probabilities, info = model)
    expect_identical(hv_rewrite(net, model, writer = "kov")@probabilities, net@probabilities)
  }
})
