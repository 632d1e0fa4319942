groups <- c("a", "a", "b", "b", "b", "a")
topic_measures <- c("label share", "pair share", "topic sentiment")

test_that("sentiment_by gives each group's label shares, pair shares and topic sentiment", {
  for (name in names(models)) {
    fit <- fit_toy(models[[name]])
    measures <- if (name == "jst") topic_measures[1:2] else topic_measures
    out <- sentiment_by(fit, groups, n_boot = 0, measure = measures)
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
  expect_error(sentiment_by(fit_toy(jst), groups, measure = "topic sentiment"),
    "needs a model whose labels share their topics", class = "velmora_error_input")
})

test_that("prevalence is the default measure, from the call every verb shows", {
  fit <- fit_toy(jst_reversed)
  out <- sentiment_by(fit, groups, n_boot = 0)
  expect_identical(unique(as.character(out$measure)), "prevalence")
  expect_identical(attr(out, "method"), "self_trained")
  expect_identical(attr(out, "estimator"), "pcc")
  # The self-trained call gives "neutral" no probability, so it gets no row.
  expect_setequal(as.character(out$sentiment), c("positive", "negative"))
  totals <- tapply(out$estimate, out$group, sum)
  expect_equal(as.vector(totals), c(1, 1))
  # Classify-and-count is the share of doc_sentiment()'s calls.
  cc <- sentiment_by(fit, groups, n_boot = 0, estimator = "cc")
  calls <- doc_sentiment(fit)$sentiment
  expect_equal(cc$estimate[cc$group == "a" & cc$sentiment == "positive"], mean(calls[groups == "a"] == "positive"))
  mixture <- sentiment_by(fit, groups, n_boot = 0, method = "mixture")
  expect_identical(attr(mixture, "method"), "mixture")
  expect_setequal(as.character(mixture$sentiment), fit$sentiments)
  expect_output(print(out), "over the call of doc_sentiment(method = \"self_trained\")", fixed = TRUE)
})

# Posteriors of a classifier that separates the labels but is not calibrated
# (its log-odds are a quarter of the true ones, so hard calls are biased
# towards the overall rate in every group), and anchor calls that, like the
# lexicon's, err but follow the calibrated odds.
planted_posteriors <- function(shares = c(0.2, 0.5, 0.8), n = 4000, seed = 7) {
  set.seed(seed)
  group <- rep(seq_along(shares), each = n)
  truth <- stats::rbinom(length(group), 1, shares[group])
  score <- stats::rnorm(length(group), ifelse(truth == 1, 1, -1))
  calibrated <- stats::plogis(2 * score)
  probs <- cbind(positive = stats::plogis(score / 2), negative = 1 - stats::plogis(score / 2))
  anchor <- ifelse(stats::runif(length(group)) < calibrated, 1L, 2L)
  list(probs = probs, group = group, truth = tapply(truth, group, mean), anchor = anchor)
}

test_that("prevalence recovers planted shares that classify-and-count misses", {
  p <- planted_posteriors()
  est <- velmora:::prevalence(list(p$probs), p$group, 3L, p$anchor, 1:2, "em", n_boot = 0)
  expect_equal(est$slope, 4, tolerance = 0.1)
  expect_lt(max(abs(est$estimate[, 1] - p$truth)), 0.03)
  acc <- velmora:::prevalence(list(p$probs), p$group, 3L, p$anchor, 1:2, "acc", n_boot = 0)
  expect_lt(max(abs(acc$estimate[, 1] - p$truth)), 0.03)
  # Hard calls squeeze the groups towards the middle.
  cc <- velmora:::prevalence(list(p$probs), p$group, 3L, p$anchor, 1:2, "cc", n_boot = 0)
  expect_gt(max(abs(cc$estimate[, 1] - p$truth)), 0.08)
  expect_equal(est$difference[, 1], est$estimate[, 1] - est$overall[1])
  # The bootstrap intervals hold the truth and repeat under set.seed().
  set.seed(1)
  boot <- velmora:::prevalence(list(p$probs), p$group, 3L, p$anchor, 1:2, "em", n_boot = 60)
  q <- apply(boot$draws[, , 1], 2, stats::quantile, c(0.005, 0.995))
  expect_true(all(q[1, ] <= p$truth & p$truth <= q[2, ]))
  set.seed(1)
  expect_identical(velmora:::prevalence(list(p$probs), p$group, 3L, p$anchor, 1:2, "em", n_boot = 60), boot)
})

test_that("prevalence on a planted corpus follows the groups' planted shares", {
  planted <- planted_fits()
  fit <- planted$fits$jst
  label <- planted$corpus$label[planted$train]
  # Groups made to differ: most positive documents in "up", most negative in "down".
  set.seed(3)
  group <- ifelse(stats::runif(length(label)) < ifelse(label == "positive", 0.8, 0.2), "up", "down")
  truth <- tapply(label == "positive", group, mean)
  positive <- function(out) {
    pos <- out[out$sentiment == "positive", ]
    stats::setNames(pos$estimate, pos$group)[names(truth)]
  }
  set.seed(4)
  out <- sentiment_by(fit, group, n_boot = 100)
  pos <- out[out$sentiment == "positive", ]
  expect_true(all(pos$lower <= pos$estimate & pos$estimate <= pos$upper))
  expect_true(all(pos$difference_lower <= pos$difference & pos$difference <= pos$difference_upper))
  expect_gt(pos$difference[pos$group == "up"], 0.1)
  expect_lt(max(abs(positive(out) - truth)), 0.12)
  # The groups differ by prevalence alone, where the EM undoes the squeeze
  # of the mean posterior.
  em <- sentiment_by(fit, group, n_boot = 0, estimator = "em")
  expect_lt(max(abs(positive(em) - truth)), 0.08)
  expect_gt(diff(positive(em)), diff(positive(out)))
})

test_that("the grouping can be a vector, a column or a formula over metadata", {
  fit <- fit_toy(jst_reversed)
  reference <- sentiment_by(fit, groups, n_boot = 0, measure = topic_measures)
  meta <- data.frame(doc_id = fit$documents, shop = groups, year = c(1, 2, 1, 2, 1, 2))
  shuffled <- meta[c(3, 6, 1, 5, 2, 4), ]
  forms <- list(
    column = sentiment_by(fit, "shop", data = shuffled, n_boot = 0, measure = topic_measures),
    formula = sentiment_by(fit, ~shop, data = shuffled, n_boot = 0, measure = topic_measures),
    in_order = sentiment_by(fit, ~shop, data = meta["shop"], n_boot = 0, measure = topic_measures),
    stated_order = sentiment_by(fit, ~shop, data = meta, id = NULL, n_boot = 0, measure = topic_measures),
    data_vector = sentiment_by(fit, shuffled$shop, data = shuffled, n_boot = 0, measure = topic_measures)
  )
  for (form in names(forms)) {
    expect_equal(forms[[form]]$estimate, reference$estimate, label = form)
  }
  expect_identical(names(forms$column)[1], "shop")
  two <- sentiment_by(fit, ~ shop + year, data = meta, n_boot = 0)
  expect_identical(names(two)[1:2], c("shop", "year"))
  expect_identical(nrow(unique(two[c("shop", "year")])), 4L)
  # Documents without a group, or without a row in `data`, are left out.
  partial <- sentiment_by(fit, c(NA, groups[-1]), n_boot = 0)
  expect_identical(unique(partial$n_documents[partial$group == "a"]), 2L)
  fewer <- sentiment_by(fit, ~shop, data = shuffled[-1, ], n_boot = 0)
  expect_identical(unique(fewer$n_documents[fewer$shop == "b"]), 2L)
})

test_that("rows of data are matched by id, never taken in a guessed order", {
  fit <- fit_toy(jst_reversed)
  meta <- data.frame(doc_id = fit$documents, shop = groups)
  shuffled <- meta[c(3, 6, 1, 5, 2, 4), ]
  renamed <- stats::setNames(shuffled, c("name", "shop"))
  cases <- list(
    # The ids sit in another column: the rows may be in another order.
    list(list(by = ~shop, data = renamed), "its column \"name\" holds document names", "velmora_error_data_ids"),
    list(list(by = ~shop, data = renamed, id = "key"), "its column \"name\" holds document names", "velmora_error_data_ids"),
    list(list(by = ~shop, data = meta["shop"], id = "key"), "`id` must name a column of `data`; \"key\" is not one.", "velmora_error_input"),
    list(list(by = ~shop, data = meta, id = c("doc_id", "shop")), "`id` must be the name of a column of `data`, or NULL", "velmora_error_input"),
    list(list(by = ~shop, data = rbind(meta, data.frame(doc_id = "nope", shop = "a"))),
      "1 row of `data` has an id that is not a document of the fit (\"nope\")", "velmora_error_data_ids"),
    list(list(by = ~shop, data = meta[c(1, 1, 2), ]), "`data` has several rows for the document \"review1\"", "velmora_error_data_ids"),
    list(list(by = ~shop, data = meta[1:3, "shop", drop = FALSE]), "`data` has no column \"doc_id\" of document ids and 3 rows", "velmora_error_input"),
    list(list(by = ~shop, data = meta[1:3, ], id = NULL), "and 3 rows for the fit's 6 documents", "velmora_error_input")
  )
  for (case in cases) {
    expect_error(do.call(sentiment_by, c(list(fit), case[[1]])), case[[2]], fixed = TRUE, class = case[[3]])
  }
  # Matched by id, the shuffled rows give the groups of the ordered ones.
  expect_equal(sentiment_by(fit, ~shop, data = renamed, id = "name", n_boot = 0)$estimate,
    sentiment_by(fit, groups, n_boot = 0)$estimate)
})

test_that("the document bootstrap repeats under set.seed and brackets the estimate", {
  fit <- fit_toy(jst_reversed)
  for (measure in list("prevalence", topic_measures)) {
    set.seed(5)
    a <- sentiment_by(fit, groups, n_boot = 50, measure = measure)
    set.seed(5)
    b <- sentiment_by(fit, groups, n_boot = 50, measure = measure)
    expect_identical(a, b)
    set.seed(6)
    expect_false(identical(a$lower, sentiment_by(fit, groups, n_boot = 50, measure = measure)$lower))
    expect_true(all(a$interval == "bootstrap"))
    expect_true(all(a$lower <= a$estimate + 1e-12 & a$estimate <= a$upper + 1e-12))
  }
  # A group of one document has nothing to resample.
  single <- sentiment_by(fit, c("x", "y", "y", "y", "y", "y"), n_boot = 20, measure = topic_measures)
  x <- single[single$group == "x", ]
  expect_equal(x$lower, x$estimate)
  expect_equal(x$upper, x$estimate)
})

test_that("with several chains the label shares take the chains' mean and spread", {
  fit <- fit_toy(chains = 3)
  out <- sentiment_by(fit, groups, n_boot = 10, chain = 1, measure = c("label share", "pair share"))
  share <- out[out$measure == "label share" & out$group == "a", ]
  per_chain <- sapply(1:3, function(k) {
    colMeans(velmora:::label_probabilities(velmora:::chain_fit(fit, k))[groups == "a", ])
  })
  # With `chain`, the label shares are that chain's alone.
  expect_equal(share$estimate, unname(per_chain[, 1]))
  out <- suppressMessages(sentiment_by(fit, groups, n_boot = 10, measure = c("label share", "pair share")))
  share <- out[out$measure == "label share" & out$group == "a", ]
  expect_equal(share$estimate, unname(rowMeans(per_chain)))
  expect_equal(share$lower, unname(apply(per_chain, 1, quantile, 0.025)))
  expect_identical(unique(share$interval), "chains")
  expect_identical(unique(out$interval[out$measure == "pair share"]), "bootstrap")
  expect_no_message(sentiment_by(fit, groups, n_boot = 0, measure = "pair share"))
  # Prevalence takes every chain's call: the point estimate averages them.
  # (a toy fit's groups follow its random topics: the vocabulary warning is beside the point)
  quiet <- function(...) suppressWarnings(sentiment_by(...), classes = "velmora_warning_vocabulary")
  prevalence <- quiet(fit, groups, n_boot = 0)
  each <- sapply(1:3, function(k) quiet(fit, groups, n_boot = 0, chain = k)$estimate)
  expect_equal(prevalence$estimate, rowMeans(each))
})

test_that("a time variable gives a series per calendar period, with gaps left empty", {
  fit <- fit_toy(jst_reversed)
  dates <- as.Date(c("2024-01-03", "2024-01-30", "2024-04-02", "2024-04-20", "2024-01-10", "2024-04-29"))
  monthly <- sentiment_by(fit, time = dates, n_boot = 0)
  expect_identical(names(monthly)[1], "period")
  expect_identical(unique(monthly$period), as.Date(c("2024-01-01", "2024-02-01", "2024-03-01", "2024-04-01")))
  gap <- monthly[monthly$period %in% as.Date(c("2024-02-01", "2024-03-01")), ]
  expect_true(all(is.na(gap$estimate)) && all(gap$n_documents == 0L) && all(gap$interval == "none"))
  expect_identical(unique(monthly$n_documents[monthly$period == as.Date("2024-01-01")]), 3L)
  # The January rows are the prevalence of the January documents as a group.
  as_group <- sentiment_by(fit, ifelse(format(dates, "%m") == "01", "jan", "apr"), n_boot = 0)
  expect_equal(monthly$estimate[monthly$period == as.Date("2024-01-01")],
    as_group$estimate[as_group$group == "jan"])
  expect_identical(length(unique(sentiment_by(fit, time = dates, unit = "day", n_boot = 0)$period)), 118L)
  weekly <- sentiment_by(fit, time = dates, unit = "week", n_boot = 0)
  # Weeks start on Monday: 2024-01-03 is in the week of Monday 1 January.
  expect_identical(min(weekly$period), as.Date("2024-01-01"))
  expect_true(all(format(weekly$period, "%u") == "1"))
  expect_identical(unique(sentiment_by(fit, time = dates, unit = "quarter", n_boot = 0)$period),
    as.Date(c("2024-01-01", "2024-04-01")))
  expect_identical(unique(sentiment_by(fit, time = as.POSIXct(dates, tz = "UTC"), unit = "year", n_boot = 0)$period),
    as.Date("2024-01-01"))
  # Series per group, and per topic with the topic measures.
  meta <- data.frame(doc_id = fit$documents, shop = groups, day = dates)
  both <- sentiment_by(fit, ~shop, data = meta, time = ~day, n_boot = 0, measure = c("prevalence", "topic sentiment"))
  expect_identical(names(both)[1:2], c("shop", "period"))
  expect_identical(nrow(both), 2L * 4L * (2L + 3L * 2L))
  # Smoothing keeps the gaps and leaves a constant series as it is.
  for (smooth in c("moving_average", "loess")) {
    s <- sentiment_by(fit, time = dates, n_boot = 10, smooth = smooth)
    expect_identical(is.na(s$estimate), is.na(monthly$estimate), label = smooth)
    expect_identical(attr(s, "smooth"), smooth)
  }
  # A local linear fit at the ends of a sparse series stays within the shares' range.
  sparse <- sentiment_by(fit, time = as.Date("2020-01-01") + c(0, 400, 800, 1200, 1600, 2000),
    unit = "day", n_boot = 10, smooth = "loess")
  expect_true(all(sparse$estimate >= 0 & sparse$estimate <= 1, na.rm = TRUE))
  expect_true(all(sparse$lower >= 0 & sparse$upper <= 1, na.rm = TRUE))
  expect_true(all(abs(sparse$difference) <= 1, na.rm = TRUE))
  L <- velmora:::smoother_matrix(c(1, 2, 4, 7, 8), c(3, 1, 2, 5, 1), "loess", 0.75, 3)
  expect_equal(rowSums(L), rep(1, 5))
  expect_equal(as.vector(L %*% c(1, 2, 4, 7, 8)), c(1, 2, 4, 7, 8))
  M <- velmora:::smoother_matrix(c(1, 2, 4), c(1, 1, 2), "moving_average", 0.75, 3)
  expect_equal(M[2, ], c(0.5, 0.5, 0))
  # Plots draw lines with ribbons; the base plot breaks them at the gap.
  local_pdf_device()
  expect_identical(plot(monthly), monthly)
  expect_identical(plot(both, measure = "topic sentiment"), both)
  skip_if_not_installed("ggplot2")
  built <- ggplot2::ggplot_build(ggplot2::autoplot(s))
  expect_identical(ggplot2::autoplot(monthly)$labels$x, "Period (month)")
  expect_s3_class(built, "ggplot_built")
})

test_that("a column of dates in `by` with a `unit` is the time", {
  fit <- fit_toy(jst_reversed)
  meta <- data.frame(doc_id = fit$documents, shop = rep(c("a", "b"), 3),
    day = as.Date(c("2024-01-03", "2024-01-30", "2024-04-02", "2024-04-20", "2024-01-10", "2024-04-29")))
  meta$other <- meta$day + 1
  same <- list(
    list(quote(sentiment_by(fit, ~ day, data = meta, unit = "month", n_boot = 5)),
         quote(sentiment_by(fit, time = ~ day, data = meta, unit = "month", n_boot = 5))),
    list(quote(sentiment_by(fit, ~ shop + day, data = meta, unit = "week", n_boot = 5)),
         quote(sentiment_by(fit, ~ shop, data = meta, time = ~ day, unit = "week", n_boot = 5))),
    list(quote(sentiment_by(fit, "day", data = meta, unit = "month", n_boot = 0, smooth = "moving_average")),
         quote(sentiment_by(fit, time = "day", data = meta, unit = "month", n_boot = 0, smooth = "moving_average")))
  )
  for (case in same) {
    set.seed(1)
    a <- eval(case[[1]])
    set.seed(1)
    expect_identical(a, eval(case[[2]]), label = deparse(case[[1]]))
  }
  # Without a unit, dates group as any value does: a group per day.
  expect_identical(nrow(unique(sentiment_by(fit, ~ day, data = meta, n_boot = 0)["day"])), 6L)
  expect_error(sentiment_by(fit, ~ day + other, data = meta, unit = "month"),
    "`by` holds 2 columns of dates (\"day\", \"other\") and `unit` is given; name the one that is the time with `time =`",
    fixed = TRUE, class = "velmora_error_input")
})

test_that("series plots break at empty periods and draw a period alone as a point with its interval", {
  fit <- fit_toy(jst_reversed)
  # Months: January and February, none in March, April alone, none in May, June.
  dates <- as.Date(c("2024-01-03", "2024-02-10", "2024-04-02", "2024-06-20", "2024-01-10", "2024-02-29"))
  set.seed(1)
  s <- sentiment_by(fit, time = dates, n_boot = 20)
  rows <- velmora:::by_panels(s, NULL, NULL)$rows
  pos <- rows[rows$sentiment == "positive", ]
  expect_identical(format(pos$period, "%m"), sprintf("%02d", 1:6))
  expect_identical(pos$run, c(0L, 0L, NA, 1L, NA, 2L))
  expect_identical(pos$single, c(FALSE, FALSE, FALSE, TRUE, FALSE, TRUE))
  skip_if_not_installed("ggplot2")
  p <- ggplot2::autoplot(s)
  # The lines join January to February only; April and June are point ranges
  # with their intervals.
  lines <- ggplot2::layer_data(p, 2L)
  expect_identical(nrow(lines), 2L * 2L)
  ranges <- ggplot2::layer_data(p, 3L)
  expect_identical(nrow(ranges), 2L * 2L)
  lone <- s[s$sentiment == "positive" & format(s$period, "%m") %in% c("04", "06"), ]
  expect_equal(sort(ranges$ymin[ranges$colour == ranges$colour[1]]), sort(lone$lower))
})

test_that("sentiment_by refuses groupings and settings it cannot use", {
  fit <- fit_toy()
  meta <- data.frame(doc_id = fit$documents, shop = groups, day = "2024-01-01")
  cases <- list(
    list(list(by = groups[-1]), "`by` must have one value per document of the fit (6), not 5."),
    list(list(by = ~shop), "A formula in `by` needs `data`"),
    list(list(by = "colour", data = meta), "`data` has no column \"colour\" to group by."),
    list(list(by = ~ nothing, data = meta), "`by` can't be evaluated in `data`"),
    list(list(by = list(1)), "`by` must be a vector of groups"),
    list(list(by = rep(NA, 6)), "No document with tokens has a group"),
    list(list(by = groups, level = 1), "`level` must be a number between 0 and 1, not 1."),
    list(list(by = groups, n_boot = -1), "`n_boot` must be a whole number of 0 or more"),
    list(list(by = groups, measure = "share"), "`measure` must be some of"),
    list(list(by = groups, estimator = "mean"), "`estimator` must be one of \"pcc\", \"em\", \"acc\", \"cc\""),
    list(list(by = groups, smooth = "loess"), "`smooth` needs `time`"),
    list(list(time = ~day, data = meta), "`time` must be dates or date-times"),
    list(list(time = rep(as.Date(NA), 6)), "`time` has no date that is not `NA`."),
    list(list(time = Sys.Date() + 1:6, smooth = "moving_average", window = 2), "`window` must be odd, not 2."),
    list(list(time = Sys.Date() + 1:6, smooth = "loess", span = 0), "`span` must be a number above 0"),
    list(list(time = Sys.Date() + 1:6, unit = "hour"), "`unit` must be one of"),
    list(list(time = as.Date("2024-01-01") + c(1e8, 1:5)), "`time` has dates that are not finite"),
    list(list(time = as.Date("2024-01-01") + c(-Inf, 1:5)), "`time` has dates that are not finite"),
    list(list(time = as.POSIXct("2024-01-01", tz = "UTC") + c(1e15, 1:5)),
         "fall outside the years 1 to 9999")
  )
  for (case in cases) {
    expect_error(
      do.call(sentiment_by, c(list(fit), case[[1]])),
      case[[2]], fixed = TRUE, class = "velmora_error_input"
    )
  }
  expect_error(sentiment_by(fit), "`by` is missing", class = "velmora_error_input")
})

test_that("resamples beyond any memory are refused as such, before the bootstrap runs", {
  # AddressSanitizer aborts on an allocation that R would refuse.
  skip_if(nzchar(Sys.getenv("VELMORA_SANITIZE")), "allocations fail hard under AddressSanitizer")
  fit <- fit_toy(jst_reversed)
  expect_error(sentiment_by(fit, groups, n_boot = .Machine$integer.max), "use a smaller `n_boot`",
               fixed = TRUE, class = "velmora_error_memory")
  # A daily series from year 1 to 9999 has 3.65 million periods per group.
  skip_on_cran()
  ends <- as.Date(c("0001-01-01", "9999-12-31"))[c(1, 2, 1, 2, 1, 2)]
  heap <- gc()[2, c(2, 4)]
  mem.maxVSize(ceiling(max(heap)) + 50)
  e <- tryCatch(sentiment_by(fit, groups, time = ends, unit = "day", n_boot = 0), error = identity)
  mem.maxVSize(Inf)
  expect_s3_class(e, "velmora_error_memory")
  expect_match(conditionMessage(e), "use a longer `unit`, or fewer groups", fixed = TRUE)
})

test_that("print shows the first rows and says how many more there are", {
  fit <- fit_toy(jst_reversed)
  out <- sentiment_by(fit, groups, n_boot = 0, measure = c("prevalence", "pair share"))
  printed <- capture.output(print(out))
  expect_match(printed[1], "<velmora sentiment by group> 2 groups; intervals at 95%", fixed = TRUE)
  expect_identical(printed[length(printed)], sprintf("# ... with %d more rows", nrow(out) - 10L))
  expect_false(any(grepl("more rows", capture.output(print(out, n = 100)))))
  expect_error(print(out, n = 0), "`n` must be a positive whole number")
})

test_that("a grouping variable named like a result column keeps both apart", {
  fit <- fit_toy(jst_reversed)
  meta <- data.frame(doc_id = fit$documents, sentiment = groups, topic = 1)
  out <- sentiment_by(fit, ~ sentiment + topic, data = meta, n_boot = 0, measure = topic_measures)
  expect_identical(names(out)[1:5], c("sentiment_group", "topic_group", "measure", "sentiment", "topic"))
  expect_equal(out$estimate, sentiment_by(fit, groups, n_boot = 0, measure = topic_measures)$estimate)
  expect_identical(levels(out$sentiment), fit$sentiments)
  local_pdf_device()
  expect_identical(plot(out), out)
  skip_if_not_installed("ggplot2")
  expect_s3_class(ggplot2::ggplot_build(ggplot2::autoplot(out)), "ggplot_built")
})

test_that("plot and autoplot draw each measure of a grouping, labelled", {
  local_pdf_device()
  rev_by <- sentiment_by(fit_toy(jst_reversed), groups, n_boot = 5, measure = c("prevalence", topic_measures))
  for (measure in c("prevalence", topic_measures)) {
    expect_identical(plot(rev_by, measure = measure), rev_by)
  }
  jst_by <- sentiment_by(fit_toy(jst), groups, n_boot = 5, measure = topic_measures[1:2])
  expect_error(plot(jst_by, measure = "topic sentiment"), "`measure` must be one of \"label share\", \"pair share\"")
  skip_if_not_installed("ggplot2")
  p <- ggplot2::autoplot(rev_by, measure = "topic sentiment")
  expect_identical(nrow(ggplot2::ggplot_build(p)$layout$layout), 2L)
  expect_identical(nrow(p$data), 2L * 3L * 2L)
  p <- ggplot2::autoplot(rev_by)
  expect_identical(p$labels$x, "group")
  expect_identical(p$labels$colour, "Sentiment")
  # Shares are drawn from 0.
  expect_lte(ggplot2::ggplot_build(p)$layout$panel_params[[1]]$y.range[1], 0)
})

test_that("a damaged result is refused by name; a selection of its columns still prints", {
  out <- sentiment_by(fit_toy(), groups, n_boot = 0)
  timed <- sentiment_by(fit_toy(), time = as.Date("2024-01-01") + 0:5 * 40, n_boot = 0)
  # `$<-` keeps the class and the attributes, as a user's edit would.
  set <- function(x, column, value) {
    x[[column]] <- value
    x
  }
  cases <- list(
    list(set(out, "estimate", "a"), "its column `estimate` must be numbers"),
    list(out[, setdiff(names(out), "measure")], "its column `measure` must be labels"),
    list(`attr<-`(out, "group_columns", "shop"), "it has no grouping column \"shop\""),
    list(`attr<-`(out, "level", 2), "its attribute `level` must be a number between 0 and 1"),
    list(set(timed, "period", as.character(timed$period)), "its column `period` must be dates"),
    list(set(out, "measure", "other"), "its column `measure` has none of \"prevalence\""),
    list(out[0, ], "it has no rows"),
    list(`attr<-`(out, "method", NULL), "its attribute `method` must be a string")
  )
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  for (case in cases) {
    expect_error(plot(case[[1]]), case[[2]], fixed = TRUE, class = "velmora_error_input")
    expect_error(ggplot2::autoplot(case[[1]]), "`object` is not a complete result of sentiment_by()",
                 fixed = TRUE, class = "velmora_error_input")
  }
  expect_error(capture.output(print(`attr<-`(out, "level", "a"))), "its attribute `level`",
               class = "velmora_error_input")
  expect_error(capture.output(print(out, right = NA)), "`...` was passed on to print()",
               fixed = TRUE, class = "velmora_error_input")
  expect_error(suppressWarnings(plot(out, type = "topic")), "`...` was passed on to the plotting functions",
               fixed = TRUE, class = "velmora_error_input")
  kept <- out[c("sentiment", "estimate")]
  expect_no_error(capture.output(print(kept)))
  expect_no_error(capture.output(print(out[0, ])))
})
