# Fits for bench/call-protocol.md: `jst(texts, sentiment_lexicon)` with every
# default at seeds 1-3 (VELMORA_BENCH_SEEDS), and the peers' scores of the
# same texts (sentimentr with the Hu & Liu key). Saved under build/call.
#   Rscript bench/call-fits.R corpus ...
source(file.path("bench", "call-corpora.R"))
suppressPackageStartupMessages(library(velmora))
dir <- Sys.getenv("VELMORA_CALL_DIR", "build/call")
dir.create(dir, recursive = TRUE, showWarnings = FALSE)
seeds <- seq_len(as.integer(Sys.getenv("VELMORA_BENCH_SEEDS", "3")))
for (name in commandArgs(TRUE)) {
  d <- call_corpora[[name]]()
  ids <- sprintf("doc%05d", seq_along(d$texts))
  texts <- stats::setNames(as.character(d$texts), ids)
  texts[is.na(texts)] <- ""
  meta <- data.frame(doc_id = ids, label = d$label, group = if (length(d$group) == 1L) NA else d$group,
                     stringsAsFactors = FALSE)
  peer_file <- file.path(dir, paste0(name, "-peers.rds"))
  if (!file.exists(peer_file)) {
    seconds <- system.time({
      s <- sentimentr::sentiment_by(sentimentr::get_sentences(unname(texts)),
                                    polarity_dt = lexicon::hash_sentiment_huliu)
    })[["elapsed"]]
    saveRDS(list(meta = meta, sentimentr = s$ave_sentiment, sentimentr_seconds = seconds), peer_file)
  }
  for (seed in seeds) {
    file <- file.path(dir, sprintf("%s-%d.rds", name, seed))
    if (file.exists(file)) next
    set.seed(seed)
    seconds <- system.time(fit <- suppressWarnings(jst(texts, sentiment_lexicon, verbose = FALSE)))[["elapsed"]]
    saveRDS(list(fit = fit, meta = meta, seconds = seconds), file)
    message(name, " seed ", seed, ": ", round(seconds, 1), " s")
  }
}
