# The two sampling routines at the .Call level, one table of cases over the
# models. Each model says how its result is nested: `mixtures(r, d, S, Tn)`
# gives document d's first-drawn mixture (`outer`) and the second-drawn one
# (`inner`, `inner_size` values per value of the first), `phi(r, l, z)` the
# word distribution of label l and topic z; `sweeps(numIters)` is the number
# of sweeps an iteration count runs.
native_models <- list(
  jst = list(
    routine = native_routines[["jst"]],
    sweeps = function(numIters) max(numIters - 1L, 0L),
    no_sweep = 0:1,
    refit = "theta",
    phi = function(r, l, z) r$phi[[l]][[z]],
    mixtures = function(r, d, S, Tn) {
      list(
        outer = r$pi[[d]],
        inner = unlist(lapply(r$theta, function(by_topic) vapply(by_topic, `[`, 0, d))),
        inner_size = Tn
      )
    },
    # pi [D][S], theta [S][T][D], phi [S][T][V]
    check_shapes = function(r, D, S, Tn, V) {
      expect_length(r$pi, D)
      expect_true(all(lengths(r$pi) == S))
      expect_length(r$theta, S)
      expect_true(all(vapply(r$theta, function(x) length(x) == Tn && all(lengths(x) == D), TRUE)))
      for (el in c("phi", "phi.termScores")) {
        expect_length(r[[el]], S)
        expect_true(all(vapply(r[[el]], function(x) length(x) == Tn && all(lengths(x) == V), TRUE)))
      }
      expect_true(all(vapply(r$theta, function(x) is.null(attributes(x)), TRUE)))
      c(r$pi, unlist(r$theta, recursive = FALSE), unlist(r$phi, recursive = FALSE))
    }
  ),
  reversed = list(
    routine = native_routines[["reversed"]],
    sweeps = function(numIters) max(numIters, 0L),
    no_sweep = 0L,
    refit = "pi",
    phi = function(r, l, z) r$phi[[z]][[l]],
    mixtures = function(r, d, S, Tn) {
      list(
        outer = vapply(r$theta, `[`, 0, d),
        inner = unlist(lapply(r$pi, `[[`, d)),
        inner_size = S
      )
    },
    # pi [T][D][S], theta [T][D], phi [T][S][V]
    check_shapes = function(r, D, S, Tn, V) {
      expect_length(r$pi, Tn)
      expect_true(all(vapply(r$pi, function(x) length(x) == D && all(lengths(x) == S), TRUE)))
      expect_length(r$theta, Tn)
      expect_true(all(lengths(r$theta) == D))
      for (el in c("phi", "phi.termScores")) {
        expect_length(r[[el]], Tn)
        expect_true(all(vapply(r[[el]], function(x) length(x) == S && all(lengths(x) == V), TRUE)))
      }
      c(r$theta, unlist(r$pi, recursive = FALSE), unlist(r$phi, recursive = FALSE))
    }
  )
)

native_call <- function(model, m, words = integer(0), labels = integer(0), S = 2L, Tn = 4L,
                        numIters = 3L, updateStep = 0L, alpha = 0, beta = 0, gamma = 0) {
  quiet_fit(.Call(native_models[[model]]$routine, m, words, labels, S, Tn, numIters, updateStep,
                  alpha, beta, gamma, PACKAGE = "velmora"))
}

test_that("each fit has the documented nesting, no attributes below the top, and distributions", {
  for (model in names(native_models)) {
    kind <- native_models[[model]]
    set.seed(11)
    m <- Matrix::rsparsematrix(3, 10, 0.6, rand.x = function(n) rpois(n, 3) + 1)
    r <- native_call(model, m, c(0L, 5L), c(1L, 0L), S = 2L, Tn = 4L, numIters = 20L,
                     updateStep = 5L)
    expect_identical(names(r), c("pi", "theta", "phi", "phi.termScores"))
    expect_identical(names(attributes(r)), "names")
    leaves <- kind$check_shapes(r, D = 3, S = 2, Tn = 4, V = 10)
    expect_true(all(vapply(leaves, function(x) is.double(x) && is.null(attributes(x)), TRUE)),
                label = model)
    for (d in 1:3) {
      mix <- kind$mixtures(r, d, S = 2L, Tn = 4L)
      expect_equal(sum(mix$outer), 1, label = paste(model, "document", d))
      expect_equal(colSums(matrix(mix$inner, mix$inner_size)), rep(1, length(mix$outer)),
                   label = paste(model, "document", d))
    }
    sums <- c(outer(1:2, 1:4, Vectorize(function(l, z) sum(kind$phi(r, l, z)))))
    expect_equal(sums, rep(1, 8), label = model)
  }
})

