jst_call <- function(m, words = integer(0), labels = integer(0), S = 2L, Tn = 4L,
                     numIters = 3L, updateStep = 0L, alpha = 0, beta = 0, gamma = 0) {
  quiet_fit(.Call("_velmora_jstcpp", m, words, labels, S, Tn, numIters, updateStep,
                  alpha, beta, gamma, PACKAGE = "velmora"))
}

test_that("a JST fit has the documented shapes, no attributes below the top, and rows summing to one", {
  set.seed(11)
  m <- Matrix::rsparsematrix(3, 10, 0.6, rand.x = function(n) rpois(n, 3) + 1)
  r <- jst_call(m, c(0L, 5L), c(1L, 0L), S = 2L, Tn = 4L, numIters = 20L, updateStep = 5L)

  expect_identical(names(r), c("pi", "theta", "phi", "phi.termScores"))
  expect_identical(names(attributes(r)), "names")
  expect_length(r$pi, 3)
  expect_true(all(lengths(r$pi) == 2))
  expect_length(r$theta, 2)
  expect_true(all(vapply(r$theta, function(x) length(x) == 4 && all(lengths(x) == 3), TRUE)))
  for (el in c("phi", "phi.termScores")) {
    expect_length(r[[el]], 2)
    expect_true(all(vapply(r[[el]], function(x) length(x) == 4 && all(lengths(x) == 10), TRUE)))
  }
  leaves <- c(r$pi, unlist(r$theta, recursive = FALSE), unlist(r$phi, recursive = FALSE))
  expect_true(all(vapply(leaves, function(x) is.double(x) && is.null(attributes(x)), TRUE)))
  expect_true(all(vapply(r$theta, function(x) is.null(attributes(x)), TRUE)))

  expect_equal(vapply(r$pi, sum, 0), rep(1, 3))
  for (l in 1:2) expect_equal(Reduce(`+`, r$theta[[l]]), rep(1, 3))
  expect_equal(unlist(lapply(r$phi, function(x) vapply(x, sum, 0))), rep(1, 8))
})

test_that("fits agree to the last bit with a plain-R sampler", {
  m <- tiny_corpus()
  cases <- list(
    list(words = integer(0), labels = integer(0), S = 2L, Tn = 2L, numIters = 0L, updateStep = 0L),
    list(words = c(0L, 3L), labels = c(1L, 0L), S = 2L, Tn = 3L, numIters = 1L, updateStep = 1L),
    list(words = c(0L, 3L), labels = c(1L, 0L), S = 2L, Tn = 3L, numIters = 2L, updateStep = 0L),
    list(words = c(4L, 6L, 4L), labels = c(2L, 0L, 1L), S = 3L, Tn = 2L, numIters = 7L, updateStep = 2L),
    list(words = 1L, labels = 0L, S = 1L, Tn = 1L, numIters = 4L, updateStep = 1L),
    list(words = c(8L, 9L), labels = c(0L, 1L, 1L), S = 2L, Tn = 4L, numIters = 10L, updateStep = 3L,
         alpha = 0.3, beta = 0.05, gamma = 2)
  )
  for (cs in cases) {
    args <- utils::modifyList(list(alpha = 0, beta = 0, gamma = 0), cs)
    set.seed(42)
    native <- jst_call(m, args$words, args$labels, args$S, args$Tn, args$numIters,
                       args$updateStep, args$alpha, args$beta, args$gamma)
    seed_after <- .Random.seed
    set.seed(42)
    ref <- ref_fit("jst", m, args$words, args$labels, args$S, args$Tn, args$numIters,
                   args$updateStep, args$alpha, args$beta, args$gamma)
    expect_identical(native, ref, label = paste("case", deparse(cs)))
    expect_identical(seed_after, .Random.seed)
  }
})

test_that("the generator advances by one draw per token and sweep after the initial draws", {
  m <- tiny_corpus()
  tokens <- sum(trunc(m@x))
  words <- c(0L, 6L)
  for (numIters in 0:3) {
    set.seed(3)
    jst_call(m, words, c(0L, 1L), numIters = numIters)
    after <- .Random.seed
    set.seed(3)
    runif(ref_initial_draws(m, words) + max(numIters - 1, 0) * tokens)
    expect_identical(after, .Random.seed, label = paste("numIters", numIters))
  }
})

test_that("results repeat under set.seed and differ without it", {
  m <- tiny_corpus()
  set.seed(7)
  a <- jst_call(m, numIters = 6L, updateStep = 2L)
  b_seed <- .Random.seed
  b <- jst_call(m, numIters = 6L, updateStep = 2L)
  expect_false(identical(b_seed, .Random.seed))
  set.seed(7)
  expect_identical(jst_call(m, numIters = 6L, updateStep = 2L), a)
  expect_false(identical(a, b))
})

