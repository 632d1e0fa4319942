# The log-likelihood trace of a fit and the convergence check across chains.
#
# The routines return only their final estimates. But a chain draws every
# random number from R's generator, in a fixed number per sweep (one per
# token) after a fixed number for the initial assignment, and what it draws in
# sweep t depends only on the state after sweep t - 1. So a fit of c sweeps
# from a stream is the exact prefix of a fit of n > c sweeps from the same
# stream, and the estimates of that shorter fit are those the longer chain had
# after sweep c. A trace at checkpoints c_1 < ... < c_k = n therefore refits
# each chain from its own stream for every c_j < n, and reads the
# log-likelihood of each fit's estimates: sum(c_j) sweeps in all, about
# (k + 1) / 2 times the fit's own.

# The default number of checkpoints of `trace = TRUE`.
trace_default_points <- 10L

# The sweeps at which `trace` (FALSE, TRUE or a number of checkpoints) reads
# the log-likelihood of a fit of `n_iter` sweeps, the last being `n_iter`;
# NULL for no trace.
trace_checkpoints <- function(trace, n_iter, call) {
  if (isFALSE(trace)) {
    return(NULL)
  }
  if (isTRUE(trace)) {
    trace <- trace_default_points
  } else if (!is_whole_number(trace) || trace < 2 || trace > 1000) {
    abort_input(sprintf(
      "`trace` must be `TRUE`, `FALSE` or a whole number of checkpoints from 2 to 1000, not %s.",
      describe_value(trace)
    ), call)
  }
  if (n_iter < 2L) {
    abort_input(sprintf(
      "`trace` needs at least 2 sweeps to trace; `n_iter` is %s.", format(n_iter)
    ), call)
  }
  k <- min(as.integer(trace), n_iter)
  unique(as.integer(ceiling(n_iter * seq_len(k) / k)))
}

# The state of R's generator that a one-chain fit samples from, made first
# when the session has none yet (as the fit's first draw would make it).
current_stream <- function() {
  if (!exists(".Random.seed", envir = globalenv(), inherits = FALSE)) stats::runif(1L)
  get(".Random.seed", envir = globalenv())
}

# One job per stream and checkpoint before the last: the task refitted with
# that many sweeps from the chain's stream, returning only the log-likelihood
# of its estimates (so that a worker sends back a number, not the estimates).
trace_jobs <- function(task, build, streams, checkpoints) {
  jobs <- list()
  for (sweeps in checkpoints[-length(checkpoints)]) {
    short <- task
    short$n_iter <- sweeps
    short$verbose <- FALSE
    for (j in seq_along(streams)) {
      jobs[[length(jobs) + 1L]] <- list(
        task = short, stream = streams[[j]], chain = j, of = length(streams),
        bar = FALSE, report = FALSE, faults = job_faults(), sweeps = sweeps,
        summary = function(raw) fit_log_lik(build(result_store(raw)))
      )
    }
  }
  jobs
}

# The trace rows of `jobs`, made by trace_jobs(), from their results.
trace_rows <- function(jobs, results) {
  data.frame(
    chain = vapply(jobs, `[[`, 1L, "chain"),
    sweep = vapply(jobs, function(j) as.integer(j$sweeps), 1L),
    log_lik = vapply(results, function(r) as.numeric(r$raw), 1),
    stringsAsFactors = FALSE
  )
}

# Runs the checkpoint fits of every stream; NULL when interrupted.
run_trace <- function(task, build, streams, checkpoints, workers, verbose) {
  jobs <- trace_jobs(task, build, streams, checkpoints)
  if (length(jobs) == 0L) {
    return(trace_rows(list(), list()))
  }
  if (verbose) {
    message(sprintf(
      "Tracing the log-likelihood at %d sweeps of each chain: %s of %s sweeps in all.",
      length(checkpoints), count_noun(length(jobs), "shorter fit"),
      format_count(length(streams) * sum(checkpoints))
    ))
  }
  results <- run_jobs(jobs, workers, verbose = FALSE)
  if (is.null(results)) {
    return(NULL)
  }
  trace_rows(jobs, results)
}

# The full trace of `fit`: the checkpoint rows and each chain's final
# log-likelihood at its last sweep, ordered by chain and sweep.
attach_trace <- function(fit, rows) {
  final <- if (n_chains(fit) > 1L) {
    vapply(fit$chains, `[[`, numeric(1), "log_lik")
  } else {
    fit_log_lik(fit)
  }
  rows <- rbind(rows, data.frame(
    chain = seq_along(final), sweep = as.integer(fit$settings$n_iter), log_lik = unname(final)
  ))
  rows <- rows[order(rows$chain, rows$sweep), ]
  rownames(rows) <- NULL
  fit$trace <- rows
  fit
}

