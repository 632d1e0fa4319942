# Scoring past one machine (part of make bench; writes bench/scale.md):
# a fit of 10^6 texts, then 10^7 texts scored from a file in chunks, in
# this process and on 1, 2 and 4 future workers, each run in a fresh process
# (bench/scale-child.R) for its peak memory and those of its workers; beside
# it, today's predict() of 10^6 texts held in memory, and text_dtm() of 10^6
# texts against quanteda's tokens() + dfm().
#
# The texts are the 14,640 airline tweets of fastNaiveBayes (`tweets`),
# recycled in shuffled order (seeds 1 and 2) to the sizes needed.
#   VELMORA_BENCH_SCALE_FIT (default 1e6) texts to fit, VELMORA_BENCH_SCALE_N
#   (1e7) texts to score, VELMORA_BENCH_SCALE_WORKERS ("1,2,4"),
#   VELMORA_BENCH_SCALE_CHUNK (10000, the default for files), VELMORA_BENCH_BASE_LIB: a library with
#   an earlier build of velmora, whose predict() of 10^6 texts is timed too.
file_arg <- grep("^--file=", commandArgs(FALSE), value = TRUE)
here <- dirname(sub("^--file=", "", file_arg))
source(file.path(here, "peers.R"))
bench_library()
suppressMessages(library(velmora))

env_number <- function(name, default) as.numeric(Sys.getenv(name, default))
n_fit <- env_number("VELMORA_BENCH_SCALE_FIT", "1e6")
n_score <- env_number("VELMORA_BENCH_SCALE_N", "1e7")
chunk <- as.integer(env_number("VELMORA_BENCH_SCALE_CHUNK", "10000"))
workers <- as.integer(strsplit(Sys.getenv("VELMORA_BENCH_SCALE_WORKERS", "1,2,4"), ",")[[1]])
base_lib <- Sys.getenv("VELMORA_BENCH_BASE_LIB", "")
scratch <- Sys.getenv("VELMORA_BENCH_SCRATCH", file.path(tempdir(), "velmora-scale"))
dir.create(scratch, showWarnings = FALSE, recursive = TRUE)
if (!has_package("fastNaiveBayes")) stop("bench/scale.R needs fastNaiveBayes (its tweets) in the bench library.")
tweets <- fastNaiveBayes::tweets$text

recycled <- function(n, seed) {
  set.seed(seed)
  tweets[sample.int(length(tweets), n, replace = TRUE)]
}
# Writes `n` recycled tweets, one per line, a million at a time.
write_texts <- function(path, n, seed) {
  con <- file(path, "w")
  on.exit(close(con))
  done <- 0
  set.seed(seed)
  while (done < n) {
    m <- min(1e6, n - done)
    writeLines(gsub("[\r\n]+", " ", tweets[sample.int(length(tweets), m, replace = TRUE)]), con)
    done <- done + m
  }
}

cat(sprintf("Fitting %s texts...\n", formatC(n_fit, format = "d", big.mark = ",")))
fit_texts <- gsub("[\r\n]+", " ", recycled(n_fit, 1))
start <- proc.time()[["elapsed"]]
set.seed(1)
fit <- suppressWarnings(jst(fit_texts, sentiment_lexicon, verbose = FALSE))
fit_seconds <- proc.time()[["elapsed"]] - start
fit_path <- file.path(scratch, "fit.rds")
saveRDS(fit, fit_path, compress = FALSE)
fit_mb <- as.numeric(utils::object.size(fit)) / 2^20
rm(fit)
memory_path <- file.path(scratch, "memory.txt")
write_texts(memory_path, 1e6, 2)
small_path <- file.path(scratch, "small.txt")
write_texts(small_path, n_score / 10, 3)
big_path <- file.path(scratch, "big.txt")
write_texts(big_path, n_score, 3)
dtm_path <- file.path(scratch, "dtm-texts.rds")
saveRDS(recycled(1e6, 4), dtm_path, compress = FALSE)

child <- function(args, lib = NULL) {
  env <- if (!is.null(lib)) sprintf("R_LIBS=%s", lib) else character()
  out <- system2("nice", c("-n", "10", file.path(R.home("bin"), "Rscript"), file.path(here, "scale-child.R"), args),
    stdout = TRUE, stderr = FALSE, env = env)
  line <- grep("^RESULT", out, value = TRUE)
  if (length(line) == 0L) return(NULL)
  f <- strsplit(line, "\t")[[1]]
  data.frame(documents = as.numeric(f[2]), seconds = as.numeric(f[3]), base_mb = as.numeric(f[4]),
    peak_mb = as.numeric(f[5]), worker_mb = f[6], result_mb = as.numeric(f[7]))
}

runs <- list()
run <- function(label, args, lib = NULL) {
  cat(sprintf("%s... ", label))
  r <- child(args, lib)
  if (is.null(r)) {
    cat("failed\n")
    return(invisible())
  }
  r$run <- label
  r$load <- as.numeric(strsplit(readLines("/proc/loadavg"), " ")[[1]][1])
  cat(sprintf("%.1f s\n", r$seconds))
  runs[[length(runs) + 1L]] <<- r
}
count <- function(n) formatC(n, format = "d", big.mark = ",")
m1 <- count(1e6)
ns <- count(n_score)
if (nzchar(base_lib)) {
  run(sprintf("earlier build: predict() of %s texts in memory", m1),
    c("score", fit_path, "memory", memory_path, 0, "none"), lib = base_lib)
}
run(sprintf("predict() of %s texts in memory", m1), c("score", fit_path, "memory", memory_path, 0, "none"))
run(sprintf("%s texts from a file, in this process", count(n_score / 10)),
  c("score", fit_path, "file", small_path, 0, chunk))
run(sprintf("%s texts from a file, in this process", ns), c("score", fit_path, "file", big_path, 0, chunk))
for (w in workers) {
  run(sprintf("%s texts from a file, %d worker%s", ns, w, if (w > 1) "s" else ""),
    c("score", fit_path, "file", big_path, w, chunk))
}
# Workers whose R grows its heap sooner (R_GC_MEM_GROW=3 in their
# environment) collect garbage less often while they tokenise.
for (w in unique(c(min(workers), max(workers)))) {
  run(sprintf("%s texts from a file, %d worker%s, R_GC_MEM_GROW=3", ns, w, if (w > 1) "s" else ""),
    c("score", fit_path, "file", big_path, paste0(w, "g"), chunk))
}
run(sprintf("text_dtm() of %s tweets", m1), c("dtm", dtm_path, "velmora"))
if (has_package("quanteda")) {
  run(sprintf("quanteda tokens() + dfm() of %s tweets", m1), c("dtm", dtm_path, "quanteda"))
}
results <- do.call(rbind, runs)
results$texts_per_second <- results$documents / results$seconds
saveRDS(list(results = results, fit_seconds = fit_seconds, fit_mb = fit_mb, n_fit = n_fit,
  n_score = n_score, chunk = chunk), file.path(here, "scale.rds"))
source(file.path(here, "scale-report.R"))
