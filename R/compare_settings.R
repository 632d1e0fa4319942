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
#'   pairs' top 10 words, and `npmi`, their mean NPMI (see [coherence()];
#'   higher is better for both); `agreement`, the mean share of documents on
#'   whose most likely label two chains agree (see [chain_stability()]);
#'   `stability`, the median over the topics of their lowest matched
#'   similarity across the chains (1 - Hellinger distance of their words, see
#'   [topic_alignment()]; 1 when every chain finds the same topics), and
#'   `stable`, the share of topics that are stable (that similarity 0.5 or
#'   more); and `seconds`, the sampling time of one chain. The measures of the
#'   fit are averaged over the chains; those of chains (`agreement`,
#'   `stability`, `stable`) are `NA` with one chain. The attribute `spread`
#'   holds their range over the chains (for `agreement`, over the pairs of
#'   chains; none for `stability` and `stable`, which describe the chains
#'   together), one row per setting (`model`, `n_topics`, `n_iter`) and
#'   measure, with columns `low` and `high`. Its `plot()` method draws each
#'   measure against the number of sweeps, with that range.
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
    abort_missing_lexicon(call)
  }
  n_topics <- check_counts(n_topics, "n_topics", min = 1, call = call)
  n_iter <- check_counts(n_iter, "n_iter", min = 0, call = call)
  model <- check_some(model, names(model_kinds), "model", call)
  chains <- check_count(chains, "chains", min = 1, call = call)
  workers <- check_workers(workers, call)
  holdout <- check_share(holdout, "holdout", call)
  verbose <- check_flag(verbose, "verbose", call)
  settings <- check_named_dots(list(...), setting_names, call)

  split <- split_holdout(as_dtm(fit_input(x, "text", "doc_id", "x", call)$x, "x", call), holdout, call)
  grid <- settings_grid(n_topics, n_iter, model)
  prepared <- prepare_settings(grid, split$train, lexicon, settings, verbose, call)
  tasks <- setting_tasks(prepared, grid)
  fits <- with_native_errors(
    run_chains(tasks, lapply(prepared, `[[`, "build"), chains, workers, verbose, bars = FALSE),
    call = call
  )
  if (is.null(fits)) {
    message("The comparison was interrupted; no result is returned.")
    return(invisible(NULL))
  }
  tick <- progress_steps(length(fits), "held-out measures")
  measured <- lapply(seq_along(fits), function(k) {
    out <- measure_setting(fits[[k]], held_out = split$held_out)
    tick(message = tasks[[k]]$label)
    out
  })
  stopped <- vapply(measured, `[[`, TRUE, "stopped")
  warn_fold_in_stopped(vapply(tasks, `[[`, "", "label")[stopped])
  out <- cbind(grid, as.data.frame(do.call(rbind, lapply(measured, `[[`, "values"))))
  attr(out, "held_out") <- split$held_out_names
  attr(out, "chains") <- chains
  attr(out, "spread") <- do.call(rbind, lapply(seq_along(measured), function(k) {
    cbind(grid[rep(k, nrow(measured[[k]]$spread)), ], measured[[k]]$spread, row.names = NULL)
  }))
  class(out) <- c("velmora_settings", "data.frame")
  out
}

# The settings that `...` may pass on to every fit.
setting_names <- c("sentiments", "update_every", "alpha", "beta", "gamma", "glob", "ignore_case")

# A random share `holdout` of the documents of `dtm` set aside (drawn from R's
# generator, before any chain's stream) and the rest to fit.
split_holdout <- function(dtm, holdout, call) {
  n_test <- round(holdout * nrow(dtm))
  if (holdout > 0 && (n_test < 1L || n_test >= nrow(dtm))) {
    abort_input(sprintf(
      "`holdout` = %s of %d documents leaves no documents to %s.", format(holdout),
      nrow(dtm), if (n_test < 1L) "hold out" else "fit"
    ), call)
  }
  test <- sort(sample.int(nrow(dtm), n_test))
  list(
    train = if (n_test > 0L) dtm[-test, , drop = FALSE] else dtm,
    held_out = if (n_test > 0L) dtm[test, , drop = FALSE],
    held_out_names = rownames(dtm)[test]
  )
}

# One row per setting: the sweeps vary fastest, then the topics, then the model.
settings_grid <- function(n_topics, n_iter, model) {
  expand.grid(
    n_iter = n_iter, n_topics = n_topics, model = model,
    KEEP.OUT.ATTRS = FALSE, stringsAsFactors = FALSE
  )[c("model", "n_topics", "n_iter")]
}

# The settings of one model: those given, and that model's defaults for the rest.
model_settings <- function(model, settings) {
  fitters <- list(jst = jst, reversed = jst_reversed)
  defaults <- lapply(formals(fitters[[model]])[setting_names], eval, envir = baseenv())
  utils::modifyList(defaults, settings, keep.null = TRUE)
}

# prepare_fit() for every setting of the grid, on the documents to fit.
prepare_settings <- function(grid, train, lexicon, settings, verbose, call) {
  lapply(seq_len(nrow(grid)), function(k) {
    s <- model_settings(grid$model[k], settings)
    prepare <- function() {
      prepare_fit(
        grid$model[k], train, lexicon, grid$n_topics[k], s$sentiments, grid$n_iter[k],
        s$update_every, s$alpha, s$beta, s$gamma, s$glob, s$ignore_case,
        verbose = verbose && k == 1L, call = NULL, error_call = call
      )
    }
    # `x` has had its say about its counts already, and the first setting says
    # what there is to say about the lexicon and the documents.
    if (k == 1L) {
      suppressWarnings(prepare(), classes = "velmora_warning_counts")
    } else {
      suppressWarnings(prepare(), classes = "velmora_warning")
    }
  })
}