#' The log-likelihood trace of a fit, and R-hat across its chains
#'
#' A fit made with `trace = TRUE` (or a number of checkpoints) in [jst()] or
#' [jst_reversed()] keeps the log-likelihood of its estimates (see
#' [logLik()][logLik.velmora_fit]) at evenly spaced sweeps of every chain.
#' A trace that still climbs at the end says that more sweeps would change the
#' fit; chains that level off at different heights found different
#' solutions.
#'
#' For a fit of several chains, `rhat` is the rank-normalised split-R-hat
#' (Vehtari et al. 2021; Gelman and Rubin 1992) of the log-likelihood over
#' the checkpoints in the second half of the sweeps, the first half being
#' taken as warm-up: each chain's draws are split in two, the draws of all
#' chains replaced by the normal scores of their ranks, and R-hat is the
#' larger of that of the scores ("bulk") and that of the folded draws, their
#' distance to the median ("tail"). Values near 1 say the chains sample the
#' same distribution of the log-likelihood; Vehtari et al. advise more
#' sampling above 1.01. With the 10 checkpoints of `trace = TRUE` each half
#' chain has only two or three draws, so R-hat is a coarse check: a value well
#' above 1 is a clear sign that the chains have not mixed, a value near 1 a
#' weaker sign that they have.
#'
#' The cost: the routines return only their final estimates, so the trace
#' refits every chain from its own random-number stream for every checkpoint
#' before the last (a fit of \eqn{c} sweeps is the exact start of a longer fit
#' from the same stream). With \eqn{k} checkpoints a fit costs about
#' \eqn{(k + 1) / 2} times the sweeps of one without a trace (5.5 times for
#' `trace = TRUE`); the shorter fits run on the `workers` (or the `future`
#' plan) as chains do. The fit itself, its estimates and the state of R's
#' generator afterwards are those of the same call without a trace.
#'
#' @param fit A model fitted with `trace` by [jst()] or [jst_reversed()].
#' @return A data frame of class `velmora_trace`, one row per chain and
#'   checkpoint: `chain`, `sweep`, `log_lik` (the log-likelihood of the
#'   estimates after that sweep) and `per_token` (`log_lik` over the number
#'   of tokens); with attributes `rhat` (`NA` for one chain or fewer than two
#'   checkpoints per half chain) and `warmup`, the last sweep of the warm-up.
#'   Its `plot()` draws the trace of every chain.
#' @references
#' Gelman, A. and Rubin, D. B. (1992). Inference from iterative simulation
#' using multiple sequences. *Statistical Science*, 7(4), 457--472.
#'
#' Vehtari, A., Gelman, A., Simpson, D., Carpenter, B. and Bürkner, P.-C.
#' (2021). Rank-normalization, folding, and localization: an improved
#' \eqn{\widehat{R}}{R-hat} for assessing convergence of MCMC. *Bayesian
#' Analysis*, 16(2), 667--718. \doi{10.1214/20-BA1221}
#' @examples
#' set.seed(1)
#' fit <- jst(reviews_dtm, sentiment_lexicon, n_topics = 3, n_iter = 40,
#'   chains = 2, trace = 8, verbose = FALSE)
#' log_lik_trace(fit)
#' plot(log_lik_trace(fit))
#' @export
log_lik_trace <- function(fit) {
  call <- sys.call()
  check_fit(fit, call = call)
  trace_summary(fit, fit_trace(fit, call))
}

# The trace of a checked fit for print() and summary(): NULL without one.
fit_trace_summary <- function(fit, call) {
  if (is.null(fit[["trace"]])) {
    return(NULL)
  }
  trace_summary(fit, fit_trace(fit, call))
}

trace_summary <- function(fit, rows) {
  rows$per_token <- rows$log_lik / sum(as.double(fit$doc_length))
  warmup <- fit$settings$n_iter %/% 2L
  structure(rows,
    rhat = trace_rhat(rows, warmup), warmup = warmup,
    class = c("velmora_trace", "data.frame")
  )
}

# The fit's trace, checked; an error says how to get one.
fit_trace <- function(fit, call) {
  rows <- fit[["trace"]]
  if (is.null(rows)) {
    abort_input(
      "`fit` has no log-likelihood trace; fit it with `trace = TRUE` (see `?log_lik_trace`).", call
    )
  }
  ok <- is.data.frame(rows) && all(c("chain", "sweep", "log_lik") %in% names(rows)) &&
    nrow(rows) > 0L && is.numeric(rows$chain) && is.numeric(rows$sweep) &&
    is.numeric(rows$log_lik) && !anyNA(rows$chain) && !anyNA(rows$sweep) &&
    all(rows$chain %in% seq_len(n_chains(fit)))
  if (!ok) {
    abort_input(
      "`fit` has a damaged `trace`: it must be a data frame of `chain`, `sweep` and `log_lik`.", call
    )
  }
  rows[c("chain", "sweep", "log_lik")]
}

# R-hat of the trace's log-likelihood over the sweeps after `warmup`: NA for
# one chain, or when a half chain would have fewer than two draws.
trace_rhat <- function(rows, warmup) {
  kept <- rows[rows$sweep > warmup, ]
  chains <- split(kept$log_lik[order(kept$sweep)], kept$chain[order(kept$sweep)])
  lengths <- vapply(chains, length, 1L)
  if (length(chains) < 2L || min(lengths) < 4L) {
    return(NA_real_)
  }
  n <- min(lengths)
  # Chains of unequal length (a damaged trace) keep their last n draws.
  draws <- vapply(chains, function(x) x[length(x) - n + seq_len(n)], numeric(n))
  rhat(draws)
}

