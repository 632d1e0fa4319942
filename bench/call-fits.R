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
  corpus <- call_texts(name)
  texts <- corpus$texts
  meta <- corpus$meta
  peer_file <- file.path(dir, paste0(name, "-peers.rds"))
  if (!file.exists(peer_file)) {
    seconds <- system.time(polarity <- sentimentr_polarity(texts))[["elapsed"]]
    saveRDS(list(meta = meta, sentimentr = polarity, sentimentr_seconds = seconds), peer_file)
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
