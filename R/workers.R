# The workers that run the chains, and what happens when one of them dies.
#
# A chain is a pure function of its job (settings and random-number stream),
# so a chain whose worker died (killed by the kernel's out-of-memory killer,
# by the user, or crashed) can be run again with the same result. Such a chain
# is run once more, in this process, and a warning says so; when that fails
# too, the error says which chains were lost. An interrupt (Ctrl-C) is not a
# death: it stops the fit, as in one process.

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
  tick <- progress_steps(length(jobs), "chains")
  results <- tryCatch(
    switch(backend,
      sequential = run_sequential(jobs, tick),
      fork = run_forked(jobs, workers),
      socket = run_socket(jobs, workers, verbose),
      future = run_futures(jobs, tick)
    ),
    interrupt = function(e) NULL
  )
  # Forked and socket workers report nothing until all are done.
  if (backend %in% c("fork", "socket")) tick(amount = length(jobs))
  if (is.null(results)) {
    return(NULL)
  }
  for (r in results) {
    if (inherits(r, "velmora_chain_failure")) stop(r$condition)
  }
  lost <- which(vapply(results, inherits, TRUE, "velmora_lost_chain"))
  if (length(lost) > 0L) {
    results[lost] <- rerun_lost(jobs[lost], results[lost], backend)
  }
  if (any(vapply(results, function(r) length(r$raw) == 0L, TRUE))) {
    return(NULL)
  }
  results
}

# A chain whose worker died without a result; `why` says how it was seen.
lost_chain <- function(why) structure(list(why = why), class = "velmora_lost_chain")

# A worker returns a chain's error as its value, so that the condition comes
# back whole (a memory error keeps its class) rather than as parallel's text.
run_chain_safely <- function(job) {
  tryCatch(sample_chain(job), error = function(e) {
    structure(list(condition = e), class = "velmora_chain_failure")
  })
}

# "chain 2", "chains 1 and 3", with the setting of each when several run.
chain_names <- function(jobs) {
  names <- vapply(jobs, function(job) {
    if (is.null(job$task$label)) {
      sprintf("%d", job$chain)
    } else {
      sprintf("%d (%s)", job$chain, job$task$label)
    }
  }, "")
  sprintf("%s %s", if (length(jobs) == 1L) "chain" else "chains",
    if (length(names) == 1L) names else paste(paste(names[-length(names)], collapse = ", "),
      "and", names[length(names)]))
}

# Runs the lost chains again, one after another in this process: their
# results are those an undisturbed run gives, since each chain draws only from
# its own stream. Whatever killed the worker (often the memory it took) is
# less likely to strike one chain at a time here.
rerun_lost <- function(jobs, lost, backend) {
  what <- chain_names(jobs)
  how <- lost[[1L]]$why
  warn_velmora("velmora_warning_worker", sprintf(paste(
    "A worker died (%s) before %s finished; %s run again in this process, with the",
    "same result as an undisturbed fit.%s"
  ), how, what, if (length(jobs) == 1L) "it was" else "they were",
    if (backend == "future") future_reset_hint() else ""))
  lapply(jobs, function(job) {
    job$bar <- FALSE
    job$rerun <- TRUE
    tryCatch(sample_chain(job), error = function(e) {
      abort_velmora("velmora_error_worker", sprintf(paste(
        "A worker died (%s) and the rerun of %s in this process failed too (%s);",
        "no model is returned."
      ), how, what, conditionMessage(e)), parent = e)
    })
  })
}

run_sequential <- function(jobs, tick = function(...) NULL) {
  results <- vector("list", length(jobs))
  for (k in seq_along(jobs)) {
    if (jobs[[k]]$bar) message(sprintf("Chain %d of %d", jobs[[k]]$chain, jobs[[k]]$of))
    results[[k]] <- sample_chain(jobs[[k]])
    if (length(results[[k]]$raw) == 0L) {
      return(NULL)
    }
    tick(message = job_progress(jobs[[k]]))
  }
  results
}

# What a finished chain's progress says.
job_progress <- function(job) {
  sprintf("chain %d of %d%s", job$chain, job$of, if (is.null(job$task$label)) "" else paste0(" (", job$task$label, ")"))
}

