# Several chains: one random-number stream per chain, the workers that run
# them, and the multi-chain fit built from their results (read by R/align.R).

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
  inject_fault(job)
  task <- job$task
  with_stream(job$stream, {
    start <- proc.time()[["elapsed"]]
    raw <- run_sampler(
      task$model, task$dtm, task$lex, task$n_sentiments, task$n_topics, task$n_iter,
      task$update_every, task$priors, verbose = job$bar
    )
    seconds <- proc.time()[["elapsed"]] - start
  })
  # A job of a trace keeps only what it was run for (see R/trace.R).
  if (!is.null(job$summary) && length(raw) > 0L) raw <- job$summary(raw)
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
        bar = verbose && bars && !parallel, report = verbose && !(bars && !parallel),
        faults = job_faults()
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

# Runs `chains` chains of every task (in one pool of workers) and returns one
# multi-chain fit per task, made by the task's `build` from each chain's
# routine result; NULL when the run was interrupted. With `checkpoints` (one
# task only), the log-likelihood trace of every chain is run first, from the
# same streams (see R/trace.R).
run_chains <- function(tasks, builds, chains, workers, verbose, bars = TRUE, checkpoints = NULL) {
  streams <- chain_streams(chains)
  backend <- chain_backend(workers)
  trace <- NULL
  if (!is.null(checkpoints)) {
    trace <- run_trace(tasks[[1L]], builds[[1L]], streams, checkpoints, workers, verbose)
    if (is.null(trace)) {
      return(NULL)
    }
  }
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
    if (!is.null(trace)) fits[[k]] <- attach_trace(fits[[k]], trace)
  }
  fits
}
