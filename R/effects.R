#' How document sentiment and topic shares depend on covariates
#'
#' Regresses each document's sentiment and topic shares on document
#' covariates, as `estimateEffect()` does for stm: one linear regression per
#' outcome, whose uncertainty carries both the sampling error of the
#' regression and the spread of the model's estimates between chains.
#'
#' @section Outcomes:
#' - `"sentiment"`: one outcome per label, the document's probability of the
#'   label from [doc_sentiment()] with `method`. The posteriors of a call (the
#'   default self-trained call, or `"words"`) are calibrated as
#'   [sentiment_by()] reads them for prevalence: their temperature is fitted,
#'   per chain, to the lexicon's own calls of the documents used. So the
#'   coefficients are differences in the share of documents of the label, and
#'   `estimate_effect(fit, ~ 0 + group, data)` gives the prevalence of
#'   `sentiment_by(fit, ~ group, data)`. As there, the level over all
#'   documents is the call's own; the differences are the part to trust. With
#'   `method = "mixture"` the outcome is the label's share of the document's
#'   tokens under the model, as it is.
#' - `"topics"`: one outcome per column of [doc_topics()]: P(label, topic |
#'   document) per label-topic pair when each label has its own topics (JST),
#'   P(topic | document) when the labels share them (reversed model).
#'
#' Documents without tokens (whose mixtures are the prior's) and documents
#' without a row in `data`, or with a missing covariate, are left out.
#'
#' @section Uncertainty:
#' The method of composition: each of `n_sims` simulations takes one chain
#' (the chains in turn, so each gets the same number), fits the regression to
#' that chain's document outcomes, and draws the coefficients from the
#' regression's normal sampling distribution (least squares, with the
#' residual variance of each outcome). The draws of all simulations are
#' pooled: `std.error` is their standard deviation and the interval their
#' quantiles at `level`. `estimate` is the mean of the chains' least-squares
#' coefficients. With one chain only the sampling error of the regression
#' remains; the spread between chains is what a fit's own estimates do not
#' show, so fitting with `chains = 3` or more is the better basis. Topics of
#' several chains are read with each chain's topics matched to the first's,
#' so that a topic means the same in every simulation.
#'
#' The uncertainty does not carry the self-trained call's bias between groups
#' whose vocabularies differ (see "Vocabulary" in [sentiment_by()]). The
#' sentiment outcome is also taken from the call taught with its labels
#' balanced within the fit's topics; when a document's fitted difference
#' from the documents' mean moves by more than 3 points between the two,
#' `estimate_effect()` warns (class `velmora_warning_vocabulary`), and the
#' result keeps the figure as `vocabulary_change`.
#'
#' @section Corrected by coded texts:
#' With `coded`, the sentiment outcomes are corrected by texts coded by hand
#' (design-based supervised learning, Egami et al. 2023; estimator
#' `"dsl"`): each document's outcome is its call's probabilities (the mean
#' over the chains), and a coded text's is that plus its sampling weight
#' times the difference between its code (1 for its label, 0 for the others)
#' and those probabilities. Regressed on the covariates, these give the
#' coefficients of the true labels' regression whatever the call's errors;
#' their standard errors are the regression's sandwich (HC1), which carries
#' the sampling of the coded texts, and the intervals are normal. As for the
#' shares of [sentiment_by()], each coefficient's variance is kept at least
#' that of 2.5 errors among the coded texts where its column is not 0, and a
#' coefficient with fewer than two such texts is refused
#' (`velmora_error_coded_groups`). The draws are the coefficients' normal
#' distribution, so `predict()` and `plot()` read the corrected effects.
#' `tidy()` gains `estimator` (`"dsl"` for the corrected rows,
#' `"composition"` for topic rows).
#'
#' @section Formula:
#' A one-sided formula over the columns of `data`: factors (or characters
#' and logicals, taken as factors), numbers, interactions and any
#' transformation R's model formulas take, such as `splines::ns(x, 3)` or
#' `log(x)`. `s(x)` (or `s(x, df)`) is a natural cubic spline of `df`
#' (default 5) degrees of freedom, `splines::ns(x, df = df)`, named `s(x)` in
#' the results, as stm's `s()` names its spline. Predictions and the curves of
#' `plot()` use the spline's knots from the fit.
#'
#' A covariate of dates (`Date` or `POSIXct`) enters as the time since its
#' earliest date in the documents used, in days when the dates span at most
#' 90 days, in months (of 30.4375 days) up to three years, and in years (of
#' 365.25 days) beyond: its coefficient is a change per day, month or year,
#' and the intercept is at the earliest date rather than at 1970. `print()`
#' and `summary()` say which (the element `dates` holds each one's `origin`
#' and `unit`); `predict()` takes dates in `newdata`, and numbers there as
#' already in that unit.
#'
#' @param fit A model fitted by [jst()] or [jst_reversed()], or the sentiment
#'   of new documents from [predict()][predict.velmora_fit] (scored in chunks
#'   or not): the sentiment outcome is then read from the scores, without the
#'   texts (with the call the scores were made with; `outcome = "topics"`
#'   needs the fit).
#' @param formula A one-sided formula such as `~ group + s(year)`.
#' @param data A data frame of document covariates. Its rows are matched to
#'   the fit's documents by the column named by `id`.
#' @param id The column of `data` that holds the document ids, as in
#'   [sentiment_by()]: the default `"doc_id"` may be absent from data whose
#'   row names are the ids, or from data with no ids at all, whose rows must
#'   then be the fit's documents in order, as they must with `id = NULL`.
#' @param outcome `"sentiment"`, `"topics"` or both (see Outcomes).
#' @param method The document sentiment call for the sentiment outcomes, as
#'   in [doc_sentiment()].
#' @param n_sims Number of simulations of the method of composition.
#' @param level Confidence level of the intervals.
#' @param coded Texts coded by hand (see [validation_sample()]), a data
#'   frame with `doc_id` and `sentiment`, to correct the sentiment outcomes
#'   with (see Corrected by coded texts); `NULL` leaves them as they are.
#' @return An object of class `velmora_effect`: a list with `coefficients`
#'   (the table that `tidy()` gives), `draws` (an array of the simulated
#'   coefficients, simulations x terms x outcomes), `estimates` (terms x
#'   outcomes), the model `terms`, `xlevels`, `contrasts`, `documents` (the
#'   ids of the documents used, in the fit's order) and `variables` (their
#'   covariates), `outcomes` (a data frame of the outcome
#'   names and their kind), `n_documents`, `n_chains`, `level` and `formula`.
#'   `tidy()`, `summary()`, `predict()`, `plot()` and, with ggplot2,
#'   `autoplot()` read it.
#' @references Egami, N., Hinck, M., Stewart, B. M. and Wei, H. (2023).
#'   Using imperfect surrogates for downstream inference: design-based
#'   supervised learning for social science applications of large language
#'   models. *Advances in Neural Information Processing Systems* 36.
#' @seealso [sentiment_by()] for shares by group without a model;
#'   [validation_sample()] to draw the texts to code.
#' @examples
#' set.seed(1)
#' fit <- jst(reviews_dtm, sentiment_lexicon, n_topics = 3, n_iter = 20,
#'   chains = 2, verbose = FALSE)
#' effect <- estimate_effect(fit, ~ source, data = reviews, outcome = "sentiment")
#' effect
#' tidy(effect)
#' plot(effect)
#' @export
estimate_effect <- function(fit, formula, data = NULL, id = "doc_id",
                            outcome = c("sentiment", "topics"),
                            method = c("self_trained", "mixture", "words"),
                            n_sims = 500, level = 0.95, coded = NULL) {
  call <- sys.call()
  fit <- summary_source(fit, call)
  reading <- read_fit(fit, call = call, checked = TRUE)
  # Scores of new documents have the sentiment outcome only.
  if (is_scored(fit) && missing(outcome)) outcome <- "sentiment"
  if (missing(formula) || !inherits(formula, "formula") || length(formula) != 2L) {
    abort_input(sprintf(
      "`formula` must be a one-sided formula of covariates such as `~ group`, not %s.",
      if (missing(formula)) "missing" else describe_value(formula)
    ), call)
  }
  if (!is.character(outcome) || length(outcome) < 1L || anyNA(outcome) ||
    !all(outcome %in% c("sentiment", "topics"))) {
    abort_input(sprintf(
      "`outcome` must be \"sentiment\", \"topics\" or both, not %s.", describe_value(outcome)
    ), call)
  }
  outcome <- unique(outcome)
  chosen <- !missing(method)
  if (chosen) check_choice(method, call_methods, "method", call)
  # Scores of new documents have the call they were made with.
  if (is_scored(fit)) reading <- choose_call(reading, method, chosen, measure = outcome)
  n_sims <- check_count(n_sims, "n_sims", min = 2, call = call)
  check_level(level, call)
  if (is.null(data)) {
    abort_input("`data` is missing; give a data frame of the documents' covariates.", call)
  }
  if (!is.data.frame(data)) {
    abort_input(sprintf("`data` must be a data frame, not %s.", describe_value(data)), call)
  }

  if (!is.null(coded)) {
    if (!"sentiment" %in% outcome) {
      abort_input("`coded` corrects the sentiment outcomes; give `outcome = \"sentiment\"` with it.", call)
    }
    coded <- check_coded(coded, fit, call)
  }
  design <- effect_design(fit, formula, data, id, missing(id), call)
  docs <- design$documents
  chains <- seq_len(reading$n)
  aligned <- if ("topics" %in% outcome) read_chains(reading)
  calls <- NULL
  if ("sentiment" %in% outcome) {
    if (!is_scored(fit)) reading <- choose_call(reading, method, chosen)
    calls <- sentiment_outcomes(reading, docs)
  }
  # One outcome matrix per chain (documents used x outcomes).
  outcomes <- lapply(chains, function(k) effect_outcomes(fit, calls[[k]], aligned[[k]], docs, outcome))
  kinds <- attr(outcomes[[1L]], "kind")
  X <- design$matrix
  p <- ncol(X)
  if (p == 0L) {
    abort_input("`formula` has no term and no intercept; give covariates or `~ 1`.", call)
  }
  qx <- qr(X)
  if (qx$rank < p) {
    dropped <- colnames(X)[qx$pivot[seq.int(qx$rank + 1L, p)]]
    abort_input(sprintf(
      "`formula` gives collinear terms in `data` (%s); drop or merge them.",
      quote_words(design$labels[dropped], 3L)
    ), call)
  }
  n <- nrow(X)
  if (n <= p) {
    abort_input(sprintf(
      "`formula` has %d coefficients for %s documents; it needs more documents than terms.",
      p, format_count(n)
    ), call)
  }
  # Full rank, so the decomposition is unpivoted: (X'X)^-1 = R^-1 R^-T, and a
  # draw is the estimate plus R^-1 z times the residual standard deviation.
  R_inv <- backsolve(qr.R(qx), diag(p))
  fits <- lapply(outcomes, function(Y) {
    coef <- qr.coef(qx, Y)
    resid <- qr.resid(qx, Y)
    list(coef = matrix(coef, p), sd = sqrt(colSums(resid^2) / (n - p)))
  })
  O <- ncol(outcomes[[1L]])
  names_o <- colnames(outcomes[[1L]])
  # The chains in turn (by index, not a vector of n_sims); each simulation's
  # draws for every outcome at once.
  draws <- with_native_errors(
    array(0, c(n_sims, p, O), dimnames = list(NULL, design$labels[colnames(X)], names_o)),
    call, what = sprintf("%s simulations of %d coefficients x %d outcomes", format_count(n_sims), p, O),
    fix = "give fewer `n_sims`"
  )
  tick <- progress_steps(n_sims, "simulations")
  for (m in seq_len(n_sims)) {
    tick()
    f <- fits[[chains[(m - 1L) %% length(chains) + 1L]]]
    z <- matrix(stats::rnorm(p * O), p)
    draws[m, , ] <- f$coef + (R_inv %*% z) * rep(f$sd, each = p)
  }
  estimates <- matrix(Reduce(`+`, lapply(fits, `[[`, "coef")) / length(fits), p,
    dimnames = list(design$labels[colnames(X)], names_o))
  coefficients <- effect_table(estimates, draws, level, n - p, kinds)
  if (!is.null(coded)) {
    corrected <- coded_effect(calls, docs, coded, X, qx, R_inv, n_sims, level, design$labels, call)
    sentiment <- kinds == "sentiment"
    draws[, , sentiment] <- corrected$draws
    estimates[, sentiment] <- corrected$estimates
    coefficients <- coded_effect_table(coefficients, corrected, kinds)
  }
  # A hand-coded sample corrects the bias itself; without one, say how far it may go.
  change <- if (!is.null(calls) && is.null(coded)) effect_vocabulary_change(calls, qx)
  if (!is.null(change) && change > vocabulary_tolerance) warn_vocabulary(change, "fitted differences")
  structure(list(
    coefficients = coefficients,
    draws = draws,
    estimates = estimates,
    terms = design$terms,
    xlevels = design$xlevels,
    contrasts = design$contrasts,
    labels = design$labels,
    assign = design$assign,
    variables = design$variables,
    outcomes = data.frame(outcome = names_o, kind = kinds, stringsAsFactors = FALSE),
    documents = fit$documents[docs],
    n_documents = n,
    n_chains = length(chains),
    level = level,
    formula = formula,
    model = fit$model,
    dates = design$dates,
    coded = if (!is.null(coded)) list(n = coded$n, n_used = corrected$n_used),
    vocabulary_change = change
  ), class = "velmora_effect")
}