test_that("default priors follow the average document length", {
  # One document of four lexicon tokens: labels are fixed and each token
  # takes exactly one topic draw, so the estimates can be solved for the priors.
  m <- Matrix::sparseMatrix(i = c(1, 1, 2), j = c(1, 2, 3), x = c(3, 1, 2), dims = c(2, 4))
  S <- 3L
  Tn <- 3L
  set.seed(5)
  r <- jst_call(m, c(0L, 1L, 2L), c(0L, 0L, 0L), S = S, Tn = Tn, numIters = 0L)
  set.seed(5)
  topics <- floor(Tn * runif(4))
  ave <- 6 / 2
  gamma <- (r$pi[[1]][1] * 4 - 4) / (1 - S * r$pi[[1]][1])
  expect_equal(gamma, ave * 0.05 / S)
  theta1 <- r$theta[[1]][[1]][1]
  c1 <- sum(topics == 0)
  alpha <- (c1 - theta1 * 4) / (Tn * theta1 - 1)
  expect_equal(alpha, ave * 0.05 / (S * Tn))
  # beta: a word with no tokens has phi proportional to its prior, 0.01 by default.
  m2 <- Matrix::sparseMatrix(i = 1, j = 1, x = 2, dims = c(1, 3))
  r2 <- jst_call(m2, S = 1L, Tn = 1L, numIters = 0L)
  expect_equal(r2$phi[[1]][[1]], c(2 + 0.01, 0.01, 0.01) / (2 + 0.03))
})

test_that("lexicon words take 90% of their prior mass under their own label", {
  # Words 2..4 never occur, so phi is proportional to the word prior.
  m <- Matrix::sparseMatrix(i = 1, j = 1, x = 1, dims = c(1, 4))
  for (S in c(1L, 2L, 3L)) {
    set.seed(1)
    r <- jst_call(m, c(1L, 2L, 1L), c(0L, S - 1L, S - 1L), S = S, Tn = 2L, numIters = 0L, beta = 0.2)
    for (l in seq_len(S)) for (z in 1:2) {
      phi <- r$phi[[l]][[z]]
      w2 <- if (l == 1) 0.9 else 0.1 / (S - 1)
      w3 <- if (l == S) 0.9 else 0.1 / (S - 1)
      expect_equal(phi[2] / phi[4], w2, label = paste("first pair wins, S =", S, "l =", l))
      expect_equal(phi[3] / phi[4], w3)
    }
  }
})

test_that("empty documents get their prior means and fractional counts are truncated", {
  m <- tiny_corpus()  # row 6 is empty; row 5 holds 1.5 and 1.5
  set.seed(9)
  r <- jst_call(m, S = 2L, Tn = 3L, numIters = 4L)
  expect_equal(r$pi[[6]], c(0.5, 0.5))
  for (l in 1:2) expect_equal(vapply(r$theta[[l]], `[`, 0, 6), rep(1 / 3, 3))
})

test_that("a matrix with no rows or no stored entries still fits", {
  empty_rows <- Matrix::Matrix(0, 0, 5, sparse = TRUE)
  set.seed(1)
  r <- jst_call(empty_rows, S = 2L, Tn = 3L, numIters = 3L)
  expect_identical(r$pi, list())
  expect_identical(r$theta, rep(list(rep(list(numeric(0)), 3)), 2))
  no_entries <- Matrix::Matrix(0, 4, 5, sparse = TRUE)
  set.seed(1)
  before <- .Random.seed
  # no label has tokens, so each of the 2 re-estimations keeps both rows
  expect_warning(r <- jst_call(no_entries, S = 2L, Tn = 3L, numIters = 3L, updateStep = 1L),
                 "^4 re-estimations", class = "velmora_warning_prior")
  expect_identical(.Random.seed, before)
  expect_equal(r$phi[[1]][[1]], rep(0.2, 5))
})

test_that("numIters 0 and 1 run no sweep; the bar is still drawn to the error console", {
  m <- tiny_corpus()
  for (n in 0:1) {
    set.seed(2)
    err <- utils::capture.output(
      out <- utils::capture.output(
        r <- .Call("_velmora_jstcpp", m, integer(0), integer(0), 2L, 2L, n, 0L, 0, 0, 0,
                   PACKAGE = "velmora")
      ), type = "message")
    expect_identical(out, character(0))
    expect_identical(err, c("0%   10   20   30   40   50   60   70   80   90   100%",
                            "[----|----|----|----|----|----|----|----|----|----|",
                            paste0(strrep("*", 50), "|")))
    set.seed(2)
    expect_identical(r, ref_fit("jst", m, integer(0), integer(0), 2L, 2L, 0L, 0L, 0, 0, 0))
  }
})

test_that("simple_triplet_matrix input gives the same fit as the dgCMatrix", {
  skip_if_not_installed("slam")
  m <- tiny_corpus()
  stm <- slam::as.simple_triplet_matrix(as.matrix(m))
  set.seed(4)
  a <- jst_call(m, 2L, 1L, numIters = 5L)
  set.seed(4)
  b <- jst_call(stm, 2L, 1L, numIters = 5L)
  expect_identical(a, b)
})
