drop_seconds <- function(fit) lapply(fit$chains, function(ch) ch[names(ch) != "seconds"])

fit_chains <- function(fun = jst, chains = 3, workers = 1, seed = 7, ...) {
  fit_toy(fun, seed = seed, n_iter = 10, chains = chains, workers = workers, ...)
}

test_that("chains = 1 samples straight from R's generator, whatever `workers` says", {
  routines <- list(jst = velmora:::`_velmora_jstcpp`, jst_reversed = velmora:::`_velmora_jstcppreversed`)
  sweeps <- c(jst = 6L, jst_reversed = 5L)
  for (name in names(models)) {
    fit <- fit_toy(models[[name]], workers = 2)
    after_fit <- .Random.seed
    set.seed(42)
    raw <- velmora:::quietly(.Call(
      routines[[name]], toy_dtm(), 0:4, c(1L, 1L, 1L, 2L, 2L), 3L, 2L, sweeps[[name]], 25L,
      fit$priors$alpha, fit$priors$beta, fit$priors$gamma
    ))
    expect_identical(after_fit, .Random.seed, label = name)
    expect_identical(sort(as.vector(fit$phi)), sort(unlist(raw$phi)), label = name)
    expect_null(fit$chains)
  }
})

test_that("several chains give the same fit in sequence, in forked workers and in a socket cluster", {
  skip_on_os("windows")
  for (fun in models) {
    sequential <- fit_chains(fun)
    after <- .Random.seed
    forked <- fit_chains(fun, workers = 2)
    expect_identical(drop_seconds(forked), drop_seconds(sequential))
    expect_identical(forked$combined, sequential$combined)
    expect_identical(.Random.seed, after)
    # The chains differ from one another.
    expect_false(identical(sequential$chains$chain1$pi, sequential$chains$chain2$pi))
  }
  skip_on_cran()
  # Inside RStudio the workers are a socket cluster.
  old <- Sys.getenv("RSTUDIO", unset = NA)
  on.exit(if (is.na(old)) Sys.unsetenv("RSTUDIO") else Sys.setenv(RSTUDIO = old), add = TRUE)
  Sys.setenv(RSTUDIO = "1")
  expect_identical(velmora:::chain_backend(2L), "socket")
  socket <- fit_chains(jst, workers = 2)
  expect_identical(drop_seconds(socket), drop_seconds(fit_chains(jst)))
})

test_that("a future plan runs the chains and gives the same fit", {
  skip_if_not_installed("future")
  skip_on_os("windows")
  sequential <- fit_chains(jst)
  old <- future::plan(future::multicore, workers = 2)
  on.exit(future::plan(old), add = TRUE)
  expect_identical(velmora:::chain_backend(1L), "future")
  expect_identical(drop_seconds(fit_chains(jst)), drop_seconds(sequential))
  future::plan(future::sequential)
  expect_identical(velmora:::chain_backend(2L), "fork")
})

test_that("the caller's generator kind is kept and its state moves on by one draw", {
  old <- RNGkind()
  on.exit(do.call(RNGkind, as.list(old)), add = TRUE)
  for (kind in list(c("Wichmann-Hill", "Box-Muller", "Rounding"), c("L'Ecuyer-CMRG", "Inversion", "Rejection"))) {
    suppressWarnings(RNGkind(kind[1], kind[2], kind[3]))
    set.seed(3)
    sample.int(.Machine$integer.max, 1L)
    expected <- .Random.seed
    fit_chains(seed = 3, chains = 2)
    expect_identical(RNGkind(), kind)
    expect_identical(.Random.seed, expected)
  }
  # Without any generator state yet.
  rm(".Random.seed", envir = globalenv())
  fit <- jst(toy_dtm(), toy_lexicon(), n_topics = 2, n_iter = 2, chains = 2, verbose = FALSE)
  expect_length(fit$chains, 2L)
})

