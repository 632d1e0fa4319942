test_that("tidy gives each estimate as one row per cell, the value named after it", {
  for (fun in models) {
    fit <- fit_toy(fun)
    for (matrix in c("phi", "theta", "pi", "term_scores")) {
      values <- fit[[matrix]]
      td <- tidy(fit, matrix = matrix)
      keys <- intersect(c("document", "term", "sentiment", "topic"), names(dimnames(values)))
      expect_named(td, c(keys, matrix))
      expect_identical(nrow(td), length(values))
      expect_identical(td[[matrix]], values[as.matrix(td[names(dimnames(values))])])
    }
    expect_identical(levels(tidy(fit)$sentiment), fit$sentiments)
    expect_type(tidy(fit, "theta")$document, "character")
  }
  expect_error(tidy(fit_toy(), matrix = "omega"), "`matrix` must be one of", class = "velmora_error_input")
  # As as.data.frame() names it, `what` would otherwise give phi without a word.
  expect_error(tidy(fit_toy(), what = "theta"),
    "`what` is not an argument of tidy() for a velmora fit; did you mean `matrix`?",
    fixed = TRUE, class = "velmora_error_input"
  )
})

test_that("tidy stacks the chains of a fit of several chains unless one is asked for", {
  fit <- fit_toy(chains = 2)
  td <- tidy(fit, "pi")
  expect_named(td, c("chain", "document", "sentiment", "pi"))
  expect_identical(td$pi[td$chain == 2], as.vector(fit$chains$chain2$pi))
  expect_identical(tidy(fit, "pi", chain = 2)$pi, as.vector(fit$chains$chain2$pi))
})

test_that("augment adds dotted columns to the user's rows, in the user's order", {
  for (fun in models) {
    fit <- fit_toy(fun)
    ds <- doc_sentiment(fit)
    # Shuffled, with a repeated document and a column called `sentiment`.
    data <- data.frame(
      id = c("review4", "review1", "review6", "review1"),
      sentiment = c("a", "b", "c", "d"),
      stringsAsFactors = FALSE
    )
    out <- augment(fit, data, id = "id")
    expect_identical(out[names(data)], data)
    expect_named(out, c("id", "sentiment", ".prob_neutral", ".prob_positive", ".prob_negative", ".sentiment"))
    rows <- c(4, 1, 6, 1)
    expect_identical(out$.prob_positive, ds$positive[rows])
    expect_identical(out$.sentiment, ds$sentiment[rows])
  }
  # Without data: the fit's documents under the id column.
  alone <- augment(fit_toy())
  expect_identical(alone$doc_id, fit_toy()$documents)
  expect_identical(alone$.sentiment, doc_sentiment(fit_toy())$sentiment)
})

test_that("augment matches numeric and factor ids and warns about unknown ones", {
  m <- toy_counts()
  rownames(m) <- c(101:106)
  fit <- fit_toy(x = m)
  out <- augment(fit, data.frame(doc_id = c(106, 101)))
  expect_identical(out$.prob_negative, doc_sentiment(fit)$negative[c(6, 1)])
  out <- augment(fit, data.frame(doc_id = factor(c("102", "103"))))
  expect_identical(out$.sentiment, doc_sentiment(fit)$sentiment[2:3])
  expect_warning(
    out <- augment(fit, data.frame(doc_id = c(101, 999, 998))),
    "2 rows of `data` have an id that is not a document of the fit (\"999\", \"998\"); their new columns are NA.",
    fixed = TRUE
  )
  expect_identical(is.na(out$.sentiment), c(FALSE, TRUE, TRUE))
})

test_that("augment reads metadata without ids in the fit's order", {
  fit <- fit_toy()
  meta <- data.frame(shop = letters[1:6])
  out <- augment(fit, meta)
  expect_identical(out$shop, meta$shop)
  expect_identical(out$.sentiment, doc_sentiment(fit)$sentiment)
  expect_error(augment(fit, meta, id = "doc_id"), "`id` must name a column of `data`; \"doc_id\" is not one.",
    fixed = TRUE, class = "velmora_error_input")
  # A column of ids under another name is not overlooked.
  shuffled <- data.frame(id = rev(fit$documents), shop = letters[1:6])
  expect_error(augment(fit, shuffled), "its column \"id\" holds document names, so its rows may be in another order than the fit's; use `id = \"id\"`.",
    fixed = TRUE, class = "velmora_error_data_ids"
  )
})

test_that("augment refuses data it cannot match", {
  fit <- fit_toy()
  cases <- list(
    list(list(data = data.frame(shop = "a")), "`data` has no column \"doc_id\" of document ids and 1 row for the fit's 6 documents; give the ids (see `id`) or one row per document in order."),
    list(list(data = data.frame(doc_id = c("x", "y"))), "No value of `data$doc_id` is a document of the fit; its documents are named like \"review1\", \"review2\"."),
    list(list(data = "review1"), "`data` must be a data frame or NULL, not the string \"review1\"."),
    list(list(data = data.frame(doc_id = "review1"), id = 2), "`id` must be the name of a column of `data`, or NULL, not 2."),
    list(list(data = data.frame(doc_id = "review1"), id = "doc_id", by = "doc_id"), "`by` is the old name of `id`; give `id` alone."),
    list(list(newdata = data.frame(doc_id = "review1")), "`newdata` is not an argument of augment() for a velmora fit.")
  )
  for (case in cases) {
    expect_error(
      do.call(augment, c(list(fit), case[[1]])),
      case[[2]], fixed = TRUE, class = "velmora_error_input"
    )
  }
})