test_that("fits agree to the last bit with a plain-R sampler", {
  m <- tiny_corpus()
  cases <- list(
    list(words = integer(0), labels = integer(0), S = 2L, Tn = 2L, numIters = 0L, updateStep = 0L),
    list(words = c(0L, 3L), labels = c(1L, 0L), S = 2L, Tn = 3L, numIters = 1L, updateStep = 1L),
    list(words = c(0L, 3L), labels = c(1L, 0L), S = 2L, Tn = 3L, numIters = 2L, updateStep = 0L),
    list(words = c(4L, 6L, 4L), labels = c(2L, 0L, 1L), S = 3L, Tn = 2L, numIters = 7L, updateStep = 2L),
    list(words = c(4L, 6L, 4L), labels = c(2L, 0L, 1L), S = 3L, Tn = 2L, numIters = 9L, updateStep = 3L),
    list(words = 1L, labels = 0L, S = 1L, Tn = 1L, numIters = 4L, updateStep = 1L),
    list(words = 1L, labels = 0L, S = 1L, Tn = 3L, numIters = 4L, updateStep = 2L),
    list(words = c(8L, 9L), labels = c(0L, 1L, 1L), S = 2L, Tn = 4L, numIters = 10L, updateStep = 3L,
         alpha = 0.3, beta = 0.05, gamma = 2),
    list(words = c(8L, 9L), labels = c(0L, 1L), S = 2L, Tn = 1L, numIters = 5L, updateStep = 1L,
         alpha = 0.7, beta = 0.02, gamma = 0.4),
    list(words = integer(0), labels = integer(0), S = 2L, Tn = 2L, numIters = -3L, updateStep = 1L)
  )
  for (model in names(native_models)) {
    for (cs in cases) {
      args <- utils::modifyList(list(alpha = 0, beta = 0, gamma = 0), cs)
      label <- paste(model, deparse(cs))
      set.seed(42)
      native <- native_call(model, m, args$words, args$labels, args$S, args$Tn, args$numIters,
                            args$updateStep, args$alpha, args$beta, args$gamma)
      seed_after <- .Random.seed
      set.seed(42)
      ref <- ref_fit(model, m, args$words, args$labels, args$S, args$Tn, args$numIters,
                     args$updateStep, args$alpha, args$beta, args$gamma)
      expect_identical(native, ref, label = label)
      expect_identical(seed_after, .Random.seed, label = label)
    }
  }
})

test_that("the generator advances by one draw per token and sweep after the initial draws", {
  m <- tiny_corpus()
  tokens <- sum(trunc(m@x))
  words <- c(0L, 6L)
  for (model in names(native_models)) {
    for (numIters in 0:3) {
      set.seed(3)
      native_call(model, m, words, c(0L, 1L), numIters = numIters)
      after <- .Random.seed
      set.seed(3)
      runif(ref_initial_draws(m, words) + native_models[[model]]$sweeps(numIters) * tokens)
      expect_identical(after, .Random.seed, label = paste(model, "numIters", numIters))
    }
  }
})

test_that("results repeat under set.seed and differ without it", {
  m <- tiny_corpus()
  for (model in names(native_models)) {
    set.seed(7)
    a <- native_call(model, m, numIters = 6L, updateStep = 2L)
    b_seed <- .Random.seed
    b <- native_call(model, m, numIters = 6L, updateStep = 2L)
    expect_false(identical(b_seed, .Random.seed), label = model)
    set.seed(7)
    expect_identical(native_call(model, m, numIters = 6L, updateStep = 2L), a, label = model)
    expect_false(identical(a, b), label = model)
  }
})

