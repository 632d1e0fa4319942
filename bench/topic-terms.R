# @mentions and bare negators in the topics' terms: accuracy of the default
# call and topic coherence under the options of text_pipeline() that drop
# them, on the corpora of bench/realdata.R (protocol:
# bench/topic-terms-protocol.md). Labels are used only to score.
#   Rscript bench/topic-terms.R [corpus ...]      (rows to build/topic-terms/)
#   Rscript bench/topic-terms.R --summary         (the table, bench/topic-terms.md)
# VELMORA_BENCH_LIB as in bench/realdata.R; VELMORA_BENCH_SEEDS (3).
summary_mode <- "--summary" %in% commandArgs(TRUE)
# The corpora and helpers of bench/realdata.R, without its main loop.
exprs <- parse(file.path("bench", "realdata.R"))
n_main <- 2L
stopifnot(grepl("score_corpus", deparse(exprs[[length(exprs) - 1L]])[1L]))
for (e in exprs[seq_len(length(exprs) - n_main)]) eval(e, globalenv())
seeds <- seq_len(as.integer(Sys.getenv("VELMORA_BENCH_SEEDS", "3")))
out_dir <- file.path("build", "topic-terms")
dir.create(out_dir, recursive = TRUE, showWarnings = FALSE)

pipelines <- list(
  default = text_pipeline(),
  drop_mentions = text_pipeline(drop_mentions = TRUE),
  drop_negators = text_pipeline(drop_negators = TRUE),
  both = text_pipeline(drop_mentions = TRUE, drop_negators = TRUE)
)

# Mean NPMI of each pair's top words, from document co-occurrence in `ref`
# (a documents x terms matrix); a word not in `ref` never occurs.
npmi_on <- function(top, ref) {
  present <- as((ref > 0) + 0, "CsparseMatrix")
  D <- nrow(present)
  mean(vapply(top, function(words) {
    cols <- match(words, colnames(present))
    pairs <- utils::combn(length(words), 2L)
    vals <- apply(pairs, 2L, function(p) {
      a <- cols[p[1]]
      b <- cols[p[2]]
      if (is.na(a) || is.na(b)) return(-1)
      pa <- sum(present[, a]) / D
      pb <- sum(present[, b]) / D
      pab <- sum(present[, a] * present[, b]) / D
      if (pab == 0) return(-1)
      if (pab == 1) return(1)
      log(pab / (pa * pb)) / -log(pab)
    })
    mean(vals)
  }, numeric(1)))
}

marker_words <- c(negators, contrast_words)
is_marker <- function(w) w %in% marker_words | endsWith(w, "n't")

run_corpus <- function(name) {
  message("corpus: ", name)
  d <- corpora[[name]]()
  keep <- quanteda::ntoken(d$x) > 0
  texts <- d$texts[quanteda::docnames(d$x)[keep]]
  label <- d$label[keep]
  ref <- text_dtm(texts)
  rows <- list()
  for (p in names(pipelines)) {
    m <- text_dtm(texts, pipeline = pipelines[[p]])
    for (seed in seeds) {
      set.seed(seed)
      seconds <- system.time({
        fit <- suppressWarnings(jst(m, sentiment_lexicon, verbose = FALSE))
        ds <- doc_sentiment(fit)
      })[["elapsed"]]
      top <- top_words(fit, n = 10)
      lists <- split(top$word, paste(top$sentiment, top$topic))
      rows[[length(rows) + 1L]] <- data.frame(
        corpus = name, pipeline = p, seed = seed, documents = nrow(m), terms = ncol(m),
        accuracy = accuracy(ds$positive, ds$negative, label),
        npmi_common = npmi_on(lists, ref),
        npmi_own = mean(coherence(fit, n = 10, measure = "npmi")$coherence, na.rm = TRUE),
        mentions = mean(startsWith(top$word, "@")), markers = mean(is_marker(top$word)),
        seconds = seconds
      )
    }
  }
  out <- do.call(rbind, rows)
  saveRDS(out, file.path(out_dir, paste0(name, ".rds")))
  print(stats::aggregate(cbind(accuracy, npmi_common, npmi_own, mentions, markers) ~ pipeline, out, mean))
}

summarise <- function() {
  files <- list.files(out_dir, pattern = "[.]rds$", full.names = TRUE)
  all <- do.call(rbind, lapply(files, readRDS))
  means <- stats::aggregate(cbind(accuracy, npmi_common, npmi_own, mentions, markers, seconds) ~ corpus + pipeline,
    all, mean)
  base <- means[means$pipeline == "default", ]
  means$delta <- 100 * (means$accuracy - base$accuracy[match(means$corpus, base$corpus)])
  means$delta_npmi <- means$npmi_common - base$npmi_common[match(means$corpus, base$corpus)]
  order <- intersect(all_names, unique(means$corpus))
  f3 <- function(v) sprintf("%.3f", v)
  lines <- c(
    "# @mentions and bare negators in the topics' terms (bench/topic-terms.R)", "",
    sprintf(paste("Protocol: bench/topic-terms-protocol.md, written before scoring. %d corpora, seeds %s,",
      "`jst()` defaults from the raw texts under each pipeline; velmora %s, %s."),
      length(order), paste(range(seeds), collapse = "–"), packageVersion("velmora"), format(Sys.Date())), "",
    "Accuracy of `doc_sentiment(fit)` (points against the default pipeline), mean NPMI of the pairs' top 10",
    "words on the default pipeline's matrix (common reference) and on each fit's own, and the share of the",
    "top 10 words that are @mentions or bare negators and contrast words.", "",
    "| corpus | pipeline | accuracy | points | NPMI (common) | NPMI (own) | @mentions in top words | negators in top words |",
    "|---|---|---|---|---|---|---|---|"
  )
  for (cor in order) {
    for (p in names(pipelines)) {
      r <- means[means$corpus == cor & means$pipeline == p, ]
      if (nrow(r) == 0L) next
      lines <- c(lines, sprintf("| %s | %s | %s | %+.2f | %s | %s | %.1f%% | %.1f%% |", cor, p, f3(r$accuracy),
        r$delta, f3(r$npmi_common), f3(r$npmi_own), 100 * r$mentions, 100 * r$markers))
    }
  }
  lines <- c(lines, "", "Over the corpora, against the default pipeline:", "",
    "| pipeline | worst corpus (points) | mean points | mean NPMI change (common) | rule met |", "|---|---|---|---|---|")
  for (p in setdiff(names(pipelines), "default")) {
    r <- means[means$pipeline == p, ]
    worst <- r[which.min(r$delta), ]
    ok <- min(r$delta) >= -0.5 && mean(r$delta_npmi) >= 0
    lines <- c(lines, sprintf("| %s | %s (%+.2f) | %+.2f | %+.4f | %s |", p, worst$corpus, worst$delta,
      mean(r$delta), mean(r$delta_npmi), if (ok) "yes" else "no"))
  }
  writeLines(lines, file.path("bench", "topic-terms.md"))
  cat(lines, sep = "\n")
}

if (summary_mode) summarise() else for (name in names(corpora)) run_corpus(name)