# What the methods of an estimate read of it (`summary`: the parts a
# summary keeps); an edited one gets a clear error naming the argument.
check_effect <- function(x, arg, call, summary = FALSE) {
  check_result(x, arg, "estimate_effect",
    parts = c(list(coefficients = "frame", level = "share", n_documents = "count", n_chains = "count"),
      if (!summary) list(draws = "numbers", estimates = "matrix", outcomes = "frame", variables = "frame")),
    call = call
  )
  check_result(x$coefficients, paste0(arg, "$coefficients"), "estimate_effect",
    parts = list(outcome = "labels", term = "labels", kind = "labels", estimate = "numbers",
      std.error = "numbers", conf.low = "numbers", conf.high = "numbers", statistic = "numbers",
      p.value = "numbers"),
    call = call
  )
  if (!inherits(x$formula, "formula")) {
    abort_input(sprintf("`%s` is not a complete result of estimate_effect(): its part `formula` must be a formula.",
      arg), call)
  }
  date_ok <- function(d) {
    is.list(d) && inherits(d$origin, "Date") && length(d$origin) == 1L && !is.na(d$origin) &&
      identical(d$unit, names(which(c(days = 1, months = 30.4375, years = 365.25) == d$days)))
  }
  if (!is.null(x$dates) && !(is.list(x$dates) && !is.null(names(x$dates)) && all(vapply(x$dates, date_ok, TRUE)))) {
    abort_input(sprintf(paste(
      "`%s` is not a complete result of estimate_effect(): its part `dates` must give each",
      "covariate of dates its `origin`, `unit` and `days`."
    ), arg), call)
  }
  if (!summary) {
    check_result(x$outcomes, paste0(arg, "$outcomes"), "estimate_effect",
      parts = list(outcome = "strings", kind = "labels"), call = call)
    O <- nrow(x$outcomes)
    if (length(dim(x$draws)) != 3L || dim(x$draws)[3L] != O || !identical(dimnames(x$draws)[[3L]], x$outcomes$outcome) ||
      !inherits(x$terms, "terms")) {
      abort_input(sprintf(paste(
        "`%s` is not a complete result of estimate_effect(): its `draws` must be draws x",
        "coefficients x outcomes, named by its `outcomes`, beside the model's `terms`."
      ), arg), call)
    }
  }
  x
}

