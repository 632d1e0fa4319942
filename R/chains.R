# Several chains: one random-number stream per chain, the workers that run
# them, and the multi-chain fit built from their results.

# `n` L'Ecuyer-CMRG streams derived from the caller's generator. One integer is
# drawn from the caller's stream to seed them, so the caller's state moves on
# by exactly one draw, as after any other call that uses random numbers; its
# kind (and normal and sample kinds) is left as it was.
chain_streams <- function(n) {
  seed <- sample.int(.Machine$integer.max, 1L)
  caller <- get(".Random.seed", envir = globalenv())
  on.exit(assign(".Random.seed", caller, envir = globalenv()))
  set.seed(seed, kind = "L'Ecuyer-CMRG")
  streams <- vector("list", n)
  s <- get(".Random.seed", envir = globalenv())
  for (k in seq_len(n)) {
    streams[[k]] <- s
    s <- parallel::nextRNGStream(s)
  }
  streams
}

# Evaluates `expr` with R's generator set to `stream`, then puts back the state
# the process had before (or none), so that a worker's own state, or the
# caller's in a sequential run, is left untouched.
with_stream <- function(stream, expr) {
  env <- globalenv()
  had <- exists(".Random.seed", envir = env, inherits = FALSE)
  if (had) before <- get(".Random.seed", envir = env)
  on.exit(if (had) {
    assign(".Random.seed", before, envir = env)
  } else if (exists(".Random.seed", envir = env, inherits = FALSE)) {
    rm(".Random.seed", envir = env)
  })
  assign(".Random.seed", stream, envir = env)
  expr
}

# Runs one chain of a job list made by chain_jobs(). Returns the routine's list
# and the seconds the sampling took; an interrupted chain returns an empty
# list, as the routine does.
sample_chain <- function(job) {
  task <- job$task
  with_stream(job$stream, {
    start <- proc.time()[["elapsed"]]
    raw <- run_sampler(
      task$model, task$dtm, task$lex, task$n_sentiments, task$n_topics, task$n_iter,
      task$update_every, task$priors, verbose = job$bar
    )
    seconds <- proc.time()[["elapsed"]] - start
  })
  if (job$report && length(raw) > 0L) {
    message(sprintf("%sChain %d of %d finished in %.1f s.",
      if (is.null(task$label)) "" else paste0(task$label, ": "), job$chain, job$of, seconds))
  }
  list(raw = raw, seconds = seconds)
}

# One job per chain of each task: task k's chain j draws from streams[[j]], so
# that settings compared side by side share their random numbers chain by
# chain. A sequential run draws the progress bar of each chain; parallel
# workers (or `bars = FALSE`) report each finished chain instead.
chain_jobs <- function(tasks, streams, parallel, verbose, bars = TRUE) {
  jobs <- list()
  for (task in tasks) {
    for (j in seq_along(streams)) {
      jobs[[length(jobs) + 1L]] <- list(
        task = task, stream = streams[[j]], chain = j, of = length(streams),
        bar = verbose && bars && !parallel, report = verbose && !(bars && !parallel)
      )
    }
  }
  jobs
}

# How the chains run: under a future plan other than the default sequential
# one, through the future framework; with one worker, one after another in
# this process; otherwise forked workers where forking works (not on Windows,
# not inside RStudio), else a socket cluster.
chain_backend <- function(workers) {
  if (isNamespaceLoaded("future") && !inherits(future::plan(), "sequential")) {
    return("future")
  }
  if (workers <= 1L) {
    return("sequential")
  }
  if (.Platform$OS.type == "unix" && !identical(Sys.getenv("RSTUDIO"), "1")) "fork" else "socket"
}

