# A planted corpus: every document has one of `labels`; a third of them carry
# no lexicon word at all, only opinion words of the corpus's own (which the
# lexicon does not list) among neutral words. Counting lexicon words cannot
# call those documents; a classifier that learns the corpus's words can.
planted_corpus <- function(labels = c("positive", "negative"), n_docs = 150, seed = 7) {
  lexicon <- lapply(labels, function(l) paste0(l, "_lex", 1:3))
  own <- lapply(labels, function(l) paste0(l, "_own", 1:4))
  neutral <- paste0("word", 1:20)
  vocabulary <- c(unlist(lexicon), unlist(own), neutral)
  set.seed(seed)
  truth <- rep_len(seq_along(labels), n_docs)
  without_lexicon <- seq_len(n_docs) %% 3 == 0
  m <- t(vapply(seq_len(n_docs), function(d) {
    l <- truth[d]
    words <- c(sample(own[[l]], 3, replace = TRUE), sample(neutral, 5, replace = TRUE))
    if (!without_lexicon[d]) words <- c(words, sample(lexicon[[l]], 2, replace = TRUE))
    table(factor(words, levels = vocabulary))
  }, numeric(length(vocabulary))))
  dimnames(m) <- list(paste0("doc", seq_len(n_docs)), vocabulary)
  list(
    x = m, truth = labels[truth], without_lexicon = without_lexicon,
    lexicon = stats::setNames(lexicon, labels)
  )
}

test_that("the self-trained call finds planted labels that counting lexicon words misses", {
  for (labels in list(c("positive", "negative"), c("joy", "anger", "fear"))) {
    p <- planted_corpus(labels)
    fit <- fit_toy(x = p$x, lexicon = p$lexicon, sentiments = c("neutral", labels),
                   n_topics = 2, n_iter = 20)
    ds <- doc_sentiment(fit)
    called <- as.character(ds$sentiment)
    expect_gt(mean(called[p$without_lexicon] == p$truth[p$without_lexicon]), 0.9)
    expect_gt(mean(called == p$truth), 0.95)
    probs <- as.matrix(ds[c("neutral", labels)])
    expect_equal(unname(rowSums(probs)), rep(1, nrow(probs)))
    # nothing teaches the classifier a label without lexicon terms
    expect_true(all(probs[, "neutral"] == 0))
  }
})

test_that("the self-trained call reads the documents and lexicon only, and draws no random numbers", {
  p <- planted_corpus()
  jst_fit <- fit_toy(x = p$x, lexicon = p$lexicon, seed = 1, n_topics = 1, n_iter = 5)
  reversed_fit <- fit_toy(jst_reversed, x = p$x, lexicon = p$lexicon, seed = 2, n_topics = 4,
                          n_iter = 30)
  set.seed(3)
  state <- .Random.seed
  first <- doc_sentiment(jst_fit)
  expect_identical(.Random.seed, state)
  expect_identical(doc_sentiment(jst_fit), first)
  expect_equal(doc_sentiment(reversed_fit), first)
  # the mixture, by contrast, is the sampler's
  expect_false(isTRUE(all.equal(
    doc_sentiment(jst_fit, method = "mixture"), doc_sentiment(reversed_fit, method = "mixture")
  )))
})

test_that("predict() applies the self-trained classifier to held-out documents", {
  p <- planted_corpus(n_docs = 210)
  train <- seq_len(150)
  fit <- fit_toy(x = p$x[train, ], lexicon = p$lexicon, n_iter = 5)
  held <- predict(fit, p$x[-train, ], method = "self_trained")
  expect_gt(mean(as.character(held$sentiment) == p$truth[-train]), 0.9)
  without <- p$without_lexicon[-train]
  expect_gt(mean(as.character(held$sentiment)[without] == p$truth[-train][without]), 0.9)
  # the fit's own documents get their call back
  expect_equal(predict(fit, method = "self_trained"), doc_sentiment(fit), ignore_attr = TRUE)
  expect_error(predict(fit, type = "topic", method = "self_trained"),
               "scores sentiment labels only", class = "velmora_error_input")
})

test_that("a fit of several chains gets the call of its documents, from any chain", {
  p <- planted_corpus()
  one <- fit_toy(x = p$x, lexicon = p$lexicon, n_iter = 5)
  several <- fit_toy(x = p$x, lexicon = p$lexicon, n_iter = 5, chains = 2)
  expect_identical(doc_sentiment(several), doc_sentiment(one))
  expect_identical(doc_sentiment(several, chain = 2), doc_sentiment(one))
  expect_error(doc_sentiment(several, chain = 3), "`chain` must be", class = "velmora_error_input")
})

test_that("a document without tokens gets no label from the self-trained call", {
  x <- rbind(toy_counts(), empty = 0)
  fit <- suppressWarnings(fit_toy(x = x))
  ds <- doc_sentiment(fit)
  expect_true(is.na(ds$sentiment[ds$document == "empty"]))
  expect_false(anyNA(ds$sentiment[ds$document != "empty"]))
  expect_equal(unname(rowSums(ds[fit$sentiments])), rep(1, nrow(x)))
})

test_that("doc_sentiment() refuses what the self-trained call cannot do", {
  for (lexicon in list(list(positive = c("good", "great")), NULL)) {
    fit <- fit_toy(lexicon = lexicon)
    expect_error(doc_sentiment(fit, method = "self_trained"), "at least two labels",
                 class = "velmora_error_input")
    # by default it falls back to the mixture, and says so
    expect_message(ds <- doc_sentiment(fit), "showing the label mixture")
    expect_identical(ds, doc_sentiment(fit, method = "mixture"))
  }
  expect_error(doc_sentiment(fit_toy(), topic = 1, method = "self_trained"),
               "needs `method = \"mixture\"`", class = "velmora_error_input")
  # a topic asks for the mixture
  expect_identical(doc_sentiment(fit_toy(), topic = 1),
                   doc_sentiment(fit_toy(), topic = 1, method = "mixture"))
  expect_error(doc_sentiment(fit_toy(), method = "vote"), "`method` must be one of",
               class = "velmora_error_input")
})