# The regression's design: the model frame of `formula` over the rows of
# `data` that have a document with tokens, its matrix, and which documents
# its rows are. `s()` becomes a natural spline; the coefficient names keep
# the user's spelling.
effect_design <- function(fit, formula, data, id, default_id, call) {
  doc <- document_rows(fit, data, id, default_id, call)
  rhs <- rewrite_splines(formula[[2L]])
  written <- stats::as.formula(call("~", rhs), env = environment(formula))
  keep <- !is.na(doc) & !empty_documents(fit)[ifelse(is.na(doc), 1L, doc)]
  # In the fit's order, so that the order of the rows of `data` does not
  # change a single draw.
  keep <- which(keep)[order(doc[keep])]
  rows <- data[keep, , drop = FALSE]
  # Dates enter as time since the earliest one, in units that suit their span.
  vars <- intersect(all.vars(formula), names(data))
  dates <- Filter(Negate(is.null), lapply(stats::setNames(vars, vars), function(v) date_scale(rows[[v]])))
  frame <- tryCatch(
    stats::model.frame(written, dates_on_scale(rows, dates), na.action = stats::na.omit,
      drop.unused.levels = TRUE),
    error = function(e) {
      abort_input(sprintf("`formula` can't be evaluated in `data`: %s", conditionMessage(e)), call)
    }
  )
  if (nrow(frame) == 0L) {
    abort_input("No document with tokens has every covariate of `formula`; check `data`.", call)
  }
  # An infinite covariate leaves the regression without a solution.
  infinite <- vapply(frame, function(v) is.numeric(v) && any(is.infinite(v)), TRUE)
  if (any(infinite)) {
    abort_input(sprintf(
      "`data` must give finite covariate values; %s has infinite ones.", quote_words(names(frame)[infinite])
    ), call)
  }
  omitted <- attr(frame, "na.action")
  used <- doc[keep]
  if (!is.null(omitted)) used <- used[-omitted]
  tt <- stats::terms(frame)
  X <- tryCatch(stats::model.matrix(tt, frame), error = function(e) {
    abort_input(sprintf("`formula` gives no design in `data`: %s", conditionMessage(e)), call)
  })
  # Names in the user's spelling: each column's term label swapped back.
  original <- attr(stats::terms(formula), "term.labels")
  rewritten <- attr(tt, "term.labels")
  assign <- attr(X, "assign")
  labels <- colnames(X)
  for (j in seq_along(labels)) {
    a <- assign[j]
    if (a > 0L && rewritten[a] != original[a] && startsWith(labels[j], rewritten[a])) {
      labels[j] <- paste0(original[a], substring(labels[j], nchar(rewritten[a]) + 1L))
    }
  }
  names(labels) <- colnames(X)
  # The covariates as given, for predictions over a grid of them.
  variables <- rows[if (is.null(omitted)) seq_len(nrow(rows)) else -omitted, vars, drop = FALSE]
  rownames(variables) <- NULL
  list(
    documents = used, matrix = X, terms = tt, labels = labels, assign = assign,
    variables = variables, xlevels = stats::.getXlevels(tt, frame),
    contrasts = attr(X, "contrasts"), dates = dates
  )
}