# Runs every job and returns their results in order, or NULL when the run was
# interrupted (by the user, or by a chain that stopped early).
run_jobs <- function(jobs, workers, verbose, backend = chain_backend(workers)) {
  workers <- min(workers, length(jobs))
  if (verbose && (backend != "sequential" || !jobs[[1L]]$bar)) {
    message(sprintf(
      "Sampling %d chains %s.", length(jobs),
      switch(backend,
        future = "through the future plan", sequential = "one after another",
        sprintf("on %d workers", workers)
      )
    ))
  }
  results <- tryCatch(
    switch(backend,
      sequential = run_sequential(jobs),
      fork = run_forked(jobs, workers),
      socket = run_socket(jobs, workers, verbose),
      future = run_futures(jobs)
    ),
    interrupt = function(e) NULL
  )
  if (is.null(results) || any(vapply(results, function(r) length(r$raw) == 0L, TRUE))) {
    return(NULL)
  }
  results
}

run_sequential <- function(jobs) {
  results <- vector("list", length(jobs))
  for (k in seq_along(jobs)) {
    if (jobs[[k]]$bar) message(sprintf("Chain %d of %d", jobs[[k]]$chain, jobs[[k]]$of))
    results[[k]] <- sample_chain(jobs[[k]])
    if (length(results[[k]]$raw) == 0L) {
      return(NULL)
    }
  }
  results
}

run_forked <- function(jobs, workers) {
  results <- parallel::mclapply(jobs, sample_chain,
    mc.cores = workers, mc.preschedule = FALSE, mc.set.seed = FALSE
  )
  for (r in results) {
    if (inherits(r, "try-error")) {
      stop(attr(r, "condition"))
    }
  }
  # A worker that was killed leaves NULL.
  if (any(vapply(results, is.null, TRUE))) NULL else results
}

run_socket <- function(jobs, workers, verbose) {
  cl <- parallel::makePSOCKcluster(workers, outfile = if (verbose) "" else nullfile())
  pids <- unlist(parallel::clusterCall(cl, Sys.getpid))
  finished <- FALSE
  on.exit({
    # On an interrupt the workers are still sampling and would not read the
    # request to stop until they are done.
    if (!finished) tools::pskill(pids)
    parallel::stopCluster(cl)
  })
  parallel::clusterCall(cl, function(paths) {
    .libPaths(paths)
    loadNamespace("velmora")
    NULL
  }, .libPaths())
  results <- parallel::parLapplyLB(cl, jobs, sample_chain)
  finished <- TRUE
  results
}

run_futures <- function(jobs) {
  futures <- lapply(jobs, function(job) {
    future::future(sample_chain(job),
      globals = list(sample_chain = sample_chain, job = job),
      packages = "velmora", seed = FALSE
    )
  })
  lapply(futures, future::value)
}

# The fit of several chains: chain 1's fit, so that every method reads it as
# a one-chain fit, plus `chains` (each chain's estimates, log-likelihood and
# sampling time) and `combined` (what can be averaged over chains without
# matching topics).
combine_chains <- function(fits, seconds) {
  fit <- fits[[1L]]
  # The log-likelihoods are kept so that print() need not recompute them.
  fit$chains <- lapply(seq_along(fits), function(k) {
    c(fits[[k]][estimate_names], list(
      log_lik = as.numeric(logLik(fits[[k]])), seconds = seconds[[k]]
    ))
  })
  names(fit$chains) <- paste0("chain", seq_along(fits))
  fit$settings$chains <- length(fits)
  fit$combined <- list(
    sentiment = average(lapply(fits, label_probabilities)),
    words = average(lapply(fits, word_given_label))
  )
  fit
}

estimate_names <- c("pi", "theta", "phi", "term_scores")

average <- function(xs) Reduce(`+`, xs) / length(xs)

n_chains <- function(fit) if (is.null(fit$chains)) 1L else length(fit$chains)

# The fit of chain `chain` alone, as a one-chain fit.
chain_fit <- function(fit, chain = 1L, call = NULL) {
  n <- n_chains(fit)
  chain <- check_chain(chain, n, call)
  if (n == 1L) {
    return(fit)
  }
  one <- fit
  one[estimate_names] <- fit$chains[[chain]][estimate_names]
  one$chains <- NULL
  one$combined <- NULL
  one$settings$chains <- NULL
  one
}

