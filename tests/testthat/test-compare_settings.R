# A corpus of 40 documents over the toy vocabulary, big enough to hold some out.
settings_dtm <- function() {
  m <- toy_counts()[rep(1:6, length.out = 40), ]
  rownames(m) <- paste0("doc", 1:40)
  m[cbind(1:40, rep(1:8, 5))] <- m[cbind(1:40, rep(1:8, 5))] + 1
  m
}

compare_toy <- function(seed = 1, ...) {
  set.seed(seed)
  args <- utils::modifyList(list(
    x = settings_dtm(), lexicon = toy_lexicon(), n_topics = c(1, 2), n_iter = c(2, 30),
    chains = 2, holdout = 0.25, verbose = FALSE
  ), list(...))
  do.call(compare_settings, args)
}

test_that("each setting is measured as a direct fit of the same chains would be", {
  cs <- compare_toy()
  expect_s3_class(cs, "velmora_settings")
  expect_identical(nrow(cs), 8L)
  expect_identical(unique(cs$model), c("jst", "reversed"))
  expect_named(cs, c("model", "n_topics", "n_iter", "perplexity", "log_lik", "coherence", "npmi",
                     "agreement", "stability", "stable", "seconds"))
  expect_length(attr(cs, "held_out"), 10L)
  x <- settings_dtm()
  # Past 25 sweeps, where the models' defaults for re-estimating priors differ.
  for (k in c(4, 8)) {
    # The fold comes first from the generator, then the chains' streams.
    set.seed(1)
    test <- sort(sample.int(40, 10))
    fun <- if (cs$model[k] == "jst") jst else jst_reversed
    fit <- fun(x[-test, ], toy_lexicon(), n_topics = cs$n_topics[k], n_iter = cs$n_iter[k],
               chains = 2, verbose = FALSE)
    expect_identical(attr(cs, "held_out"), rownames(x)[test])
    expect_equal(cs$perplexity[k], mean(perplexity(fit, x[test, ])))
    expect_equal(cs$log_lik[k], mean(as.numeric(logLik(fit))) / nobs(fit))
    expect_equal(cs$agreement[k], velmora:::mean_agreement(chain_stability(fit)$agreement))
    expect_equal(cs$coherence[k], mean(vapply(1:2, function(j) {
      mean(coherence(fit, n = 8, chain = j)$coherence)
    }, numeric(1))))
    expect_equal(cs$npmi[k], mean(vapply(1:2, function(j) {
      mean(coherence(fit, n = 8, measure = "npmi", chain = j)$coherence)
    }, numeric(1))))
    alignment <- topic_alignment(fit)
    expect_equal(cs$stability[k], median(alignment$similarity))
    expect_equal(cs$stable[k], mean(alignment$stable))
    # The spread behind each mean is the range over the chains.
    spread <- attr(cs, "spread")
    spread <- spread[spread$model == cs$model[k] & spread$n_iter == cs$n_iter[k] &
      spread$n_topics == cs$n_topics[k], ]
    expect_equal(unlist(spread[spread$measure == "perplexity", c("low", "high")], use.names = FALSE),
      range(perplexity(fit, x[test, ])))
    expect_equal(unlist(spread[spread$measure == "log_lik", c("low", "high")], use.names = FALSE),
      range(as.numeric(logLik(fit))) / nobs(fit))
    # Stability describes the chains together: it has no range.
    expect_true(all(is.na(unlist(spread[spread$measure %in% c("stability", "stable"), c("low", "high")]))))
  }
  # One chain measures no agreement and no stability.
  one <- compare_toy(n_topics = 2, n_iter = 2, model = "jst", chains = 1)
  expect_true(all(is.na(unlist(one[c("agreement", "stability", "stable")]))))
  expect_false(anyNA(one[c("coherence", "npmi")]))
})

