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
    expect_gt(mean(as.character(own$sentiment) == planted$corpus$label[planted$train]), 0.9,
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
