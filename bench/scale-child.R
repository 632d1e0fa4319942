# One measurement of bench/scale.R in a fresh R process, for its peak memory:
#   Rscript bench/scale-child.R score <fit.rds> <memory|file> <path> <workers>[g] <chunk_size>
#   Rscript bench/scale-child.R dtm <texts.rds> <velmora|quanteda>
# After the inputs are loaded (the fit, and for `memory` the texts) the peak
# resident size is reset (Linux: /proc/self/clear_refs); the RESULT line gives
# the documents, the seconds, the caller's resident size before (MB) and its
# peak above that, and each worker's peak resident size (MB).
args <- commandArgs(TRUE)
file_arg <- grep("^--file=", commandArgs(FALSE), value = TRUE)
here <- dirname(sub("^--file=", "", file_arg))
source(file.path(here, "peers.R"))
bench_library()
suppressMessages(library(velmora))

status_mb <- function(field, pid = "self") {
  line <- grep(paste0("^", field, ":"), readLines(sprintf("/proc/%s/status", pid)), value = TRUE)
  as.numeric(gsub("[^0-9]", "", line)) / 1024
}
reset_peak <- function() {
  invisible(gc())
  writeLines("5", "/proc/self/clear_refs")
  status_mb("VmRSS")
}

if (args[1] == "score") {
  fit <- readRDS(args[2])
  source_kind <- args[3]
  path <- args[4]
  # "4g": four workers started with R_GC_MEM_GROW=3, whose heap grows sooner
  # (fewer garbage collections while tokenising).
  if (endsWith(args[5], "g")) Sys.setenv(R_GC_MEM_GROW = "3")
  workers <- as.integer(sub("g$", "", args[5]))
  chunk <- if (args[6] == "none") NULL else as.integer(args[6])
  pids <- integer()
  if (workers > 0L) {
    # A cluster whose worker processes are known, so that their peaks can be read.
    cl <- parallel::makePSOCKcluster(workers)
    pids <- unlist(parallel::clusterCall(cl, Sys.getpid))
    parallel::clusterCall(cl, function(p) {
      .libPaths(p)
      suppressMessages(library(velmora))
      NULL
    }, .libPaths())
    future::plan(future::cluster, workers = cl)
  }
  newdata <- if (source_kind == "memory") readLines(path) else file(path)
  base <- reset_peak()
  start <- proc.time()[["elapsed"]]
  # An earlier build has no `chunk_size`: it is given only when chunks are asked for.
  scores <- suppressMessages(if (is.null(chunk)) predict(fit, newdata) else predict(fit, newdata, chunk_size = chunk))
  seconds <- proc.time()[["elapsed"]] - start
  peak <- status_mb("VmHWM")
  worker_peaks <- vapply(pids, function(p) status_mb("VmHWM", p), 0)
  cat(sprintf("RESULT\t%d\t%.2f\t%.0f\t%.0f\t%s\t%.0f\n", nrow(scores), seconds, base, peak - base,
    paste(sprintf("%.0f", worker_peaks), collapse = ","),
    as.numeric(utils::object.size(scores)) / 2^20))
  if (workers > 0L) {
    future::plan(future::sequential)
    try(parallel::stopCluster(cl), silent = TRUE)
  }
} else if (args[1] == "dtm") {
  texts <- readRDS(args[2])
  system <- args[3]
  if (system == "quanteda") suppressMessages(library(quanteda))
  base <- reset_peak()
  start <- proc.time()[["elapsed"]]
  m <- if (system == "velmora") {
    text_dtm(texts)
  } else {
    quanteda::dfm(quanteda::tokens(texts, remove_punct = TRUE, remove_numbers = TRUE,
      remove_url = TRUE))
  }
  seconds <- proc.time()[["elapsed"]] - start
  peak <- status_mb("VmHWM")
  cat(sprintf("RESULT\t%d\t%.2f\t%.0f\t%.0f\t%s\t%.0f\n", nrow(m), seconds, base, peak - base, "",
    as.numeric(utils::object.size(m)) / 2^20))
}