test_that("the comparison repeats with any number of workers, and draws its plot", {
  skip_on_os("windows")
  one <- compare_toy()
  two <- compare_toy(workers = 2)
  measured <- c("perplexity", "log_lik", "coherence", "npmi", "agreement", "stability", "stable")
  expect_identical(one[measured], two[measured])
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off(), add = TRUE)
  expect_invisible(plot(one, measures = c("perplexity", "agreement")))
  expect_invisible(plot(one))
  # A comparison made before stability was measured still prints and plots.
  old <- one
  old[c("npmi", "stability", "stable")] <- NULL
  expect_output(print(old), "8 settings")
  expect_invisible(plot(old))
  expect_error(plot(one, measures = "accuracy"), "`measures` must be some of",
               class = "velmora_error_input")
  expect_output(print(one), "8 settings, 2 chains each; perplexity on 10 held-out documents")
  none <- compare_toy(n_topics = 1, model = "jst", holdout = 0)
  expect_true(all(is.na(none$perplexity)))
  expect_length(attr(none, "held_out"), 0L)
  expect_output(print(compare_toy(n_topics = 1, n_iter = 2, model = "jst", chains = 1, holdout = 0.025)),
    "1 setting, 1 chain each; perplexity on 1 held-out document\n", fixed = TRUE
  )
})

test_that("the comparison warns once about its input and its lexicon", {
  x <- settings_dtm()
  x[1, 1] <- 1.5
  warnings <- list()
  set.seed(1)
  withCallingHandlers(
    compare_settings(x, list(positive = c("good", "nice*")), n_topics = c(1, 2), n_iter = 2,
      chains = 2, holdout = 0.5, verbose = FALSE
    ),
    warning = function(w) {
      warnings[[length(warnings) + 1L]] <<- w
      invokeRestart("muffleWarning")
    }
  )
  text <- vapply(warnings, conditionMessage, "")
  expect_identical(sum(grepl("non-integer values", text)), 1L)
  expect_identical(sum(grepl("looks like a glob pattern", text)), 1L)
  expect_true(all(vapply(warnings, inherits, TRUE, "velmora_warning")))
})

test_that("bad grids are refused before any fit", {
  cases <- list(
    list(list(n_topics = c(2, 0)), "`n_topics` must be positive whole numbers"),
    list(list(n_iter = numeric()), "`n_iter` must be whole numbers of 0 or more"),
    list(list(model = "lda"), "`model` must be some of \"jst\", \"reversed\""),
    list(list(holdout = 1), "`holdout` must be a number from 0 to less than 1, not 1."),
    list(list(holdout = 0.001), "leaves no documents to hold out"),
    list(list(chains = 0), "`chains` must be a positive whole number"),
    list(list(sweeps = 10), "`...` takes only named settings"),
    list(list(alpha = -1), "`alpha` must be NULL, 0 or a positive number")
  )
  for (case in cases) {
    args <- utils::modifyList(list(x = settings_dtm(), lexicon = toy_lexicon(), verbose = FALSE),
                              case[[1]])
    expect_error(do.call(compare_settings, args), case[[2]],
                 class = "velmora_error_input")
  }
})

test_that("the comparison's plots name their measures and settings in words", {
  grid <- compare_toy()
  # JST's topics are per label, the reversed model's shared.
  expect_identical(velmora:::setting_lines(grid)[c(1, 4, 5, 8)],
    c("JST, 1 topic per label", "JST, 2 topics per label", "Reversed JST, 1 topic",
      "Reversed JST, 2 topics"))
  # Both plots draw the range over the chains, also of a subset of the settings.
  view <- velmora:::settings_view(grid[5:8, ], "log_lik", "x", NULL)
  spread <- attr(grid, "spread")
  expect_identical(view$data$low, spread$low[spread$measure == "log_lik"][5:8])
  expect_true(all(view$data$low <= view$data$value & view$data$value <= view$data$high))
  skip_if_not_installed("ggplot2")
  p <- ggplot2::autoplot(grid, measures = c("perplexity", "seconds"))
  expect_s3_class(p, "ggplot")
  bars <- ggplot2::layer_data(p, 1L)
  expect_identical(sort(bars$ymax), sort(spread$high[spread$measure %in% c("perplexity", "seconds")]))
  expect_identical(levels(p$data$measure),
    c("Held-out perplexity (lower is better)", "Sampling time of one chain"))
  expect_identical(p$labels$x, "Gibbs sweeps (n_iter)")
  expect_identical(nrow(p$data), 2L * nrow(grid))
  expect_error(ggplot2::autoplot(grid, measures = "accuracy"), "`measures` must be some of",
    class = "velmora_error_input")
})

