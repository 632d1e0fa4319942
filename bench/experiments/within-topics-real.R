# Current default call against the lever (bench/experiments/within-topics.R) on the same fit from text,
# per corpus and seed:  Rscript bench/experiments/within-topics-real.R corpus ...  (rows to build/within/)
suppressPackageStartupMessages({library(velmora); library(quanteda)})
quanteda_options(threads = 1L)
source("bench/experiments/within-topics.R")
env <- new.env()
src <- readLines("bench/realdata.R")
# The corpora and helpers of bench/realdata.R, without running it.
stop_at <- grep("^all_names <- names\\(corpora\\)", src)
start_at <- grep("^# Tokens without punctuation", src)
eval(parse(text = src[start_at:(stop_at - 1L)]), envir = env)
seeds <- seq_len(as.integer(Sys.getenv("VELMORA_BENCH_SEEDS", "5")))
# VELMORA_LEVER_PSEUDO: the pseudo-count (50, fixed by the protocol; other values only as a
# sensitivity check after the decision), rows to build/within (or build/within-<pseudo>).
pseudo <- as.numeric(Sys.getenv("VELMORA_LEVER_PSEUDO", "50"))
out_dir <- if (pseudo == 50) "build/within" else paste0("build/within-", pseudo)
dir.create(out_dir, recursive = TRUE, showWarnings = FALSE)
acc <- function(p, label, S) {
  pos <- p[, match("positive", S)]; neg <- p[, match("negative", S)]
  mean(ifelse(pos > neg, label == "positive", ifelse(pos < neg, label == "negative", 0.5)))
}
for (name in commandArgs(TRUE)) {
  d <- env$corpora[[name]]()
  keep <- ntoken(d$x) > 0
  label <- d$label[keep]
  texts <- d$texts[docnames(d$x[keep, ])]
  rows <- lapply(seeds, function(seed) {
    set.seed(seed)
    fit <- jst(texts, sentiment_lexicon, verbose = FALSE)
    ds <- doc_sentiment(fit)
    cur <- mean(ifelse(ds$positive > ds$negative, label == "positive",
      ifelse(ds$positive < ds$negative, label == "negative", 0.5)))
    lev <- acc(lever_call(fit, pseudo), label, fit$sentiments)
    data.frame(corpus = name, seed = seed, current = cur, lever = lev)
  })
  r <- do.call(rbind, rows)
  print(r)
  saveRDS(r, file.path(out_dir, paste0(name, ".rds")))
}
