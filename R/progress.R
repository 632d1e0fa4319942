# Progress of work made of many independent pieces (chains, settings, chunks
# of documents, resamples, simulations), through progressr: the convention
# that reaches across future workers and lets the user choose how it is shown.
# Nothing is shown unless asked for, with `progressr::with_progress()` or
# `progressr::handlers(global = TRUE)`; the sampler's own bar is apart.

# A function that reports `amount` more of `steps` done (a progressr
# progressor made in the caller's frame, which finishes when it returns), or
# one that does nothing when progressr is not installed or there is nothing
# to count.
progress_steps <- function(steps, label, envir = parent.frame()) {
  if (!is.numeric(steps) || length(steps) != 1L || is.na(steps) || steps < 1 ||
    !requireNamespace("progressr", quietly = TRUE)) {
    return(function(...) invisible())
  }
  progressr::progressor(steps = steps, label = label, envir = envir)
}
