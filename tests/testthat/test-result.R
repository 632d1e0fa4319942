test_that("estimates carry named dimnames and are distributions", {
  docs <- rownames(toy_counts())
  terms <- colnames(toy_counts())
  sents <- c("neutral", "positive", "negative")
  topics <- c("topic1", "topic2")
  jst_fit <- fit_toy(jst)
  rev_fit <- fit_toy(jst_reversed)
  word_names <- list(term = terms, topic = topics, sentiment = sents)
  for (fit in list(jst_fit, rev_fit)) {
    expect_identical(dimnames(fit$phi), word_names)
    expect_identical(dimnames(fit$term_scores), word_names)
    expect_equal(apply(fit$phi, c(2, 3), sum), matrix(1, 2, 3), ignore_attr = TRUE)
    expect_identical(fit$documents, docs)
    expect_identical(fit$vocabulary, terms)
    expect_identical(fit$sentiments, sents)
    expect_identical(fit$topics, topics)
  }
  expect_identical(dimnames(jst_fit$pi), list(document = docs, sentiment = sents))
  expect_identical(dimnames(jst_fit$theta), list(document = docs, topic = topics, sentiment = sents))
  expect_equal(rowSums(jst_fit$pi), rep(1, 6), ignore_attr = TRUE)
  expect_equal(apply(jst_fit$theta, c(1, 3), sum), matrix(1, 6, 3), ignore_attr = TRUE)
  expect_identical(dimnames(rev_fit$pi), list(document = docs, sentiment = sents, topic = topics))
  expect_identical(dimnames(rev_fit$theta), list(document = docs, topic = topics))
  expect_equal(rowSums(rev_fit$theta), rep(1, 6), ignore_attr = TRUE)
  expect_equal(apply(rev_fit$pi, c(1, 3), sum), matrix(1, 6, 2), ignore_attr = TRUE)
})

test_that("the fit records its class, settings, call and version", {
  jst_fit <- fit_toy(jst, n_iter = 3, update_every = 2)
  rev_fit <- jst_reversed(toy_dtm(), toy_lexicon(), n_topics = 2, n_iter = 1, verbose = FALSE)
  expect_s3_class(jst_fit, c("velmora_jst", "velmora_fit"), exact = TRUE)
  expect_s3_class(rev_fit, c("velmora_reversed", "velmora_fit"), exact = TRUE)
  expect_identical(
    jst_fit$settings,
    list(n_topics = 2L, n_iter = 3L, update_every = 2L, glob = FALSE, ignore_case = TRUE)
  )
  expect_identical(
    rev_fit$call,
    quote(jst_reversed(x = toy_dtm(), lexicon = toy_lexicon(), n_topics = 2, n_iter = 1, verbose = FALSE))
  )
  expect_identical(jst_fit$version, utils::packageVersion("velmora"))
  expect_identical(unname(jst_fit$doc_length), c(6L, 4L, 6L, 5L, 5L, 5L))
})

test_that("a fit survives saveRDS and readRDS", {
  path <- tempfile(fileext = ".rds")
  on.exit(unlink(path))
  for (fun in models) {
    fit <- fit_toy(fun)
    saveRDS(fit, path)
    back <- readRDS(path)
    expect_identical(back, fit)
    expect_identical(top_words(back), top_words(fit))
    expect_identical(doc_sentiment(back), doc_sentiment(fit))
  }
})

test_that("an interrupted fit (empty engine result) gives NULL with a message", {
  x <- velmora:::as_dtm(toy_counts())
  lex <- velmora:::match_lexicon(
    velmora:::as_lexicon_entries(toy_lexicon()), colnames(x), c("neutral", "positive", "negative"),
    glob = FALSE
  )
  for (model in c("jst", "reversed")) {
    expect_message(
      out <- velmora:::new_velmora_fit(list(), model,
        dtm = x, lex = lex, sentiments = c("neutral", "positive", "negative"),
        settings = list(n_topics = 2L, n_iter = 5L, update_every = 0L, glob = FALSE),
        priors = list(alpha = 0.1, beta = 0.01, gamma = 0.1), call = NULL
      ),
      "The fit was interrupted; no model is returned."
    )
    expect_null(out)
  }
})

test_that("a quiet fit's warnings still reach the console under options(warn = 1)", {
  skip_on_cran()
  # testthat's own handlers would catch the warning, so a child R shows what a
  # user's console gets
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(c(
    sprintf(".libPaths(c(%s, .libPaths()))", deparse(dirname(find.package("velmora")))),
    "library(velmora)",
    "options(warn = 1)",
    "x <- reviews_dtm[1:20, ]",
    "x <- x[, Matrix::colSums(x) > 0]",
    "set.seed(1)",
    # re-estimation of a topic without tokens keeps its prior row, with a warning
    "f <- jst_reversed(x, sentiment_lexicon, n_topics = 20, n_iter = 30, update_every = 25,",
    "                  verbose = FALSE)"
  ), script)
  shown <- system2(file.path(R.home("bin"), "Rscript"), script, stdout = TRUE, stderr = TRUE)
  expect_match(paste(shown, collapse = "\n"), "kept (its|their) previous values")
})
