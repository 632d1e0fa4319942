# The analysis verbs on 10^5 documents: covariate effects, representative
# documents and the views of the label-topic pairs, timed on a fit of three
# chains to a simulated Zipf corpus, with the peak memory R used during each
# call. Beside them, the regressions alone as base R's lm() fits them (one
# multi-response fit per chain, no simulations), and LDAvis's own work on
# the exported pairs. Writes bench/analysis.md.
#
# Environment:
#   VELMORA_BENCH_QUICK  1: a corpus a tenth the size (development)
#   VELMORA_BENCH_OUT    report path (default bench/analysis.md)
file_arg <- grep("^--file=", commandArgs(FALSE), value = TRUE)
here <- dirname(sub("^--file=", "", file_arg))
source(file.path(here, "corpus.R"))

quick <- Sys.getenv("VELMORA_BENCH_QUICK", "0") %in% c("1", "true", "TRUE", "yes")
out <- Sys.getenv("VELMORA_BENCH_OUT", file.path(here, "analysis.md"))
suppressMessages(library(velmora))

n_docs <- if (quick) 10000L else 100000L
n_words <- 20000L
corpus <- zipf_corpus(n_docs, n_words, 60L)
n_topics <- 10L
chains <- 3L

set.seed(1)
fit_seconds <- system.time(
  fit <- jst(corpus$dtm, corpus$lexicon, n_topics = n_topics, n_iter = 10L, update_every = 0L,
    chains = chains, workers = chains, verbose = FALSE)
)[["elapsed"]]
# Texts for the snippets: a short string per document.
fit$texts <- stats::setNames(sprintf("Document %s, about %s and more words after them", fit$documents,
  fit$vocabulary[(seq_along(fit$documents) %% n_words) + 1L]), fit$documents)
meta <- data.frame(
  doc_id = fit$documents,
  group = factor(sample(c("a", "b", "c", "d", "e"), n_docs, replace = TRUE)),
  year = stats::runif(n_docs, 2000, 2020),
  stringsAsFactors = FALSE
)

# Seconds and the peak memory R held during the call beyond what it held
# before (from gc()'s "max used", reset first).
measure <- function(expr) {
  gc(reset = TRUE)
  before <- sum(gc()[, "used"] * c(56, 8)) / 2^20
  seconds <- system.time(value <- expr)[["elapsed"]]
  peak <- sum(gc()[, "max used"] * c(56, 8)) / 2^20
  list(seconds = unname(seconds), peak = peak - before, value = value)
}

calls <- list(
  "estimate_effect(): sentiment (self-trained call) and topics, ~ group + s(year)" = quote(
    estimate_effect(fit, ~ group + s(year), data = meta)),
  "estimate_effect(): sentiment by the mixture and topics, ~ group + s(year)" = quote(
    estimate_effect(fit, ~ group + s(year), data = meta, method = "mixture")),
  "lm() per chain: the same outcomes by the mixture, ~ group + splines::ns(year, 5)" = quote(
    lapply(seq_len(chains), function(k) {
      s <- doc_sentiment(fit, chain = k, method = "mixture")
      t <- suppressMessages(doc_topics(fit, chain = k))
      y <- as.matrix(cbind(s[fit$sentiments], t[setdiff(names(t), c("document", "topic"))]))
      stats::lm(y ~ group + splines::ns(year, 5), data = meta)
    })),
  "top_docs(n = 5), with snippets" = quote(top_docs(fit, n = 5)),
  "top_docs(n = 5, method = \"mixture\"), with snippets" = quote(top_docs(fit, n = 5, method = "mixture")),
  "view_topics(n = 10, docs = 3)" = quote(view_topics(fit, file = tempfile(fileext = ".html"), open = FALSE)),
  "as_ldavis()" = quote(as_ldavis(fit)),
  "ldavis_json() (LDAvis::createJSON on the pairs)" = quote(ldavis_json(fit))
)
if (!requireNamespace("LDAvis", quietly = TRUE)) calls[["ldavis_json() (LDAvis::createJSON on the pairs)"]] <- NULL

results <- lapply(names(calls), function(name) {
  r <- measure(eval(calls[[name]]))
  message(sprintf("%-80s %7.2f s %8.1f MB", name, r$seconds, r$peak))
  r
})
names(results) <- names(calls)

dense <- n_docs * n_words * 8 / 2^30
fmt <- function(x, digits = 2) formatC(x, format = "f", digits = digits)
lines <- c(
  "# Analysis verbs on 10^5 documents",
  "",
  "Written by `bench/analysis.R`; do not edit by hand, rerun instead.",
  "",
  sprintf("- Date: %s; velmora %s; %d cores on the machine (shared).",
    format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC"), utils::packageVersion("velmora"),
    parallel::detectCores()),
  sprintf(paste(
    "- Corpus: %s simulated documents x %s words (bench/corpus.R), %s tokens; JST, %d labels x %d topics,",
    "%d chains of 10 sweeps on %d workers (%.1f s). Covariates: a factor of 5 groups and a number."),
    format(n_docs, big.mark = ","), format(n_words, big.mark = ","),
    format(corpus$tokens, big.mark = ","), length(fit$sentiments), n_topics, chains, chains, fit_seconds),
  sprintf(paste("- A dense documents x terms matrix of doubles would take %.1f GB. Peak MB: the most R held during the call beyond what it held before,", "garbage not yet collected included (from `gc()`)."), dense),
  "",
  "| call | seconds | peak MB |",
  "|---|---|---|",
  vapply(names(results), function(name) {
    sprintf("| %s | %s | %s |", name, fmt(results[[name]]$seconds), fmt(results[[name]]$peak, 0))
  }, ""),
  "",
  sprintf(paste(
    "estimate_effect() by the mixture / lm() per chain: %s. estimate_effect() adds %d simulations of",
    "the method of composition and the tidy table; the self-trained call of each chain, and its calibration, are most of the",
    "first line's time."),
    fmt(results[[2]]$seconds / results[[3]]$seconds), 500L)
)
writeLines(lines, out)
message("Wrote ", out)
