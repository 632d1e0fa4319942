rev_call <- function(m, words = integer(0), labels = integer(0), S = 2L, Tn = 4L,
                     numIters = 3L, updateStep = 0L, alpha = 0, beta = 0, gamma = 0) {
  quiet_fit(.Call("_velmora_jstcppreversed", m, words, labels, S, Tn, numIters, updateStep,
                  alpha, beta, gamma, PACKAGE = "velmora"))
}

test_that("a reversed fit is topic-first, with no attributes below the top, and rows summing to one", {
  set.seed(11)
  m <- Matrix::rsparsematrix(3, 10, 0.6, rand.x = function(n) rpois(n, 3) + 1)
  r <- rev_call(m, c(0L, 5L), c(1L, 0L), S = 2L, Tn = 4L, numIters = 20L, updateStep = 5L)

  expect_identical(names(r), c("pi", "theta", "phi", "phi.termScores"))
  expect_identical(names(attributes(r)), "names")
  expect_length(r$pi, 4)
  expect_true(all(vapply(r$pi, function(x) length(x) == 3 && all(lengths(x) == 2), TRUE)))
  expect_length(r$theta, 4)
  expect_true(all(lengths(r$theta) == 3))
  for (el in c("phi", "phi.termScores")) {
    expect_length(r[[el]], 4)
    expect_true(all(vapply(r[[el]], function(x) length(x) == 2 && all(lengths(x) == 10), TRUE)))
  }
  leaves <- c(r$theta, unlist(r$pi, recursive = FALSE), unlist(r$phi, recursive = FALSE))
  expect_true(all(vapply(leaves, function(x) is.double(x) && is.null(attributes(x)), TRUE)))

  expect_equal(unlist(lapply(r$pi, function(x) vapply(x, sum, 0))), rep(1, 12))
  expect_equal(Reduce(`+`, r$theta), rep(1, 3))
  expect_equal(unlist(lapply(r$phi, function(x) vapply(x, sum, 0))), rep(1, 8))
})

test_that("reversed fits agree to the last bit with a plain-R sampler", {
  m <- tiny_corpus()
  cases <- list(
    list(words = integer(0), labels = integer(0), S = 2L, Tn = 2L, numIters = 0L, updateStep = 0L),
    list(words = c(0L, 3L), labels = c(1L, 0L), S = 2L, Tn = 3L, numIters = 1L, updateStep = 1L),
    list(words = c(4L, 6L, 4L), labels = c(2L, 0L, 1L), S = 3L, Tn = 2L, numIters = 9L, updateStep = 3L),
    list(words = 1L, labels = 0L, S = 1L, Tn = 3L, numIters = 4L, updateStep = 2L),
    list(words = c(8L, 9L), labels = c(0L, 1L), S = 2L, Tn = 1L, numIters = 5L, updateStep = 1L,
         alpha = 0.7, beta = 0.02, gamma = 0.4),
    list(words = integer(0), labels = integer(0), S = 2L, Tn = 2L, numIters = -3L, updateStep = 1L)
  )
  for (cs in cases) {
    args <- utils::modifyList(list(alpha = 0, beta = 0, gamma = 0), cs)
    set.seed(43)
    native <- rev_call(m, args$words, args$labels, args$S, args$Tn, args$numIters,
                       args$updateStep, args$alpha, args$beta, args$gamma)
    seed_after <- .Random.seed
    set.seed(43)
    ref <- ref_fit("reversed", m, args$words, args$labels, args$S, args$Tn, args$numIters,
                   args$updateStep, args$alpha, args$beta, args$gamma)
    expect_identical(native, ref, label = paste("case", deparse(cs)))
    expect_identical(seed_after, .Random.seed)
  }
})

