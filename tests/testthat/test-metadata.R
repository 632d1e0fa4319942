groups <- c("a", "a", "b", "b", "a", "b")

test_that("ids in row names are read by every verb that takes metadata", {
  fit <- fit_toy(jst_reversed)
  meta <- data.frame(doc_id = fit$documents, shop = groups, x = c(1, 4, 2, 8, 5, 7))
  shuffled <- meta[c(3, 6, 1, 5, 2, 4), ]
  # The ids only in the row names, the rows in another order than the fit's.
  named <- shuffled[c("shop", "x")]
  rownames(named) <- shuffled$doc_id
  set.seed(1)
  by_id <- sentiment_by(fit, ~shop, data = shuffled, n_boot = 20)
  set.seed(1)
  expect_identical(sentiment_by(fit, ~shop, data = named, n_boot = 20), by_id)
  set.seed(1)
  effect_id <- estimate_effect(fit, ~ shop + x, data = shuffled, n_sims = 20)
  set.seed(1)
  expect_identical(estimate_effect(fit, ~ shop + x, data = named, n_sims = 20), effect_id)
  out <- augment(fit, named)
  expect_identical(out$.sentiment, doc_sentiment(fit)$sentiment[c(3, 6, 1, 5, 2, 4)])
  expect_identical(rownames(out), rownames(named))
  # A column of ids comes first; R's own row numbers are not ids.
  clash <- shuffled
  rownames(clash) <- rev(shuffled$doc_id)
  expect_identical(augment(fit, clash)$.sentiment, out$.sentiment)
  expect_identical(augment(fit, meta[c("shop", "x")])$.sentiment, doc_sentiment(fit)$sentiment)
})

test_that("row names that are partly ids are refused, or warned about where rows are kept", {
  fit <- fit_toy(jst_reversed)
  named <- data.frame(shop = groups, row.names = c(fit$documents[1:5], "nope"))
  expect_error(sentiment_by(fit, ~shop, data = named, n_boot = 0),
    "1 row of `data` has a row name that is not a document of the fit (\"nope\")",
    fixed = TRUE, class = "velmora_error_data_ids")
  expect_error(estimate_effect(fit, ~shop, data = named, n_sims = 10),
    "has a row name that is not a document of the fit", class = "velmora_error_data_ids")
  expect_warning(out <- augment(fit, named),
    "1 row of `data` has a row name that is not a document of the fit (\"nope\"); its new columns are NA.",
    fixed = TRUE, class = "velmora_warning_data")
  expect_identical(is.na(out$.sentiment), c(rep(FALSE, 5), TRUE))
  # `id = NULL` reads the rows in order whatever their names.
  expect_identical(augment(fit, named, id = NULL)$.sentiment, doc_sentiment(fit)$sentiment)
})

test_that("augment() takes `id` as sentiment_by() does, and `by` only as a deprecated alias", {
  fit <- fit_toy()
  data <- data.frame(key = rev(fit$documents), shop = groups)
  out <- augment(fit, data, id = "key")
  expect_identical(out$.sentiment, rev(doc_sentiment(fit)$sentiment))
  expect_warning(old <- augment(fit, data, by = "key"), "`by` of augment() is deprecated",
    fixed = TRUE, class = "velmora_warning_deprecated")
  expect_identical(old, out)
})
