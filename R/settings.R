#' Compare settings: topics, sweeps and models side by side
#'
#' Fits every combination of `n_topics`, `n_iter` and `model` to the same
#' documents, with several chains each, and measures every setting the same
#' way: how well it predicts documents held out of the fit, how well it fits
#' its own documents, how coherent its topics are, how much its chains agree,
#' and how long it takes.
#'
#' A share `holdout` of the documents, drawn at random, is set aside before
#' any fit; every setting is fitted to the rest. All settings use the same
#' random numbers chain by chain (chain 1 of every setting starts from the
#' same stream), so their differences come from the settings. Everything is
#' drawn from R's generator at the call: after the same [set.seed()] the
#' comparison repeats exactly, with any number of workers. All chains of all
#' settings run in one pool of `workers` (or under the `future` plan, as in
#' [jst()]).
#'
#' @inheritParams jst
#' @param n_topics,n_iter The numbers of topics and of sweeps to compare.
#' @param model The models to compare: `"jst"` ([jst()]) and/or
#'   `"reversed"` ([jst_reversed()]).
#' @param chains Chains per setting; at least 2 to measure agreement.
#' @param holdout The share of documents held out to measure perplexity, at
#'   least 0 and less than 1; 0 holds out none (`perplexity` is then `NA`).
#' @param ... Further settings passed to every fit: `sentiments`,
#'   `update_every`, `alpha`, `beta`, `gamma`, `glob`, `ignore_case`; those not
#'   given take the defaults of [jst()] or [jst_reversed()].
#' @param verbose Report the lexicon matches and each finished chain.
#' @return A data frame of class `velmora_settings`, one row per setting:
#'   `model`, `n_topics`, `n_iter`; `perplexity`, on the held-out documents
#'   (see [perplexity()]; lower is better); `log_lik`, the log-likelihood of
#'   the fitted documents per token (see [logLik.velmora_fit()]; higher is
#'   better); `coherence`, the mean UMass coherence of the sentiment-topic
#'   pairs' top 10 words (see [coherence()]; higher is better); `agreement`,
#'   the mean share of documents on whose most likely label two chains agree
#'   (see [chain_stability()]); and `seconds`, the sampling time of one chain.
#'   The measures are averaged over the chains. Its `plot()` method draws each
#'   measure against the number of sweeps.
#' @seealso [plot.velmora_settings()]
#' @examples
#' set.seed(1)
#' settings <- compare_settings(reviews_dtm, sentiment_lexicon,
#'   n_topics = c(2, 4), n_iter = c(10, 40), model = "jst", chains = 2,
#'   verbose = FALSE)
#' settings
#' plot(settings)
#' @export
compare_settings <- function(x, lexicon, n_topics = c(3, 5, 10), n_iter = c(100, 400, 1000),
                             model = c("jst", "reversed"), chains = 2,
                             workers = getOption("mc.cores", 1L), holdout = 0.2, ...,
                             verbose = TRUE) {
  call <- sys.call()
  if (missing(lexicon)) {
    abort_input("`lexicon` is missing; give a lexicon, or NULL for a fit without one.", call)
  }
  n_topics <- check_counts(n_topics, "n_topics", min = 1, call = call)
  n_iter <- check_counts(n_iter, "n_iter", min = 0, call = call)
  if (!is.character(model) || length(model) == 0L || anyNA(model) ||
    !all(model %in% names(model_kinds))) {
    abort_input(sprintf(
      "`model` must be some of %s, not %s.", quote_words(names(model_kinds)), describe_value(model)
    ), call)
  }
  chains <- check_count(chains, "chains", min = 1, call = call)
  workers <- check_workers(workers, call)
  if (!is.numeric(holdout) || length(holdout) != 1L || is.na(holdout) || holdout < 0 ||
    holdout >= 1) {
    abort_input(sprintf(
      "`holdout` must be a number from 0 to less than 1, not %s.", describe_value(holdout)
    ), call)
  }
  verbose <- check_flag(verbose, "verbose", call)
  settings <- list(...)
  allowed <- c("sentiments", "update_every", "alpha", "beta", "gamma", "glob", "ignore_case")
  unknown <- setdiff(names(settings), allowed)
  if (length(settings) > 0L && (is.null(names(settings)) || length(unknown) > 0L)) {
    abort_input(sprintf(
      "`...` takes only named settings among %s%s.", quote_words(allowed, max = 7L),
      if (length(unknown) > 0L) sprintf(", not %s", quote_words(unknown)) else ""
    ), call)
  }

  dtm <- as_dtm(x, "x", call)
  n_test <- round(holdout * nrow(dtm))
  if (holdout > 0 && (n_test < 1L || n_test >= nrow(dtm))) {
    abort_input(sprintf(
      "`holdout` = %s of %d documents leaves no documents to %s.", format(holdout),
      nrow(dtm), if (n_test < 1L) "hold out" else "fit"
    ), call)
  }
  test <- sort(sample.int(nrow(dtm), n_test))
  train <- if (n_test > 0L) dtm[-test, , drop = FALSE] else dtm

  grid <- expand.grid(
    n_iter = n_iter, n_topics = n_topics, model = unique(model),
    KEEP.OUT.ATTRS = FALSE, stringsAsFactors = FALSE
  )[c("model", "n_topics", "n_iter")]
  # A setting not given takes each model's own default.
  fitters <- list(jst = jst, reversed = jst_reversed)
  settings_for <- function(model) {
    defaults <- lapply(formals(fitters[[model]])[allowed], eval, envir = baseenv())
    utils::modifyList(defaults, settings, keep.null = TRUE)
  }
  prepared <- lapply(seq_len(nrow(grid)), function(k) {
    s <- settings_for(grid$model[k])
    prepare <- function() {
      prepare_fit(
        grid$model[k], train, lexicon, grid$n_topics[k], s$sentiments, grid$n_iter[k],
        s$update_every, s$alpha, s$beta, s$gamma, s$glob, s$ignore_case,
        verbose = verbose && k == 1L, call = NULL, error_call = call
      )
    }
    # `x` has had its say about its counts above, and the first setting says
    # what there is to say about the lexicon and the documents.
    if (k == 1L) {
      suppressWarnings(prepare(), classes = "velmora_warning_counts")
    } else {
      suppressWarnings(prepare(), classes = "velmora_warning")
    }
  })
  tasks <- lapply(seq_along(prepared), function(k) {
    task <- prepared[[k]]$task
    task$label <- sprintf("%s, %d topics, %d sweeps", grid$model[k], grid$n_topics[k], grid$n_iter[k])
    task
  })
  fits <- with_native_errors(
    run_chains(tasks, lapply(prepared, `[[`, "build"), chains, workers, verbose, bars = FALSE),
    call = call
  )
  if (is.null(fits)) {
    message("The comparison was interrupted; no result is returned.")
    return(invisible(NULL))
  }

  held_out <- if (n_test > 0L) dtm[test, , drop = FALSE]
  # `x` has warned about its counts already.
  held_out_perplexity <- function(fit) {
    if (is.null(held_out)) {
      return(NA_real_)
    }
    suppressWarnings(perplexity(fit, held_out), classes = "velmora_warning_counts")
  }
  measures <- lapply(fits, function(fit) {
    per_chain <- vapply(seq_len(n_chains(fit)), function(k) {
      one <- chain_fit(fit, k)
      c(
        perplexity = held_out_perplexity(one),
        log_lik = as.numeric(logLik(one)) / nobs(one),
        coherence = mean_coherence(one),
        seconds = fit$chains[[k]]$seconds
      )
    }, numeric(4))
    out <- rowMeans(per_chain)
    c(out[1:3],
      agreement = if (chains > 1L) mean_agreement(chain_stability(fit)$agreement) else NA_real_,
      out[4]
    )
  })
  out <- cbind(grid, as.data.frame(do.call(rbind, measures)))
  attr(out, "held_out") <- rownames(dtm)[test]
  attr(out, "chains") <- chains
  class(out) <- c("velmora_settings", "data.frame")
  out
}