# How a covariate of dates (Date or POSIXct) enters the regression: as the
# time since its earliest date, in days when the dates span at most 90 days,
# in months (of 30.4375 days) up to three years, in years (of 365.25 days)
# beyond. So the intercept is at the first date, not at 1970, and a
# coefficient is a change per day, month or year. NULL for other covariates.
date_scale <- function(x) {
  if (!inherits(x, c("Date", "POSIXt"))) return(NULL)
  day <- as.Date(x)
  if (all(is.na(day))) return(NULL)
  origin <- min(day, na.rm = TRUE)
  span <- as.numeric(max(day, na.rm = TRUE) - origin)
  unit <- if (span <= 90) "days" else if (span <= 3 * 365.25) "months" else "years"
  list(origin = origin, unit = unit, days = c(days = 1, months = 30.4375, years = 365.25)[[unit]])
}

# `data` with its columns of dates in the units of `dates` (date_scale() by
# column); numbers in those columns are taken as already in those units.
dates_on_scale <- function(data, dates) {
  for (v in intersect(names(dates), names(data))) {
    if (inherits(data[[v]], c("Date", "POSIXt"))) {
      data[[v]] <- as.numeric(as.Date(data[[v]]) - dates[[v]]$origin) / dates[[v]]$days
    }
  }
  data
}

# "`date` in days since 2012-10-03": what a regression's dates mean.
date_notes <- function(dates) {
  vapply(names(dates), function(v) {
    sprintf("`%s` in %s since %s", v, dates[[v]]$unit, format(dates[[v]]$origin))
  }, character(1), USE.NAMES = FALSE)
}

# s(x), s(x, df) or s(x, df = k) -> splines::ns(x, df = k), df 5 by default;
# everything else is left as written.
rewrite_splines <- function(expr) {
  if (!is.call(expr)) {
    return(expr)
  }
  if (identical(expr[[1L]], as.name("s"))) {
    args <- as.list(expr)[-1L]
    given <- names(args)
    if (is.null(given)) given <- rep("", length(args))
    df <- if ("df" %in% given) args[["df"]] else if (sum(!nzchar(given)) >= 2L) args[!nzchar(given)][[2L]] else 5
    x <- args[!nzchar(given)][[1L]]
    return(as.call(list(quote(splines::ns), x, df = df)))
  }
  for (k in seq_along(expr)[-1L]) {
    expr[[k]] <- rewrite_splines(expr[[k]])
  }
  expr
}

# The sentiment outcome of every chain for the documents `docs`: the label
# probabilities of the reading's call, chain by chain. The
# posteriors of a call ("self_trained", "words") are calibrated as
# sentiment_by() reads them for prevalence (R/prevalence.R): their
# temperature fitted to the lexicon's own calls of the same documents, per
# chain, so that a group's predicted share is its prevalence there. The
# mixture is a share of tokens, not a posterior, and is taken as it is.
sentiment_outcomes <- function(reading, docs) {
  probs <- lapply(seq_len(reading$n), function(k) {
    call_matrix(reading, if (reading$n > 1L) k)[docs, , drop = FALSE]
  })
  if (reading$method == "mixture") {
    return(probs)
  }
  labels <- sort(unique(unlist(lapply(probs, prevalence_labels))))
  anchor <- read_lexicon_calls(reading)[docs]
  anchors <- anchor_counts(match(anchor, labels), length(labels), rep(1, length(docs)))
  calibrate <- function(p) {
    log_p <- log_posteriors(p[, labels, drop = FALSE])
    out <- p * 0
    out[, labels] <- softmax_rows(calibration_slope(log_p, anchors)$slope * log_p)
    out
  }
  out <- lapply(probs, calibrate)
  # The same call taught with the labels balanced within the fit's topics, for
  # the vocabulary warning (R/vocabulary.R).
  if (reading$method == "self_trained") {
    balanced <- balanced_call(reading)
    if (!is.null(balanced)) attr(out, "balanced") <- calibrate(balanced[docs, , drop = FALSE])
  }
  out
}

