pair_names_of <- function(fit) paste(rep(fit$sentiments, each = length(fit$topics)), fit$topics, sep = "_")

effect_row <- function(effect, outcome, term) {
  t <- tidy(effect)
  t[t$outcome == outcome & t$term == term, ]
}

test_that("a planted effect on the positive share is recovered, and a null covariate's interval covers 0", {
  planted <- planted_effect_fits()
  corpus <- planted$corpus
  truth <- unname(stats::coef(stats::lm(corpus$positive_share ~ group, corpus$data))["groupB"])
  for (fit in planted$fits) {
    set.seed(1)
    effect <- estimate_effect(fit, ~ group + noise, data = corpus$data, method = "mixture")
    # The posterior-mean mixture of a document of n tokens shrinks its share
    # towards 1 / S by n / (n + S gamma); the planted effect shrinks with it.
    shrunk <- truth * 40 / (40 + 2 * fit$priors$gamma)
    b <- effect_row(effect, "positive", "groupB")
    expect_lt(abs(b$estimate - shrunk), 0.02)
    expect_true(b$conf.low < shrunk + 0.005 && b$conf.high > shrunk - 0.005)
    expect_equal(effect_row(effect, "negative", "groupB")$estimate, -b$estimate)
    noise <- effect_row(effect, "positive", "noise")
    expect_true(noise$conf.low < 0 && noise$conf.high > 0)

    # The default call: the share of documents called positive moves the same way.
    set.seed(1)
    called <- effect_row(estimate_effect(fit, ~ group, data = corpus$data, outcome = "sentiment"),
      "positive", "groupB")
    expect_gt(called$conf.low, 0.05)
  }
})

test_that("a planted topic effect is recovered for the label-topic pairs", {
  planted <- planted_effect_fits()
  corpus <- planted$corpus
  fit <- planted$fits$jst
  set.seed(2)
  effect <- estimate_effect(fit, ~ group, data = corpus$data, outcome = "topics", n_sims = 300)
  # Group B moves 0.3 of its topic mixture to topic 1: under the positive
  # label, P(positive, topic 1) goes from 0.35 x 0.5 to 0.65 x 0.65 and
  # P(positive, topic 2) from 0.35 x 0.5 to 0.65 x 0.35.
  planted_effect <- c(0.65 * 0.65 - 0.35 * 0.5, 0.65 * 0.35 - 0.35 * 0.5)
  words <- top_words(fit, n = 5, chain = 1)
  for (z in 1:2) {
    owner <- vapply(fit$topics, function(topic) {
      mean(words$word[words$sentiment == "positive" & words$topic == topic] %in% corpus$planted_words[[z]])
    }, numeric(1))
    expect_equal(max(owner), 1)
    b <- effect_row(effect, paste0("positive_", names(which.max(owner))), "groupB")
    expect_lt(abs(b$estimate - planted_effect[z]), 0.03)
  }
  expect_setequal(levels(tidy(effect)$outcome), pair_names_of(fit))
})

test_that("the spread between chains is carried into the intervals", {
  planted <- planted_effect_fits()
  corpus <- planted$corpus
  fit <- planted$fits$jst
  # A second chain whose positive share is 0.2 higher in group B only.
  shifted <- fit
  b <- corpus$data$group[match(fit$documents, corpus$data$doc_id)] == "B"
  pi <- shifted$chains$chain2$pi
  pi[b, "positive"] <- pmin(1, pi[b, "positive"] + 0.2)
  pi[b, "negative"] <- 1 - pi[b, "positive"]
  shifted$chains$chain2$pi <- pi
  one <- velmora:::chain_fit(shifted, 1L)
  two <- velmora:::chain_fit(shifted, 2L)
  set.seed(3)
  both <- effect_row(estimate_effect(shifted, ~ group, data = corpus$data, outcome = "sentiment",
    method = "mixture"), "positive", "groupB")
  set.seed(3)
  alone <- lapply(list(one, two), function(f) {
    effect_row(estimate_effect(f, ~ group, data = corpus$data, outcome = "sentiment", method = "mixture"),
      "positive", "groupB")
  })
  # The estimate is the chains' mean; the pooled interval spans both chains'.
  expect_equal(both$estimate, mean(c(alone[[1]]$estimate, alone[[2]]$estimate)))
  expect_gt(both$std.error, 3 * max(alone[[1]]$std.error, alone[[2]]$std.error))
  expect_lt(both$conf.low, alone[[1]]$estimate)
  expect_gt(both$conf.high, alone[[2]]$estimate)
})