run_forked <- function(jobs, workers) {
  # mclapply() warns that a worker "did not deliver" its result: the chain is
  # rerun, and the rerun's warning says so instead.
  results <- withCallingHandlers(
    parallel::mclapply(jobs, run_chain_safely,
      mc.cores = workers, mc.preschedule = FALSE, mc.set.seed = FALSE
    ),
    warning = function(w) {
      # Its warning that calls "resulted in an error" precedes that error.
      if (grepl("did not deliver|resulted in an error", conditionMessage(w))) {
        invokeRestart("muffleWarning")
      }
    }
  )
  for (k in seq_along(results)) {
    r <- results[[k]]
    if (is.null(r)) {
      # A worker that was killed leaves NULL.
      results[k] <- list(lost_chain("its process ended without a result"))
    } else if (inherits(r, "try-error")) {
      condition <- attr(r, "condition")
      if (is.null(condition)) {
        # The chain ran, but its result could not be sent back: the worker
        # had no memory left to serialise it.
        abort_memory("this fit", sprintf("a worker could not return the result of %s",
          chain_names(jobs[k])), "try fewer topics or labels, fewer workers, or a smaller corpus")
      }
      stop(condition)
    }
  }
  results
}

run_socket <- function(jobs, workers, verbose) {
  cl <- parallel::makePSOCKcluster(workers, outfile = if (verbose) "" else nullfile())
  pids <- unlist(parallel::clusterCall(cl, Sys.getpid))
  finished <- FALSE
  on.exit({
    # On an interrupt the workers are still sampling and would not read the
    # request to stop until they are done; a dead worker cannot be asked.
    if (!finished) tools::pskill(pids)
    try(parallel::stopCluster(cl), silent = TRUE)
  })
  parallel::clusterCall(cl, function(paths) {
    .libPaths(paths)
    loadNamespace("velmora")
    NULL
  }, .libPaths())
  results <- tryCatch(parallel::parLapplyLB(cl, jobs, run_chain_safely), error = function(e) {
    # A worker that died closes its connection; the results already sent went
    # with the call, so every chain is run again.
    if (!is_connection_loss(e)) stop(e)
    rep(list(lost_chain("its connection was lost")), length(jobs))
  })
  finished <- !any(vapply(results, inherits, TRUE, "velmora_lost_chain"))
  results
}

# parallel's errors when a socket worker's connection breaks, as R words them.
is_connection_loss <- function(e) {
  texts <- c("error reading from connection", "error writing to connection")
  texts <- c(texts, vapply(texts, gettext, "", domain = "R"))
  !inherits(e, "velmora_error") && any(startsWith(conditionMessage(e), texts))
}

run_futures <- function(jobs, tick = function(...) NULL) {
  # future warns of a worker it found dead when it next uses it, and under a
  # multicore plan parallel warns that the job "did not deliver a result";
  # the lost chain's warning says so instead.
  quiet <- function(expr) {
    withCallingHandlers(expr, warning = function(w) {
      text <- conditionMessage(w)
      if (startsWith(text, "[FUTURE INTERRUPTED]") || grepl("did not deliver a result", text, fixed = TRUE)) {
        invokeRestart("muffleWarning")
      }
    })
  }
  futures <- lapply(jobs, function(job) {
    tryCatch(
      quiet(future::future(run_chain_safely(job),
        globals = list(run_chain_safely = run_chain_safely, job = job),
        packages = "velmora", seed = FALSE
      )),
      FutureError = function(e) {
        abort_velmora("velmora_error_worker", sprintf(
          "The future plan could not start a chain (%s).%s", conditionMessage(e),
          future_reset_hint()
        ), parent = e)
      }
    )
  })
  lapply(seq_along(futures), function(k) {
    out <- tryCatch(quiet(future::value(futures[[k]])), FutureError = function(e) {
      # future's message ends with the worker's address and time in brackets.
      lost_chain(sprintf("future reported: %s", sub(" \\[.*$", "", first_line(conditionMessage(e)))))
    })
    tick(message = job_progress(jobs[[k]]))
    out
  })
}

future_reset_hint <- function() {
  paste(
    " A future plan whose worker died may fail the next fit too: set it again, as",
    "`future::plan(future::sequential)` and then your plan, e.g.",
    "`future::plan(future::multisession, workers = 2)`."
  )
}

first_line <- function(x) sub("\n.*$", "", x)

# Test-only faults, set by options that each job carries to its worker:
# `velmora.test_kill_chains`, chain numbers whose worker kills itself (never
# this process), and `velmora.test_fail_reruns`, that a rerun of them fails.
job_faults <- function() {
  list(
    kill = getOption("velmora.test_kill_chains"),
    fail_rerun = isTRUE(getOption("velmora.test_fail_reruns")),
    caller = Sys.getpid()
  )
}

inject_fault <- function(job) {
  faults <- job$faults
  if (is.null(faults) || !job$chain %in% faults$kill) {
    return(invisible())
  }
  if (isTRUE(job$rerun)) {
    if (faults$fail_rerun) stop("the test asked this rerun to fail")
  } else if (Sys.getpid() != faults$caller) {
    tools::pskill(Sys.getpid(), tools::SIGKILL)
    Sys.sleep(5)
  }
}
