test_that("perplexity() and topics() of topicmodels keep working, whichever is attached last", {
  skip_if_not_installed("topicmodels")
  skip_on_cran()
  fit_both <- c(
    "data('AssociatedPress', package = 'topicmodels')",
    "ap <- AssociatedPress[1:40, ]",
    "ap <- ap[slam::row_sums(ap) > 0, slam::col_sums(ap) > 0]",
    "lda <- topicmodels::LDA(ap, k = 2, control = list(seed = 1, em = list(iter.max = 5)))",
    "expected <- topicmodels::perplexity(lda)",
    "set.seed(1)",
    "fit <- velmora::jst(velmora::reviews_dtm[1:300, ], velmora::sentiment_lexicon, n_topics = 2,",
    "  n_iter = 5, verbose = FALSE)",
    "ours <- velmora:::perplexity.velmora_fit(fit)",
    "held <- velmora::reviews_dtm[301:320, ]",
    "cat('TM', isTRUE(all.equal(perplexity(lda), expected)), '\\n')",
    "cat('TMNEW', is.numeric(perplexity(lda, ap[1:5, ])), '\\n')",
    "cat('TMTOPICS', identical(topics(lda), topicmodels::topics(lda)), '\\n')",
    "cat('OURS', identical(perplexity(fit), ours), '\\n')",
    "cat('OURSNEW', identical(perplexity(fit, held), velmora:::perplexity.velmora_fit(fit, held)), '\\n')",
    "cat('OURSMATRIX', identical(perplexity(fit, as.matrix(held)), velmora:::perplexity.velmora_fit(fit, held)), '\\n')",
    "cat('OURTOPICS', identical(topics(fit), velmora:::topics.velmora_fit(fit)), '\\n')"
  )
  expect_all <- function(out) {
    for (key in c("TM", "TMNEW", "TMTOPICS", "OURS", "OURSNEW", "OURSMATRIX", "OURTOPICS")) {
      expect_match(out, sprintf("%s TRUE", key), fixed = TRUE, info = out)
    }
  }
  expect_all(run_fresh(c("library(topicmodels)", "library(velmora)", fit_both)))
  expect_all(run_fresh(c("library(velmora)", "library(topicmodels)", fit_both)))
})

test_that("seededlda's topics(), terms() and perplexity() keep working, whichever is attached last", {
  skip_if_not_installed("seededlda")
  skip_if_not_installed("quanteda")
  skip_on_cran()
  both <- c(
    "d <- quanteda::dfm(quanteda::tokens(quanteda::data_corpus_inaugural[1:10]))",
    "set.seed(1)",
    "l <- seededlda::textmodel_lda(d, k = 2, max_iter = 100)",
    "cat('SL', identical(topics(l), seededlda::topics(l)), identical(terms(l, 2), seededlda::terms(l, 2)),",
    "  identical(perplexity(l), seededlda::perplexity(l)), '\\n')",
    "set.seed(1)",
    "fit <- velmora::jst(velmora::reviews_dtm[1:300, ], velmora::sentiment_lexicon, n_topics = 2,",
    "  n_iter = 5, verbose = FALSE)",
    "cat('VM', identical(topics(fit), velmora::topics(fit)), identical(terms(fit, 2), stats::terms(fit, 2)),",
    "  identical(perplexity(fit), velmora::perplexity(fit)), '\\n')"
  )
  for (order in list(c("seededlda", "velmora"), c("velmora", "seededlda"))) {
    out <- run_fresh(c(sprintf("suppressMessages(library(%s))", order), both))
    expect_match(out, "SL TRUE TRUE TRUE", fixed = TRUE, info = out)
    expect_match(out, "VM TRUE TRUE TRUE", fixed = TRUE, info = out)
  }
})

test_that("without a peer, perplexity() and topics() of something else are refused", {
  expect_error(perplexity(list(a = 1)), "`object` must be a model fitted by `jst()`",
    fixed = TRUE, class = "velmora_error_input")
  expect_error(topics(1:3), "`x` must be a model fitted by `jst()`", fixed = TRUE,
    class = "velmora_error_input")
})

test_that("sentimentr's sentiment_by() and velmora's keep working, whichever is attached last", {
  skip_if_not_installed("sentimentr")
  skip_on_cran()
  both <- c(
    "set.seed(1)",
    "fit <- velmora::jst(velmora::reviews_dtm[1:300, ], velmora::sentiment_lexicon, n_topics = 2,",
    "  n_iter = 5, verbose = FALSE)",
    "meta <- velmora::reviews[1:300, ]",
    "set.seed(2); ours <- velmora::sentiment_by(fit, ~ source, data = meta, n_boot = 5)",
    "set.seed(2); named <- sentiment_by(fit, ~ source, data = meta, n_boot = 5)",
    "set.seed(2); positional <- sentiment_by(fit, ~ source, meta, n_boot = 5)",
    "cat('VM', identical(named, ours), identical(positional, ours), '\\n')",
    "scores <- predict(fit, velmora::reviews_dtm[301:340, ])",
    "set.seed(3); s1 <- velmora::sentiment_by(scores, rep(c('a', 'b'), 20), n_boot = 5)",
    "set.seed(3); cat('SCORES', identical(sentiment_by(scores, rep(c('a', 'b'), 20), n_boot = 5), s1), '\\n')",
    "texts <- c('I love it. It is great.', 'This is bad.')",
    "s <- sentimentr::get_sentences(texts)",
    "same <- function(a, b) isTRUE(all.equal(as.data.frame(a), as.data.frame(b)))",
    "cat('SR', same(sentiment_by(texts), sentimentr::sentiment_by(texts)),",
    "  same(sentiment_by(s, by = NULL), sentimentr::sentiment_by(s, by = NULL)), '\\n')",
    "e <- tryCatch(sentiment_by(fit, ~ source, group.names = 'x'), error = conditionMessage)",
    "cat('FIX', grepl('sentimentr', e), '\\n')",
    "e <- tryCatch(sentiment_by(fit, ~ source, data = meta, foo = 1), error = function(e) class(e)[1])",
    "cat('EXTRA', e, '\\n')"
  )
  for (order in list(c("velmora", "sentimentr"), c("sentimentr", "velmora"))) {
    out <- run_fresh(c(sprintf("suppressMessages(library(%s))", order), both))
    expect_match(out, "VM TRUE TRUE", fixed = TRUE, info = out)
    expect_match(out, "SCORES TRUE", fixed = TRUE, info = out)
    expect_match(out, "SR TRUE TRUE", fixed = TRUE, info = out)
    # Masked by sentimentr, sentimentr's own argument is refused by name.
    if (order[2] == "sentimentr") expect_match(out, "FIX TRUE", fixed = TRUE, info = out)
    # Through sentimentr's generic, an extra is refused by name.
    if (order[2] == "sentimentr") expect_match(out, "EXTRA velmora_error_input", fixed = TRUE, info = out)
  }
})

test_that("velmora's sentiment_by() of texts says which function was meant", {
  expect_error(velmora::sentiment_by(c("good", "bad")),
    "For the sentiment of texts by sentimentr, call `sentimentr::sentiment_by()`.", fixed = TRUE,
    class = "velmora_error_input")
})
