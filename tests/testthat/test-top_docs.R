test_that("the partial sort finds the largest values, ties in order", {
  set.seed(1)
  x <- round(stats::runif(500), 2)
  cases <- list(
    list(x = x, n = 1), list(x = x, n = 7), list(x = x, n = 499), list(x = x, n = 500),
    list(x = x, n = 900), list(x = c(3, 1, 3, 2, 3), n = 2), list(x = 5, n = 1)
  )
  for (case in cases) {
    expected <- utils::head(order(case$x, decreasing = TRUE, method = "radix"), case$n)
    expect_identical(velmora:::top_index(case$x, case$n), expected)
  }
})

test_that("the top documents of a label are its planted documents, for both models", {
  planted <- planted_fits()
  for (fit in planted$fits) {
    top <- top_docs(fit, n = 10)
    label_rows <- top[is.na(top$topic) & !is.na(top$sentiment), ]
    expect_equal(as.character(unique(label_rows$sentiment)), fit$sentiments)
    for (l in fit$sentiments) {
      rows <- label_rows[label_rows$sentiment == l, ]
      expect_equal(rows$rank, 1:10)
      expect_false(is.unsorted(rev(rows$value)))
      planted_label <- planted$corpus$label[match(rows$document, rownames(planted$corpus$dtm))]
      expect_gte(mean(planted_label == l), 0.9)
    }
    # Pair rows: P(label, topic | document) of the documents named.
    pairs <- top[!is.na(top$topic) & !is.na(top$sentiment), ]
    expect_equal(nrow(pairs), 10 * length(fit$sentiments) * length(fit$topics))
    joint <- velmora:::joint_probabilities(fit)
    expect_equal(pairs$value, joint[cbind(match(pairs$document, fit$documents),
      as.integer(pairs$topic), as.integer(pairs$sentiment))])
    # Topics of their own only where the labels share them.
    shared <- top[is.na(top$sentiment), ]
    expect_equal(nrow(shared) > 0, fit$model == "reversed")
  }
})

test_that("snippets come from the fit's texts, cut at a word", {
  fit <- planted_fits()$fits$jst
  words <- c("alpha", "beta", "gamma", "delta")
  long <- paste(rep(words, 60), collapse = " ")
  # Named by document, in another order than the fit's.
  fit$texts <- stats::setNames(
    ifelse(seq_along(fit$documents) %% 2 == 0, long, paste("short\n\ttext", fit$documents)),
    fit$documents
  )[rev(fit$documents)]
  top <- top_docs(fit, n = 3, width = 40)
  expect_equal(top$snippet, velmora:::snippet(fit$texts[top$document], 40))
  expect_true(all(nchar(top$snippet) <= 40))
  cut <- top$snippet[grepl("...", top$snippet, fixed = TRUE)]
  short <- top$snippet[!grepl("...", top$snippet, fixed = TRUE)]
  expect_true(all(grepl("^(alpha|beta|gamma|delta)( (alpha|beta|gamma|delta))*\\.\\.\\.$", cut)))
  expect_true(all(short == paste("short text", top$document[!grepl("...", top$snippet, fixed = TRUE)])))
  expect_null(top_docs(planted_fits()$fits$jst, n = 1)$snippet)
})

test_that("topics of several chains are matched before they are averaged", {
  fit <- planted_fits()$fits$jst
  # Two chains, the second the first with its topics renumbered.
  perm <- c(3L, 1L, 2L)
  second <- list(pi = fit$pi, theta = fit$theta[, perm, , drop = FALSE],
    phi = fit$phi[, perm, , drop = FALSE], term_scores = fit$term_scores[, perm, , drop = FALSE])
  dimnames(second$theta) <- dimnames(fit$theta)
  dimnames(second$phi) <- dimnames(fit$phi)
  dimnames(second$term_scores) <- dimnames(fit$term_scores)
  two <- fit
  two$chains <- list(chain1 = c(fit[c("pi", "theta", "phi", "term_scores")], list(log_lik = 0, seconds = 0)),
    chain2 = c(second, list(log_lik = 0, seconds = 0)))
  two$settings$chains <- 2L
  two$combined <- list(sentiment = velmora:::label_probabilities(fit), words = velmora:::word_given_label(fit))
  combined <- top_docs(two, n = 4)
  expect_identical(combined$stable, ifelse(is.na(combined$topic), NA, TRUE))
  combined$stable <- NULL
  expect_equal(combined, top_docs(fit, n = 4))
})

test_that("filters, short documents and bad input", {
  fit <- planted_fits()$fits$jst_reversed
  top <- top_docs(fit, n = 2, sentiments = "negative", topics = 2:3)
  expect_equal(unique(as.character(stats::na.omit(top$sentiment))), "negative")
  expect_equal(unique(as.character(stats::na.omit(top$topic))), c("topic2", "topic3"))
  # Every planted document has 20 tokens; two of them are made shorter.
  short <- fit
  short$doc_length[c(5, 9)] <- 3L
  kept <- top_docs(short, n = 300, min_tokens = 4)
  expect_false(any(kept$document %in% fit$documents[c(5, 9)]))
  expect_equal(nrow(kept), 198 * (2 + 3 + 2 * 3))
  called <- top_docs(fit, n = 2, method = "self_trained")
  scores <- doc_sentiment(fit)
  rows <- called[is.na(called$topic), ]
  expect_equal(rows$value, as.matrix(scores[fit$sentiments])[cbind(match(rows$document, scores$document),
    match(as.character(rows$sentiment), fit$sentiments))])
  cases <- list(
    list(quote(top_docs(fit, n = 0)), "`n` must be a positive whole number"),
    list(quote(top_docs(fit, sentiments = "happy")), "`sentiments` must name"),
    list(quote(top_docs(fit, topics = 9)), "`topics` must name"),
    list(quote(top_docs(fit, min_tokens = 1e6)), "No document has at least 1,000,000 tokens"),
    list(quote(top_docs(fit, method = "counts")), "`method` must be one of"),
    list(quote(top_docs(fit, width = 3)), "`width` must be"),
    list(quote(top_docs(list())), "`fit` must be a model")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, class = "velmora_error_input")
  }
})
