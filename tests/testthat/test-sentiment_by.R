groups <- c("a", "a", "b", "b", "b", "a")

test_that("sentiment_by gives each group's label shares, pair shares and topic sentiment", {
  for (name in names(models)) {
    fit <- fit_toy(models[[name]])
    out <- sentiment_by(fit, groups, n_boot = 0)
    expect_s3_class(out, "velmora_by")
    joint <- velmora:::joint_probabilities(fit)
    labels <- velmora:::label_probabilities(fit)
    for (g in c("a", "b")) {
      docs <- groups == g
      rows <- out[out$group == g, ]
      share <- rows[rows$measure == "label share", ]
      expect_equal(share$estimate, unname(colMeans(labels[docs, ])), label = name)
      pair <- rows[rows$measure == "pair share", ]
      expected <- apply(joint[docs, , , drop = FALSE], c(2, 3), mean)
      expect_equal(pair$estimate, as.vector(expected[cbind(as.character(pair$topic), as.character(pair$sentiment))]))
      expect_identical(unique(rows$n_documents), sum(docs))
      topic <- rows[rows$measure == "topic sentiment", ]
      if (name == "jst") {
        # JST topics are per label: no sentiment of a topic across labels.
        expect_identical(nrow(topic), 0L)
      } else {
        sums <- apply(joint[docs, , , drop = FALSE], c(2, 3), sum)
        conditional <- sums / rowSums(sums)
        expect_equal(topic$estimate, conditional[cbind(as.character(topic$topic), as.character(topic$sentiment))])
      }
    }
    expect_true(all(is.na(out$lower)) && all(out$interval == "none"))
  }
})

test_that("the grouping can be a vector, a column or a formula over metadata", {
  fit <- fit_toy(jst_reversed)
  reference <- sentiment_by(fit, groups, n_boot = 0)
  meta <- data.frame(doc_id = fit$documents, shop = groups, year = c(1, 2, 1, 2, 1, 2))
  shuffled <- meta[c(3, 6, 1, 5, 2, 4), ]
  forms <- list(
    column = sentiment_by(fit, "shop", data = shuffled, n_boot = 0),
    formula = sentiment_by(fit, ~shop, data = shuffled, n_boot = 0),
    in_order = sentiment_by(fit, ~shop, data = meta["shop"], n_boot = 0),
    data_vector = sentiment_by(fit, shuffled$shop, data = shuffled, n_boot = 0)
  )
  for (form in names(forms)) {
    expect_equal(forms[[form]]$estimate, reference$estimate, label = form)
  }
  expect_identical(names(forms$column)[1], "shop")
  two <- sentiment_by(fit, ~ shop + year, data = meta, n_boot = 0)
  expect_identical(names(two)[1:2], c("shop", "year"))
  expect_identical(nrow(unique(two[c("shop", "year")])), 4L)
  # Documents without a group, or with an id `data` lacks, are left out.
  partial <- sentiment_by(fit, c(NA, groups[-1]), n_boot = 0)
  expect_identical(unique(partial$n_documents[partial$group == "a"]), 2L)
  expect_warning(
    extra <- sentiment_by(fit, ~shop, data = rbind(meta, data.frame(doc_id = "nope", shop = "a", year = 1)), n_boot = 0),
    "1 row of `data` has an id that is not a document of the fit"
  )
  expect_equal(extra$estimate, reference$estimate)
})

test_that("the document bootstrap repeats under set.seed and brackets the estimate", {
  fit <- fit_toy(jst_reversed)
  set.seed(5)
  a <- sentiment_by(fit, groups, n_boot = 50)
  set.seed(5)
  b <- sentiment_by(fit, groups, n_boot = 50)
  expect_identical(a, b)
  set.seed(6)
  expect_false(identical(a$lower, sentiment_by(fit, groups, n_boot = 50)$lower))
  expect_true(all(a$interval == "bootstrap"))
  expect_true(all(a$lower <= a$estimate + 1e-12 & a$estimate <= a$upper + 1e-12))
  # A group of one document has nothing to resample.
  single <- sentiment_by(fit, c("x", "y", "y", "y", "y", "y"), n_boot = 20)
  x <- single[single$group == "x", ]
  expect_equal(x$lower, x$estimate)
  expect_equal(x$upper, x$estimate)
})

