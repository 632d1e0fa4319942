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
    expect_equal(rowSums(s$pair_share), s$sentiment_share)
    expect_identical(names(s$sentiment_share), fit$sentiments)
    expect_identical(sum(s$sentiment_counts), 6L)
    expect_identical(nrow(s$top_words), 3L * 2L * 2L)
    out <- capture.output(print(s))
    expect_true(any(grepl("^  positive topic2 ", out)))
    expect_true(any(grepl("Documents by called label", out, fixed = TRUE)))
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