test_that("glance gives one row of settings and fit statistics", {
  for (fun in models) {
    fit <- fit_toy(fun, n_iter = 4)
    g <- glance(fit)
    expect_identical(nrow(g), 1L)
    expect_identical(g$model, fit$model)
    expect_identical(c(g$n_documents, g$n_terms, g$n_topics, g$n_iter, g$chains), c(6L, 8L, 2L, 4L, 1L))
    expect_identical(g$n_tokens, 31)
    expect_identical(g$lexicon_terms, 5L)
    expect_identical(g$logLik, as.numeric(logLik(fit)))
    expect_identical(g$perplexity, perplexity(fit))
    expect_identical(g$gamma, fit$priors$gamma)
  }
  fit <- fit_toy(jst, n_iter = 4, chains = 2)
  g <- glance(fit)
  expect_identical(nrow(g), 1L)
  expect_identical(rownames(g), "1")
  expect_identical(g$chains, 2L)
  # The chains' mean, and the lowest similarity of a topic to its match.
  expect_equal(g$logLik, mean(logLik(fit)))
  expect_equal(g$perplexity, mean(perplexity(fit)))
  expect_identical(g$topic_alignment, min(topic_alignment(fit)$similarity))
  expect_identical(g$unaligned_topics, sum(!topic_alignment(fit)$aligned))
  expect_identical(names(g), names(glance(fit_toy(jst))))
  expect_identical(glance(fit_toy(jst))$topic_alignment, NA_real_)
})

test_that("glance(), logLik() and nobs() refuse arguments they do not take", {
  fit <- fit_toy()
  verbs <- list(glance = glance, logLik = logLik, nobs = nobs)
  for (name in names(verbs)) {
    expect_error(verbs[[name]](fit, chain = 1, foo = 2),
      sprintf("`%s` is not an argument of %s() for a velmora fit.", if (name == "logLik") "foo" else "chain", name),
      fixed = TRUE, class = "velmora_error_input")
  }
  expect_error(logLik(fit, 1, 2), "takes no unnamed argument", class = "velmora_error_input")
})

test_that("augment() takes a quanteda dfm, reading its docvars by document name", {
  skip_if_not_installed("quanteda")
  fit <- fit_toy()
  d <- quanteda::as.dfm(toy_counts())
  quanteda::docvars(d, "shop") <- letters[1:6]
  out <- augment(fit, d[c(3, 1), ])
  expect_identical(out$doc_id, c("review3", "review1"))
  expect_identical(out$shop, c("c", "a"))
  expect_identical(out$.sentiment, doc_sentiment(fit)$sentiment[c(3, 1)])
  expect_identical(augment(fit, d)$.prob_positive, doc_sentiment(fit)$positive)
})

test_that("as.data.frame gives one row per cell of an estimate, the frame tidy() gives", {
  for (fun in models) {
    fit <- fit_toy(fun)
    for (what in c("pi", "theta", "phi", "term_scores")) {
      df <- as.data.frame(fit, what = what)
      values <- fit[[what]]
      keys <- intersect(c("document", "term", "sentiment", "topic"), names(dimnames(values)))
      expect_named(df, c(keys, what))
      expect_identical(nrow(df), length(values))
      expect_identical(df[[what]], as.vector(values))
      index <- as.matrix(df[names(dimnames(values))])
      expect_identical(values[index], df[[what]])
      expect_identical(df, tidy(fit, matrix = what))
    }
    expect_type(as.data.frame(fit)$document, "character")
    expect_identical(levels(as.data.frame(fit, what = "phi")$sentiment), fit$sentiments)
    expect_identical(as.data.frame(fit), tidy(fit, "pi"))
  }
  several <- fit_toy(chains = 2)
  expect_identical(as.data.frame(several, what = "theta"), tidy(several, "theta"))
  expect_error(as.data.frame(fit_toy(), what = "omega"), "`what` must be one of",
    class = "velmora_error_input")
  expect_error(as.data.frame(fit_toy(), matrix = "phi"),
    "`matrix` is not an argument of as.data.frame() for a velmora fit; did you mean `what`?",
    fixed = TRUE, class = "velmora_error_input")
})

test_that("tidy() and as.data.frame() take the ecosystem's beta and gamma for phi and theta", {
  for (fun in models) {
    fit <- fit_toy(fun)
    for (alias in list(c(beta = "phi"), c(gamma = "theta"))) {
      td <- tidy(fit, matrix = names(alias))
      ours <- tidy(fit, matrix = alias[[1]])
      expect_identical(names(td)[ncol(td)], names(alias))
      expect_identical(unname(td), unname(ours))
      expect_identical(as.data.frame(fit, what = names(alias)), td)
    }
  }
})