# The largest change, in points, of the fitted differences between documents
# (each document's fitted outcome minus their mean) when the sentiment outcome
# comes from the balanced call; NULL without it.
effect_vocabulary_change <- function(calls, qx) {
  balanced <- attr(calls, "balanced")
  if (is.null(balanced)) return(NULL)
  centred <- function(y) {
    f <- qr.fitted(qx, y)
    sweep(f, 2L, colMeans(f), "-")
  }
  default <- Reduce(`+`, calls) / length(calls)
  difference_change(centred(default), centred(balanced))
}

# The outcomes of one chain for the documents `docs`: its sentiment outcome
# (`calls`), and the topic shares of `aligned` (its one-chain fit, topics
# matched), with a "kind" attribute per column.
effect_outcomes <- function(fit, calls, aligned, docs, outcome) {
  parts <- list()
  kinds <- character()
  if ("sentiment" %in% outcome) {
    parts$sentiment <- calls
    kinds <- c(kinds, rep("sentiment", length(fit$sentiments)))
  }
  if ("topics" %in% outcome) {
    probs <- topic_columns(aligned, NULL)
    parts$topics <- probs[docs, , drop = FALSE]
    kinds <- c(kinds, rep("topics", ncol(probs)))
  }
  out <- do.call(cbind, unname(parts))
  rownames(out) <- NULL
  attr(out, "kind") <- kinds
  out
}

# The tidy table: one row per outcome and term.
effect_table <- function(estimates, draws, level, df, kinds) {
  p <- dim(draws)[2L]
  O <- dim(draws)[3L]
  probs <- interval_probs(level)
  se <- apply(draws, c(2L, 3L), stats::sd)
  q <- apply(draws, c(2L, 3L), stats::quantile, probs = probs, names = FALSE)
  statistic <- as.vector(estimates) / as.vector(se)
  out <- data.frame(
    outcome = rep(colnames(estimates), each = p),
    kind = rep(kinds, each = p),
    term = rep(rownames(estimates), O),
    estimate = as.vector(estimates),
    std.error = as.vector(se),
    conf.low = as.vector(q[1L, , ]),
    conf.high = as.vector(q[2L, , ]),
    statistic = statistic,
    p.value = 2 * stats::pt(-abs(statistic), df),
    stringsAsFactors = FALSE
  )
  out$outcome <- factor(out$outcome, levels = unique(out$outcome))
  out
}

#' @rdname estimate_effect
#' @param x,object A result of `estimate_effect()`.
#' @param outcomes The outcomes to show (names as in the `outcome` column of
#'   `tidy()`, or numbers); by default all.
#' @param ... `tidy()`, `summary()`, `print()`: not used. `plot()`: passed to
#'   [graphics::plot()] for each panel.
#' @method tidy velmora_effect
#' @export
tidy.velmora_effect <- function(x, ...) {
  check_dots(list(...), character(), "tidy", sys.call())
  check_effect(x, "x", sys.call(), summary = TRUE)
  out <- x$coefficients
  rownames(out) <- NULL
  out
}

#' @rdname estimate_effect
#' @export
summary.velmora_effect <- function(object, ...) {
  check_effect(object, "object", sys.call())
  structure(list(
    coefficients = object$coefficients, level = object$level, formula = object$formula,
    n_documents = object$n_documents, n_chains = object$n_chains, dates = object$dates,
    coded = object$coded
  ), class = "summary.velmora_effect")
}

#' @export
print.summary.velmora_effect <- function(x, ...) {
  check_effect(x, "x", sys.call(), summary = TRUE)
  cat(effect_header(x), sep = "\n")
  pct <- format(100 * x$level)
  for (o in levels(x$coefficients$outcome)) {
    rows <- x$coefficients[x$coefficients$outcome == o, ]
    cat(sprintf("\nOutcome: %s (%s)\n", escape_controls(o), rows$kind[1L]))
    table <- as.matrix(rows[c("estimate", "std.error", "conf.low", "conf.high", "statistic", "p.value")])
    dimnames(table) <- list(rows$term, c("Estimate", "Std. Error", paste0(c("Lower ", "Upper "), pct, "%"),
      "t value", "Pr(>|t|)"))
    stats::printCoefmat(table, P.values = TRUE, has.Pvalue = TRUE, tst.ind = 5L, cs.ind = 1:4,
      signif.legend = FALSE)
  }
  invisible(x)
}

#' @rdname estimate_effect
#' @param n For `print()`: the number of rows of coefficients to show, as
#'   `print()` of [sentiment_by()] does; `tidy()` gives them all.
#' @export
print.velmora_effect <- function(x, n = 10, ...) {
  call <- sys.call()
  check_effect(x, "x", call)
  n <- check_count(n, "n", min = 1, call = call)
  check_dots(list(...), character(), "print", call)
  cat(effect_header(x), sep = "\n")
  cat("\n")
  shown <- x$coefficients[c("outcome", "term", "estimate", "std.error", "conf.low", "conf.high")]
  shown[3:6] <- lapply(shown[3:6], signif, digits = 3)
  print(utils::head(shown, n), row.names = FALSE)
  if (nrow(shown) > n) {
    cat(sprintf("# ... with %s more rows: tidy() gives them all, summary() each outcome's table\n",
      format_count(nrow(shown) - n)))
  }
  invisible(x)
}

