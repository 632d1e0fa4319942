test_that("the word-based score is naive Bayes over the labels' word distributions", {
  m <- toy_counts()
  m[6, ] <- 0
  for (name in names(models)) {
    fit <- suppressWarnings(fit_toy(models[[name]], x = m, n_iter = 4))
    words <- doc_sentiment(fit, method = "words")
    expect_identical(names(words), names(doc_sentiment(fit)))
    expect_equal(unname(as.matrix(words[fit$sentiments])), reference_word_scores(fit, m),
      label = name
    )
    by_topic <- doc_sentiment(fit, topic = "topic2", method = "words")
    expect_equal(unname(as.matrix(by_topic[fit$sentiments])),
      reference_word_scores(fit, m, topic = 2), label = name
    )
    # The empty document has only the label shares, and no most likely label.
    expect_true(is.na(words$sentiment[6]))
    # Scoring the same documents as new ones gives the same probabilities.
    again <- predict(fit, m, method = "words")
    expect_equal(again[1:5, ], words[1:5, ], ignore_attr = TRUE)
    expect_true(all(is.na(again[6, -1])))
  }
})

test_that("the word-based score recovers planted labels", {
  planted <- planted_fits()
  held <- planted$corpus$dtm[-planted$train, ]
  for (name in names(planted$fits)) {
    fit <- planted$fits[[name]]
    own <- doc_sentiment(fit, method = "words")
    # Over seeds 1 to 5 and 11 the share of training documents called right
    # ranges from 0.81 to 0.99 (word prior 0.01 or 0.05); chance is 0.5.
    expect_gt(mean(as.character(own$sentiment) == planted$corpus$label[planted$train]), 0.8,
      label = name
    )
    new <- predict(fit, held, method = "words")
    expect_gt(mean(as.character(new$sentiment) == planted$corpus$label[-planted$train]), 0.9,
      label = name
    )
  }
})

test_that("the scoring method is checked", {
  fit <- fit_toy(jst)
  expect_error(doc_sentiment(fit, method = "bayes"),
    "`method` must be one of \"self_trained\", \"mixture\", \"words\", not the string \"bayes\".",
    fixed = TRUE, class = "velmora_error_input"
  )
  expect_error(predict(fit, type = "topic", method = "words"),
    "`method = \"words\"` scores sentiment labels only", fixed = TRUE,
    class = "velmora_error_input"
  )
})

test_that("doc_sentiment's mixture marginalises over topics and conditions on one", {
  jst_fit <- fit_toy(jst)
  rev_fit <- fit_toy(jst_reversed)
  ds <- doc_sentiment(jst_fit, method = "mixture")
  expect_named(ds, c("document", "neutral", "positive", "negative", "sentiment"))
  expect_identical(ds$document, jst_fit$documents)
  expect_equal(as.matrix(ds[jst_fit$sentiments]), jst_fit$pi, ignore_attr = TRUE)
  expect_identical(ds$sentiment, factor(jst_fit$sentiments[apply(jst_fit$pi, 1, which.max)], jst_fit$sentiments))

  ds <- doc_sentiment(rev_fit, method = "mixture")
  for (d in 1:6) {
    marginal <- rowSums(rev_fit$pi[d, , ] %*% diag(rev_fit$theta[d, ]))
    expect_equal(unlist(ds[d, rev_fit$sentiments]), marginal, ignore_attr = TRUE)
  }
  expect_equal(
    as.matrix(doc_sentiment(rev_fit, topic = "topic2", method = "mixture")[rev_fit$sentiments]),
    rev_fit$pi[, , 2],
    ignore_attr = TRUE
  )
  conditional <- as.matrix(doc_sentiment(jst_fit, topic = 2, method = "mixture")[jst_fit$sentiments])
  joint <- jst_fit$pi * jst_fit$theta[, 2, ]
  expect_equal(conditional, joint / rowSums(joint), ignore_attr = TRUE)
  expect_error(
    doc_sentiment(jst_fit, topic = "topic9", method = "mixture"),
    "`topic` must be one of \"topic1\", \"topic2\" (or its number), not the string \"topic9\".",
    fixed = TRUE
  )
  expect_error(doc_sentiment(jst_fit, topic = 3), "`topic` must be one of")
})

test_that("doc_topics shows JST topics per label and conditions on one label", {
  jst_fit <- fit_toy(jst)
  rev_fit <- fit_toy(jst_reversed)
  dt <- doc_topics(rev_fit)
  expect_named(dt, c("document", "topic1", "topic2", "topic"))
  expect_equal(as.matrix(dt[rev_fit$topics]), rev_fit$theta, ignore_attr = TRUE)
  # JST: one column per label-topic pair, P(label, topic | document).
  dt <- doc_topics(jst_fit)
  pairs <- paste(rep(jst_fit$sentiments, each = 2), jst_fit$topics, sep = "_")
  expect_named(dt, c("document", pairs, "topic"))
  expect_identical(levels(dt$topic), pairs)
  for (d in 1:6) {
    joint <- jst_fit$theta[d, , ] %*% diag(jst_fit$pi[d, ])
    expect_equal(unlist(dt[d, pairs]), as.vector(joint), ignore_attr = TRUE)
    expect_identical(as.character(dt$topic[d]), pairs[which.max(joint)])
  }
  expect_equal(
    as.matrix(doc_topics(jst_fit, sentiment = "negative")[jst_fit$topics]),
    jst_fit$theta[, , "negative"],
    ignore_attr = TRUE
  )
  conditional <- as.matrix(doc_topics(rev_fit, sentiment = "positive")[rev_fit$topics])
  joint <- rev_fit$theta * rev_fit$pi[, "positive", ]
  expect_equal(conditional, joint / rowSums(joint), ignore_attr = TRUE)
  expect_error(doc_topics(rev_fit, sentiment = "happy"), "`sentiment` must be one of")
})

