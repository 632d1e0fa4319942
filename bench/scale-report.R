# Writes bench/scale.md from bench/scale.rds (made by bench/scale.R).
file_arg <- grep("^--file=", commandArgs(FALSE), value = TRUE)
here <- if (exists("here")) here else dirname(sub("^--file=", "", file_arg))
s <- readRDS(file.path(here, "scale.rds"))
r <- s$results
fmt <- function(x, d = 0) formatC(x, format = "f", digits = d, big.mark = ",")
find <- function(pattern) r[grepl(pattern, r$run), , drop = FALSE][1, ]
lines <- c(
  "# Scoring past one machine",
  "",
  sprintf(paste(
    "Made by `bench/scale.R` (part of `make bench`) on %s. A fit of %s recycled airline tweets",
    "(fastNaiveBayes `tweets`, shuffled; `jst()` with its defaults) took %s s and holds %s MB;",
    "it then scores texts held in memory, or read from a file of one tweet per line in chunks",
    "of %s, each run in a fresh R process (`bench/scale-child.R`). Memory is the resident size",
    "read from /proc: the caller's peak above what it held once the fit (and, in memory, the",
    "texts) was loaded, and each worker's peak resident size. Workers are a socket cluster",
    "given to `future::plan(cluster)`. The machine is shared: the load average (of 15 cores)",
    "at the end of each run is given."
  ), format(Sys.Date()), fmt(s$n_fit), fmt(s$fit_seconds, 1), fmt(s$fit_mb), fmt(s$chunk)),
  "",
  "| run | texts | seconds | texts/s | caller base MB | caller peak above base MB | worker peaks MB | result MB | load |",
  "|---|---:|---:|---:|---:|---:|---|---:|---:|"
)
for (i in seq_len(nrow(r))) {
  lines <- c(lines, sprintf("| %s | %s | %s | %s | %s | %s | %s | %s | %.1f |", r$run[i], fmt(r$documents[i]),
    fmt(r$seconds[i], 1), fmt(r$texts_per_second[i]), fmt(r$base_mb[i]), fmt(r$peak_mb[i]),
    if (nzchar(r$worker_mb[i]) && !is.na(r$worker_mb[i])) r$worker_mb[i] else "-", fmt(r$result_mb[i]), r$load[i]))
}
memory <- find("^predict\\(\\) of .* in memory")
small <- find(sprintf("^%s texts from a file, in this process", fmt(s$n_score / 10)))
big <- find(sprintf("^%s texts from a file, in this process", fmt(s$n_score)))
w1 <- find("1 worker$")
w4 <- find("4 workers$")
w4g <- find("4 workers, R_GC")
w1g <- find("1 worker, R_GC")
dtm_v <- find("^text_dtm")
dtm_q <- find("^quanteda")
ratio <- function(a, b) if (length(a) && length(b) && is.finite(a / b)) sprintf("%.2f", a / b) else "n/a"
lines <- c(lines, "",
  "## Goals",
  "",
  sprintf("- Memory: scoring %s texts from a file peaked %s MB above the fit in the calling process (goal: at most 1,024 MB).",
    fmt(s$n_score), fmt(big$peak_mb)),
  sprintf("- Flat in corpus size: peak above base for %s texts / for %s texts = %s (goal: at most 1.2).",
    fmt(s$n_score), fmt(s$n_score / 10), ratio(big$peak_mb, small$peak_mb)),
  sprintf("- Speed per core: chunked from a file in this process %s texts/s against %s texts/s for predict() of %s texts in memory (ratio %s; goal: at least 1).",
    fmt(big$texts_per_second), fmt(memory$texts_per_second), fmt(memory$documents), ratio(big$texts_per_second, memory$texts_per_second)),
  sprintf("- 4 workers against 1 worker: %s times the throughput (goal: at least 3).",
    ratio(w4$texts_per_second, w1$texts_per_second)),
  sprintf("- Workers started with `R_GC_MEM_GROW=3`: 1 worker %s texts/s, 4 workers %s texts/s, %s times the throughput of 1.",
    fmt(w1g$texts_per_second), fmt(w4g$texts_per_second), ratio(w4g$texts_per_second, w1g$texts_per_second)),
  sprintf("- `text_dtm()` against quanteda's `tokens()` + `dfm()` on 10^6 tweets: %s times quanteda's time, %s times its peak memory.",
    ratio(dtm_v$seconds, dtm_q$seconds), ratio(dtm_v$peak_mb, dtm_q$peak_mb))
)
writeLines(lines, file.path(here, "scale.md"))
cat(lines, sep = "\n")