test_that("with several chains the label shares take the chains' mean and spread", {
  fit <- fit_toy(chains = 3)
  out <- sentiment_by(fit, groups, n_boot = 10, chain = 1)
  share <- out[out$measure == "label share" & out$group == "a", ]
  per_chain <- sapply(1:3, function(k) {
    colMeans(velmora:::label_probabilities(velmora:::chain_fit(fit, k))[groups == "a", ])
  })
  expect_equal(share$estimate, unname(rowMeans(per_chain)))
  expect_equal(share$lower, unname(apply(per_chain, 1, quantile, 0.025)))
  expect_identical(unique(share$interval), "chains")
  expect_identical(unique(out$interval[out$measure == "pair share"]), "bootstrap")
  expect_no_message(sentiment_by(fit, groups, n_boot = 0))
})

test_that("sentiment_by refuses groupings it cannot use", {
  fit <- fit_toy()
  meta <- data.frame(doc_id = fit$documents, shop = groups)
  cases <- list(
    list(list(by = groups[-1]), "`by` must have one value per document of the fit (6), not 5."),
    list(list(by = ~shop), "A formula in `by` needs `data`"),
    list(list(by = "colour", data = meta), "`data` has no column \"colour\" to group by."),
    list(list(by = ~ nothing, data = meta), "`by` can't be evaluated in `data`"),
    list(list(by = list(1)), "`by` must be a vector of groups"),
    list(list(by = ~shop, data = meta[1:3, "shop", drop = FALSE]), "`data` has no column \"doc_id\" of document ids and 3 rows"),
    list(list(by = ~shop, data = meta[c(1, 1, 2), ]), "`data` has several rows for the document \"review1\""),
    list(list(by = rep(NA, 6)), "No document with tokens has a group"),
    list(list(by = groups, level = 1), "`level` must be a number between 0 and 1, not 1."),
    list(list(by = groups, n_boot = -1), "`n_boot` must be a whole number of 0 or more")
  )
  for (case in cases) {
    expect_error(
      do.call(sentiment_by, c(list(fit), case[[1]])),
      case[[2]], fixed = TRUE, class = "velmora_error_input"
    )
  }
  expect_error(sentiment_by(fit), "`by` is missing")
})

test_that("a grouping variable named like a result column keeps both apart", {
  fit <- fit_toy(jst_reversed)
  meta <- data.frame(doc_id = fit$documents, sentiment = groups, topic = 1)
  out <- sentiment_by(fit, ~ sentiment + topic, data = meta, n_boot = 0)
  expect_identical(names(out)[1:5], c("sentiment_group", "topic_group", "measure", "sentiment", "topic"))
  expect_equal(out$estimate, sentiment_by(fit, groups, n_boot = 0)$estimate)
  expect_identical(levels(out$sentiment), fit$sentiments)
  local_pdf_device()
  expect_identical(plot(out), out)
  skip_if_not_installed("ggplot2")
  expect_s3_class(ggplot2::ggplot_build(ggplot2::autoplot(out)), "ggplot_built")
})

test_that("plot and autoplot draw each measure of a grouping", {
  local_pdf_device()
  rev_by <- sentiment_by(fit_toy(jst_reversed), groups, n_boot = 5)
  for (measure in c("label share", "pair share", "topic sentiment")) {
    expect_identical(plot(rev_by, measure = measure), rev_by)
  }
  jst_by <- sentiment_by(fit_toy(jst), groups, n_boot = 5)
  expect_error(plot(jst_by, measure = "topic sentiment"), "`measure` must be one of \"label share\", \"pair share\"")
  skip_if_not_installed("ggplot2")
  p <- ggplot2::autoplot(rev_by, measure = "topic sentiment")
  expect_identical(nrow(ggplot2::ggplot_build(p)$layout$layout), 2L)
  expect_identical(nrow(p$data), 2L * 3L * 2L)
})