# Mean UMass coherence of the pairs' top 10 words (fewer in a small vocabulary).
mean_coherence <- function(fit) {
  n <- min(10L, length(fit$vocabulary))
  if (n < 2L) {
    return(NA_real_)
  }
  mean(coherence(fit, n = n)$coherence, na.rm = TRUE)
}

# A vector of distinct whole numbers, each at least `min`; returned sorted.
check_counts <- function(x, arg, min, call = NULL) {
  ok <- is.numeric(x) && length(x) > 0L && is.null(dim(x)) && !anyNA(x) && all(is.finite(x)) &&
    all(x == trunc(x)) && all(x >= min) && all(x <= .Machine$integer.max - 1)
  if (!ok) {
    what <- if (min >= 1) "positive whole numbers" else "whole numbers of 0 or more"
    abort_input(sprintf("`%s` must be %s, not %s.", arg, what, describe_value(x)), call)
  }
  sort(unique(as.integer(x)))
}

#' @export
print.velmora_settings <- function(x, digits = 3, ...) {
  cat(sprintf(
    "<velmora settings> %s, %s each; perplexity on %s\n",
    count_noun(nrow(x), "setting"), count_noun(attr(x, "chains"), "chain"),
    count_noun(length(attr(x, "held_out")), "held-out document")
  ))
  shown <- as.data.frame(unclass(x), stringsAsFactors = FALSE)
  attr(shown, "held_out") <- NULL
  attr(shown, "chains") <- NULL
  print(shown, digits = digits, row.names = FALSE)
  invisible(x)
}

