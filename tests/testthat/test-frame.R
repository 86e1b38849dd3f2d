test_that("the five routines are registered with their argument counts", {
  routines <- getDLLRegisteredRoutines("halvik")$.Call
  counts <- vapply(routines, function(r) r$numParameters, integer(1))
  names(counts) <- vapply(routines, function(r) r$name, character(1))
  expect_equal(counts[c("hvSearchOrderC", "hvPredictC", "hvSetProbabilityC",
                        "hvSampleC", "hvNodeLoglikC")],
               c(hvSearchOrderC = 14L, hvPredictC = 3L, hvSetProbabilityC = 3L,
                 hvSampleC = 3L, hvNodeLoglikC = 5L))
})

test_that("the routines reached by name are registered with their argument counts", {
  arity <- c(parentSetProb = 5L, findParentPool = 2L, marginalProb = 2L, getProbSlot = 3L,
             jointProb = 2L, prob_string = 4L, prob_vector = 4L, quickSort = 1L)
  routines <- getDLLRegisteredRoutines("halvik")$.Call
  counts <- vapply(routines, function(r) r$numParameters, integer(1))
  names(counts) <- vapply(routines, function(r) r$name, character(1))
  expect_identical(counts[names(arity)], arity)
  # (unregistered, a call with the wrong count would crash the session:
  # the calls below only when the counts are there)
  skip_if(!identical(counts[names(arity)], arity), "not registered")
  for (name in names(arity))
    for (given in c(arity[[name]] - 1L, arity[[name]] + 1L)) {
      call <- as.call(c(list(quote(.Call), name), rep(list(NULL), given), PACKAGE = "halvik"))
      expect_error(eval(call),
                   sprintf("Incorrect number of arguments \\(%d\\), expecting %d for '%s'",
                           given, arity[[name]], name), info = name)
    }
  # still found by name, and by their plain names
  expect_identical(.Call("quickSort", c(3, 1, 2), PACKAGE = "halvik"), c(1, 2, 3))
  expect_true(all(vapply(names(arity), is.loaded, logical(1), PACKAGE = "halvik")))
})

test_that("the counters are exported data symbols", {
  for (s in c("g_ask_mem_alloc", "g_netcounter", "g_memcounter"))
    expect_true(is.loaded(s, PACKAGE = "halvik"))
})

test_that("the generator spans 0..32767 and set.seed reproduces it", {
  set.seed(42)
  a <- hv_call("hv_test_rand", 200000L)
  set.seed(42)
  b <- hv_call("hv_test_rand", 200000L)
  expect_identical(a, b)
  expect_equal(range(a), c(0L, 32767L))
  expect_false(identical(a, hv_call("hv_test_rand", 200000L)))
})

test_that("the network classes carry every slot with empty defaults", {
  hv <- new("hvNetwork")
  expect_identical(hv@objectName, "hvNetwork")
  expect_identical(hv@numnodes, 0L)
  for (s in c("objectName", "nodes", "parents", "categories", "probabilities",
              "numnodes", "maxParents", "maxCategories", "complexity",
              "likelihood", "betas", "sigmas"))
    for (cls in c("hvNetwork", "kovNetwork", "kovNetworkC"))
      expect_true(s %in% slotNames(cls), info = paste(cls, s))
  expect_identical(new("kovNetworkC")@objectName, "kovNetworkC")
})

test_that("models are named the R way or by the module's word", {
  word <- halvik:::.hv_model_word
  expect_identical(vapply(c("gaussian", "Poisson", "exp", "Gaus", "Pois", "Exp"), word, ""),
                   c(gaussian = "Gaus", Poisson = "Pois", exp = "Exp", Gaus = "Gaus",
                     Pois = "Pois", Exp = "Exp"))
  expect_error(word("binomial"), "'model' must be one of")
  expect_error(word(c("gaussian", "poisson")), "'model' must be one of")
})