test_that("doc_sentiment and doc_topics work with a single document or label", {
  one_doc <- toy_counts()[1, , drop = FALSE]
  for (fun in models) {
    fit <- fit_toy(fun, x = one_doc)
    expect_identical(nrow(doc_sentiment(fit)), 1L)
    dt <- doc_topics(fit)
    expect_equal(sum(dt[setdiff(names(dt), c("document", "topic"))]), 1)
    # one document's main topic carries its mixture call alone
    ts <- topic_sentiment(fit, method = "mixture")
    expect_equal(sum(ts$documents[!duplicated(ts$topic)]), 1)
    fit <- fit_toy(fun, sentiments = "positive", lexicon = list(positive = "good"))
    expect_equal(doc_sentiment(fit, method = "mixture")$positive, rep(1, 6))
    expect_equal(rowSums(doc_topics(fit, sentiment = 1)[fit$topics]), rep(1, 6))
  }
})

test_that("every verb shows the same document call by default, and another by `method`", {
  local_pdf_device()
  for (fun in models) {
    fit <- fit_toy(fun)
    for (method in list(NULL, "self_trained", "mixture", "words")) {
      given <- if (is.null(method)) list() else list(method = method)
      label <- if (is.null(method)) "default" else method
      ds <- do.call(doc_sentiment, c(list(fit), given))
      expect_identical(attr(ds, "method"), if (is.null(method)) "self_trained" else method, label = label)
      probs <- as.matrix(ds[fit$sentiments])
      if (!identical(method, "mixture")) {
        # The fold-in is an estimate of the mixture, not the sampler's.
        expect_equal(as.matrix(do.call(predict, c(list(fit), given))[fit$sentiments]), probs,
          ignore_attr = TRUE, label = label)
        expect_equal(as.matrix(do.call(predict, c(list(fit, toy_dtm()), given))[fit$sentiments]), probs,
          ignore_attr = TRUE, label = label)
      }
      augmented <- do.call(augment, c(list(fit), given))
      expect_identical(augmented$.sentiment, ds$sentiment, label = label)
      expect_equal(augmented$.prob_positive, ds$positive, label = label)
      expect_equal(do.call(summary, c(list(fit), given))$sentiment_share, colMeans(probs), label = label)
      expect_identical(do.call(plot, c(list(fit, type = "sentiment"), given)), ds, label = label)
      by <- do.call(sentiment_by, c(list(fit, rep(c("a", "b"), 3), n_boot = 0, estimator = "cc"), given))
      expect_identical(attr(by, "method"), attr(ds, "method"), label = label)
      expect_equal(by$estimate[by$group == "a" & by$sentiment == "positive"],
        mean(ds$sentiment[c(1, 3, 5)] == "positive"), label = label)
      if (requireNamespace("ggplot2", quietly = TRUE)) {
        p <- do.call(ggplot2::autoplot, c(list(fit, type = "sentiment"), given))
        expect_equal(p$data$value, unlist(ds[fit$sentiments], use.names = FALSE), label = label)
        expect_match(p$labels$title, sprintf("method = \"%s\"", attr(ds, "method")), fixed = TRUE)
      }
    }
    expect_output(print(doc_sentiment(fit)), "# document sentiment: method = \"self_trained\"", fixed = TRUE)
  }
})

test_that("printing passes its extras to the data frame's print, naming `...` when refused", {
  ds <- doc_sentiment(fit_toy())
  expect_output(print(ds, digits = 2), "0.", fixed = TRUE)
  for (extra in list(list(na.print = 1:2), list(right = NA))) {
    expect_error(capture.output(do.call(print, c(list(ds), extra))), "`...` was passed on to print()",
                 fixed = TRUE, class = "velmora_error_input")
  }
})

test_that("every exported function that takes `method` has the same default call", {
  ns <- asNamespace("velmora")
  exported <- c(getNamespaceExports("velmora"), ls(ns, pattern = "^(print|summary|plot|autoplot|predict|augment|tidy)\\."))
  takes <- Filter(function(f) {
    fun <- get(f, envir = ns)
    is.function(fun) && "method" %in% names(formals(fun))
  }, unique(exported))
  defaults <- vapply(takes, function(f) {
    paste(eval(formals(get(f, envir = ns))$method), collapse = ", ")
  }, "")
  # Every verb that shows a document call offers the calls in one order.
  expect_setequal(takes, c("doc_sentiment", "predict.velmora_fit", "augment.velmora_fit", "sentiment_by",
    "estimate_effect", "topic_sentiment", "top_docs", "summary.velmora_fit", "plot.velmora_fit",
    "autoplot.velmora_fit"))
  expect_identical(unname(defaults), rep(paste(velmora:::call_methods, collapse = ", "), length(takes)))
  expect_identical(velmora:::call_methods[1], "self_trained")
})

test_that("top_docs() ranks its label rows by the default call, or by the mixture without one", {
  fit <- fit_toy(jst_reversed)
  expect_identical(top_docs(fit, n = 2), top_docs(fit, n = 2, method = "self_trained"))
  expect_false(identical(top_docs(fit, n = 3)$value, top_docs(fit, n = 3, method = "mixture")$value))
  one_label <- fit_toy(lexicon = toy_lexicon()[toy_lexicon()$sentiment == "positive", ])
  expect_message(top <- top_docs(one_label, n = 2), "ranking by the label mixture")
  expect_identical(top, top_docs(one_label, n = 2, method = "mixture"))
})