test_that("rows are matched to documents by id, in any order, or taken in the fit's order", {
  planted <- planted_effect_fits()
  corpus <- planted$corpus
  fit <- planted$fits$jst_reversed
  run <- function(data, ...) {
    set.seed(4)
    tidy(estimate_effect(fit, ~ group + noise, data = data, outcome = "sentiment", n_sims = 50, ...))
  }
  reference <- run(corpus$data)
  expect_equal(run(corpus$data[rev(seq_len(nrow(corpus$data))), ]), reference)
  expect_equal(run(corpus$data[-1]), reference)
  expect_equal(run(corpus$data, id = NULL), reference)
  renamed <- corpus$data
  names(renamed)[1] <- "id"
  expect_equal(run(renamed, id = "id"), reference)
  # Levels no document has are dropped, as lm() drops them.
  more_levels <- corpus$data
  more_levels$group <- factor(more_levels$group, levels = c("A", "B", "C"))
  expect_equal(run(more_levels), reference)

  # Documents without a row, or with a missing covariate, are left out.
  part <- corpus$data[1:300, ]
  part$noise[1:10] <- NA
  set.seed(4)
  e <- estimate_effect(fit, ~ group + noise, data = part, outcome = "sentiment", n_sims = 50)
  expect_equal(e$n_documents, 290)
})

test_that("bad input gets a classed error naming the argument", {
  planted <- planted_effect_fits()
  corpus <- planted$corpus
  fit <- planted$fits$jst
  d <- corpus$data
  twice <- rbind(d, d[1, ])
  strangers <- d
  strangers$doc_id <- paste0("x", strangers$doc_id)
  d$copy <- d$noise * 2
  cases <- list(
    list(quote(estimate_effect(fit, data = d)), "`formula` must be a one-sided formula"),
    list(quote(estimate_effect(fit, positive ~ group, data = d)), "`formula` must be a one-sided formula"),
    list(quote(estimate_effect(fit, ~ group)), "`data` is missing"),
    list(quote(estimate_effect(fit, ~ group, data = as.list(d))), "`data` must be a data frame"),
    list(quote(estimate_effect(fit, ~ group, data = d[-1][1:10, ])), "`data` has no column \"doc_id\""),
    list(quote(estimate_effect(fit, ~ group, data = strangers)), "a document of the fit"),
    list(quote(estimate_effect(fit, ~ group, data = twice)), "`data` has several rows for the document"),
    list(quote(estimate_effect(fit, ~ unknown, data = d)), "`formula` can't be evaluated in `data`"),
    list(quote(estimate_effect(fit, ~ noise + copy, data = d)), "`formula` gives collinear terms"),
    list(quote(estimate_effect(fit, ~ one, data = transform(d, one = factor("x")))), "`formula` gives no design"),
    list(quote(estimate_effect(fit, ~ -1, data = d)), "`formula` has no term and no intercept"),
    list(quote(estimate_effect(fit, ~ group, data = d, outcome = "words")), "`outcome` must be"),
    list(quote(estimate_effect(fit, ~ group, data = d, n_sims = 1)), "`n_sims` must be"),
    list(quote(estimate_effect(fit, ~ group, data = d, level = 95)), "`level` must be"),
    list(quote(estimate_effect(fit, ~ group, data = d, id = NA)), "`id` must be"),
    list(quote(estimate_effect(fit, ~ group, data = d, id = "key")), "`data` has no column \"key\", but its column \"doc_id\" holds"),
    list(quote(estimate_effect(fit, ~ group, data = d[-1], id = "key")), "`id` must name a column of `data`"),
    list(quote(estimate_effect("fit", ~ group, data = d)), "`fit` must be a model"),
    list(quote(estimate_effect(fit, ~ group + noise, data = transform(d, noise = replace(noise, 3, Inf)))),
      "`data` must give finite covariate values; \"noise\" has infinite ones.")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, class = "velmora_error_input")
  }
  # Draws beyond the memory R may take (a limit, rather than an allocation no
  # machine has, which would leave R's heap target that large for later tests).
  skip_on_cran()
  skip_if(nzchar(Sys.getenv("VELMORA_SANITIZE")), "allocations fail hard under AddressSanitizer")
  heap <- gc()[2, c(2, 4)]
  mem.maxVSize(ceiling(max(heap)) + 10)
  e <- tryCatch(estimate_effect(fit, ~ group, data = d, n_sims = 2e6), error = identity)
  mem.maxVSize(Inf)
  expect_s3_class(e, "velmora_error_memory")
  expect_match(conditionMessage(e), "give fewer `n_sims`", fixed = TRUE)
})