test_that("re-estimation of the second-level prior follows the sweep schedule", {
  # With updateStep 3 over 9 sweeps the prior is refitted after sweeps 3, 6
  # and 9; a fit with the update disabled must differ, one refitting after
  # every sweep must differ again. A schedule that would first fire after
  # sweep 10 never fires in 9 sweeps.
  m <- tiny_corpus()
  for (model in names(native_models)) {
    refit <- native_models[[model]]$refit
    numIters <- 9L + (model == "jst")
    fits <- lapply(c(0L, 3L, 1L), function(step) {
      set.seed(8)
      native_call(model, m, S = 2L, Tn = 2L, numIters = numIters, updateStep = step)
    })
    expect_false(identical(fits[[1]][[refit]], fits[[2]][[refit]]), label = model)
    expect_false(identical(fits[[2]][[refit]], fits[[3]][[refit]]), label = model)
    set.seed(8)
    late <- native_call(model, m, S = 2L, Tn = 2L, numIters = numIters, updateStep = 10L)
    expect_identical(late, fits[[1]], label = model)
  }
})

test_that("lexicon words take 90% of their prior mass under their own label", {
  # Words 2..4 never occur, so phi is proportional to the word prior.
  m <- Matrix::sparseMatrix(i = 1, j = 1, x = 1, dims = c(1, 4))
  for (model in names(native_models)) {
    for (S in c(1L, 2L, 3L)) {
      set.seed(1)
      r <- native_call(model, m, c(1L, 2L, 1L), c(0L, S - 1L, S - 1L), S = S, Tn = 2L,
                       numIters = 0L, beta = 0.2)
      for (l in seq_len(S)) for (z in 1:2) {
        phi <- native_models[[model]]$phi(r, l, z)
        w2 <- if (l == 1) 0.9 else 0.1 / (S - 1)
        w3 <- if (l == S) 0.9 else 0.1 / (S - 1)
        label <- paste(model, "first pair wins, S =", S, "l =", l)
        expect_equal(phi[2] / phi[4], w2, label = label)
        expect_equal(phi[3] / phi[4], w3, label = label)
      }
    }
  }
})

test_that("empty documents get their prior means and fractional counts are truncated", {
  m <- tiny_corpus()  # row 6 is empty; row 5 holds 1.5 and 1.5
  for (model in names(native_models)) {
    set.seed(9)
    r <- native_call(model, m, S = 2L, Tn = 3L, numIters = 4L)
    mix <- native_models[[model]]$mixtures(r, 6L, S = 2L, Tn = 3L)
    expect_equal(mix$outer, rep(1 / length(mix$outer), length(mix$outer)), label = model)
    expect_equal(mix$inner, rep(1 / mix$inner_size, 6), label = model)
  }
})

test_that("iteration counts that run no sweep still draw the bar to the error console", {
  m <- tiny_corpus()
  for (model in names(native_models)) {
    for (n in native_models[[model]]$no_sweep) {
      set.seed(2)
      err <- utils::capture.output(
        out <- utils::capture.output(
          r <- .Call(native_models[[model]]$routine, m, integer(0), integer(0), 2L, 2L, n, 0L,
                     0, 0, 0, PACKAGE = "velmora")
        ), type = "message")
      expect_identical(out, character(0))
      expect_identical(err, c("0%   10   20   30   40   50   60   70   80   90   100%",
                              "[----|----|----|----|----|----|----|----|----|----|",
                              paste0(strrep("*", 50), "|")))
      set.seed(2)
      expect_identical(r, ref_fit(model, m, integer(0), integer(0), 2L, 2L, 0L, 0L, 0, 0, 0),
                       label = paste(model, "numIters", n))
    }
  }
})

test_that("simple_triplet_matrix input gives the same fit as the dgCMatrix", {
  skip_if_not_installed("slam")
  m <- tiny_corpus()
  stm <- slam::as.simple_triplet_matrix(as.matrix(m))
  for (model in names(native_models)) {
    set.seed(4)
    a <- native_call(model, m, 2L, 1L, numIters = 5L)
    set.seed(4)
    b <- native_call(model, stm, 2L, 1L, numIters = 5L)
    expect_identical(a, b, label = model)
  }
})

test_that("both models give the same word distributions from the same assignment", {
  # Without sweeps both models keep the initial assignment, which draws the
  # same uniforms in the same order, so phi must match up to storage order.
  m <- tiny_corpus()
  fits <- lapply(names(native_models), function(model) {
    set.seed(12)
    native_call(model, m, c(0L, 4L), c(1L, 0L), S = 2L, Tn = 3L, numIters = 0L)
  })
  names(fits) <- names(native_models)
  for (l in 1:2) for (z in 1:3) {
    expect_identical(native_models$reversed$phi(fits$reversed, l, z),
                     native_models$jst$phi(fits$jst, l, z))
  }
})

# What follows tests one model's own cases.