# Each setting's task, labelled for the report of its finished chains.
setting_tasks <- function(prepared, grid) {
  lapply(seq_along(prepared), function(k) {
    task <- prepared[[k]]$task
    task$label <- sprintf("%s, %d topics, %d sweeps", grid$model[k], grid$n_topics[k], grid$n_iter[k])
    task
  })
}

# The measures of one setting's fit (`values`), averaged over its chains,
# with the agreement of its chains (NA for one chain), and whether the fold-in
# of the held-out documents `stopped` at its limit for any chain. The fold-in's
# own warning would point to `max_iter`, which is not an argument here; the
# settings whose fold-in stopped short are told once, at the end.
measure_setting <- function(fit, held_out) {
  stopped <- FALSE
  per_chain <- vapply(seq_len(n_chains(fit)), function(k) {
    one <- chain_fit(fit, k)
    perplexity <- withCallingHandlers(
      held_out_perplexity(one, held_out),
      velmora_warning_convergence = function(w) {
        stopped <<- TRUE
        invokeRestart("muffleWarning")
      }
    )
    c(
      perplexity = perplexity,
      log_lik = fit_log_lik(one) / fit_nobs(one),
      coherence = mean_coherence(one),
      npmi = mean_coherence(one, "npmi"),
      seconds = fit$chains[[k]]$seconds
    )
  }, numeric(5))
  out <- rowMeans(per_chain)
  several <- n_chains(fit) > 1L
  pairs <- if (several) {
    agreement <- stability_of(fit)$agreement
    agreement[upper.tri(agreement)]
  }
  topics <- if (several) alignment_summary(fit_alignment(fit)$alignment)
  values <- c(out[1:4],
    agreement = if (several) mean_agreement(agreement) else NA_real_,
    stability = if (several) stats::median(topics$similarity) else NA_real_,
    stable = if (several) mean(topics$stable) else NA_real_,
    out[5]
  )
  # The spread behind each mean: the range over the chains, and for the
  # agreement over the pairs of chains.
  low <- c(apply(per_chain, 1L, min), agreement = if (is.null(pairs)) NA_real_ else min(pairs))
  high <- c(apply(per_chain, 1L, max), agreement = if (is.null(pairs)) NA_real_ else max(pairs))
  list(values = values, stopped = stopped,
    spread = data.frame(measure = names(values), low = unname(low[names(values)]),
      high = unname(high[names(values)]), stringsAsFactors = FALSE))
}

warn_fold_in_stopped <- function(labels) {
  if (length(labels) > 0L) {
    warn_velmora("velmora_warning_convergence", sprintf(paste(
      "The fold-in of some held-out documents stopped at its limit of updates before it",
      "converged, for %s (%s); their perplexity is that of the last update."
    ), count_noun(length(labels), "setting"), quote_words(labels, 3L)))
  }
}

# NA without held-out documents; `x` has warned about its counts already.
held_out_perplexity <- function(fit, held_out) {
  if (is.null(held_out)) {
    return(NA_real_)
  }
  suppressWarnings(perplexity_value(fit, held_out), classes = "velmora_warning_counts")
}

# Mean coherence of the pairs' top 10 words (fewer in a small vocabulary).
mean_coherence <- function(fit, measure = "umass") {
  n <- min(10L, length(fit$vocabulary))
  if (n < 2L) {
    return(NA_real_)
  }
  mean(coherence_of(read_fit(fit, checked = TRUE), n, measure, "probability")$coherence, na.rm = TRUE)
}

#' @export
print.velmora_settings <- function(x, digits = 3, ...) {
  call <- sys.call()
  check_settings_result(x, "x", call, rows = FALSE)
  digits <- check_count(digits, "digits", min = 1, max = 22, call = call)
  cat(sprintf(
    "<velmora settings> %s, %s each; perplexity on %s\n",
    count_noun(nrow(x), "setting"), count_noun(attr(x, "chains"), "chain"),
    count_noun(length(attr(x, "held_out")), "held-out document")
  ))
  shown <- as.data.frame(unclass(x), stringsAsFactors = FALSE)
  attr(shown, "held_out") <- NULL
  attr(shown, "chains") <- NULL
  passing_dots(print(shown, digits = digits, row.names = FALSE, ...), list(...), "print()", call)
  invisible(x)
}

# What the methods of a comparison read of it.
check_settings_result <- function(x, arg, call, rows = TRUE) {
  measures <- names(settings_titles)
  check_result(x, arg, "compare_settings",
    parts = c(list(model = "strings", n_topics = "whole", n_iter = "whole"),
      stats::setNames(as.list(rep("numbers", length(measures))), measures)),
    attrs = list(chains = "count", held_out = "strings", spread = "frame"),
    # A comparison made before topic stability was measured has no such columns.
    optional = c("held_out", "spread", "npmi", "stability", "stable"), rows = rows, call = call
  )
  spread <- attr(x, "spread", exact = TRUE)
  if (!is.null(spread) && !(all(c("model", "n_topics", "n_iter", "measure", "low", "high") %in% names(spread)) &&
      is.numeric(spread$low) && is.numeric(spread$high) && is.character(spread$measure))) {
    abort_input(sprintf(paste(
      "`%s` is not a complete result of compare_settings(): its attribute `spread` must have",
      "the columns `model`, `n_topics`, `n_iter`, `measure`, `low` and `high`."
    ), arg), call)
  }
  invisible(x)
}
