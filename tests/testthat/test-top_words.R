test_that("top_words ranks each pair's words by the chosen value", {
  for (fun in models) {
    fit <- fit_toy(fun)
    for (by in c("probability", "term_score")) {
      values <- if (by == "probability") fit$phi else fit$term_scores
      tw <- top_words(fit, n = 3, by = by)
      expect_named(tw, c("sentiment", "topic", "rank", "word", "value"))
      expect_identical(levels(tw$sentiment), fit$sentiments)
      expect_identical(levels(tw$topic), fit$topics)
      expect_identical(nrow(tw), 3L * 3L * 2L)
      expect_identical(tw$rank, rep(1:3, 6))
      expect_identical(tw$value, values[cbind(tw$word, as.character(tw$topic), as.character(tw$sentiment))])
      for (pair in split(tw, list(tw$sentiment, tw$topic))) {
        v <- values[, as.character(pair$topic[1]), as.character(pair$sentiment[1])]
        expect_identical(pair$value, sort(v, decreasing = TRUE)[1:3], ignore_attr = TRUE)
      }
    }
  }
})

test_that("top_words keeps vocabulary order on ties and caps n", {
  fit <- fit_toy(n_iter = 0)
  fit$phi[, , ] <- 0.125
  tw <- top_words(fit, n = 100)
  expect_identical(nrow(tw), 8L * 6L)
  expect_identical(tw$word[1:8], fit$vocabulary)
  expect_error(top_words(fit, n = -1), "`n` must be a positive whole number, not -1.")
  expect_error(top_words(fit, by = "lift"), "`by` must be one of \"probability\", \"term_score\", not the string \"lift\".")
  expect_error(top_words(list()), "`fit` must be a model fitted by `jst()` or `jst_reversed()`", fixed = TRUE)
})

test_that("terms gives one column of top words per sentiment-topic pair", {
  for (fun in models) {
    fit <- fit_toy(fun)
    wide <- terms(fit, n = 3, by = "term_score")
    long <- top_words(fit, n = 3, by = "term_score")
    expect_identical(dim(wide), c(3L, 6L))
    expect_identical(
      colnames(wide),
      paste(rep(fit$sentiments, each = 2), fit$topics, sep = "_")
    )
    expect_identical(wide[, "negative_topic2"], long$word[long$sentiment == "negative" & long$topic == "topic2"])
  }
  expect_identical(nrow(terms(fit_toy(), n = 50)), 8L)
  expect_error(terms(fit_toy(), n = 0), "`n` must be a positive whole number, not 0.")
})
