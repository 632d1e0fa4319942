test_that("logLik() is the likelihood of the integer counts under the estimates", {
  m <- toy_counts()
  m[1, 1:3] <- c(2.5, 0.5, 1.7)
  for (name in names(models)) {
    fit <- suppressWarnings(fit_toy(models[[name]], x = m))
    ll <- logLik(fit)
    expect_s3_class(ll, "logLik")
    expect_equal(as.numeric(ll), reference_log_lik(fit, m), label = name)
    # 6 documents, 3 x 2 label-topic pairs, 8 terms.
    expect_identical(attr(ll, "df"), 6 * (6 - 1) + 6 * (8 - 1))
    expect_identical(attr(ll, "nobs"), sum(trunc(m)))
    expect_identical(nobs(fit), sum(trunc(m)))
    # The fit refuses information criteria; its log-likelihood, a base
    # object, still computes one from its `df`.
    expect_error(BIC(fit), "BIC() is not offered for a velmora fit", fixed = TRUE,
      class = "velmora_error_unsupported")
    expect_error(AIC(fit), "AIC() is not offered", fixed = TRUE, class = "velmora_error_unsupported")
    expect_equal(BIC(ll), -2 * as.numeric(ll) + log(sum(trunc(m))) * attr(ll, "df"))
    expect_equal(perplexity(fit), exp(-as.numeric(ll) / sum(trunc(m))))
  }
})

test_that("held-out perplexity uses the fold-in and the known tokens only", {
  planted <- planted_fits()
  held <- planted$corpus$dtm[-planted$train, ]
  for (name in names(planted$fits)) {
    fit <- planted$fits[[name]]
    folded <- velmora:::fold_in_newdata(fit, held, NULL)$fit
    expect_equal(
      perplexity(fit, held),
      exp(-reference_log_lik(folded, held) / sum(held)),
      label = name
    )
    # An unknown term changes nothing; the same words in a random order of
    # the vocabulary fit far worse.
    extra <- cbind(held, zzz = 1)
    expect_equal(suppressMessages(perplexity(fit, extra)), perplexity(fit, held))
    shuffled <- held
    set.seed(3)
    colnames(shuffled) <- sample(colnames(held))
    expect_gt(perplexity(fit, shuffled), 2 * perplexity(fit, held))
  }
})

test_that("perplexity() refuses held-out documents without known tokens", {
  fit <- fit_toy(jst)
  unknown <- matrix(1, 2, 2, dimnames = list(NULL, c("x", "y")))
  expect_error(suppressMessages(perplexity(fit, unknown)),
    "`newdata` has no tokens of terms the fit knows.", fixed = TRUE,
    class = "velmora_error_input"
  )
  expect_error(perplexity(fit, new_data = toy_dtm()),
    "`new_data` is not an argument of perplexity() for a velmora fit; did you mean `newdata`?",
    fixed = TRUE, class = "velmora_error_input"
  )
  expect_error(perplexity(fit, toy_dtm(), max_iters = 5), "`max_iters` is not an argument",
    class = "velmora_error_input"
  )
  expect_identical(perplexity(fit, toy_dtm(), max_iter = 500, tol = 1e-8), perplexity(fit, toy_dtm()))
})