test_that("splines, predictions, summary and plots", {
  planted <- planted_effect_fits()
  corpus <- planted$corpus
  fit <- planted$fits$jst
  d <- corpus$data
  d$when <- seq(2000, 2010, length.out = nrow(d))
  set.seed(6)
  effect <- estimate_effect(fit, ~ group + s(when, 3), data = d, outcome = "sentiment", method = "mixture",
    n_sims = 100)
  t <- tidy(effect)
  expect_named(t, c("outcome", "kind", "term", "estimate", "std.error", "conf.low", "conf.high",
    "statistic", "p.value"))
  expect_equal(unique(t$term), c("(Intercept)", "groupB", "s(when, 3)1", "s(when, 3)2", "s(when, 3)3"))
  expect_true(all(t$conf.low <= t$estimate & t$estimate <= t$conf.high))

  # Predictions keep the spline's knots: the documents' own covariates give
  # the least-squares fitted values of the mixture averaged over chains.
  pred <- predict(effect, outcomes = "positive")
  y <- rowMeans(sapply(1:2, function(k) {
    doc_sentiment(fit, chain = k, method = "mixture")$positive[match(d$doc_id, fit$documents)]
  }))
  expect_equal(pred$estimate, unname(stats::fitted(stats::lm(y ~ group + splines::ns(when, 3), d))))
  grid <- predict(effect, newdata = data.frame(group = "A", when = c(2000, 2005, 2010)))
  expect_equal(nrow(grid), 6)
  expect_true(all(is.finite(grid$conf.low)))

  out <- capture.output(summary(effect))
  expect_true(any(grepl("Outcome: positive (sentiment)", out, fixed = TRUE)))
  expect_true(any(grepl("^groupB", out)))
  expect_output(print(effect), "by the method of composition")

  png(tempfile(fileext = ".png"))
  on.exit(grDevices::dev.off())
  drawn <- plot(effect)
  expect_equal(unique(as.character(drawn$term)), "groupB")
  # Two outcomes, one term: a panel per term, the outcomes in rows.
  expect_equal(levels(drawn$panel), "groupB")
  expect_equal(as.character(drawn$row), c("positive", "negative"))
  one <- plot(effect, outcomes = "positive")
  expect_equal(as.character(one$panel), "positive")
  curve <- plot(effect, covariate = "when")
  expect_equal(nrow(curve), 2 * 40)
  cases <- list(
    list(quote(plot(effect, covariate = "year")), "`covariate` must be one of"),
    # Extras go to graphics::plot(), which names its own refusal.
    list(quote(plot(effect, type = "topic")), "`...` was passed on to graphics::plot(), which refused it"),
    list(quote(plot(effect, covariate = "when", type = "topic")), "`...` was passed on to graphics::plot()"),
    list(quote(predict(effect, newdata = data.frame(group = "A", when = NA))),
      "`newdata` must give every covariate a value; \"when\" has missing values."),
    list(quote(predict(effect, newdata = data.frame(group = NA, when = 2001))),
      "`newdata` must give every covariate a value; \"group\" has missing values."),
    # A covariate left out is not looked up where the formula was written.
    list(quote(predict(effect, newdata = data.frame(group = "A"))),
      "`newdata` must have a column for every covariate of the formula; it has no \"when\"."),
    list(quote(predict(effect, newdata = d[0, ])), "`newdata` must have at least one row")
  )
  when <- 1000
  for (case in cases) {
    expect_error(suppressWarnings(eval(case[[1]])), case[[2]], fixed = TRUE, class = "velmora_error_input")
  }
  by_level <- plot(effect, covariate = "group", outcomes = "positive")
  expect_equal(as.character(by_level$group), c("A", "B"))
  # Sentiment and topic shares differ in scale: each kind gets its panels,
  # all of a kind on one scale.
  set.seed(7)
  both <- estimate_effect(fit, ~ group + when, data = d, outcome = c("sentiment", "topics"), n_sims = 20)
  # The print shows the first rows and says how many it left out.
  printed <- capture.output(print(both, n = 4))
  expect_identical(length(printed), 2L + 1L + 1L + 4L + 1L)
  expect_identical(printed[length(printed)], sprintf(
    "# ... with %d more rows: tidy() gives them all, summary() each outcome's table",
    nrow(tidy(both)) - 4L))
  expect_error(print(both, n = 0), "`n` must be a positive whole number", class = "velmora_error_input")
  drawn <- plot(both)
  # Two sentiment outcomes and two terms: a panel per outcome; four topic
  # outcomes: a panel per term.
  expect_identical(levels(drawn$panel), c("positive", "negative", "groupB: topics", "when: topics"))
  for (k in c("sentiment", "topics")) {
    r <- drawn[drawn$kind == k, ]
    expect_identical(unique(r$xmin), min(0, r$conf.low))
    expect_identical(unique(r$xmax), max(0, r$conf.high))
  }
  skip_if_not_installed("ggplot2")
  expect_equal(sort(unique(ggplot2::layer_data(ggplot2::autoplot(both), 2L)$x)),
    sort(unique(drawn$xmin)))
  expect_s3_class(ggplot2::autoplot(effect), "ggplot")
  expect_s3_class(ggplot2::autoplot(effect, covariate = "when"), "ggplot")
})