test_that("the combined view averages what every chain shares: label probabilities and P(word | label)", {
  for (fun in models) {
    fit <- fit_chains(fun)
    D <- length(fit$documents)
    S <- length(fit$sentiments)
    expect_identical(dim(fit$combined$sentiment), c(D, S))
    expect_identical(dim(fit$combined$words), c(length(fit$vocabulary), S))
    expect_equal(unname(rowSums(fit$combined$sentiment)), rep(1, D))
    expect_equal(unname(colSums(fit$combined$words)), rep(1, S))
    per_chain <- lapply(1:3, function(k) {
      as.matrix(doc_sentiment(fit, method = "mixture", chain = k)[fit$sentiments])
    })
    expect_equal(unname(as.matrix(doc_sentiment(fit, method = "mixture")[fit$sentiments])),
                 unname(Reduce(`+`, per_chain) / 3))
    # With one topic per label, P(word | label) is that topic's word distribution.
    one <- fit_chains(fun, n_topics = 1)
    phis <- lapply(one$chains, function(ch) ch$phi[, 1, ])
    expect_equal(one$combined$words, Reduce(`+`, phis) / 3, ignore_attr = TRUE)
  }
})

test_that("chain_stability() measures agreement and spread between chains", {
  fit <- fit_chains(jst)
  # Most likely labels: chain 1 (1, 2, 3, 1, 2, 3), chain 2 (1, 2, 3, 1, 2, 1) and
  # chain 3 (2, 2, 3, 1, 1, 1), with probability 0.8, 0.8 and 0.6.
  planted <- function(best, top) {
    p <- matrix((1 - top) / 2, 6, 3, dimnames = dimnames(fit$pi))
    p[cbind(1:6, best)] <- top
    p
  }
  pis <- list(planted(c(1, 2, 3, 1, 2, 3), 0.8), planted(c(1, 2, 3, 1, 2, 1), 0.8),
              planted(c(2, 2, 3, 1, 1, 1), 0.6))
  for (k in 1:3) fit$chains[[k]]$pi <- pis[[k]]
  fit$pi <- pis[[1]]
  fit$combined$sentiment <- Reduce(`+`, pis) / 3
  stab <- chain_stability(fit)
  expect_equal(unname(stab$agreement), matrix(c(1, 5, 3, 5, 1, 4, 3, 4, 1) / c(1, 6, 6, 6, 1, 6, 6, 6, 1), 3))
  expect_equal(stab$documents$spread, c(0.6, 0.2, 0.2, 0.2, 0.6, 0.7))
  expect_equal(stab$documents$agreement, c(2, 3, 3, 3, 2, 2) / 3)
  expect_identical(as.character(stab$documents$sentiment),
                   fit$sentiments[c(1, 2, 3, 1, 2, 1)])
  # Ten sweeps of a toy corpus: the topics do not align, which print() says.
  suppressWarnings(classes = "velmora_warning_alignment",
    expect_output(print(fit), "66.7% of documents (pairs: 50.0% to 83.3%)", fixed = TRUE))
  expect_error(chain_stability(fit_toy()), "`fit` has one chain", class = "velmora_error_input")
})

