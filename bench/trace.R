# What a log-likelihood trace costs (`trace =` in jst()), beside the cost of
# a trace in topicmodels' Gibbs LDA (its `keep` control), on a simulated Zipf
# corpus of 10^4 documents (bench/corpus.R). velmora's routines return only
# their final estimates, so a trace refits each chain for every checkpoint
# before the last; topicmodels evaluates its log-likelihood inside its sampler.
# Each velmora fit with a trace is checked to give the same estimates as the
# fit without one. Writes bench/trace.md.
#   Rscript bench/trace.R     (part of make bench)
# VELMORA_BENCH_QUICK=1: a fifth of the documents and sweeps.
# VELMORA_BENCH_LIB: a library holding topicmodels (the peer is skipped
# without it).
file_arg <- grep("^--file=", commandArgs(FALSE), value = TRUE)
here <- dirname(sub("^--file=", "", file_arg))
source(file.path(here, "corpus.R"))
bench_lib <- Sys.getenv("VELMORA_BENCH_LIB", "")
if (nzchar(bench_lib)) .libPaths(c(.libPaths(), bench_lib))
suppressMessages(library(velmora))
quick <- Sys.getenv("VELMORA_BENCH_QUICK", "0") %in% c("1", "true", "TRUE", "yes")
out <- Sys.getenv("VELMORA_BENCH_OUT", file.path(here, "trace.md"))

n_docs <- if (quick) 2000L else 10000L
sweeps <- if (quick) 40L else 200L
n_topics <- 10L
workers <- 4L
corpus <- zipf_corpus(n_docs, 20000L, 50L)
x <- corpus$dtm[Matrix::rowSums(corpus$dtm) > 0, ]
wall <- function(expr) {
  gc()
  unname(system.time(expr)[["elapsed"]])
}
estimates <- function(fit) {
  lapply(seq_len(velmora:::n_chains(fit)), function(k) velmora:::chain_fit(fit, k)[c("pi", "theta", "phi")])
}

rows <- list()
add <- function(system, setting, seconds, base, same = NA) {
  rows[[length(rows) + 1L]] <<- data.frame(
    system = system, setting = setting, seconds = seconds, ratio = seconds / base, same = same,
    stringsAsFactors = FALSE
  )
}
for (fun in c("jst", "jst_reversed")) {
  f <- get(fun)
  for (chains in c(1L, 4L)) {
    run <- function(trace, w) {
      set.seed(1)
      f(x, corpus$lexicon, n_topics = n_topics, n_iter = sweeps, chains = chains, workers = w,
        verbose = FALSE, trace = trace)
    }
    w_plain <- if (chains == 1L) 1L else workers
    base <- wall(plain <- run(FALSE, w_plain))
    add(fun, sprintf("%d chain(s), no trace, %d worker(s)", chains, w_plain), base, base)
    for (w in unique(c(1L, workers))) {
      if (chains > 1L && w == 1L) next
      s <- wall(traced <- run(TRUE, w))
      add(fun, sprintf("%d chain(s), trace = TRUE (10 points), %d worker(s)", chains, w), s, base,
        identical(estimates(traced), estimates(plain)))
    }
    if (chains > 1L) {
      tr <- log_lik_trace(traced)
      cat(sprintf("%s, %d chains: R-hat of the log-likelihood %.3f\n", fun, chains, attr(tr, "rhat")))
    }
  }
}

peer <- requireNamespace("topicmodels", quietly = TRUE)
if (peer) {
  # One distribution per label-topic pair, as JST has.
  k <- 3L * n_topics
  tx <- methods::as(x, "TsparseMatrix")
  dtm <- slam::simple_triplet_matrix(tx@i + 1L, tx@j + 1L, as.integer(tx@x), nrow(x), ncol(x),
    dimnames = dimnames(x))
  lda <- function(keep) {
    topicmodels::LDA(dtm, k = k, method = "Gibbs",
      control = list(seed = 1L, iter = sweeps, burnin = 0L, keep = keep))
  }
  base <- wall(lda(0L))
  add("topicmodels LDA (Gibbs)", sprintf("K = %d, no trace", k), base, base)
  s <- wall(lda(sweeps %/% 10L))
  add("topicmodels LDA (Gibbs)", sprintf("K = %d, keep = %d (10 points)", k, sweeps %/% 10L), s, base)
}

table <- do.call(rbind, rows)
print(table, row.names = FALSE, digits = 3)
lines <- c(
  "# The cost of a log-likelihood trace",
  "",
  sprintf("Simulated Zipf corpus: %s documents, %s terms, %s tokens; %d topics per label, %d sweeps,",
    format(nrow(x), big.mark = ","), format(ncol(x), big.mark = ","),
    format(sum(x@x), big.mark = ","), n_topics, sweeps),
  sprintf("seed 1; up to %d workers. `ratio` is the time over the same setting without a trace;", workers),
  "`same` says whether the traced fit's estimates are identical to the untraced fit's.",
  if (!peer) "topicmodels is not installed in this library: its row is left out." else
    "topicmodels' trace (`keep`) is computed inside its sampler; velmora's refits each chain per checkpoint.",
  "",
  "| system | setting | seconds | ratio | same |",
  "|---|---|---|---|---|",
  sprintf("| %s | %s | %.1f | %.2f | %s |", table$system, table$setting, table$seconds, table$ratio,
    ifelse(is.na(table$same), "", ifelse(table$same, "yes", "NO")))
)
writeLines(lines, out)
cat("Written", out, "\n")