test_that("default priors follow the average document length", {
  # Two documents of lexicon tokens only (4 and 2, average 3), T = 3 topics
  # drawn once per token, document 1's tokens first. Document 1's tokens all
  # have label 0, so its first topic's share is (c1 + alpha) / (4 + T alpha),
  # c1 being its tokens drawn into topic 1, and a label share of n tokens of
  # which all have label 0 is (n + gamma) / (n + S gamma): JST's label share
  # of document 1 (n = 4), the reversed model's label share in topic 1 of
  # document 1 (n = c1).
  m <- Matrix::sparseMatrix(i = c(1, 1, 2), j = c(1, 2, 3), x = c(3, 1, 2), dims = c(2, 4))
  Tn <- 3L
  ave <- 3
  cases <- list(
    jst = list(S = 3L, labels = c(0L, 0L, 0L), seed = 5, theta1 = function(r) r$theta[[1]][[1]][1],
               p = function(r) r$pi[[1]][1], n = function(c1) 4,
               alpha = ave * 0.05 / (3 * Tn), gamma = ave * 0.05 / 3),
    reversed = list(S = 2L, labels = c(0L, 0L, 1L), seed = 6, theta1 = function(r) r$theta[[1]][1],
                    p = function(r) r$pi[[1]][[1]][1], n = function(c1) c1,
                    alpha = ave * 0.05 / Tn, gamma = ave * 0.05 / (Tn * 2))
  )
  for (model in names(cases)) {
    cs <- cases[[model]]
    set.seed(cs$seed)
    r <- native_call(model, m, c(0L, 1L, 2L), cs$labels, S = cs$S, Tn = Tn, numIters = 0L)
    set.seed(cs$seed)
    topics <- floor(Tn * runif(6))[1:4]
    c1 <- sum(topics == 0)
    expect_gt(c1, 0)
    theta1 <- cs$theta1(r)
    expect_equal((c1 - theta1 * 4) / (Tn * theta1 - 1), cs$alpha, label = paste(model, "alpha"))
    p <- cs$p(r)
    n <- cs$n(c1)
    expect_equal((n - p * n) / (p * cs$S - 1), cs$gamma, label = paste(model, "gamma"))
    # beta: a word with no tokens has phi proportional to its prior, 0.01 by default.
    m2 <- Matrix::sparseMatrix(i = 1, j = 1, x = 2, dims = c(1, 3))
    r2 <- native_call(model, m2, S = 1L, Tn = 1L, numIters = 0L)
    expect_equal(native_models[[model]]$phi(r2, 1, 1), c(2 + 0.01, 0.01, 0.01) / (2 + 0.03),
                 label = paste(model, "beta"))
  }
})

test_that("a JST matrix with no rows or no stored entries still fits", {
  empty_rows <- Matrix::Matrix(0, 0, 5, sparse = TRUE)
  set.seed(1)
  r <- native_call("jst", empty_rows, S = 2L, Tn = 3L, numIters = 3L)
  expect_identical(r$pi, list())
  expect_identical(r$theta, rep(list(rep(list(numeric(0)), 3)), 2))
  no_entries <- Matrix::Matrix(0, 4, 5, sparse = TRUE)
  set.seed(1)
  before <- .Random.seed
  # no label has tokens, so each of the 2 re-estimations keeps both rows
  expect_warning(r <- native_call("jst", no_entries, S = 2L, Tn = 3L, numIters = 3L,
                                  updateStep = 1L),
                 "^4 re-estimations", class = "velmora_warning_prior")
  expect_identical(.Random.seed, before)
  expect_equal(r$phi[[1]][[1]], rep(0.2, 5))
})

test_that("reversed term scores compare labels within a topic; S = 1 gives zeros", {
  m <- tiny_corpus()
  set.seed(3)
  one <- native_call("reversed", m, S = 1L, Tn = 3L, numIters = 4L)
  expect_identical(unlist(one$phi.termScores), rep(0, 30))
  set.seed(3)
  r <- native_call("reversed", m, c(0L, 1L), c(0L, 1L), S = 2L, Tn = 3L, numIters = 4L)
  for (z in 1:3) {
    p1 <- r$phi[[z]][[1]]
    p2 <- r$phi[[z]][[2]]
    g <- sqrt(p1 * p2)
    expect_equal(r$phi.termScores[[z]][[1]], p1 * log(p1 / g))
    expect_equal(r$phi.termScores[[z]][[2]], p2 * log(p2 / g))
  }
})
