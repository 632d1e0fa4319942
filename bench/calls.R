# The default call with three labels, and the groups' differences it gives,
# beside counting lexicon words and sentimentr (Hu & Liu key) on the same
# texts. Rules and candidates: bench/call-protocol.md. Part of make bench-real;
# results go to the "The default call" section of bench/results.md.
#   Rscript bench/calls.R [three|groups]
# VELMORA_BENCH_LIB as for bench/realdata.R; VELMORA_BENCH_CALL_SEEDS (3);
# VELMORA_BENCH_CORES (4 processes at most).
source(file.path("bench", "call-corpora.R"))
suppressPackageStartupMessages(library(velmora))
seeds <- seq_len(as.integer(Sys.getenv("VELMORA_BENCH_CALL_SEEDS", "3")))
cores <- min(4L, as.integer(Sys.getenv("VELMORA_BENCH_CORES", "4")))
out <- Sys.getenv("VELMORA_BENCH_OUT", "bench/results.md")
parts <- commandArgs(TRUE)
if (length(parts) == 0L) parts <- c("three", "groups")
ns <- asNamespace("velmora")

sign_call <- function(s) ifelse(s > 0, "positive", ifelse(s < 0, "negative", "neutral"))
half_call <- function(s) ifelse(s > 0, 1, ifelse(s < 0, 0, 0.5))
macro_f1 <- function(called, truth, labels = c("positive", "negative", "neutral")) {
  mean(vapply(labels, function(l) {
    tp <- sum(called == l & truth == l)
    if (tp == 0) 0 else 2 * tp / (sum(called == l) + sum(truth == l))
  }, numeric(1)))
}
# Counting on the fit's own matrix (negation marked) with its lexicon.
counting_score <- function(fit) {
  tokens <- ns$fit_tokens(fit)
  term_label <- ns$lexicon_term_labels(fit)
  S <- fit$sentiments
  as.vector(tokens %*% (term_label %in% match("positive", S))) -
    as.vector(tokens %*% (term_label %in% match("negative", S)))
}

# One corpus: its texts read once by sentimentr, then a fit per seed.
run_corpus <- function(name, score) {
  corpus <- call_texts(name)
  texts <- corpus$texts
  meta <- corpus$meta
  sr_seconds <- system.time(sr <- sentimentr_polarity(texts))[["elapsed"]]
  runs <- parallel::mclapply(seeds, function(seed) {
    set.seed(seed)
    seconds <- system.time(fit <- suppressWarnings(jst(texts, sentiment_lexicon, verbose = FALSE)))[["elapsed"]]
    c(list(seed = seed, seconds = seconds), score(fit, meta, sr))
  }, mc.cores = cores, mc.set.seed = FALSE)
  failed <- vapply(runs, inherits, logical(1), "try-error")
  if (any(failed)) stop(runs[[which(failed)[1]]])
  list(name = name, n = nrow(meta), runs = runs, sentimentr_seconds = sr_seconds, meta = meta)
}

score_three <- function(fit, meta, sr) {
  use <- fit$doc_length > 0
  truth <- meta$label[use]
  call_seconds <- system.time(ds <- doc_sentiment(fit))[["elapsed"]]
  list(
    velmora = macro_f1(as.character(ds$sentiment)[use], truth),
    mixture = macro_f1(as.character(doc_sentiment(fit, method = "mixture")$sentiment)[use], truth),
    counting = macro_f1(sign_call(counting_score(fit))[use], truth),
    sentimentr = macro_f1(sign_call(sr)[use], truth),
    called_neutral = mean(ds$sentiment[use] == "neutral"),
    neutral = mean(truth == "neutral"), call_seconds = call_seconds
  )
}

group_errors <- function(est, truth) {
  c(centred = 100 * mean(abs((est - mean(est)) - (truth - mean(truth)))),
    spread = 100 * diff(range(est)),
    spearman = if (stats::sd(truth) > 0.005) stats::cor(est, truth, method = "spearman") else NA)
}
# Groupings whose groups are truly equal (by construction, or by design of
# the bundled reviews).
equal_groupings <- c("equaldev", "equalA", "equalB", "sentences")