test_that("held-out fold-ins that stop short are reported once, without an argument it lacks", {
  # Two updates are too few for the fold-ins to converge.
  ns <- asNamespace("velmora")
  real <- ns$fold_in_newdata
  replace <- function(value) {
    unlockBinding("fold_in_newdata", ns)
    assign("fold_in_newdata", value, envir = ns)
    lockBinding("fold_in_newdata", ns)
  }
  replace(function(fit, newdata, call, max_iter = 500, tol = 1e-8) {
    real(fit, newdata, call, max_iter = 2, tol = tol)
  })
  on.exit(replace(real), add = TRUE)
  warnings <- list()
  withCallingHandlers(compare_toy(), warning = function(w) {
    warnings[[length(warnings) + 1L]] <<- w
    invokeRestart("muffleWarning")
  })
  text <- vapply(warnings, conditionMessage, "")
  expect_length(text, 1L)
  expect_s3_class(warnings[[1]], "velmora_warning_convergence")
  expect_match(text, "stopped at its limit of updates before it converged, for 8 settings (\"jst, 1 topics, 2 sweeps\"",
    fixed = TRUE)
  expect_no_match(text, "max_iter", fixed = TRUE)
})

test_that("a damaged comparison and bad print or plot settings are refused by name", {
  settings <- compare_toy(n_topics = 2, n_iter = 2)
  damage <- function(f) f(settings)
  cases <- list(
    list(damage(function(x) { x$perplexity <- NULL; x }), "its column `perplexity` must be numbers"),
    list(damage(function(x) { x$n_topics <- 1.5; x }), "its column `n_topics` must be whole numbers"),
    list(damage(function(x) { attr(x, "chains") <- NA; x }), "its attribute `chains` must be a whole number"),
    list(damage(function(x) structure(1:3, class = class(x))),
         "it is an integer vector of length 3, not a list"),
    list(damage(function(x) {
      y <- unclass(x)
      y$model <- character()
      structure(y, class = class(x))
    }), "its columns must have one value per row")
  )
  for (case in cases) {
    expect_error(capture.output(print(case[[1]])), paste("`x` is not a complete result of compare_settings():",
      case[[2]]), fixed = TRUE, class = "velmora_error_input")
    expect_error(plot(case[[1]]), "`x` is not a complete result", fixed = TRUE, class = "velmora_error_input")
    expect_error(ggplot2::autoplot(case[[1]]), "`object` is not a complete result",
                 fixed = TRUE, class = "velmora_error_input")
  }
  expect_error(plot(settings[0, ]), "it has no rows", class = "velmora_error_input")
  expect_no_error(capture.output(print(settings[0, ])))
  for (digits in list(0, -1, NA, "a", 23)) {
    expect_error(print(settings, digits = digits), "`digits` must be a positive whole number",
                 class = "velmora_error_input")
  }
  expect_error(capture.output(print(settings, na.print = 1:2)), "`...` was passed on to print()",
               fixed = TRUE, class = "velmora_error_input")
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_error(suppressWarnings(plot(settings, type = "topic")), "`...` was passed on to graphics::plot()",
               fixed = TRUE, class = "velmora_error_input")
})