effect_header <- function(x) {
  how <- if (is.list(x$coded)) {
    sprintf(paste(
      "%s; sentiment corrected by %s of them (estimator \"dsl\": design-based, robust",
      "standard errors); intervals at %s%%"
    ), count_noun(x$n_documents, "document"), count_noun(x$coded$n_used, "coded text"),
    format(100 * x$level))
  } else {
    sprintf(
      "%s; %s; intervals at %s%% by the method of composition",
      count_noun(x$n_documents, "document"), count_noun(x$n_chains, "chain"), format(100 * x$level)
    )
  }
  c(
    sprintf("<velmora effects> %s", paste(deparse(x$formula), collapse = " ")),
    how,
    if (length(x$dates)) {
      sprintf("# %s: the intercept is at %s", paste(date_notes(x$dates), collapse = ", "),
        if (length(x$dates) == 1L) "that date" else "those dates")
    }
  )
}

#' @rdname estimate_effect
#' @param newdata For `predict()`: a data frame of covariate values; by
#'   default the documents' own (`variables`).
#' @return `predict()`: `newdata` repeated per outcome
#'   with the columns `outcome`, `estimate`, `conf.low` and `conf.high`.
#' @export
predict.velmora_effect <- function(object, newdata = NULL, outcomes = NULL, ...) {
  call <- sys.call()
  check_dots(list(...), character(), "predict", call)
  check_effect(object, "object", call)
  names_o <- object$outcomes$outcome
  outcomes <- pick_levels(outcomes, names_o, "outcomes", call)
  if (is.null(newdata)) newdata <- object$variables
  if (!is.data.frame(newdata)) {
    abort_input(sprintf("`newdata` must be a data frame, not %s.", describe_value(newdata)), call)
  }
  if (nrow(newdata) == 0L) {
    abort_input("`newdata` must have at least one row of covariate values.", call)
  }
  X <- effect_matrix(object, newdata, call)
  probs <- interval_probs(object$level)
  rows <- lapply(outcomes, function(o) {
    sims <- X %*% t(object$draws[, , o])
    q <- apply(sims, 1L, stats::quantile, probs = probs, names = FALSE)
    out <- newdata
    out$outcome <- o
    out$estimate <- drop(X %*% object$estimates[, o])
    out$conf.low <- q[1L, ]
    out$conf.high <- q[2L, ]
    out
  })
  out <- do.call(rbind, rows)
  out$outcome <- factor(out$outcome, levels = outcomes)
  rownames(out) <- NULL
  out
}

# The design matrix of new covariate values, with the knots and levels of
# the fit.
effect_matrix <- function(object, newdata, call) {
  tt <- stats::delete.response(object$terms)
  # A covariate absent from `newdata` would be looked up where the formula
  # was written (the caller's workspace, say), and predicted at whatever
  # value it has there.
  absent <- setdiff(all.vars(tt), names(newdata))
  if (length(absent) > 0L) {
    abort_input(sprintf(
      "`newdata` must have a column for every covariate of the formula; it has no %s.",
      quote_words(absent)
    ), call)
  }
  # A missing covariate value has no prediction (and no quantiles to draw);
  # a spline's basis can't even be evaluated at one.
  vars <- intersect(all.vars(tt), names(newdata))
  missing <- vars[vapply(vars, function(v) anyNA(newdata[[v]]), TRUE)]
  if (length(missing) > 0L) {
    abort_input(sprintf(
      "`newdata` must give every covariate a value; %s has missing values.", quote_words(missing)
    ), call)
  }
  frame <- tryCatch(
    stats::model.frame(tt, dates_on_scale(newdata, object$dates), na.action = stats::na.pass,
      xlev = object$xlevels),
    error = function(e) abort_input(sprintf("`newdata` can't give the covariates: %s", conditionMessage(e)), call)
  )
  X <- stats::model.matrix(tt, frame, contrasts.arg = object$contrasts)
  if (anyNA(X) || nrow(X) != nrow(newdata)) {
    abort_input("`newdata` must give every covariate a value; some rows give none.", call)
  }
  X
}

# Covariate values over the range of `covariate` (40 points for a number,
# every level for a factor), the other covariates held at their median
# (numbers) or their most common level.
effect_grid <- function(object, covariate, call) {
  vars <- names(object$variables)
  if (!is.character(covariate) || length(covariate) != 1L || !covariate %in% vars) {
    abort_input(sprintf(
      "`covariate` must be one of the formula's variables, %s, not %s.",
      quote_words(vars), describe_value(covariate)
    ), call)
  }
  data <- object$variables
  typical <- lapply(data, function(v) {
    if (is.numeric(v) || inherits(v, c("Date", "POSIXt"))) stats::median(v) else names(which.max(table(v)))
  })
  x <- data[[covariate]]
  values <- if (is.numeric(x) || inherits(x, c("Date", "POSIXt"))) {
    seq(min(x), max(x), length.out = 40L)
  } else if (is.factor(x)) {
    factor(levels(x), levels = levels(x))
  } else {
    sort(unique(x))
  }
  grid <- as.data.frame(lapply(typical, function(v) rep(v, length(values))), stringsAsFactors = FALSE)
  grid[[covariate]] <- values
  for (v in names(data)) {
    if (is.factor(data[[v]]) && v != covariate) grid[[v]] <- factor(grid[[v]], levels = levels(data[[v]]))
  }
  grid
}