check_chain <- function(chain, n, call = NULL) {
  if (!is_whole_number(chain) || chain < 1 || chain > n) {
    abort_input(sprintf(
      "`chain` must be a whole number from 1 to %d (the fit's chains), not %s.",
      n, describe_value(chain)
    ), call)
  }
  as.integer(chain)
}

# Runs `chains` chains of every task (in one pool of workers) and returns one
# multi-chain fit per task, made by the task's `build` from each chain's
# routine result; NULL when the run was interrupted.
run_chains <- function(tasks, builds, chains, workers, verbose, bars = TRUE) {
  streams <- chain_streams(chains)
  backend <- chain_backend(workers)
  jobs <- chain_jobs(tasks, streams, backend != "sequential", verbose, bars)
  results <- run_jobs(jobs, workers, verbose, backend)
  if (is.null(results)) {
    return(NULL)
  }
  fits <- vector("list", length(tasks))
  for (k in seq_along(tasks)) {
    mine <- (k - 1L) * chains + seq_len(chains)
    seconds <- lapply(results[mine], `[[`, "seconds")
    built <- vector("list", chains)
    for (i in seq_len(chains)) {
      # Each chain's lists leave `results` before they are converted, so that
      # the conversion frees every vector once it is copied: the estimates of
      # all chains are then never held twice over.
      store <- result_store(results[[mine[i]]]$raw)
      results[mine[i]] <- list(NULL)
      built[[i]] <- builds[[k]](store)
    }
    fits[[k]] <- combine_chains(built, seconds)
  }
  fits
}

# For results that depend on topics: the fit of the chain asked for, or of
# chain 1, saying so, when a fit of several chains is read without `chain`.
topic_level_fit <- function(fit, chain, call = NULL) {
  n <- n_chains(fit)
  if (is.null(chain)) {
    if (n > 1L) {
      message(sprintf(
        "Topics are not matched across chains; showing chain 1 of %d (see `chain`).", n
      ))
    }
    chain <- 1L
  }
  chain_fit(fit, chain, call)
}

#' How much the chains of a fit agree
#'
#' Compares the chains of a fit made with `chains = 2` or more (see [jst()])
#' on what means the same in every chain: each document's sentiment labels.
#' Topics are not compared, because chains number them differently.
#'
#' @param fit A model fitted by [jst()] or [jst_reversed()] with several
#'   chains.
#' @return A list of class `velmora_stability` with
#'   * `agreement`: a chains x chains matrix, the share of documents on whose
#'     most likely label each pair of chains agrees;
#'   * `documents`: a data frame with one row per document: `document`,
#'     `sentiment` (the most likely label of the averaged probabilities),
#'     `agreement` (the share of chains whose own most likely label is that
#'     one) and `spread` (the largest difference between two chains in the
#'     document's probability of any label);
#'   * `log_lik`: the log-likelihood of each chain (see
#'     [logLik.velmora_fit()]);
#'   * `seconds`: the sampling time of each chain.
#' @examples
#' set.seed(1)
#' fit <- jst(reviews_dtm, sentiment_lexicon, n_topics = 3, n_iter = 20,
#'   chains = 2, verbose = FALSE)
#' stab <- chain_stability(fit)
#' stab$agreement
#' summary(stab$documents$spread)
#' @export
chain_stability <- function(fit) {
  call <- sys.call()
  check_fit(fit, call = call)
  n <- n_chains(fit)
  if (n < 2L) {
    abort_input(
      "`fit` has one chain; fit it with `chains = 2` or more to compare chains.", call
    )
  }
  probs <- lapply(seq_len(n), function(k) label_probabilities(chain_fit(fit, k)))
  best <- vapply(probs, max.col, integer(length(fit$documents)), ties.method = "first")
  best <- matrix(best, ncol = n)
  agreement <- matrix(1, n, n, dimnames = list(names(fit$chains), names(fit$chains)))
  for (i in seq_len(n)) {
    for (j in seq_len(n)) {
      agreement[i, j] <- mean(best[, i] == best[, j])
    }
  }
  combined <- max.col(fit$combined$sentiment, ties.method = "first")
  highest <- Reduce(pmax, probs)
  lowest <- Reduce(pmin, probs)
  documents <- data.frame(
    document = fit$documents,
    sentiment = factor(fit$sentiments[combined], levels = fit$sentiments),
    agreement = rowMeans(best == combined),
    spread = apply(highest - lowest, 1L, max),
    stringsAsFactors = FALSE
  )
  structure(list(
    agreement = agreement,
    documents = documents,
    log_lik = vapply(fit$chains, `[[`, numeric(1), "log_lik"),
    seconds = vapply(fit$chains, `[[`, numeric(1), "seconds")
  ), class = "velmora_stability")
}

