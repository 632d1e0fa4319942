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
  expect_error(top_words(fit, by = "salience"), "`by` must be one of \"probability\", \"term_score\", \"frex\", \"lift\", not the string \"salience\".")
  expect_error(top_words(list()), "`fit` must be a model fitted by `jst()` or `jst_reversed()`", fixed = TRUE)
})

test_that("FREX ranks by the harmonic mean of frequency and exclusivity ranks", {
  # Three words in two pairs (one label): "common" is frequent in both pairs,
  # "rare" is exclusive to pair 1 but seldom used, "mid" is fairly frequent
  # and mostly pair 1's.
  fit <- fit_toy(n_iter = 0)
  fit$vocabulary <- c("common", "mid", "rare")
  fit$sentiments <- "positive"
  fit$topics <- c("topic1", "topic2")
  fit$phi <- array(c(0.60, 0.35, 0.05, 0.80, 0.19, 0.01), c(3, 2, 1),
    dimnames = list(term = fit$vocabulary, topic = fit$topics, sentiment = "positive"))
  excl <- c(0.60 / 1.40, 0.35 / 0.54, 0.05 / 0.06)
  f <- c(3, 2, 1) / 3
  e <- rank(excl) / 3
  for (w in c(0, 0.5, 0.8, 1)) {
    expected <- 1 / (w / f + (1 - w) / e)
    frex <- velmora:::frex_values(fit$phi, w)
    expect_equal(frex[, "topic1", 1], stats::setNames(expected, fit$vocabulary))
  }
  # Weight 1 is the probability ranking, 0 the exclusivity ranking; 0.5 puts
  # the word both frequent and exclusive first.
  expect_identical(order(-velmora:::frex_values(fit$phi, 1)[, 1, 1]), 1:3)
  expect_identical(order(-velmora:::frex_values(fit$phi, 0)[, 1, 1]), 3:1)
  expect_identical(names(which.max(velmora:::frex_values(fit$phi, 0.5)[, 1, 1])), "mid")
})

test_that("top_words ranks by FREX and lift in every model, within the pair", {
  for (fun in models) {
    fit <- fit_toy(fun)
    frex <- top_words(fit, n = 8, by = "frex", frex_weight = 0.3)
    expect_identical(frex$value, unname(velmora:::frex_values(fit$phi, 0.3)[
      cbind(frex$word, as.character(frex$topic), as.character(frex$sentiment))]))
    expect_true(all(frex$value > 0 & frex$value <= 1))
    expect_false(isTRUE(all.equal(frex$value, top_words(fit, n = 8, by = "frex")$value)))
    lift <- top_words(fit, n = 3, by = "lift")
    share <- colSums(toy_counts()) / sum(toy_counts())
    expect_equal(lift$value, fit$phi[cbind(lift$word, as.character(lift$topic),
      as.character(lift$sentiment))] / share[lift$word], ignore_attr = TRUE)
    expect_true(all(diff(lift$value[lift$rank <= 3]) <= 0 | lift$rank[-1] == 1))
  }
  # A term without tokens has no lift and ranks last, in the table and the plot.
  x <- toy_dtm()
  x <- cbind(x, unused = 0)
  fit <- fit_toy(x = x)
  lift <- top_words(fit, n = 9, by = "lift")
  expect_identical(lift$word[lift$rank == 9], rep("unused", 6))
  expect_true(all(is.na(lift$value[lift$rank == 9])))
  expect_false(anyNA(lift$value[lift$rank < 9]))
  for (bad in list("0.5", -0.1, 2, NA_real_, c(0.2, 0.4))) {
    expect_error(top_words(fit, by = "frex", frex_weight = bad), "`frex_weight` must be a number from 0 to 1",
      class = "velmora_error_input")
  }
})

test_that("FREX agrees with stm's", {
  skip_if_not_installed("stm")
  fit <- fit_toy(jst_reversed, n_iter = 20)
  logbeta <- t(log(matrix(fit$phi, length(fit$vocabulary))))
  ours <- velmora:::frex_values(fit$phi, 0.5)
  theirs <- stm::calcfrex(logbeta, w = 0.5)
  ranked <- apply(matrix(ours, length(fit$vocabulary)), 2L, order, decreasing = TRUE)
  expect_identical(ranked, theirs)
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