# The coefficients worth drawing one by one: those of factor levels and of
# covariates that enter with one column. A spline's basis coefficients mean
# little alone; its curve is drawn with `covariate`.
effect_terms <- function(object) {
  X_cols <- names(object$labels)
  assign <- object$assign
  width <- tabulate(assign[assign > 0L], nbins = length(attr(object$terms, "term.labels")))
  factors <- attr(object$terms, "dataClasses")
  show <- vapply(seq_along(X_cols), function(j) {
    a <- assign[j]
    if (a == 0L) {
      return(FALSE)
    }
    vars <- rownames(attr(object$terms, "factors"))[attr(object$terms, "factors")[, a] > 0]
    width[a] == 1L || any(factors[vars] %in% c("factor", "character", "logical", "ordered"))
  }, TRUE)
  unname(object$labels[show])
}

#' @rdname estimate_effect
#' @param covariate For `plot()` and `autoplot()`: a variable of the formula.
#'   Without it, every coefficient of a factor level or of a covariate that
#'   enters with one column is drawn as a point with its interval, one panel
#'   per outcome (or, when there are more outcomes than such terms, one panel
#'   per term); sentiment and topic outcomes get panels of their own, each
#'   kind on one scale, since topic shares are an order of magnitude smaller.
#'   With it, the predicted outcome over that covariate (a curve
#'   with a band for a number, points with intervals for a factor), the other
#'   covariates held at their median or most common level, one panel per
#'   outcome.
#' @return `plot()`: the plotted data, invisibly. `autoplot()`: a ggplot
#'   object.
#' @export
plot.velmora_effect <- function(x, covariate = NULL, outcomes = NULL, ...) {
  call <- sys.call()
  check_effect(x, "x", call)
  data <- effect_plot_data(x, covariate, outcomes, call)
  level <- sprintf("%s%% interval", format(100 * x$level))
  if (is.null(covariate)) {
    plot_coefficients(data, level, call, ...)
    return(invisible(data))
  }
  panels <- levels(data$panel)
  old <- graphics::par(mfrow = rev(grDevices::n2mfrow(length(panels))), mar = c(4.5, 4.5, 2.5, 1),
    cex = if (length(panels) > 1L) 0.8 else 1)
  on.exit(graphics::par(old))
  numeric_x <- is.numeric(data$x) || inherits(data$x, c("Date", "POSIXt"))
  for (p in panels) {
    r <- data[data$panel == p, ]
    xs <- if (numeric_x) r$x else seq_along(r$x)
    args <- utils::modifyList(list(
      x = xs, y = r$estimate, ylim = range(c(r$conf.low, r$conf.high)), type = if (numeric_x) "n" else "p",
      pch = 19, xlab = covariate, ylab = paste("predicted,", level), main = p,
      xaxt = if (numeric_x) "s" else "n"
    ), list(...))
    passing_dots(do.call(graphics::plot, args), list(...), "graphics::plot()", call)
    if (numeric_x) {
      graphics::polygon(c(xs, rev(xs)), c(r$conf.low, rev(r$conf.high)), col = "grey85", border = NA)
      graphics::lines(xs, r$estimate, lwd = 2)
    } else {
      graphics::segments(xs, r$conf.low, xs, r$conf.high)
      graphics::axis(1, at = xs, labels = as.character(r$x), gap.axis = -1)
    }
  }
  invisible(data)
}

# The coefficients, one panel per outcome or per term, the panels of one
# kind of outcome (sentiment, topics) in a block of their own on one scale,
# each block as tall as its panels have rows.
plot_coefficients <- function(data, level, call, ...) {
  panels <- levels(droplevels(data$panel))
  kind_of <- data$kind[match(panels, data$panel)]
  blocks <- split(panels, factor(kind_of, levels = unique(kind_of)))
  columns <- min(4L, max(lengths(blocks)))
  ids <- 0L
  rows_of <- integer()
  layout_rows <- list()
  for (b in blocks) {
    for (start in seq(1L, length(b), by = columns)) {
      k <- seq_len(min(columns, length(b) - start + 1L))
      layout_rows[[length(layout_rows) + 1L]] <- c(ids + k, rep(0L, columns - length(k)))
      n_rows <- max(table(droplevels(data$panel[data$panel %in% b[start - 1L + k]])))
      rows_of <- c(rows_of, n_rows)
      ids <- ids + length(k)
    }
  }
  cex <- if (ids > 1L) 0.8 else 1
  row_cex <- if (max(rows_of) > 20L) 0.7 else 1
  # Each panel wants a line per row and about six lines of margins.
  graphics::layout(do.call(rbind, layout_rows), heights = rows_of * row_cex + 6)
  old <- graphics::par(cex = cex, mgp = c(2.2, 0.6, 0))
  on.exit({
    graphics::par(old)
    graphics::layout(1)
  })
  # Room on the left for the longest row name, in inches, as the axis draws it.
  width <- max(graphics::strwidth(as.character(data$row), units = "inches", cex = cex * row_cex))
  graphics::par(mai = c(0.65, width + 0.25, 0.35, 0.15))
  for (b in blocks) {
    in_block <- data[data$panel %in% b, ]
    xlim <- range(c(0, in_block$conf.low, in_block$conf.high), na.rm = TRUE)
    for (p in b) {
      r <- data[data$panel == p, ]
      y <- rev(seq_len(nrow(r)))
      args <- utils::modifyList(list(
        x = r$estimate, y = y, xlim = xlim, ylim = c(0.5, nrow(r) + 0.5),
        yaxt = "n", pch = 19, xlab = paste("effect,", level), ylab = ""
      ), list(...))
      title <- if (is.null(args$main)) p else args$main
      args$main <- NULL
      passing_dots(do.call(graphics::plot, args), list(...), "graphics::plot()", call)
      # The title is centred over the panel, whose left margin holds the row
      # names: it may take the panel's width and twice the right margin.
      room <- graphics::par("pin")[1L] + 2 * graphics::par("mai")[4L]
      # Measured at `cex.main` alone: title() draws it so, whatever `cex` is.
      need <- graphics::strwidth(title, units = "inches", cex = graphics::par("cex.main"), font = 2)
      graphics::title(main = title, cex.main = graphics::par("cex.main") * min(1, room / need))
      graphics::abline(v = 0, col = "grey60", lty = 2)
      graphics::segments(r$conf.low, y, r$conf.high, y)
      graphics::axis(2, at = y, labels = as.character(r$row), las = 1, gap.axis = -1,
        cex.axis = row_cex)
    }
  }
}

