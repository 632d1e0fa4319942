test_that("the fold-in reaches the fixed point of the plain EM update", {
  # Shapes with one label or one topic included, and a single new document.
  shapes <- list(c(S = 3, T = 2), c(S = 1, T = 2), c(S = 3, T = 1))
  new <- toy_dtm()[c(2, 5), c(3, 1, 2, 4:8)]
  for (name in names(models)) {
    for (shape in shapes) {
      sentiments <- c("neutral", "positive", "negative")[seq_len(shape[["S"]])]
      lexicon <- if (shape[["S"]] == 3) toy_lexicon() else NULL
      fit <- fit_toy(models[[name]], lexicon = lexicon, sentiments = sentiments,
        n_topics = shape[["T"]], n_iter = 4)
      label <- paste(name, shape[["S"]], shape[["T"]])
      sentiment <- predict(fit, new, method = "mixture")
      topic <- predict(fit, new[1, , drop = FALSE], type = "topic")
      expect_identical(names(sentiment), names(doc_sentiment(fit, method = "mixture")), label = label)
      expect_identical(names(topic), names(doc_topics(fit)), label = label)
      expect_identical(topic$document, "review2")
      counts <- as.matrix(new)[, fit$vocabulary]
      for (d in 1:2) {
        ref <- reference_fold_in(fit, counts[d, ])
        expect_equal(unlist(sentiment[d, fit$sentiments]), ref$sentiment,
          tolerance = 1e-6, ignore_attr = TRUE, label = label
        )
        if (d == 1) {
          # JST topics are per label: doc_topics() shows label-topic pairs.
          columns <- setdiff(names(topic), c("document", "topic"))
          expect_equal(unlist(topic[1, columns]), if (name == "jst") ref$pair else ref$topic,
            tolerance = 1e-6, ignore_attr = TRUE, label = label
          )
        }
      }
    }
  }
})

test_that("held-out planted documents get their planted labels", {
  planted <- planted_fits()
  held <- planted$corpus$dtm[-planted$train, ]
  for (name in names(planted$fits)) {
    predicted <- predict(planted$fits[[name]], held, method = "mixture")
    agree <- mean(as.character(predicted$sentiment) == planted$corpus$label[-planted$train])
    expect_gt(agree, 0.9, label = paste(name, "agreement"))
  }
})

test_that("predicting the training documents agrees with the fit's own labels", {
  planted <- planted_fits()
  for (name in names(planted$fits)) {
    fit <- planted$fits[[name]]
    again <- predict(fit, method = "mixture")
    expect_identical(again$document, fit$documents)
    expect_gt(mean(again$sentiment == doc_sentiment(fit, method = "mixture")$sentiment), 0.9,
              label = name)
    expect_identical(predict(fit, planted$corpus$dtm[planted$train, ], method = "mixture"), again)
  }
})

test_that("the fold-in is deterministic and leaves the generator alone", {
  fit <- fit_toy(jst)
  set.seed(3)
  seed <- .Random.seed
  a <- predict(fit, toy_dtm())
  b <- predict(fit, toy_dtm())
  expect_identical(.Random.seed, seed)
  expect_identical(a, b)
})

test_that("unknown terms are ignored and reported; documents left empty get NA", {
  fit <- fit_toy(jst_reversed)
  m <- toy_counts()
  extra <- cbind(m[, 8:1], zzz = c(3, 0, 0, 0, 0, 0))
  extra <- rbind(extra, only_unknown = c(rep(0, 8), 2))
  expect_message(
    out <- predict(fit, extra),
    "5 of the 36 tokens of `newdata` (13.9%) are of terms the fit does not know; they are ignored.",
    fixed = TRUE
  )
  expect_equal(out[1:6, ], predict(fit, m), ignore_attr = TRUE)
  expect_true(all(is.na(out[7, -1])))
  expect_identical(levels(out$sentiment), fit$sentiments)
  expect_identical(attr(out, "tokens")$unknown, c(3L, 0L, 0L, 0L, 0L, 0L, 2L))
  expect_identical(attr(out, "tokens")$known, c(as.integer(rowSums(m)), 0L))
})

test_that("new documents without any token get NA rows, not an error", {
  fit <- fit_toy(jst)
  empty <- toy_counts()[1:2, ] * 0
  for (method in c("mixture", "words", "self_trained")) {
    out <- predict(fit, empty, method = method)
    expect_identical(out$document, rownames(empty))
    expect_true(all(is.na(out[, -1])))
  }
  expect_true(all(is.na(predict(fit, empty, type = "topic")[, -1])))
  expect_error(perplexity(fit, empty), "`newdata` has no tokens of terms the fit knows.",
    fixed = TRUE, class = "velmora_error_input"
  )
})

