# What a fitted model costs afterwards: scoring held-out documents (the
# fold-in of predict() and the word-based score), the likelihood, held-out
# perplexity and coherence, next to the peers' equivalents on the same Zipf
# corpus (text2vec's transform() and perplexity(), seededlda's textmodel_lda(model =),
# topicmodels' posterior() and perplexity()), with K = S * T = 30 cells and 50
# sweeps for every fit. Also the agreement of predict() on the training
# documents with the fit's own labels on the bundled reviews. Writes a
# Markdown report. Run by `make bench`.
#
# Environment:
#   VELMORA_BENCH_LIB    scratch library for the peers (default build/bench-lib)
#   VELMORA_BENCH_QUICK  1: a corpus a tenth the size (development)
#   VELMORA_BENCH_INFERENCE_OUT  report path (default bench/inference.md;
#                        quick: build/bench-inference-quick.md)
file_arg <- grep("^--file=", commandArgs(FALSE), value = TRUE)
here <- dirname(sub("^--file=", "", file_arg))
for (part in c("corpus.R", "peers.R")) {
  if (!file.exists(file.path(here, part))) {
    stop(sprintf("bench/inference.R needs bench/%s of the benchmark suite.", part), call. = FALSE)
  }
  source(file.path(here, part))
}

quick <- Sys.getenv("VELMORA_BENCH_QUICK", "0") %in% c("1", "true", "TRUE", "yes")
out <- Sys.getenv(
  "VELMORA_BENCH_INFERENCE_OUT",
  if (quick) "build/bench-inference-quick.md" else file.path(here, "inference.md")
)
lib <- bench_library()
install_peers(lib)
suppressMessages(library(velmora))
lgr_quiet <- function() {
  if (has_package("lgr")) lgr::get_logger("text2vec")$set_threshold("warn")
}

shrink <- if (quick) 10 else 1
n_train <- 20000 / shrink
n_held <- 5000 / shrink
corpus <- zipf_corpus(n_train + n_held, 20000, 60)
held <- seq.int(n_train + 1, n_train + n_held)
train_dtm <- corpus$dtm[-held, ]
held_dtm <- corpus$dtm[held, ]
sweeps <- 50L
K <- 30L
say <- function(...) {
  cat(sprintf(...), "\n", sep = "")
  flush.console()
}
say("corpus: %s training and %s held-out documents, %s terms, %s tokens",
  format(nrow(train_dtm), big.mark = ","), format(nrow(held_dtm), big.mark = ","),
  format(ncol(train_dtm), big.mark = ","), format(corpus$tokens, big.mark = ","))

# Seconds, and the peak resident memory the call added to the process (Linux:
# the peak is reset through /proc/self/clear_refs before the call), in MB.
status_kb <- function(field) {
  line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
  as.numeric(gsub("[^0-9]", "", line))
}
measure <- function(expr) {
  invisible(gc())
  linux <- file.exists("/proc/self/clear_refs")
  if (linux) {
    writeLines("5", "/proc/self/clear_refs")
    base <- status_kb("VmRSS")
  }
  t <- system.time(value <- force(expr))[["elapsed"]]
  list(seconds = t, mb = if (linux) (status_kb("VmHWM") - base) / 1024 else NA, value = value)
}

rows <- list()
add <- function(system, task, m, note = "") {
  rows[[length(rows) + 1L]] <<- data.frame(
    system = system, task = task, seconds = m$seconds, memory_mb = round(m$mb),
    note = note, stringsAsFactors = FALSE
  )
  say("%-22s %-28s %7.2f s %6.0f MB %s", system, task, m$seconds, m$mb, note)
}

for (model in c("jst", "reversed")) {
  fun <- if (model == "jst") jst else jst_reversed
  set.seed(1)
  fit <- fun(train_dtm, corpus$lexicon, n_topics = K %/% 3L, n_iter = sweeps, verbose = FALSE)
  label <- paste("velmora", model)
  folded <- measure(predict(fit, held_dtm))
  add(label, "score held-out (fold-in)", folded)
  add(label, "score held-out (words)", measure(predict(fit, held_dtm, method = "words")))
  add(label, "logLik (training)", measure(logLik(fit)))
  ppl <- measure(perplexity(fit, held_dtm))
  add(label, "held-out perplexity", ppl, sprintf("%.0f", ppl$value))
  add(label, "coherence (umass)", measure(coherence(fit)))
  add(label, "coherence (npmi)", measure(coherence(fit, measure = "npmi")))
}

if (has_package("text2vec")) {
  lgr_quiet()
  set.seed(1)
  lda <- text2vec::LDA$new(n_topics = K, doc_topic_prior = 0.1, topic_word_prior = 0.01)
  invisible(lda$fit_transform(train_dtm,
    n_iter = sweeps, convergence_tol = -1, n_check_convergence = sweeps + 1L, progressbar = FALSE
  ))
  topics <- measure(lda$transform(held_dtm, n_iter = sweeps, convergence_tol = -1,
    n_check_convergence = sweeps + 1L, progressbar = FALSE))
  add("text2vec WarpLDA", "score held-out (transform)", topics, sprintf("%d sweeps", sweeps))
  ppl <- measure(text2vec::perplexity(held_dtm, lda$topic_word_distribution, topics$value))
  add("text2vec WarpLDA", "held-out perplexity", ppl, sprintf("%.0f, after transform", ppl$value))
}