#' @export
print.velmora_stability <- function(x, ...) {
  cat(stability_lines(x), sep = "\n")
  cat("\nPairwise agreement on the most likely label:\n")
  print(round(x$agreement, 3))
  invisible(x)
}

# Mean agreement over the pairs of distinct chains.
mean_agreement <- function(agreement) {
  mean(agreement[upper.tri(agreement)])
}

stability_lines <- function(stability) {
  a <- stability$agreement
  pairs <- a[upper.tri(a)]
  spread <- stats::quantile(stability$documents$spread, c(0.5, 0.9), names = FALSE)
  c(
    sprintf(
      "Chains agree on the most likely label of %.1f%% of documents (pairs: %.1f%% to %.1f%%)",
      100 * mean(pairs), 100 * min(pairs), 100 * max(pairs)
    ),
    sprintf(
      "Largest difference between chains in a document's P(label): median %.3f, 90%% below %.3f",
      spread[1L], spread[2L]
    ),
    sprintf("Log-likelihood per chain: %s",
      paste(format(round(stability$log_lik, 1), nsmall = 1, big.mark = ",", trim = TRUE),
        collapse = ", "))
  )
}

# What a plot of a fit of several chains shows, for its title.
chain_note <- function(fit, chain, averaged) {
  n <- n_chains(fit)
  if (n == 1L) {
    return("")
  }
  if (is.null(chain) && averaged) {
    return(sprintf(", averaged over %d chains", n))
  }
  sprintf(", chain %d of %d", if (is.null(chain)) 1L else as.integer(chain), n)
}

# `measure` (logLik or perplexity) of one chain of `fit`, or of each chain as
# a named vector; a log-likelihood keeps its class and attributes.
per_chain <- function(fit, chain, call, measure, ...) {
  n <- n_chains(fit)
  chains <- if (is.null(chain)) seq_len(n) else check_chain(chain, n, call)
  values <- lapply(chains, function(k) measure(chain_fit(fit, k), ...))
  out <- vapply(values, as.numeric, numeric(1))
  if (is.null(chain)) names(out) <- names(fit$chains)
  attributes(out) <- c(attributes(out), attributes(values[[1L]])[c("nobs", "df", "class")])
  out
}

# predict() for a fit of several chains: label probabilities averaged over
# every chain's fold-in; topics from one chain.
predict_chains <- function(fit, newdata, type, chain, call, ...) {
  if (type == "topic" || !is.null(chain)) {
    return(stats::predict(topic_level_fit(fit, chain, call), newdata, type = type, ...))
  }
  # The fold-in reports unknown terms; once is enough.
  first <- stats::predict(chain_fit(fit, 1L), newdata, type = type, ...)
  rest <- lapply(seq_len(n_chains(fit))[-1L], function(k) {
    suppressMessages(stats::predict(chain_fit(fit, k), newdata, type = type, ...))
  })
  probs <- average(lapply(c(list(first), rest), function(p) as.matrix(p[fit$sentiments])))
  out <- mixture_frame(first$document, probs, fit$sentiments, "sentiment", is.na(first$sentiment))
  out[is.na(first$sentiment), -1L] <- NA
  attr(out, "tokens") <- attr(first, "tokens")
  out
}