#' Plot a comparison of settings
#'
#' Draws each measure of [compare_settings()] against the number of sweeps
#' (on a log scale), one line per model and number of topics.
#'
#' @param x The result of [compare_settings()].
#' @param measures The measures to draw, one panel each.
#' @param ... Passed to [graphics::matplot()]; they override the defaults.
#' @return `x`, invisibly.
#' @examples
#' set.seed(1)
#' settings <- compare_settings(reviews_dtm, sentiment_lexicon,
#'   n_topics = c(2, 4), n_iter = c(10, 40), model = "jst", chains = 2,
#'   verbose = FALSE)
#' plot(settings, measures = c("perplexity", "agreement"))
#' @export
plot.velmora_settings <- function(x, measures = c("perplexity", "log_lik", "coherence",
                                                  "agreement", "seconds"), ...) {
  call <- sys.call()
  all <- c("perplexity", "log_lik", "coherence", "agreement", "seconds")
  if (!is.character(measures) || length(measures) == 0L || !all(measures %in% all)) {
    abort_input(sprintf(
      "`measures` must be some of %s, not %s.", quote_words(all), describe_value(measures)
    ), call)
  }
  measures <- unique(measures)
  titles <- c(
    perplexity = "Held-out perplexity (lower is better)",
    log_lik = "Log-likelihood per token",
    coherence = "Mean topic coherence (UMass)",
    agreement = "Agreement of chains on labels",
    seconds = "Seconds per chain"
  )
  line <- paste(x$model, x$n_topics)
  lines <- unique(line)
  sweeps <- sort(unique(x$n_iter))
  old <- graphics::par(mfrow = grDevices::n2mfrow(length(measures) + 1L), mar = c(4, 4, 2, 0.5))
  on.exit(graphics::par(old))
  for (m in measures) {
    values <- vapply(lines, function(l) {
      rows <- x[line == l, ]
      rows[[m]][match(sweeps, rows$n_iter)]
    }, numeric(length(sweeps)))
    values <- matrix(values, nrow = length(sweeps))
    if (all(is.na(values))) {
      graphics::plot.new()
      graphics::title(main = titles[[m]])
      graphics::text(0.5, 0.5, "not measured")
      next
    }
    args <- utils::modifyList(list(
      type = "b", lty = 1, pch = 19, col = seq_along(lines), log = if (min(sweeps) > 0) "x" else "",
      xlab = "sweeps (n_iter)", ylab = m, main = titles[[m]], xaxt = "n"
    ), list(...))
    do.call(graphics::matplot, c(list(sweeps, values), args))
    graphics::axis(1, at = sweeps)
  }
  graphics::plot.new()
  graphics::legend("center",
    legend = sprintf("%s, %s topics", sub(" .*", "", lines), sub(".* ", "", lines)),
    col = seq_along(lines), lty = 1, pch = 19, bty = "n"
  )
  invisible(x)
}