score_groups <- function(fit, meta, sr) {
  keep <- fit$doc_length > 0 & !is.na(meta$group)
  groups <- sort(unique(meta$group[keep]))
  g <- factor(meta$group[keep], levels = groups)
  truth <- as.vector(tapply(meta$label[keep] == "positive", g, mean))
  equal <- attr(meta, "equal")
  set.seed(1)
  warned <- FALSE
  seconds <- system.time(by <- withCallingHandlers(
    sentiment_by(fit, meta$group, n_boot = if (isTRUE(equal)) 200 else 0),
    velmora_warning_vocabulary = function(w) {
      warned <<- TRUE
      invokeRestart("muffleWarning")
    }
  ))[["elapsed"]]
  pos <- by[by$sentiment == "positive", ]
  neg <- by[by$sentiment == "negative", ]
  at <- match(groups, pos$group)
  share <- pos$estimate[at] / (pos$estimate[at] + neg$estimate[match(groups, neg$group)])
  excluding <- if (isTRUE(equal)) sum(pos$difference_lower[at] > 0 | pos$difference_upper[at] < 0) else NA
  list(
    velmora = group_errors(share, truth),
    counting = group_errors(as.vector(tapply(half_call(counting_score(fit)[keep]), g, mean)), truth),
    sentimentr = group_errors(as.vector(tapply(half_call(sr[keep]), g, mean)), truth),
    excluding = excluding, groups = length(groups), warned = warned,
    change = {
      dense <- match(meta$group[keep], groups)
      reading <- ns$read_fit(fit, method = "self_trained", chosen = TRUE)
      ns$prevalence_part(reading, keep, dense, length(groups), "pcc", 0L)$vocabulary_change
    }, by_seconds = seconds,
    shares = share, truth = truth
  )
}

fmt <- function(x, d = 3) ifelse(is.na(x), "", formatC(x, format = "f", digits = d))
mean_of <- function(runs, key, i = NULL) {
  v <- vapply(runs, function(r) if (is.null(i)) r[[key]] else r[[key]][[i]], numeric(1))
  mean(v)
}
range_of <- function(runs, key) diff(range(vapply(runs, `[[`, numeric(1), key)))

lines <- c("## The default call: three labels and group differences (bench/calls.R)", "",
  paste("From text (`jst(texts, sentiment_lexicon)`, every default), seeds", paste(range(seeds), collapse = "–"),
    "(the mean). Counting: the lexicon's words on the fit's own matrix (negation marked), more",
    "positive than negative terms positive, fewer negative, equal neutral (half in group shares).",
    "sentimentr: the Hu & Liu key, an average polarity of 0 is neutral (half in group shares).",
    "Rules, candidates and which corpora were held out: bench/call-protocol.md."), "")

if ("three" %in% parts) {
  names3 <- c("airline3", "weather3", "cars3", "courses3", "deflategate3", "gadgets3", "news3")
  role <- c(airline3 = "development", weather3 = "development", cars3 = "held out (seen in round 1)",
            courses3 = "held out (seen in round 1)", deflategate3 = "held out (seen in round 1)",
            gadgets3 = "held out (seen in round 2)", news3 = "held out (seen in round 1)")
  results3 <- lapply(names3, run_corpus, score = score_three)
  lines <- c(lines, "### Macro-F1 over three labels (all documents, neutral ones included)", "",
    "| corpus | role | documents | neutral | called neutral | counting | sentimentr | velmora default | seed range | velmora `method = \"mixture\"` | velmora ≥ sentimentr | fit seconds | call seconds | sentimentr seconds |",
    "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|",
    vapply(results3, function(r) {
      v <- mean_of(r$runs, "velmora")
      s <- mean_of(r$runs, "sentimentr")
      sprintf("| %s | %s | %s | %.0f%% | %.0f%% | %s | %s | %s | %s | %s | %s | %.1f | %.2f | %.1f |",
        sub("3$", "", r$name), role[[r$name]], format(r$n, big.mark = ","), 100 * mean_of(r$runs, "neutral"),
        100 * mean_of(r$runs, "called_neutral"), fmt(mean_of(r$runs, "counting")), fmt(s), fmt(v),
        fmt(range_of(r$runs, "velmora")), fmt(mean_of(r$runs, "mixture")),
        if (v >= s) "yes" else sprintf("**no** (%+.3f)", v - s), mean_of(r$runs, "seconds"),
        mean_of(r$runs, "call_seconds"), r$sentimentr_seconds)
    }, character(1)), "")
}

