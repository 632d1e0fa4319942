# The call's polar accuracy under the fit's defaults against the settings
# they replaced, side by side in one run: `jst(texts, lexicon)` then
# `doc_sentiment(fit)`, the route of bench/realdata.R, on its corpora.
#   Rscript bench/defaults-accuracy.R [corpus ...]
# Each corpus's rows go to build/defaults-accuracy/<corpus>.rds;
# `Rscript bench/defaults-accuracy.R --summary` prints the table.
# VELMORA_BENCH_SEEDS is the number of seeds (5); VELMORA_BENCH_VERB=jst_reversed
# scores the reversed model's fit instead (rows in build/defaults-accuracy-reversed/).
exprs <- parse(file.path("bench", "realdata.R"))
# Everything but the last two expressions, which score every corpus and write
# the summary.
for (e in utils::head(exprs, -2L)) eval(e, globalenv())
verb <- Sys.getenv("VELMORA_BENCH_VERB", "jst")
fitter <- match.fun(verb)
rows_dir <- if (verb == "jst") "build/defaults-accuracy" else paste0("build/defaults-accuracy-", sub("jst_", "", verb))
dir.create(rows_dir, recursive = TRUE, showWarnings = FALSE)

# The settings before the word prior was chosen for stable topics (jst()
# kept them; jst_reversed() had the derived word prior 0.01).
before <- if (verb == "jst") list(beta = 0.01, update_every = 25) else list(beta = 0.01)

call_accuracy <- function(texts, label, extra) {
  vapply(seeds, function(seed) {
    set.seed(seed)
    fit <- do.call(fitter, c(list(texts, sentiment_lexicon, verbose = FALSE), extra))
    ds <- doc_sentiment(fit)
    accuracy(ds$positive, ds$negative, label)
  }, numeric(1))
}

score_defaults <- function(name) {
  message("corpus: ", name)
  d <- corpora[[name]]()
  keep <- quanteda::ntoken(d$x) > 0
  label <- d$label[keep]
  texts <- d$texts[quanteda::docnames(d$x)[keep]]
  row <- list(name = name, n = length(texts), before = call_accuracy(texts, label, before),
    now = call_accuracy(texts, label, list()))
  saveRDS(row, file.path(rows_dir, paste0(name, ".rds")))
  message(sprintf("%s: before %.4f, now %.4f", name, mean(row$before), mean(row$now)))
}

if (!summary_only) for (name in if (length(args)) args else names(corpora)) score_defaults(name)
rows <- lapply(intersect(names(corpora), sub("[.]rds$", "", list.files(rows_dir))), function(n) {
  readRDS(file.path(rows_dir, paste0(n, ".rds")))
})
cat(sprintf("Polar accuracy of the default call of `%s()`, mean of %d seeds (range in points)", verb, length(seeds)), "",
  sprintf("| corpus | documents | before (%s) | now | change (points) |",
    paste(names(before), unlist(before), collapse = ", ")),
  "|---|---|---|---|---|",
  vapply(rows, function(r) sprintf("| %s | %s | %.3f (%.1f) | %.3f (%.1f) | %+.2f |", r$name,
    format(r$n, big.mark = ","), mean(r$before), 100 * diff(range(r$before)), mean(r$now),
    100 * diff(range(r$now)), 100 * (mean(r$now) - mean(r$before))), ""), sep = "\n")