test_that("the default outcome is the prevalence that sentiment_by() gives", {
  planted <- planted_effect_fits()
  corpus <- planted$corpus
  for (fit in planted$fits) {
    set.seed(10)
    effect <- estimate_effect(fit, ~ 0 + group, data = corpus$data, outcome = "sentiment", n_sims = 20)
    by_group <- sentiment_by(fit, ~ group, data = corpus$data, n_boot = 0)
    shares <- by_group[by_group$measure == "prevalence", ]
    t <- tidy(effect)
    for (g in c("A", "B")) {
      for (l in fit$sentiments) {
        expect_equal(t$estimate[t$outcome == l & t$term == paste0("group", g)],
          shares$estimate[shares$group == g & shares$sentiment == l])
      }
    }
  }
})

test_that("without two labels to teach the call, the sentiment outcome is the mixture", {
  corpus <- planted_effect_fits()$corpus
  positive_only <- corpus$lexicon[corpus$lexicon$sentiment == "positive", ]
  set.seed(8)
  fit <- jst(corpus$dtm, positive_only, n_topics = 2, sentiments = c("positive", "negative"),
    n_iter = 20, verbose = FALSE)
  set.seed(9)
  expect_message(
    effect <- estimate_effect(fit, ~ group, data = corpus$data, outcome = "sentiment", n_sims = 20),
    "nothing to teach"
  )
  set.seed(9)
  mixture <- estimate_effect(fit, ~ group, data = corpus$data, outcome = "sentiment", n_sims = 20,
    method = "mixture")
  expect_equal(tidy(effect), tidy(mixture))
})

test_that("an edited estimate is refused by name by each of its methods", {
  fit <- fit_toy()
  data <- data.frame(doc_id = fit$documents, source = rep(c("a", "b"), 3))
  e <- estimate_effect(fit, ~source, data = data, n_sims = 20)
  edit <- function(part, value) {
    e[part] <- list(value)
    e
  }
  cases <- list(
    list(edit("coefficients", NULL), "its part `coefficients` must be a data frame with rows"),
    list(edit("level", 2), "its part `level` must be a number between 0 and 1"),
    list(edit("coefficients", transform(e$coefficients, estimate = "a")),
         "`x$coefficients` is not a complete result of estimate_effect(): its column `estimate`"),
    list(edit("formula", "source"), "its part `formula` must be a formula"),
    list(edit("draws", e$draws[, , 1]), "its `draws` must be draws x coefficients x outcomes"),
    list(structure(1:3, class = "velmora_effect"), "it is an integer vector of length 3, not a list")
  )
  for (case in cases) {
    expect_error(capture.output(print(case[[1]])), case[[2]], fixed = TRUE, class = "velmora_error_input")
    for (method in list(summary, predict)) {
      expect_error(method(case[[1]]), "is not a complete result of estimate_effect()", fixed = TRUE,
                   class = "velmora_error_input")
    }
  }
})

test_that("a covariate of dates enters as time since its earliest date, in units that suit its span", {
  planted <- planted_effect_fits()
  fit <- planted$fits$jst
  d <- planted$corpus$data
  y <- rowMeans(sapply(1:2, function(k) {
    doc_sentiment(fit, chain = k, method = "mixture")$positive[match(d$doc_id, fit$documents)]
  }))
  start <- as.Date("2012-10-03")
  spans <- list(days = 19, months = 700, years = 4000)
  for (unit in names(spans)) {
    d$when <- start + round(seq(0, spans[[unit]], length.out = nrow(d)))
    set.seed(3)
    effect <- estimate_effect(fit, ~ group + when, data = d, outcome = "sentiment", method = "mixture",
      n_sims = 20)
    per <- c(days = 1, months = 30.4375, years = 365.25)[[unit]]
    by_hand <- stats::coef(stats::lm(y ~ group + I(as.numeric(when - start) / per), d))
    t <- tidy(effect)
    expect_equal(t$estimate[t$outcome == "positive"], unname(by_hand), label = unit)
    expect_output(print(effect), sprintf("# `when` in %s since 2012-10-03: the intercept is at that date", unit),
      fixed = TRUE)
    # Dates in `newdata` are read on the same scale, numbers as already on it.
    at <- predict(effect, newdata = data.frame(group = "A", when = start + c(0, spans[[unit]])),
      outcomes = "positive")
    on_scale <- predict(effect, newdata = data.frame(group = "A", when = c(0, spans[[unit]] / per)),
      outcomes = "positive")
    expect_equal(at$estimate, on_scale$estimate, label = unit)
    expect_equal(at$estimate[1], unname(by_hand[1]), label = unit)
  }
  expect_output(print(summary(effect)), "`when` in years since 2012-10-03", fixed = TRUE)
  damaged <- effect
  damaged$dates$when$unit <- "weeks"
  expect_error(print(damaged), "its part `dates` must give each", class = "velmora_error_input")
})