if ("groups" %in% parts) {
  names_g <- c("tweets4", "sources4", "devmix", "equaldev", "airline", "movies", "products", "sentences",
               "issuemix", "heldmix", "equalA", "equalB")
  what <- c(tweets4 = "four crowdflower tweet sets, by set (development)",
            sources4 = "hotels, courses, opinions, news, by source (development)",
            devmix = "mix: courses, deflategate, gadgets, news (development)",
            equaldev = "equal: product tweets + news in 5 proportions (development)",
            airline = "airline tweets by airline", movies = "movie reviews by length tercile",
            products = "product sentences by product", sentences = "bundled reviews by source (equal)",
            issuemix = "mix: films, hotels, airlines, products", heldmix = "mix: imdb, foods, cars, opinions",
            equalA = "equal: films + airline tweets in 5 proportions",
            equalB = "equal: hotels + product sentences in 5 proportions")
  results_g <- lapply(names_g, function(name) {
    score <- function(fit, meta, sr) {
      attr(meta, "equal") <- name %in% equal_groupings
      score_groups(fit, meta, sr)
    }
    run_corpus(name, score)
  })
  row <- function(r) {
    m <- function(who, k) mean(vapply(r$runs, function(x) x[[who]][[k]], numeric(1)))
    eq <- r$name %in% equal_groupings
    sprintf("| %s | %d | %s · %s · **%s** | %s · %s · %s | %s · %s · %s | %s | %s of %d | %s | %.1f | %.1f |",
      what[[r$name]], r$runs[[1]]$groups, fmt(m("counting", "centred"), 1), fmt(m("sentimentr", "centred"), 1),
      fmt(m("velmora", "centred"), 1),
      fmt(m("counting", "spearman"), 2), fmt(m("sentimentr", "spearman"), 2), fmt(m("velmora", "spearman"), 2),
      fmt(m("counting", "spread"), 1), fmt(m("sentimentr", "spread"), 1), fmt(m("velmora", "spread"), 1),
      if (eq) fmt(mean(vapply(r$runs, `[[`, numeric(1), "excluding")), 1) else "",
      sum(vapply(r$runs, `[[`, logical(1), "warned")), length(r$runs),
      fmt(mean(vapply(r$runs, function(x) if (is.null(x$change)) NA_real_ else x$change, numeric(1))), 1),
      mean_of(r$runs, "seconds"), mean_of(r$runs, "by_seconds"))
  }
  lines <- c(lines, "### Group differences", "",
    paste("Positive share of each group among its polar documents (velmora: P(positive) / (P(positive) +",
      "P(negative)) of `sentiment_by()`'s estimates, defaults). Error around the groups' mean: mean",
      "absolute error of each share minus the mean of the shares, in points. Spread: largest minus",
      "smallest share (for equal groups, all of it is bias). Intervals: of the equal groups, how many",
      "95% `difference` intervals exclude 0 (200 resamples). Warned: seeds at which `sentiment_by()`",
      "gave the vocabulary warning; change: the measure it reads (points)."), "",
    "| grouping | groups | error around the mean: counting · sentimentr · velmora | Spearman | spread | intervals excluding 0 | warned | change | fit seconds | `sentiment_by()` seconds |",
    "|---|---|---|---|---|---|---|---|---|---|",
    vapply(results_g, row, character(1)), "")
}

cat(lines, sep = "\n")
report <- if (file.exists(out)) readLines(out) else character()
key <- paste(parts, collapse = "+")
at <- match(sprintf(c("<!-- calls %s: start -->", "<!-- calls %s: end -->"), key), report)
block <- c(sprintf("<!-- calls %s: start -->", key), lines, sprintf("<!-- calls %s: end -->", key))
report <- if (anyNA(at)) c(report, if (length(report)) "", block) else
  c(report[seq_len(at[1] - 1L)], block, report[-seq_len(at[2])])
writeLines(report, out)