test_that("topic results combine the aligned chains; `chain` picks one", {
  fit <- fit_chains(jst)
  expect_silent(tw <- top_words(fit, n = 2))
  expect_named(tw, c("sentiment", "topic", "rank", "word", "value", "lower", "upper"))
  # The values are the means over the chains (topics matched), with their range.
  phis <- lapply(fit$chains, `[[`, "phi")
  cells <- cbind(tw$word, as.character(tw$topic), as.character(tw$sentiment))
  expect_equal(tw$value, (Reduce(`+`, phis) / 3)[cells])
  expect_equal(tw$lower, Reduce(pmin, phis)[cells])
  expect_equal(tw$upper, Reduce(pmax, phis)[cells])
  expect_named(top_words(fit, n = 2, chain = 1), c("sentiment", "topic", "rank", "word", "value"))
  tw2 <- top_words(fit, n = 1, chain = 2)
  expect_identical(tw2$word[1], names(which.max(fit$chains$chain2$phi[, "topic1", "neutral"])))
  expect_silent(topics <- doc_topics(fit))
  thetas <- lapply(fit$chains, `[[`, "theta")
  pis <- lapply(fit$chains, `[[`, "pi")
  expect_equal(topics$neutral_topic2,
    unname((Reduce(`+`, thetas) / 3)[, "topic2", "neutral"] * (Reduce(`+`, pis) / 3)[, "neutral"]))
  expect_silent(doc_sentiment(fit, topic = 1, method = "mixture"))
  expect_silent(doc_sentiment(fit))
  pis <- as.data.frame(fit)
  expect_identical(names(pis)[1], "chain")
  expect_identical(nrow(pis), 3L * length(fit$pi))
  expect_identical(as.data.frame(fit, chain = 3)$pi, as.vector(fit$chains$chain3$pi))
  for (bad in list(0, 4, "2", NA, 1.5)) {
    expect_error(top_words(fit, chain = bad), "`chain` must be a whole number from 1 to 3",
                 class = "velmora_error_input")
  }
  # A bad argument is refused before the note about chains.
  notes <- character()
  noting <- function(expr) {
    withCallingHandlers(expr, message = function(m) notes <<- c(notes, conditionMessage(m)))
  }
  expect_error(noting(top_words(fit, n = 0)), "`n` must be", class = "velmora_error_input")
  expect_error(noting(coherence(fit, n = 1)), "`n` must be", class = "velmora_error_input")
  expect_identical(notes, character())
  expect_error(doc_topics(fit_toy(), chain = 2), "from 1 to 1", class = "velmora_error_input")
  one <- fit_toy()
  for (verb in list(logLik, perplexity, function(f, chain) predict(f, toy_dtm(), chain = chain))) {
    expect_error(verb(one, chain = 2), "from 1 to 1", class = "velmora_error_input")
  }
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off(), add = TRUE)
  expect_identical(plot(fit, type = "sentiment"), doc_sentiment(fit))
  expect_identical(plot(fit, n = 2, chain = 2)$word[1], tw2$word[1])
  path <- tempfile(fileext = ".rds")
  on.exit(unlink(path), add = TRUE)
  saveRDS(fit, path)
  expect_identical(readRDS(path), fit)
  expect_output(print(summary(fit)), "Pairwise agreement of the chains")
})

test_that("logLik(), perplexity() and predict() of several chains", {
  fit <- fit_chains(jst)
  ll <- logLik(fit)
  expect_s3_class(ll, "logLik")
  expect_named(ll, c("chain1", "chain2", "chain3"))
  expect_identical(attr(ll, "nobs"), nobs(fit))
  expect_identical(as.numeric(logLik(fit, chain = 2)), unname(ll[2]))
  expect_false(ll[[1]] == ll[[2]])
  # print() and chain_stability() read the values kept at fitting time.
  expect_equal(chain_stability(fit)$log_lik, unclass(ll), ignore_attr = TRUE)
  expect_equal(unname(perplexity(fit)), exp(-as.numeric(ll) / nobs(fit)))
  expect_error(logLik(fit, chain = 5), "`chain` must be", class = "velmora_error_input")

  new <- toy_dtm()[c(2, 5), ]
  per_chain <- lapply(1:3, function(k) as.matrix(predict(fit, new, chain = k, method = "mixture")[fit$sentiments]))
  averaged <- predict(fit, new, method = "mixture")
  expect_equal(as.matrix(averaged[fit$sentiments]), Reduce(`+`, per_chain) / 3)
  expect_equal(unname(rowSums(averaged[fit$sentiments])), c(1, 1))
  topics <- lapply(1:3, function(k) {
    as.matrix(predict(fit, new, type = "topic", chain = k)[velmora:::pair_names(fit)])
  })
  expect_silent(averaged <- predict(fit, new, type = "topic"))
  expect_equal(as.matrix(averaged[velmora:::pair_names(fit)]), Reduce(`+`, topics) / 3)
})

