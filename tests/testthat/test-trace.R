test_that("a traced fit is the fit without a trace, and each checkpoint a shorter fit", {
  for (fun in models) {
    set.seed(7)
    plain <- fun(toy_dtm(), toy_lexicon(), n_topics = 2, n_iter = 8, verbose = FALSE)
    after_plain <- .Random.seed
    set.seed(7)
    traced <- fun(toy_dtm(), toy_lexicon(), n_topics = 2, n_iter = 8, verbose = FALSE, trace = 4)
    expect_identical(.Random.seed, after_plain)
    expect_identical(estimates(traced), estimates(plain))
    tr <- log_lik_trace(traced)
    expect_s3_class(tr, "velmora_trace")
    expect_identical(tr$sweep, c(2L, 4L, 6L, 8L))
    expect_identical(tr$chain, rep(1L, 4))
    # The fit of c sweeps from the same state is the trace's point at c.
    for (sweeps in c(2, 6)) {
      set.seed(7)
      short <- fun(toy_dtm(), toy_lexicon(), n_topics = 2, n_iter = sweeps, verbose = FALSE)
      expect_identical(tr$log_lik[tr$sweep == sweeps], as.numeric(logLik(short)))
    }
    expect_identical(tr$log_lik[4], as.numeric(logLik(plain)))
    expect_equal(tr$per_token, tr$log_lik / nobs(plain))
    expect_true(is.na(attr(tr, "rhat")))
  }
})

test_that("the trace of several chains follows each chain's stream, on any number of workers", {
  skip_on_os("windows")
  set.seed(11)
  plain <- fit_toy(jst_reversed, chains = 3, n_iter = 10, seed = 11)
  set.seed(11)
  one <- fit_toy(jst_reversed, chains = 3, n_iter = 10, seed = 11, trace = 10)
  set.seed(11)
  forked <- fit_toy(jst_reversed, chains = 3, n_iter = 10, seed = 11, trace = 10, workers = 2)
  for (k in 1:3) {
    expect_identical(velmora:::chain_fit(one, k)[c("pi", "theta", "phi")],
      velmora:::chain_fit(plain, k)[c("pi", "theta", "phi")])
  }
  expect_identical(one$trace, forked$trace)
  tr <- log_lik_trace(one)
  expect_identical(nrow(tr), 30L)
  expect_identical(tr$log_lik[tr$sweep == 10], unname(vapply(plain$chains, `[[`, 1, "log_lik")))
  # Chain 2's first sweeps are those of a fit from chain 2's stream.
  set.seed(11)
  stream <- velmora:::chain_streams(3)[[2]]
  short <- velmora:::with_stream(stream,
    jst_reversed(toy_dtm(), toy_lexicon(), n_topics = 2, n_iter = 3, verbose = FALSE))
  expect_identical(tr$log_lik[tr$chain == 2 & tr$sweep == 3], as.numeric(logLik(short)))
  expect_true(is.finite(attr(tr, "rhat")))
  expect_match(velmora:::trace_line(tr), "R-hat of the log-likelihood: [0-9.]+ \\(split, rank-normalised; sweeps 6 to 10 of 3 chains\\)")
})

test_that("R-hat is near 1 for chains of one distribution and large for chains apart", {
  set.seed(1)
  draws <- matrix(rnorm(400), 100, 4)
  expect_lt(velmora:::rhat(draws), 1.05)
  apart <- draws
  apart[, 1] <- apart[, 1] + 4
  expect_gt(velmora:::rhat(apart), 1.5)
  # A trend within each chain shows in the split halves.
  trend <- draws + seq(0, 6, length.out = 100)
  expect_gt(velmora:::rhat(trend), 1.5)
  # Only the spread differs: the tail R-hat sees it, the bulk alone would not.
  wide <- draws
  wide[, 1] <- wide[, 1] * 6
  expect_gt(velmora:::rhat(wide), 1.05)
  # Gelman and Rubin's R-hat of chains with equal means is sqrt((n - 1) / n).
  expect_equal(velmora:::basic_rhat(matrix(c(1, 2, 1, 2), 2)), sqrt(1 / 2))
  expect_true(is.na(velmora:::basic_rhat(matrix(1, 3, 2))))
})

test_that("trace and log_lik_trace() refuse bad settings and fits without a trace", {
  cases <- list(
    list(list(trace = -1), "`trace` must be `TRUE`, `FALSE` or a whole number of checkpoints from 2 to 1000"),
    list(list(trace = 1), "`trace` must be"),
    list(list(trace = NA), "`trace` must be"),
    list(list(trace = "yes"), "`trace` must be"),
    list(list(trace = c(2, 3)), "`trace` must be"),
    list(list(trace = 1e4), "`trace` must be"),
    list(list(trace = TRUE, n_iter = 1), "`trace` needs at least 2 sweeps to trace; `n_iter` is 1.")
  )
  for (case in cases) {
    expect_error(do.call(fit_toy, case[[1]]), case[[2]], fixed = TRUE, class = "velmora_error_input")
  }
  expect_error(log_lik_trace(fit_toy()), "`fit` has no log-likelihood trace; fit it with `trace = TRUE`",
    fixed = TRUE, class = "velmora_error_input")
  fit <- fit_toy(trace = 3)
  fit$trace$log_lik <- as.character(fit$trace$log_lik)
  expect_error(log_lik_trace(fit), "`fit` has a damaged `trace`", class = "velmora_error_input")
  tr <- log_lik_trace(fit_toy(trace = 3))
  expect_error(print(tr[c("chain", "sweep")]), "its column `log_lik` must be numbers", class = "velmora_error_input")
})

test_that("the trace prints a table of chains and plots one line per chain", {
  fit <- fit_toy(chains = 2, n_iter = 16, trace = 8)
  out <- capture.output(print(log_lik_trace(fit)))
  expect_match(out[1], "R-hat of the log-likelihood: ", fixed = TRUE)
  expect_match(out[2], "sweep\\s+chain 1\\s+chain 2")
  expect_length(out, 10L)
  printed <- suppressWarnings(capture.output(print(fit)))
  expect_true(any(startsWith(printed, "R-hat of the log-likelihood: ")))
  expect_identical(velmora:::trace_line(summary(fit)$trace), velmora:::trace_line(log_lik_trace(fit)))
  plain <- suppressWarnings(capture.output(print(fit_toy(chains = 2))))
  expect_true(any(grepl("R-hat of the log-likelihood: fit with `trace = TRUE`", plain, fixed = TRUE)))
  file <- tempfile(fileext = ".png")
  on.exit(unlink(file))
  grDevices::png(file, width = 700, height = 450)
  expect_invisible(plot(log_lik_trace(fit)))
  grDevices::dev.off()
  expect_gt(file.size(file), 1000)
})
