# Reading network objects: every test reads an object and writes the network
# again, so what the reader filled is visible in the written object.

test_that("a written network reads back to the same network, for every model", {
  net <- hv_net3()
  for (model in c("Gaus", "Pois", "Exp")) {
    start <- netcounter()
    out <- expect_balanced(hv_rewrite(net, model))
    expect_identical(netcounter(), start)
    expect_s4_class(out, "hvNetwork")
    expect_identical(out@model, model)
    for (s in c("numnodes", "nodes", "maxParents", "parents", "maxCategories",
                "categories", "probabilities", "betas"))
      expect_identical(slot(out, s), slot(net, s), info = paste(model, s))
    expect_identical(out@sigmas, if (model == "Gaus") net@sigmas else c(0, 0, 0))
    # Gaussian networks keep the stored value; the others hold no node values.
    expect_identical(out@likelihood, if (model == "Gaus") -12.5 else 0)
    again <- hv_rewrite(out, model)
    expect_identical(again, out)
  }
})

test_that("the object name decides how tables are read", {
  net <- hv_net3()
  flat <- hv_fixture(parents = net@parents,
                     probabilities = lapply(net@probabilities, unlist),
                     betas = net@betas, sigmas = net@sigmas, class = "kovNetworkC")
  kov <- hv_fixture(parents = net@parents, probabilities = net@probabilities,
                    betas = net@betas, sigmas = net@sigmas, class = "kovNetwork")
  expect_identical(hv_rewrite(flat)@probabilities, net@probabilities)
  expect_identical(hv_rewrite(kov)@probabilities, net@probabilities)
  expect_identical(hv_rewrite(kov)@betas, net@betas)
  # Integer flat vectors are numbers too.
  ones <- hv_fixture(parents = list(NULL), probabilities = list(c(1L, 0L)),
                     betas = list(c(0, 1)), sigmas = 1, class = "kovNetworkC")
  expect_identical(hv_rewrite(ones)@probabilities, list(c(1, 0)))
  other <- net
  other@objectName <- "hvNetworkC"
  out <- hv_rewrite(other)
  expect_identical(out@parents, net@parents)
  expect_identical(out@nodes, net@nodes)
  expect_identical(out@probabilities, list(NULL, NULL, NULL))
})

test_that("a probabilities list of the wrong length gives a network without nodes", {
  net <- hv_net3()
  net@probabilities <- net@probabilities[1:2]
  expect_warning(out <- expect_balanced(hv_rewrite(net)), "length(rproblist) != m_numNodes",
                 fixed = TRUE)
  expect_identical(out@numnodes, 0L)
  expect_identical(out@nodes, character(0))
  expect_warning(res <- hv_call("hvSampleC", net, "Gaus", 5L))
  expect_null(res)
})

test_that("a nested list one element short is an error naming the node", {
  net <- hv_net3()
  net@probabilities[[3]][[2]] <- net@probabilities[[3]][[2]][1:2]
  start <- netcounter()
  expect_silent(err <- expect_balanced(hv_rewrite(net)))
  expect_match(conditionMessage(err),
               "^gen_prob_vector: Format error in problist\\. \\(network slot \"probabilities\", node \"V3\"")
  expect_identical(netcounter(), start)
})

test_that("parents longer than maxParents raise it; roots are read directly", {
  net <- hv_net3(maxParents = 0L)
  out <- hv_rewrite(net)
  expect_identical(out@maxParents, 2L)
  expect_identical(out@parents[[1]], NULL)
  expect_identical(out@probabilities[[1]], c(0.4, 0.6))
})

test_that("unusable means or variances leave the network without them", {
  net <- hv_net3()
  short_betas <- net
  short_betas@betas <- net@betas[1:2]
  short_sigmas <- net
  short_sigmas@sigmas <- 1
  for (model in c("Gaus", "Pois")) {
    for (bad in list(short_betas, short_sigmas)) {
      out <- hv_rewrite(bad, model)
      expect_identical(out@betas, list(NULL, NULL, NULL), info = model)
      expect_identical(out@sigmas, c(0, 0, 0), info = model)
      expect_identical(out@probabilities, net@probabilities)
    }
  }
})