if (has_package("seededlda") && has_package("quanteda")) {
  train_dfm <- quanteda::as.dfm(train_dtm)
  held_dfm <- quanteda::as.dfm(held_dtm)
  set.seed(1)
  slda <- seededlda::textmodel_lda(train_dfm, k = K, max_iter = 100L, verbose = FALSE)
  add("seededlda", "score held-out (model =)",
    measure(seededlda::textmodel_lda(held_dfm, model = slda, max_iter = 100L, verbose = FALSE)),
    "100 sweeps (its minimum)")
}

if (has_package("topicmodels") && has_package("slam")) {
  as_stm <- function(m) {
    s <- Matrix::summary(m)
    slam::simple_triplet_matrix(s$i, s$j, as.integer(s$x), nrow = nrow(m), ncol = ncol(m),
      dimnames = dimnames(m))
  }
  keep <- Matrix::rowSums(held_dtm) > 0
  held_stm <- as_stm(held_dtm[keep, ])
  tm <- topicmodels::LDA(as_stm(train_dtm), K, method = "Gibbs",
    control = list(iter = sweeps, burnin = 0L, thin = sweeps, alpha = 0.1, delta = 0.01, seed = 1L))
  add("topicmodels Gibbs", "score held-out (posterior)",
    measure(topicmodels::posterior(tm, held_stm, control = list(iter = sweeps, seed = 1L))),
    sprintf("%d sweeps", sweeps))
}

# The fold-in on the bundled reviews: how often predict() on the training
# documents names the label that the fit's own mixture names.
agreement <- list()
for (model in c("jst", "reversed")) {
  fun <- if (model == "jst") jst else jst_reversed
  for (n_topics in c(3L, 10L)) {
    for (seed in 1:3) {
      set.seed(seed)
      fit <- fun(reviews_dtm, sentiment_lexicon, n_topics = n_topics, n_iter = 200, verbose = FALSE)
      own <- doc_sentiment(fit, method = "mixture")$sentiment
      folded <- predict(fit)$sentiment
      long <- fit$doc_length >= 5
      agreement[[length(agreement) + 1L]] <- data.frame(
        model = model, n_topics = n_topics, seed = seed,
        agree = mean(folded == own, na.rm = TRUE),
        agree_5_tokens = mean((folded == own)[long], na.rm = TRUE)
      )
    }
  }
}
agreement <- do.call(rbind, agreement)
print(agreement)

results <- do.call(rbind, rows)
fastest <- function(task_pattern, systems) {
  r <- results[grepl(task_pattern, results$task) & results$system %in% systems, ]
  if (nrow(r) == 0L) NA else min(r$seconds)
}
peers <- setdiff(unique(results$system), c("velmora jst", "velmora reversed"))
ratio <- function(system, task, pattern) {
  mine <- results$seconds[results$system == system & results$task == task]
  mine / fastest(pattern, peers)
}
lines <- c(
  "# Inference benchmark",
  "",
  sprintf("Generated by `bench/inference.R` on %s (R %s). Corpus: %s training and %s held-out",
    format(Sys.Date()), getRversion(), format(nrow(train_dtm), big.mark = ","),
    format(nrow(held_dtm), big.mark = ",")),
  sprintf("documents of a Zipf vocabulary of %s terms, %s tokens; every model has K = %d cells",
    format(ncol(train_dtm), big.mark = ","), format(corpus$tokens, big.mark = ","), K),
  sprintf("(velmora: 3 labels x 10 topics) and is fitted with %d sweeps. Memory is the peak resident", sweeps),
  "size the call added to the process (0: it fitted in memory the process already held);",
  sprintf("a dense held-out D x V matrix would take %s MB.",
    format(round(8 * nrow(held_dtm) * ncol(held_dtm) / 2^20), big.mark = ",")),
  "",
  "| system | task | seconds | memory (MB) | note |",
  "|---|---|---:|---:|---|",
  sprintf("| %s | %s | %.2f | %d | %s |", results$system, results$task, results$seconds,
    as.integer(results$memory_mb), results$note),
  "",
  "Scoring held-out documents, velmora over the fastest peer (lower is faster):",
  "",
  sprintf("- %s fold-in: %.2f; word score: %.2f", c("velmora jst", "velmora reversed"),
    vapply(c("velmora jst", "velmora reversed"), ratio, 0, "score held-out (fold-in)", "^score held-out"),
    vapply(c("velmora jst", "velmora reversed"), ratio, 0, "score held-out (words)", "^score held-out")),
  "",
  "Fold-in on the bundled reviews (200 sweeps): share of documents for which `predict()` on the",
  "training documents names the label of the fit's own mixture (all documents; documents of 5",
  "or more tokens):",
  "",
  "| model | topics | seed | agree | agree, 5+ tokens |",
  "|---|---:|---:|---:|---:|",
  sprintf("| %s | %d | %d | %.3f | %.3f |", agreement$model, agreement$n_topics, agreement$seed,
    agreement$agree, agreement$agree_5_tokens)
)
dir.create(dirname(out), recursive = TRUE, showWarnings = FALSE)
writeLines(lines, out)
say("report written to %s", out)