# One row per point drawn: panel, outcome, x (for curves), estimate and
# interval. Without a covariate, each kind of outcome (sentiment, topics)
# gets panels of its own, since their scales differ tenfold.
effect_plot_data <- function(x, covariate, outcomes, call) {
  names_o <- x$outcomes$outcome
  outcomes <- pick_levels(outcomes, names_o, "outcomes", call)
  if (is.null(covariate)) {
    shown <- effect_terms(x)
    if (length(shown) == 0L) {
      abort_input(paste(
        "The formula has no coefficient to draw alone (a spline's basis means little by itself);",
        "give `covariate` to draw the predicted curve."
      ), call)
    }
    rows <- x$coefficients[x$coefficients$term %in% shown & x$coefficients$outcome %in% outcomes, ]
    kinds <- unique(rows$kind)
    # Within a kind, one panel per outcome, the terms in rows, unless there
    # are more outcomes than terms (topics), then one panel per term.
    parts <- lapply(kinds, function(k) {
      r <- rows[rows$kind == k, , drop = FALSE]
      terms <- factor(r$term, levels = shown)
      by_outcome <- length(unique(r$outcome)) <= length(shown)
      panel <- if (by_outcome) as.character(r$outcome) else as.character(terms)
      if (!by_outcome && length(kinds) > 1L) panel <- paste0(panel, ": ", k)
      r$panel <- panel
      r$row <- as.character(if (by_outcome) terms else droplevels(r$outcome))
      r$order <- if (by_outcome) as.integer(droplevels(r$outcome)) else as.integer(terms)
      r$row_order <- if (by_outcome) as.integer(terms) else as.integer(droplevels(r$outcome))
      r[order(r$order, r$row_order), , drop = FALSE]
    })
    rows <- do.call(rbind, parts)
    rows$panel <- factor(rows$panel, levels = unique(rows$panel))
    rows$row <- factor(rows$row, levels = unique(rows$row))
    rows$order <- NULL
    rows$row_order <- NULL
    # Each kind's panels share one scale.
    rows$xmin <- stats::ave(pmin(0, rows$conf.low), rows$kind, FUN = function(v) min(v, na.rm = TRUE))
    rows$xmax <- stats::ave(pmax(0, rows$conf.high), rows$kind, FUN = function(v) max(v, na.rm = TRUE))
    rownames(rows) <- NULL
    return(rows)
  }
  grid <- effect_grid(x, covariate, call)
  pred <- predict.velmora_effect(x, grid, outcomes)
  pred$x <- pred[[covariate]]
  pred$panel <- pred$outcome
  pred
}

#' @rdname estimate_effect
#' @exportS3Method ggplot2::autoplot
autoplot.velmora_effect <- function(object, covariate = NULL, outcomes = NULL, ...) {
  check_effect(object, "object", sys.call())
  data <- effect_plot_data(object, covariate, outcomes, sys.call())
  level <- sprintf("%s%% interval", format(100 * object$level))
  if (is.null(covariate)) {
    return(
      ggplot2::ggplot(data, ggplot2::aes(
        x = .data$estimate, xmin = .data$conf.low, xmax = .data$conf.high, y = .data$row
      )) +
        ggplot2::geom_vline(xintercept = 0, linetype = 2, colour = "grey60") +
        # Each kind's panels on its scale: every panel spans its kind's range.
        ggplot2::geom_blank(ggplot2::aes(x = .data$xmin)) +
        ggplot2::geom_blank(ggplot2::aes(x = .data$xmax)) +
        ggplot2::geom_pointrange() +
        ggplot2::scale_y_discrete(limits = rev) +
        ggplot2::facet_wrap(ggplot2::vars(.data$panel), scales = "free") +
        ggplot2::labs(x = paste("effect,", level), y = NULL) +
        ggplot2::theme_minimal() +
        ggplot2::theme(panel.spacing = ggplot2::unit(1.5, "lines"),
          axis.text.y = if (max(table(data$panel)) > 20L) ggplot2::element_text(size = 6))
    )
  }
  base <- ggplot2::ggplot(data, ggplot2::aes(
    x = .data$x, y = .data$estimate, ymin = .data$conf.low, ymax = .data$conf.high
  ))
  layer <- if (is.numeric(data$x) || inherits(data$x, c("Date", "POSIXt"))) {
    list(ggplot2::geom_ribbon(fill = "grey85"), ggplot2::geom_line(linewidth = 1))
  } else {
    list(ggplot2::geom_pointrange())
  }
  base + layer + ggplot2::facet_wrap(ggplot2::vars(.data$panel), scales = "free_y") +
    ggplot2::labs(x = covariate, y = paste("predicted,", level)) +
    ggplot2::theme_minimal()
}