test_that("re-estimation of the label prior follows the sweep schedule", {
  # With updateStep 3 over 9 sweeps the prior is refitted after sweeps 3, 6
  # and 9; a fit with the update disabled must differ, one refitting after
  # every sweep must differ again.
  m <- tiny_corpus()
  fits <- lapply(c(0L, 3L, 1L), function(step) {
    set.seed(8)
    rev_call(m, S = 2L, Tn = 2L, numIters = 9L, updateStep = step)
  })
  expect_false(identical(fits[[1]]$pi, fits[[2]]$pi))
  expect_false(identical(fits[[2]]$pi, fits[[3]]$pi))
  # A schedule that would first fire after sweep 10 never fires in 9 sweeps.
  set.seed(8)
  late <- rev_call(m, S = 2L, Tn = 2L, numIters = 9L, updateStep = 10L)
  expect_identical(late, fits[[1]])
})

test_that("numIters 0 gives the initial assignment; 1 already runs a sweep", {
  m <- tiny_corpus()
  tokens <- sum(trunc(m@x))
  for (n in 0:2) {
    set.seed(5)
    rev_call(m, 3L, 1L, numIters = n)
    after <- .Random.seed
    set.seed(5)
    runif(ref_initial_draws(m, 3L) + n * tokens)
    expect_identical(after, .Random.seed, label = paste("numIters", n))
  }
})

test_that("default alpha and gamma follow the average document length", {
  # Two documents of lexicon tokens only; T = 3 topics drawn once per token.
  m <- Matrix::sparseMatrix(i = c(1, 1, 2), j = c(1, 2, 3), x = c(3, 1, 2), dims = c(2, 4))
  S <- 2L
  Tn <- 3L
  set.seed(6)
  r <- rev_call(m, c(0L, 1L, 2L), c(0L, 0L, 1L), S = S, Tn = Tn, numIters = 0L)
  set.seed(6)
  topics <- floor(Tn * runif(6))[1:4]
  ave <- 3
  c1 <- sum(topics == 0)
  theta1 <- r$theta[[1]][1]
  alpha <- (c1 - theta1 * 4) / (Tn * theta1 - 1)
  expect_equal(alpha, ave * 0.05 / Tn)
  # Every token of document 1 has label 0, so for topic 1
  # pi = (c1 + g) / (c1 + S g).
  p <- r$pi[[1]][[1]][1]
  expect_gt(c1, 0)
  gamma <- (c1 - p * c1) / (p * S - 1)
  expect_equal(gamma, ave * 0.05 / (Tn * S))
})

test_that("term scores compare labels within a topic; S = 1 gives zeros", {
  m <- tiny_corpus()
  set.seed(3)
  one <- rev_call(m, S = 1L, Tn = 3L, numIters = 4L)
  expect_identical(unlist(one$phi.termScores), rep(0, 30))
  set.seed(3)
  r <- rev_call(m, c(0L, 1L), c(0L, 1L), S = 2L, Tn = 3L, numIters = 4L)
  for (z in 1:3) {
    p1 <- r$phi[[z]][[1]]
    p2 <- r$phi[[z]][[2]]
    g <- sqrt(p1 * p2)
    expect_equal(r$phi.termScores[[z]][[1]], p1 * log(p1 / g))
    expect_equal(r$phi.termScores[[z]][[2]], p2 * log(p2 / g))
  }
})

test_that("both models give the same word distributions from the same assignment", {
  # Without sweeps both models keep the initial assignment, which draws the
  # same uniforms in the same order, so phi must match up to storage order.
  m <- tiny_corpus()
  set.seed(12)
  j <- quiet_fit(.Call("_velmora_jstcpp", m, c(0L, 4L), c(1L, 0L), 2L, 3L, 0L, 0L, 0, 0, 0,
                       PACKAGE = "velmora"))
  set.seed(12)
  r <- rev_call(m, c(0L, 4L), c(1L, 0L), S = 2L, Tn = 3L, numIters = 0L)
  for (l in 1:2) for (z in 1:3) expect_identical(r$phi[[z]][[l]], j$phi[[l]][[z]])
})

test_that("reversed results repeat under set.seed", {
  m <- tiny_corpus()
  set.seed(21)
  a <- rev_call(m, numIters = 5L, updateStep = 2L)
  b <- rev_call(m, numIters = 5L, updateStep = 2L)
  set.seed(21)
  expect_identical(rev_call(m, numIters = 5L, updateStep = 2L), a)
  expect_false(identical(a, b))
})
