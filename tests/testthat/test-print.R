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

test_that("print() and summary() show control characters in names escaped", {
  m <- `colnames<-`(toy_dtm(), c("go\033[31mod", colnames(toy_dtm())[-1]))
  lexicon <- transform(toy_lexicon(), sentiment = ifelse(sentiment == "positive", "pos\033[2J", "neg"))
  fit <- fit_toy(x = m, lexicon = lexicon, sentiments = c("neutral", "pos\033[2J", "neg"))
  out <- c(capture.output(print(fit)), capture.output(print(summary(fit, n = 8))))
  expect_false(any(grepl("\033", out, fixed = TRUE)))
  expect_true(any(grepl("pos\\033[2J", out, fixed = TRUE)))
  expect_true(any(grepl("go\\033[31mod", out, fixed = TRUE)))
  # and in the refusals that quote them
  e <- expect_error(fit_toy(lexicon = lexicon), class = "velmora_error_input")
  expect_false(grepl("\033", conditionMessage(e), fixed = TRUE))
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

test_that("str() and the summary's print refuse bad settings and damaged parts by name", {
  fit <- fit_toy(chains = 2)
  str_cases <- list(
    list(list(max.level = -1), "`max.level` must be a whole number of 0 or more"),
    list(list(max.level = "a"), "`max.level` must be a whole number"),
    list(list(give.attr = NA), "`give.attr` must be `TRUE` or `FALSE`, not NA."),
    list(list(give.attr = c(TRUE, FALSE)), "`give.attr` must be `TRUE` or `FALSE`"),
    list(list(vec.len = "a"), "`vec.len` must be a number of 0 or more"),
    list(list(vec.len = -1), "`vec.len` must be a number of 0 or more, not -1."),
    list(list(n = 3), "`...` was passed on to utils::str(), which refused it")
  )
  for (case in str_cases) {
    expect_error(capture.output(do.call(str, c(list(fit), case[[1]]))), case[[2]], fixed = TRUE,
                 class = "velmora_error_input")
  }
  expect_no_error(capture.output(str(fit, max.level = NA, vec.len = 0)))

  s <- summary(fit)
  damage <- function(part, value) {
    s[part] <- list(value)
    s
  }
  summary_cases <- list(
    list(structure(list(), class = "summary.velmora_fit"), "its part `header` must be strings"),
    list(damage("sentiment_share", "a"), "its part `sentiment_share` must be numbers"),
    list(damage("top_words", s$top_words[0, ]), "its part `top_words` must be a data frame with rows"),
    list(damage("stability", unclass(s$stability)[-1]), "`x$stability` is not a complete result"),
    list(damage("method", NA_character_), "its part `method` must be a string")
  )
  for (case in summary_cases) {
    expect_error(capture.output(print(case[[1]])), case[[2]], fixed = TRUE, class = "velmora_error_input")
  }
})
