test_that("print shows the model, corpus, settings and priors", {
  expect_snapshot(print(fit_toy(jst, n_iter = 3, update_every = 2)))
  expect_snapshot(print(fit_toy(jst_reversed, lexicon = NULL, alpha = 0.5)))
})

test_that("summary gathers shares, counts and top words", {
  for (fun in models) {
    fit <- fit_toy(fun)
    s <- summary(fit, n = 2)
    expect_s3_class(s, "summary.velmora_fit")
    expect_equal(sum(s$sentiment_share), 1)
    expect_equal(sum(s$pair_share), 1)
    # The label shares are those of the call every verb shows; the pairs split the mixture.
    expect_equal(s$sentiment_share, colMeans(doc_sentiment(fit)[fit$sentiments]))
    expect_identical(s$method, "self_trained")
    expect_equal(rowSums(s$pair_share), colMeans(doc_sentiment(fit, method = "mixture")[fit$sentiments]))
    expect_equal(summary(fit, method = "mixture")$sentiment_share, rowSums(s$pair_share))
    expect_identical(names(s$sentiment_share), fit$sentiments)
    expect_identical(sum(s$sentiment_counts), 6L)
    expect_identical(nrow(s$top_words), 3L * 2L * 2L)
    out <- capture.output(print(s))
    expect_true(any(grepl("^  positive topic2 ", out)))
    expect_true(any(grepl("Documents by called label", out, fixed = TRUE)))
    expect_true(any(grepl("Mean label share of the documents (doc_sentiment(method = \"self_trained\"))", out, fixed = TRUE)))
  }
  # Topics are shared by the labels only in the reversed model, so only there
  # is a topic's share the sum over the labels.
  rev_summary <- summary(fit_toy(jst_reversed))
  expect_equal(rev_summary$topic_share, colSums(rev_summary$pair_share))
  jst_summary <- summary(fit_toy(jst))
  expect_null(jst_summary$topic_share)
  expect_true(any(grepl("topics are per label", capture.output(print(jst_summary)), fixed = TRUE)))
  expect_error(summary(fit_toy(), n = 0), "`n` must be a positive whole number, not 0.")
})

test_that("str() of a fit is compact", {
  fit <- fit_toy(chains = 2)
  out <- capture.output(str(fit))
  expect_match(out[1], "<velmora> jst: 6 documents, 8 terms, 3 labels x 2 topics", fixed = TRUE)
  expect_lt(length(out), 40L)
  expect_true(any(grepl("$ phi", out, fixed = TRUE)))
})

test_that("a fit read back in a session without velmora attached still has its methods", {
  skip_on_cran()
  file <- tempfile(fileext = ".rds")
  on.exit(unlink(file))
  saveRDS(fit_toy(), file)
  out <- run_fresh(c(
    sprintf("fit <- readRDS(%s)", deparse(file)),
    "cat('ATTACHED', 'package:velmora' %in% search(), '\\n')",
    "print(fit)",
    "p <- predict(fit)",
    "cat('ROWS', nrow(p), '\\n')"
  ))
  expect_match(out, "ATTACHED FALSE", fixed = TRUE)
  expect_match(out, "<velmora> JST model", fixed = TRUE)
  expect_match(out, "ROWS 6", fixed = TRUE)
})
