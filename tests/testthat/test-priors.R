test_that("the re-estimated prior is read back from the fit's estimates", {
  # The plain-R sampler keeps the prior it re-estimated after sweeps 2 and 4;
  # a fit built from its estimates must give it back. With seed 2 some
  # documents have no tokens under each label (JST) or topic (reversed); with
  # JST seed 4 and reversed seed 1 one of them is in every document, and the
  # prior is found from the least implied counts instead; in the other cases
  # nothing determines it and the scalar starting value stands.
  x <- velmora:::as_dtm(toy_counts())
  sentiments <- c("neutral", "positive", "negative")
  lex <- velmora:::match_lexicon(
    velmora:::as_lexicon_entries(toy_lexicon()), colnames(x), sentiments, glob = FALSE
  )
  scalars <- list(alpha = 0.1, beta = 0.01, gamma = 0.2)
  cases <- list(
    list("jst", 1, FALSE), list("jst", 2, TRUE), list("jst", 4, TRUE),
    list("reversed", 1, TRUE), list("reversed", 2, TRUE), list("reversed", 8, FALSE)
  )
  for (case in cases) {
    model <- case[[1]]
    set.seed(case[[2]])
    raw <- ref_fit(model, x, lex$words, lex$labels, 3L, 2L, if (model == "jst") 5L else 4L,
      2L, 0.1, 0.01, 0.2, keep_prior = TRUE)
    fit <- velmora:::new_velmora_fit(raw, model,
      dtm = x, lex = lex, sentiments = sentiments,
      settings = list(n_topics = 2L, n_iter = 4L, update_every = 2L, glob = FALSE),
      priors = scalars, call = NULL
    )
    priors <- velmora:::fit_priors(fit)
    label <- paste(model, case[[2]])
    if (case[[3]]) {
      refit <- if (model == "jst") priors$alpha else priors$gamma
      expect_equal(refit, t(attr(raw, "refit_prior")), label = label)
    } else {
      expect_identical(priors, scalars, label = label)
    }
    # Without re-estimation the scalars stand.
    fit$settings$update_every <- 0L
    expect_identical(velmora:::fit_priors(fit), scalars)
  }
})
