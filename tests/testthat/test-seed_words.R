test_that("seed_words returns the top scores with their words", {
  scores <- c(a = 0.5, b = 2, c = 2, d = 1)
  # Equal scores: the later word first.
  expect_identical(seed_words(scores, 3), c(c = 2, b = 2, d = 1))
  expect_identical(seed_words(scores, 10), c(c = 2, b = 2, d = 1, a = 0.5))
  expect_identical(seed_words(c(x = -1, y = 0, z = -0.5), 2), c(y = 0, z = -0.5))
  fit <- fit_toy()
  column <- fit$term_scores[, "topic1", "positive"]
  top <- seed_words(column, 3)
  expect_identical(top, sort(column, decreasing = TRUE)[1:3])
  expect_error(seed_words(c(1, 2)), "`scores` must have the words as names.")
  expect_error(seed_words(c(a = 1, b = NA)), "`scores` can't contain missing values.")
  expect_error(seed_words(c(a = "1")), "`scores` must be a named numeric vector, not the string \"1\".")
  expect_error(seed_words(fit$phi), "`scores` must be a named numeric vector")
  expect_error(seed_words(scores, 0), "`n` must be a positive whole number, not 0.")
})
