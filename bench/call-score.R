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
candidates <- strsplit(Sys.getenv("VELMORA_CALL_CANDIDATES", "G0,G1,G2"), ",")[[1]]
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

polar_accuracy <- function(probs, S, label) {
  pos <- probs[, match("positive", S)]
  neg <- probs[, match("negative", S)]
  mean(ifelse(pos > neg, label == "positive", ifelse(pos < neg, label == "negative", 0.5)))
}

if (part == "polar") {
  for (name in args[-1]) {
    rows <- list()
    for (seed in seeds) {
      r <- load_run(name, seed)
      fit <- r$fit
      use <- fit$doc_length > 0
      for (cand in candidates) {
        m <- polar_call(fit, cand)
        rows[[length(rows) + 1L]] <- data.frame(corpus = name, seed = seed, candidate = cand,
          accuracy = polar_accuracy(m$probs[use, ], fit$sentiments, r$meta$label[use]))
      }
    }
    out <- do.call(rbind, rows)
    saveRDS(out, file.path(dir, sprintf("score-polar-%s.rds", name)))
    print(stats::aggregate(accuracy ~ candidate, out, mean), digits = 4)
  }
}

# R^2 of `x` on the grouping `g`.
between_share <- function(x, g) {
  fitted <- ave(x, g)
  sum((fitted - mean(x))^2) / sum((x - mean(x))^2)
}
half_call <- function(s) ifelse(s > 0, 1, ifelse(s < 0, 0, 0.5))
group_errors <- function(est, truth) {
  c(centred = 100 * mean(abs((est - mean(est)) - (truth - mean(truth)))),
    spread = 100 * diff(range(est)),
    spearman = if (stats::sd(truth) > 1e-9) suppressWarnings(stats::cor(est, truth, method = "spearman")) else NA)
}

if (part == "groups") {
  for (name in args[-1]) {
    peers <- readRDS(file.path(dir, paste0(name, "-peers.rds")))
    rows <- list()
    boot <- if (grepl("^equal|^sentences", name)) 200L else 0L
    for (seed in seeds) {
      r <- load_run(name, seed)
      fit <- r$fit
      S <- fit$sentiments
      keep <- fit$doc_length > 0 & !is.na(r$meta$group)
      groups <- sort(unique(r$meta$group[keep]))
      g <- match(r$meta$group[keep], groups)
      truth <- as.vector(tapply(r$meta$label[keep] == "positive", g, mean))
      tokens <- ns$fit_tokens(fit)
      term_label <- ns$lexicon_term_labels(fit)
      anchor <- ns$lexicon_calls(ns$presence(tokens), term_label, length(S))
      polar <- match(ns$polar_labels(fit), S)
      pos <- match("positive", S)
      add <- function(method, est, extra = list()) {
        e <- group_errors(est, truth)
        rows[[length(rows) + 1L]] <<- do.call(data.frame, c(list(grouping = name, seed = seed, method = method,
          centred = e[["centred"]], spread = e[["spread"]], spearman = e[["spearman"]],
          shares = paste(sprintf("%.3f", est), collapse = " "),
          truth = paste(sprintf("%.3f", truth), collapse = " "), stringsAsFactors = FALSE), extra))
      }
      if (seed == seeds[1]) {
        add("counting", as.vector(tapply(half_call(counting_call(fit)[keep]), g, mean)))
        add("sentimentr", as.vector(tapply(half_call(peers$sentimentr[keep]), g, mean)))
      }
      for (cand in candidates) {
        m <- polar_call(fit, cand)
        set.seed(100 + seed)
        est <- ns$prevalence(list(m$probs[keep, , drop = FALSE]), g, length(groups), anchor[keep], polar, "pcc", boot)
        share <- est$estimate[, match(pos, polar)] / rowSums(est$estimate)
        excl <- NA
        if (boot > 0L) {
          d <- est$difference_draws[, , match(pos, polar)]
          lo <- apply(d, 2, stats::quantile, 0.025)
          hi <- apply(d, 2, stats::quantile, 0.975)
          excl <- sum(lo > 0 | hi < 0)
        }
        lo_odds <- function(e) e[, match(pos, polar)] - e[, -match(pos, polar), drop = TRUE]
        add(cand, share, list(excluding = excl,
          r2_learned = between_share(lo_odds(m$learned)[keep], g),
          r2_lexicon = between_share(lo_odds(m$lexicon)[keep], g)))
      }
    }
    out <- do.call(rbind, lapply(rows, function(x) { for (k in c("excluding", "r2_learned", "r2_lexicon")) if (is.null(x[[k]])) x[[k]] <- NA; x }))
    saveRDS(out, file.path(dir, sprintf("score-groups-%s.rds", name)))
    print(stats::aggregate(cbind(centred, spread, spearman) ~ method, out, mean, na.action = na.pass), digits = 3)
  }
}