test_that("bad arguments to predict() are refused with a classed error", {
  fit <- fit_toy(jst)
  cases <- list(
    list(list(type = "joint"), "`type` must be one of \"sentiment\", \"topic\""),
    list(list(max_iter = 0), "`max_iter` must be a positive whole number, not 0."),
    list(list(tol = -1), "`tol` must be a positive number, not -1."),
    list(list(newdata = "text"), "`newdata` is text, but the fit was made from a matrix"),
    list(list(newdata = list(1)), "`newdata` must be a document-term matrix"),
    list(list(newdata = unname(toy_counts())), "`newdata` must have terms as column names."),
    # A misspelt argument would otherwise score the fit's own documents.
    list(list(new_data = toy_counts()), "`new_data` is not an argument of predict() for a velmora fit; did you mean `newdata`?"),
    # No hint at an argument predict() does not have.
    list(list(what = "phi"), "`what` is not an argument of predict() for a velmora fit."),
    list(list(toy_counts(), "sentiment", "mixture", 500, 1e-8, NULL, "extra"), "`...` of predict() for a velmora fit takes no unnamed argument.")
  )
  # A fit of texts whose pipeline was damaged is refused before any other
  # argument is read, and before its pipeline reads the texts.
  texts <- data.frame(doc_id = paste0("review", 1:6), text = c("Good phone, great phone.",
    "I love this phone; not bad at all", "Bad, awful film.", "meh film, awful", "great film, love it",
    "bad phone, meh"))
  damaged <- fit_toy(jst, x = texts)
  damaged$pipeline$negation <- NA
  cases <- c(cases, list(
    list(list(newdata = texts, tol = character()), "`object$pipeline` is not a complete result of text_pipeline()", damaged)
  ))
  for (case in cases) {
    object <- if (length(case) > 2L) case[[3]] else fit
    expect_error(do.call(predict, c(list(object), case[[1]])),
      regexp = case[[2]], fixed = TRUE, class = "velmora_error_input"
    )
  }
})

test_that("new terms are matched as the lexicon was: whatever the case unless the fit says not", {
  m <- toy_counts()
  upper <- m
  colnames(upper) <- toupper(colnames(m))
  for (fun in models) {
    fit <- fit_toy(fun)
    expect_identical(predict(fit, upper), predict(fit, m))
    expect_identical(predict(fit, upper, type = "topic"), predict(fit, m, type = "topic"))
    expect_identical(perplexity(fit, upper), perplexity(fit, m))
  }
  # An exact match comes first, and "Good" and "GOOD" add up.
  doubled <- cbind(m[, 1, drop = FALSE], m)
  colnames(doubled)[1:2] <- c("Good", "GOOD")
  twice <- m
  twice[, "good"] <- 2 * m[, "good"]
  fit <- fit_toy(jst)
  expect_identical(attr(predict(fit, doubled), "tokens"), attr(predict(fit, twice), "tokens"))
  # A fit made with `ignore_case = FALSE` matches exactly.
  exact <- fit_toy(jst, ignore_case = FALSE)
  expect_error(predict(exact, upper), "`newdata` has no tokens of terms the fit knows.",
    fixed = TRUE, class = "velmora_error_input")
})

test_that("a newdata with no known term is refused; one with terms as rows is questioned", {
  fit <- fit_toy(jst)
  unknown <- matrix(1, 2, 2, dimnames = list(c("a", "b"), c("x", "y")))
  for (method in c("mixture", "words", "self_trained")) {
    expect_error(predict(fit, unknown, method = method),
      "None of its 2 columns is a term of the fit (named like \"good\", \"great\", \"love\").",
      fixed = TRUE, class = "velmora_error_input")
  }
  # Terms as rows: refused when no column is a term, with the fix.
  turned <- t(toy_counts())
  expect_error(predict(fit, turned), "Its row names match 8 of the fit's terms: if its rows are terms, give `t(newdata)`.",
    fixed = TRUE, class = "velmora_error_input")
  # ... and a warning, not a message, when a column name happens to match.
  colnames(turned)[1] <- "good"
  expect_warning(suppressMessages(predict(fit, turned)),
    "`newdata` may have its terms as rows: only 1 of its 6 columns match terms of the fit.",
    fixed = TRUE, class = "velmora_warning_data")
})

test_that("predict() takes type = \"topics\" as plot() spells it", {
  fit <- fit_toy(jst_reversed)
  expect_identical(predict(fit, toy_counts(), type = "topics"), predict(fit, toy_counts(), type = "topic"))
})

test_that("predict() with defaults reproduces doc_sentiment() on the training documents", {
  set.seed(1)
  fit <- jst(reviews_dtm, sentiment_lexicon, n_topics = 3, n_iter = 20, verbose = FALSE)
  called <- doc_sentiment(fit)
  for (again in list(predict(fit), predict(fit, reviews_dtm))) {
    expect_identical(attr(again, "method"), "self_trained")
    expect_gte(mean(again$sentiment == called$sentiment, na.rm = TRUE), 0.99)
    expect_equal(again$positive, called$positive)
  }
  # New documents get the classifier learned on the training ones, deterministically.
  set.seed(2)
  seed <- .Random.seed
  held <- predict(fit, reviews_dtm[1:50, ])
  expect_identical(.Random.seed, seed)
  expect_identical(held$sentiment, called$sentiment[1:50])
})

test_that("memory errors in scoring are the classed memory error", {
  # Matrix reports CHOLMOD's failures as plain errors with this text.
  expect_error(
    velmora:::with_scoring_memory(stop("Cholmod error 'out of memory' at file ../Core/cholmod_memory.c, line 146"), NULL),
    "The machine could not give the memory the scoring of `newdata` needs", fixed = TRUE,
    class = "velmora_error_memory"
  )
  expect_error(velmora:::with_scoring_memory(stop("something else"), NULL), "something else")
})