test_that("a chain whose worker dies is run again, with the undisturbed result", {
  skip_on_os("windows")
  skip_on_cran()
  sequential <- fit_chains(jst)
  # The test-only option makes the workers of chain 2 kill themselves with
  # SIGKILL, as the kernel's out-of-memory killer would.
  withr_options <- function(opts, expr) {
    old <- options(opts)
    on.exit(options(old))
    expr
  }
  killed <- function(backend) {
    withr_options(list(velmora.test_kill_chains = 2L), {
      expect_warning(fit <- backend(), "A worker died .* before chain 2 finished; it was run again",
        class = "velmora_warning_worker")
      fit
    })
  }
  fork <- killed(function() fit_chains(jst, workers = 2))
  expect_identical(drop_seconds(fork), drop_seconds(sequential))
  expect_identical(fork$combined, sequential$combined)
  # A socket worker's death loses the results sent with the call: every chain
  # is run again.
  old <- Sys.getenv("RSTUDIO", unset = NA)
  on.exit(if (is.na(old)) Sys.unsetenv("RSTUDIO") else Sys.setenv(RSTUDIO = old), add = TRUE)
  Sys.setenv(RSTUDIO = "1")
  withr_options(list(velmora.test_kill_chains = 2L), {
    expect_warning(socket <- fit_chains(jst, workers = 2),
      "its connection was lost\\) before chains 1, 2 and 3 finished", class = "velmora_warning_worker")
  })
  expect_identical(drop_seconds(socket), drop_seconds(sequential))
  Sys.setenv(RSTUDIO = "")
  # When the rerun fails as well, the error names the lost chain.
  withr_options(list(velmora.test_kill_chains = 2L, velmora.test_fail_reruns = TRUE), {
    expect_error(suppressWarnings(fit_chains(jst, workers = 2)),
      "A worker died (its process ended without a result) and the rerun of chain 2 in this process failed too",
      fixed = TRUE, class = "velmora_error_worker")
  })
  # Nothing is left over for the next fit.
  expect_identical(drop_seconds(fit_chains(jst, workers = 2)), drop_seconds(sequential))
})

test_that("a dead worker of a future plan is rerun too, and the hint says to reset the plan", {
  skip_if_not_installed("future")
  skip_on_os("windows")
  skip_on_cran()
  sequential <- fit_chains(jst)
  old <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old), add = TRUE)
  old_opts <- options(velmora.test_kill_chains = 2L)
  on.exit(options(old_opts), add = TRUE)
  expect_warning(fit <- fit_chains(jst), "future::plan\\(future::sequential\\)",
    class = "velmora_warning_worker")
  expect_identical(drop_seconds(fit), drop_seconds(sequential))
  options(velmora.test_kill_chains = NULL)
  future::plan(future::sequential)
  future::plan(future::multisession, workers = 2)
  expect_identical(drop_seconds(fit_chains(jst)), drop_seconds(sequential))
})

test_that("memory errors in scoring are the classed memory error", {
  # Matrix reports CHOLMOD's failures as plain errors with this text.
  expect_error(
    velmora:::with_scoring_memory(stop("Cholmod error 'out of memory' at file ../Core/cholmod_memory.c, line 146"), NULL),
    "The machine could not give the memory the scoring of `newdata` needs", fixed = TRUE,
    class = "velmora_error_memory"
  )
  expect_error(velmora:::with_scoring_memory(stop("something else"), NULL), "something else")
})

test_that("a damaged comparison of chains is refused by name when printed", {
  stab <- chain_stability(fit_toy(chains = 2))
  damage <- function(part, value) {
    stab[part] <- list(value)
    stab
  }
  cases <- list(
    list(structure(1:3, class = "velmora_stability"), "it is an integer vector of length 3, not a list"),
    list(damage("agreement", "a"), "its part `agreement` must be a numeric matrix"),
    list(damage("documents", NULL), "its part `documents` must be a data frame with rows"),
    list(damage("documents", stab$documents[0, ]), "its part `documents` must be a data frame with rows"),
    list(damage("documents", transform(stab$documents, spread = "a")),
         "`x$documents` is not a complete result of chain_stability(): its column `spread`"),
    list(damage("log_lik", list(1)), "its part `log_lik` must be numbers")
  )
  for (case in cases) {
    expect_error(capture.output(print(case[[1]])), case[[2]], fixed = TRUE, class = "velmora_error_input")
  }
})
