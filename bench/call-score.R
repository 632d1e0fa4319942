# Scores of bench/call-protocol.md over the fits of bench/call-fits.R.
#   Rscript bench/call-score.R three corpus ...   (Part A: macro-F1)
#   Rscript bench/call-score.R polar corpus ...   (accuracy of G0, G1, G2)
#   Rscript bench/call-score.R groups corpus ...  (group shares)
# Rows go to build/call/score-<part>-<corpus>.rds.
.libPaths(c(strsplit(Sys.getenv("VELMORA_BENCH_LIB", "build/bench-lib"), ":")[[1]], .libPaths()))
suppressPackageStartupMessages(library(velmora))
source(file.path("bench", "call-candidates.R"))
dir <- Sys.getenv("VELMORA_CALL_DIR", "build/call")
seeds <- seq_len(as.integer(Sys.getenv("VELMORA_BENCH_SEEDS", "3")))
args <- commandArgs(TRUE)
part <- args[1]
load_run <- function(name, seed) readRDS(file.path(dir, sprintf("%s-%d.rds", name, seed)))
sign_call <- function(s) ifelse(s > 0, "positive", ifelse(s < 0, "negative", "neutral"))

three <- function(name) {
  peers <- readRDS(file.path(dir, paste0(name, "-peers.rds")))
  rows <- list()
  for (seed in seeds) {
    r <- load_run(name, seed)
    fit <- r$fit
    use <- fit$doc_length > 0
    truth <- r$meta$label[use]
    m <- polar_call(fit, "G0")
    today <- as.matrix(doc_sentiment(fit)[fit$sentiments])
    stopifnot(max(abs(today - m$probs)) < 1e-10)
    polar <- polar_label(m$probs, fit$sentiments)
    sets <- neutral_calls(fit, m)
    f1 <- c(
      today = macro_f1(polar[use], truth),
      mixture = macro_f1(as.character(doc_sentiment(fit, method = "mixture")$sentiment)[use], truth),
      vapply(sets, function(n) macro_f1(ifelse(n, "neutral", polar)[use], truth), numeric(1)),
      counting = macro_f1(sign_call(counting_call(fit))[use], truth),
      sentimentr = macro_f1(sign_call(peers$sentimentr)[use], truth)
    )
    share <- c(truth = mean(truth == "neutral"), vapply(sets, function(n) mean(n[use]), numeric(1)))
    rows[[seed]] <- data.frame(corpus = name, seed = seed, candidate = c(names(f1), paste0("share_", names(share))),
                               value = c(f1, share), seconds = r$seconds)
  }
  do.call(rbind, rows)
}

if (part == "three") {
  for (name in args[-1]) {
    out <- three(name)
    saveRDS(out, file.path(dir, sprintf("score-three-%s.rds", name)))
    print(stats::aggregate(value ~ candidate, out, mean), digits = 3)
  }
}