test_that("objects that carry nothing give an empty network", {
  for (obj in list(list(a = 1), new("hvNetwork"))) {
    out <- expect_balanced(hv_rewrite(obj))
    expect_identical(out@numnodes, 0L)
    for (s in c("nodes", "parents", "categories", "probabilities", "betas", "sigmas"))
      expect_length(slot(out, s), 0)
  }
})

test_that("malformed objects raise an error naming the slot and leak nothing", {
  net <- hv_net3()
  broken <- function(slot_name, value) {
    obj <- net
    slot(obj, slot_name, check = FALSE) <- value
    obj
  }
  cases <- list(
    list(broken("numnodes", NA_integer_), "\"numnodes\""),
    list(broken("numnodes", -1L), "\"numnodes\""),
    list(broken("numnodes", 3), "\"numnodes\""),
    list(broken("maxParents", integer(0)), "\"maxParents\""),
    list(broken("likelihood", "a"), "\"likelihood\""),
    list(broken("nodes", c("a", "b")), "\"nodes\""),
    list(broken("categories", net@categories[1:2]), "\"categories\""),
    list(broken("parents", list(NULL, 4L, c(1L, 2L))), "\"parents\": element 2"),
    list(broken("parents", list(NULL, 0L, c(1L, 2L))), "\"parents\": element 2"),
    list(broken("parents", list(NULL, 1L, c(1.5, 2))), "\"parents\": element 3"),
    list(broken("parents", list(NULL, "1", c(1L, 2L))), "\"parents\": element 2"),
    list(broken("betas", list(c(0, 10), c(-5, 0), c(1, 2, 3, 4))), "\"betas\": element 2"),
    list(broken("betas", list(c(0, 10), letters[1:3], c(1, 2, 3, 4))), "\"betas\": element 2"))
  for (case in cases) {
    start <- netcounter()
    err <- expect_balanced(hv_rewrite(case[[1]]))
    expect_s3_class(err, "error")
    expect_match(conditionMessage(err), case[[2]], fixed = TRUE)
    expect_identical(netcounter(), start)
  }
  # A missing slot is R's own error.
  setClass("hvTestBare", slots = c(objectName = "character"))
  start <- netcounter()
  expect_s3_class(expect_balanced(hv_rewrite(new("hvTestBare"))), "error")
  expect_identical(netcounter(), start)
})

test_that("parents given as whole doubles are node numbers", {
  net <- hv_net3()
  doubled <- net
  doubled@parents <- list(NULL, 1, c(1, 2))
  expect_identical(hv_rewrite(doubled)@parents, net@parents)
})

test_that("nested lists flatten with the first parent slowest", {
  net <- hv_net3()
  flat <- function(node, element = net@probabilities[[node]])
    hv_call("hv_test_gen_prob_vector", node - 1L, net@parents[[node]], net@categories, element)
  for (i in 1:3)
    expect_identical(flat(i), structure(unlist(net@probabilities[[i]]), mismatches = 0L))
  expect_identical(as.vector(flat(1, c(1L, 3L))), c(1, 3))
  mismatches <- function(v) attr(v, "mismatches")
  bad <- list(
    list(1, list(1, 2)),                          # root leaf that is a list
    list(2, c(0.5, 0.5)),                         # parent level that is no list
    list(2, list(c(0.2, 0.3, 0.5), c("a", "b", "c"))))
  for (case in bad)
    expect_identical(mismatches(expect_silent(flat(case[[1]], case[[2]]))), 1L)
  v <- flat(2, list(c(0.2, 0.3, 0.5), c(0.6, 0.3)))
  expect_identical(mismatches(v), 1L)
  expect_identical(as.vector(v), c(0.2, 0.3, 0.5))
  v <- hv_call("hv_test_gen_prob_vector", 1L, 9L, net@categories, list(1, 2))
  expect_identical(mismatches(v), 1L)
  expect_identical(as.vector(v), numeric(0))
})
