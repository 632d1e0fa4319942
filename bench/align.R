# Timing of the verbs over the aligned chains of a fit on 10^5 documents: the
# alignment itself, the combined topic results and topic_sentiment(), on a
# simulated Zipf corpus (bench/corpus.R). Each verb is timed on its own;
# none forms a documents x terms matrix. Writes bench/align.md.
#   Rscript bench/align.R        (part of make bench)
# VELMORA_BENCH_QUICK=1: a tenth of the documents.
file_arg <- grep("^--file=", commandArgs(FALSE), value = TRUE)
here <- dirname(sub("^--file=", "", file_arg))
source(file.path(here, "corpus.R"))
suppressMessages(library(velmora))
quick <- Sys.getenv("VELMORA_BENCH_QUICK", "0") %in% c("1", "true", "TRUE", "yes")
out <- Sys.getenv("VELMORA_BENCH_OUT", file.path(here, "align.md"))

n_docs <- if (quick) 10000L else 100000L
corpus <- zipf_corpus(n_docs, 20000L, 50L)
lexicon <- data.frame(
  word = c(corpus$lexicon$positive, corpus$lexicon$negative),
  sentiment = rep(c("positive", "negative"), lengths(corpus$lexicon)[c("positive", "negative")]),
  stringsAsFactors = FALSE
)
K <- 20L
chains <- 3L
wall <- function(expr) {
  gc()
  unname(system.time(expr)[["elapsed"]])
}

rows <- list()
for (fun in c("jst", "jst_reversed")) {
  set.seed(1)
  seconds <- wall(fit <- get(fun)(corpus$dtm, lexicon, n_topics = K, n_iter = 20L,
    chains = chains, workers = chains, verbose = FALSE))
  # The alignment alone, as a fit made without it would be aligned.
  bare <- fit
  bare$alignment <- NULL
  times <- c(
    `fit (3 chains on 3 workers, 20 sweeps)` = seconds,
    `alignment (all chains)` = wall(velmora:::fit_alignment(bare)),
    `topic_alignment()` = wall(topic_alignment(fit)),
    `top_words(n = 10)` = wall(top_words(fit, n = 10)),
    `terms(n = 10)` = wall(terms(fit, n = 10)),
    `doc_topics()` = wall(doc_topics(fit)),
    `topic_sentiment()` = wall(topic_sentiment(fit)),
    `glance()` = wall(glance(fit)),
    `print()` = wall(suppressWarnings(capture.output(print(fit))))
  )
  rows[[fun]] <- times
  message(fun, ": ", paste(sprintf("%s %.2f", names(times), times), collapse = "; "))
}

fmt <- function(x) formatC(x, format = "f", digits = 2)
lines <- c(
  "# Aligned chains: timing", "",
  sprintf(paste(
    "Simulated Zipf corpus (bench/corpus.R): %s documents, 20,000 terms, %s tokens;",
    "%d topics per label, 3 labels, %d chains. Seconds of wall time, each verb on its own",
    "(`Rscript bench/align.R`). The fit's alignment is made when the chains are combined;",
    "the second row is that step alone."),
    format(n_docs, big.mark = ","), format(corpus$tokens, big.mark = ","), K, chains), "",
  "| step | JST | reversed |", "|---|---|---|",
  sprintf("| %s | %s | %s |", names(rows$jst), fmt(rows$jst), fmt(rows$jst_reversed)), "",
  sprintf("R %s, %s.", getRversion(), R.version$platform), ""
)
writeLines(lines, out)
cat(lines, sep = "\n")