# The rank-normalised split-R-hat of Vehtari et al. (2021) of `draws`, a
# matrix of draws x chains: the larger of the bulk and the tail R-hat.
rhat <- function(draws) {
  halves <- split_chains(draws)
  bulk <- basic_rhat(normal_scores(halves))
  tail <- basic_rhat(normal_scores(abs(halves - stats::median(halves))))
  max(bulk, tail)
}

# Each chain cut into its first and last half (the middle draw of an odd
# number left out), as twice as many chains.
split_chains <- function(draws) {
  n <- nrow(draws)
  half <- n %/% 2L
  cbind(draws[seq_len(half), , drop = FALSE], draws[n - half + seq_len(half), , drop = FALSE])
}

# The draws replaced by the normal scores of their ranks over all chains.
normal_scores <- function(draws) {
  r <- rank(draws, ties.method = "average")
  array(stats::qnorm((r - 3 / 8) / (length(draws) + 1 / 4)), dim(draws))
}

# The classic R-hat of Gelman and Rubin: the pooled over the within-chain
# variance, square-rooted; NA when the chains do not vary.
basic_rhat <- function(draws) {
  n <- nrow(draws)
  within <- mean(apply(draws, 2L, stats::var))
  between <- n * stats::var(colMeans(draws))
  if (!is.finite(within) || within <= 0) {
    return(NA_real_)
  }
  sqrt(((n - 1) / n * within + between / n) / within)
}

#' @export
print.velmora_trace <- function(x, ...) {
  call <- sys.call()
  check_trace_result(x, call)
  cat(trace_line(x), sep = "\n")
  wide <- stats::reshape(as.data.frame(unclass(x))[c("chain", "sweep", "log_lik")],
    idvar = "sweep", timevar = "chain", direction = "wide")
  names(wide) <- sub("^log_lik\\.", "chain ", names(wide))
  attr(wide, "reshapeWide") <- NULL
  wide[-1L] <- lapply(wide[-1L], function(v) format(round(v, 1), nsmall = 1, big.mark = ","))
  passing_dots(print(wide, row.names = FALSE, ...), list(...), "print()", call)
  invisible(x)
}

#' @export
plot.velmora_trace <- function(x, ...) {
  call <- sys.call()
  check_trace_result(x, call)
  chains <- sort(unique(x$chain))
  colours <- okabe_ito(length(chains))
  old <- graphics::par(mar = c(4, 4.5, 3, 1))
  on.exit(graphics::par(old))
  args <- utils::modifyList(list(
    x = range(x$sweep), y = range(x$per_token), type = "n", xlab = "Sweep",
    ylab = "Log-likelihood per token",
    main = sprintf("Log-likelihood trace%s", if (length(chains) > 1L) {
      sprintf(" of %d chains", length(chains))
    } else {
      ""
    })
  ), list(...))
  passing_dots(do.call(graphics::plot, args), list(...), "graphics::plot()", call)
  for (k in seq_along(chains)) {
    rows <- x[x$chain == chains[k], ]
    rows <- rows[order(rows$sweep), ]
    graphics::lines(rows$sweep, rows$per_token, type = "b", pch = 19, cex = 0.7, col = colours[k])
  }
  graphics::abline(v = attr(x, "warmup") + 0.5, lty = 3, col = "grey50")
  graphics::mtext(trace_line(x), side = 3, line = 0.3, cex = 0.8)
  if (length(chains) > 1L) {
    graphics::legend("bottomright", legend = paste("chain", chains), col = colours, lty = 1,
      pch = 19, bty = "n", cex = 0.8)
  }
  invisible(x)
}

check_trace_result <- function(x, call, arg = "x") {
  check_result(x, arg, "log_lik_trace",
    parts = list(chain = "whole", sweep = "whole", log_lik = "numbers", per_token = "numbers"),
    call = call
  )
}

# "R-hat of the log-likelihood: 1.02 (sweeps 101 to 200 of 4 chains)".
trace_line <- function(x) {
  chains <- length(unique(x$chain))
  rhat <- attr(x, "rhat")
  warmup <- attr(x, "warmup")
  if (is.null(rhat) || is.null(warmup)) {
    return(sprintf("Log-likelihood at %d sweeps", length(unique(x$sweep))))
  }
  last <- max(x$sweep)
  if (chains < 2L) {
    return(sprintf("Log-likelihood at %d sweeps of one chain (R-hat needs several chains)",
      length(unique(x$sweep))))
  }
  if (is.na(rhat)) {
    return(sprintf(
      "R-hat of the log-likelihood: NA (fewer than 4 checkpoints after sweep %d in some chain)", warmup
    ))
  }
  sprintf("R-hat of the log-likelihood: %.3f (split, rank-normalised; sweeps %d to %d of %d chains)",
    rhat, warmup + 1L, last, chains)
}
