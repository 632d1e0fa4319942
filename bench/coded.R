# Corrected group shares with hand-coded texts, on real labelled groupings:
# for each grouping, 200 random samples of n = 100, 200 and 500 documents
# stand in for the coding (their true labels are read), and the shares and
# differences corrected by them (sentiment_by(coded =)) are scored against
# the truth of the whole corpus: coverage of the 95% intervals, mean absolute
# error, and width beside the coded sample alone (each group's plain share
# within its coded texts, with its exact binomial interval). Groupings where
# the groups are truly equal report how many difference intervals exclude 0.
# Last, the time of a correction of 10^5 documents in 10 groups with 500
# coded texts. Writes bench/coded.md.
#   Rscript bench/coded.R [grouping ...]            (part of make bench-real)
# VELMORA_BENCH_LIB as for bench/realdata.R; VELMORA_BENCH_DRAWS (200);
# VELMORA_BENCH_CORES (at most 4); VELMORA_BENCH_RDS, a directory to keep
# every draw's rows in.
#
# Protocol, fixed before any grouping was scored: one fit per grouping
# (jst() with its defaults, the bundled lexicon, seed 1, documents with a
# group and with tokens); the corrections read that fit's default call.
# Samples are simple random samples of the fit's documents (seed 1000 + n).
# Nothing is tuned on these groupings: the estimator, its floor and its
# minimum were set on simulations (tests/testthat/test-validation.R) before
# any real grouping was scored. The goals are read off the tables as they
# come. Two changes were made after a first scoring of these groupings, and
# both are general, not fitted to them: the variance became the population
# one (the documents a sample of their population, no finite-population
# correction; the first version's finite-population intervals held 95% on
# average but left 5.0-5.5% of truly-equal differences excluding 0 over 1,000
# draws, no margin for a 5% goal), and a group with fewer than two coded
# texts keeps the call's share with the interval [0, 1] instead of failing
# the whole call.
source(file.path("bench", "labelled.R"))
needed <- c("quanteda", "quanteda.textmodels", "sentimentr", "fastNaiveBayes")
attach_bench(needed)
ns <- asNamespace("velmora")
draws <- as.integer(Sys.getenv("VELMORA_BENCH_DRAWS", "200"))
cores <- min(4L, as.integer(Sys.getenv("VELMORA_BENCH_CORES", "4")))
sizes <- c(100L, 200L, 500L)
args <- commandArgs(TRUE)

sentimentr_rows <- function(names) {
  rows <- do.call(rbind, lapply(names, function(name) {
    d <- as.data.frame(package_data(name, "sentimentr"))[c("sentiment", "text")]
    d[d$sentiment != 0, ]
  }))
  data.frame(text = as.character(rows$text), positive = rows$sentiment > 0, stringsAsFactors = FALSE)
}
airline_rows <- function() {
  d <- package_data("tweets", "fastNaiveBayes")
  d <- d[d$airline_sentiment != "neutral", ]
  data.frame(text = d$text, positive = d$airline_sentiment == "positive", stringsAsFactors = FALSE)
}
films_rows <- function() {
  mr <- quanteda.textmodels::data_corpus_moviereviews
  data.frame(text = as.character(mr), positive = docvars(mr, "sentiment") == "pos", stringsAsFactors = FALSE)
}
products <- paste0("hu_liu_", c("apex", "cannon", "jukebox", "nikon", "nokia"), "_reviews")

groupings <- list(
  airline = function() {
    d <- airline_tweets_by_handle()
    list(texts = d$text, positive = d$positive, group = d$group,
         min_docfreq = 3, what = "airline tweets (polar) by the airline of the leading @handle")
  },
  movies = function() {
    d <- films_rows()
    n <- ntoken(tokens(d$text))
    tercile <- cut(rank(n, ties.method = "first"), 3, labels = c("short", "medium", "long"))
    list(texts = d$text, positive = d$positive, group = as.character(tercile), min_docfreq = 5,
         what = "Pang & Lee movie reviews by length tercile")
  },
  products = function() {
    rows <- do.call(rbind, lapply(products, function(p) {
      d <- as.data.frame(package_data(p, "sentimentr"))[c("sentiment", "text")]
      d <- d[d$sentiment != 0, ]
      d$group <- sub("^hu_liu_(.*)_reviews$", "\\1", p)
      d
    }))
    list(texts = rows$text, positive = rows$sentiment > 0, group = rows$group, min_docfreq = 3,
         what = "Hu & Liu product review sentences (polar) by product")
  },
  mix = function() {
    # The four-domain mix of bench/topics.R (800 polar documents of each,
    # drawn with seed 20), grouped by domain.
    domains <- list(films = films_rows, hotels = function() sentimentr_rows("hotel_reviews"),
      airlines = airline_rows, products = function() sentimentr_rows(products))
    set.seed(20)
    parts <- lapply(names(domains), function(name) {
      d <- domains[[name]]()
      d <- d[sample.int(nrow(d), min(800L, nrow(d))), ]
      d$group <- name
      d
    })
    d <- do.call(rbind, parts)
    list(texts = d$text, positive = d$positive, group = d$group, min_docfreq = 5,
         what = "the four-domain mix of bench/topics.R (films, hotels, airline tweets, product sentences) by domain")
  },
  reviews = function() {
    list(dtm = reviews_dtm, positive = reviews$sentiment == "positive", group = as.character(reviews$source),
         equal = TRUE, what = "the bundled reviews by source (truly equal: half positive in each)")
  },
  equal_mix = function() {
    # Four groups of 600 that mix hotel reviews and airline tweets in
    # proportions 20/80 to 80/20, each domain's part half positive: the
    # groups are equally positive, but the call errs differently in each
    # domain, so the uncorrected shares differ.
    set.seed(21)
    hotels <- sentimentr_rows("hotel_reviews")
    tweets <- airline_rows()
    take <- function(d, k, used) {
      pos <- setdiff(which(d$positive), used)
      neg <- setdiff(which(!d$positive), used)
      c(sample(pos, k / 2), sample(neg, k / 2))
    }
    used_h <- used_t <- integer(0)
    rows <- list()
    for (q in c(0.2, 0.4, 0.6, 0.8)) {
      h <- take(hotels, round(600 * q), used_h)
      t <- take(tweets, 600 - round(600 * q), used_t)
      used_h <- c(used_h, h)
      used_t <- c(used_t, t)
      rows[[length(rows) + 1L]] <- data.frame(text = c(hotels$text[h], tweets$text[t]),
        positive = c(hotels$positive[h], tweets$positive[t]), group = sprintf("hotels %d%%", 100 * q))
    }
    d <- do.call(rbind, rows)
    list(texts = d$text, positive = d$positive, group = d$group, min_docfreq = 3, equal = TRUE,
         what = "hotel reviews and airline tweets mixed 20/80 to 80/20 in four groups, each half positive (truly equal)")
  }
)
wanted <- setdiff(args, "timing")
run_groupings <- if (length(args) == 0L) names(groupings) else intersect(wanted, names(groupings))
run_timing <- length(args) == 0L || "timing" %in% args

score_grouping <- function(name) {
  d <- groupings[[name]]()
  keep <- !is.na(d$group)
  if (is.null(d$dtm)) {
    ids <- sprintf("doc%05d", seq_along(d$texts))[keep]
    X <- as(preprocess(stats::setNames(d$texts[keep], ids), d$min_docfreq), "CsparseMatrix")
  } else {
    X <- d$dtm[keep, ]
  }
  positive <- d$positive[keep]
  group <- d$group[keep]
  has <- Matrix::rowSums(X) > 0
  X <- X[has, ]
  positive <- positive[has]
  group <- group[has]
  meta <- data.frame(doc_id = rownames(X), group = group, stringsAsFactors = FALSE)
  set.seed(1)
  fit_seconds <- system.time(fit <- jst(X, sentiment_lexicon, verbose = FALSE))[["elapsed"]]
  docs <- which(!ns$empty_documents(fit))
  groups <- sort(unique(group))
  G <- length(groups)
  g <- match(group[docs], groups)
  label <- match(ifelse(positive, "positive", "negative"), fit$sentiments)
  pos <- match("positive", fit$sentiments)
  # The default call, as sentiment_by() and estimate_effect() read it.
  reading <- ns$read_fit(fit)
  reading <- ns$choose_call(reading, ns$call_methods, FALSE)
  f <- ns$coded_predictions(reading, docs, FALSE)
  truth <- as.vector(tapply(positive[docs], g, mean))
  overall <- mean(positive[docs])
  truth_diff <- truth - overall
  called <- max.col(f, ties.method = "first")
  accuracy <- mean(called == label[docs])
  group_accuracy <- as.vector(tapply(called == label[docs], g, mean))
  plain <- sentiment_by(fit, ~ group, data = meta, n_boot = 0)
  plain <- plain[plain$sentiment == "positive", ]
  plain_share <- plain$estimate[match(groups, plain$group)]
  # The internal path is sentiment_by()'s own: one draw checks it.
  set.seed(999)
  check <- validation_sample(fit, 200)
  check$sentiment <- fit$sentiments[label[match(check$doc_id, fit$documents)]]
  by <- suppressWarnings(sentiment_by(fit, ~ group, data = meta, coded = check),
    classes = "velmora_warning_coded_groups")
  by <- by[by$sentiment == "positive", ]
  direct <- ns$corrected_shares(f, g, G, list(doc = match(check$doc_id, fit$documents[docs]),
    label = match(check$sentiment, fit$sentiments), weight = check$weight, stratum = check$stratum))
  stopifnot(isTRUE(all.equal(by$estimate[match(groups, by$group)], direct$estimate[, pos])))

  # estimate_effect(~ group, coded =): the intercept is the first group's
  # share, the other coefficients the groups' differences from it.
  X <- stats::model.matrix(~ factor(groups)[g])
  colnames(X) <- c("(Intercept)", groups[-1])
  qx <- qr(X)
  R_inv <- backsolve(qr.R(qx), diag(ncol(X)))
  calls <- ns$sentiment_outcomes(reading, docs)
  effect_truth <- c(truth[1], truth[-1] - truth[1])
  effect_rows <- list()
  rows <- list()
  for (n in sizes) {
    set.seed(1000 + n)
    for (r in seq_len(draws)) {
      s <- validation_sample(fit, n)
      at <- match(s$doc_id, fit$documents[docs])
      y <- label[docs][at]
      gs <- g[at]
      n_g <- tabulate(gs, G)
      alone <- vapply(seq_len(G), function(j) {
        k <- sum(y[gs == j] == pos)
        if (n_g[j] == 0L) return(c(NA, NA, NA))
        ci <- stats::binom.test(k, n_g[j])$conf.int
        c(k / n_g[j], ci[1], ci[2])
      }, numeric(3))
      # A group of fewer than two coded texts keeps the call's share with
      # the interval [0, 1] (and widens the differences); effects refuse.
      refused <- any(n_g < ns$coded_minimum)
      est <- ns$corrected_shares(f, g, G, list(doc = at, label = y, weight = s$weight, stratum = s$stratum))
      if (!refused) {
        eff <- ns$coded_effect(calls, docs, list(doc = docs[at], label = y, weight = s$weight,
          stratum = s$stratum, n = n), X, qx, R_inv, 2L, 0.95, stats::setNames(colnames(X), colnames(X)), NULL)
        effect_rows[[length(effect_rows) + 1L]] <- data.frame(n = n, draw = r, term = colnames(X),
          covered = abs(eff$estimates[, pos] - effect_truth) <= eff$z * eff$se[, pos],
          width = 2 * eff$z * eff$se[, pos])
      }
      rows[[length(rows) + 1L]] <- data.frame(
        n = n, draw = r, group = groups, truth = truth, truth_diff = truth_diff, n_coded = n_g,
        refused = refused, thin = est$thin,
        estimate = est$estimate[, pos], lower = est$lower[, pos], upper = est$upper[, pos],
        difference = est$difference[, pos], difference_lower = est$difference_lower[, pos],
        difference_upper = est$difference_upper[, pos], lambda = est$lambda,
        alone = alone[1, ], alone_lower = alone[2, ], alone_upper = alone[3, ],
        alone_difference = alone[1, ] - mean(y == pos)
      )
    }
  }
  list(name = name, what = d$what, rows = do.call(rbind, rows), effects = do.call(rbind, effect_rows), n_docs = length(docs), groups = groups,
       truth = truth, overall = overall, accuracy = accuracy, group_accuracy = group_accuracy,
       plain_share = plain_share, fit_seconds = fit_seconds, equal = isTRUE(d$equal))
}

fmt <- function(x, d = 1) ifelse(is.na(x), "NA", formatC(x, format = "f", digits = d))

report_grouping <- function(r) {
  x <- r$rows
  lines <- c(sprintf("### %s: %s", r$name, r$what), "",
    sprintf(paste(
      "%s documents; groups %s; true positive shares %s (all documents %s). The call's",
      "accuracy %s%% (by group %s); the uncorrected shares (`sentiment_by()` defaults) %s,",
      "%s points off on average. Fit: %s s."
    ), format(r$n_docs, big.mark = ","), paste(r$groups, collapse = ", "),
    paste(fmt(r$truth, 2), collapse = " "), fmt(r$overall, 2), fmt(100 * r$accuracy),
    paste(fmt(100 * r$group_accuracy, 0), collapse = " "), paste(fmt(r$plain_share, 2), collapse = " "),
    fmt(100 * mean(abs(r$plain_share - r$truth))), fmt(r$fit_seconds, 0)), "",
    paste("| n | draws with a group uncorrected | coverage, shares (worst group) | coverage, differences (worst group) |",
      "error, corrected | error, coded alone | width, corrected | width, coded alone | width ratio |",
      if (r$equal) "differences excluding 0 |" else "", "lambda | coverage, effects of `~ group` (worst term) |"),
    paste0("|", strrep("---|", if (r$equal) 12L else 11L)))
  for (n in sizes) {
    s <- x[x$n == n, ]
    a <- s
    cover <- with(s, tapply(lower <= truth & truth <= upper, group, mean))
    dcover <- with(s, tapply(difference_lower <= truth_diff & truth_diff <= difference_upper, group, mean))
    width <- mean(s$upper - s$lower)
    alone_width <- mean(a$alone_upper - a$alone_lower, na.rm = TRUE)
    excl <- mean(s$difference_lower > 0 | s$difference_upper < 0)
    e <- r$effects[r$effects$n == n, ]
    ecover <- tapply(e$covered, e$term, mean)
    lines <- c(lines, sprintf("| %d | %s%% | %s%% (%s%%) | %s%% (%s%%) | %s | %s | %s | %s | %s |%s %s | %s%% (%s%%) |", n,
      fmt(100 * mean(tapply(a$refused, a$draw, any)), 1),
      fmt(100 * mean(cover)), fmt(100 * min(cover)), fmt(100 * mean(dcover)), fmt(100 * min(dcover)),
      fmt(100 * mean(abs(s$estimate - s$truth))), fmt(100 * mean(abs(a$alone - a$truth), na.rm = TRUE)),
      fmt(100 * width), fmt(100 * alone_width), fmt(width / alone_width, 2),
      if (r$equal) sprintf(" %s%% |", fmt(100 * excl)) else "", fmt(mean(s$lambda), 2),
      fmt(100 * mean(ecover)), fmt(100 * min(ecover))))
  }
  c(lines, "")
}

results <- parallel::mclapply(run_groupings, function(name) {
  tryCatch(score_grouping(name), error = function(e) list(name = name, error = conditionMessage(e)))
}, mc.cores = cores, mc.preschedule = FALSE)

lines <- c("# Corrected shares with hand-coded texts (bench/coded.R, `make bench-real`)", "",
  paste("For each grouping, one fit (`jst()` defaults, seed 1); then", draws, "random samples of n",
    "documents per n stand in for the coded texts (their true labels are read), and the positive",
    "shares and differences (each group's share minus the share over all documents) of",
    "`sentiment_by(fit, ~ group, data, coded = )` are scored against the corpus's truth.",
    "Coverage: the share of draws whose 95% interval holds the true value, averaged over the",
    "groups, with the worst group's in brackets. Error: mean absolute error in points. Width: the",
    "mean width of the 95% intervals in points, against the coded sample alone (each group's plain",
    "share within its coded texts, with its exact binomial interval). A group that gets fewer",
    "than two coded texts keeps the call's share with the interval [0, 1] (and widens every",
    "difference; `sentiment_by()` warns): the second column says in how many draws that happened,",
    "and the other columns count those groups as they come (their intervals cover; their errors",
    "are the call's). lambda: the power tuning's mean. Effects (over the draws where every group",
    "has two coded texts; `estimate_effect()` refuses the others): the",
    "coefficients of `estimate_effect(fit, ~ group, data, coded = )` (the first group's share and",
    "the others' differences from it) against the true labels' regression; mean over the terms,",
    "the worst term's in brackets.",
    sprintf("velmora %s, %s.", packageVersion("velmora"), format(Sys.Date()))), "")
for (r in results) {
  if (!is.null(r$error)) {
    lines <- c(lines, sprintf("### %s: failed (%s)", r$name, r$error), "")
    next
  }
  lines <- c(lines, report_grouping(r))
  if (nzchar(Sys.getenv("VELMORA_BENCH_RDS"))) {
    saveRDS(r, file.path(Sys.getenv("VELMORA_BENCH_RDS"), sprintf("coded-%s.rds", r$name)))
  }
}

if (run_timing) {
  source(file.path("bench", "corpus.R"))
  corpus <- zipf_corpus(100000L, 20000L, 60L)
  set.seed(1)
  fit_seconds <- system.time(fit <- jst(corpus$dtm, corpus$lexicon, n_topics = 10L, n_iter = 10L,
    update_every = 0L, verbose = FALSE))[["elapsed"]]
  meta <- data.frame(doc_id = fit$documents, group = sample(sprintf("g%02d", 1:10), 1e5, replace = TRUE))
  set.seed(2)
  coded <- validation_sample(fit, 500)
  coded$sentiment <- sample(c("positive", "negative"), 500, replace = TRUE)
  time_of <- function(expr) {
    gc()
    system.time(expr)[["elapsed"]]
  }
  t_by <- time_of(sentiment_by(fit, ~ group, data = meta, coded = coded))
  t_boot <- time_of(sentiment_by(fit, ~ group, data = meta, n_boot = 200))
  t_effect <- time_of(estimate_effect(fit, ~ group, data = meta, coded = coded, outcome = "sentiment"))
  t_plain_effect <- time_of(estimate_effect(fit, ~ group, data = meta, outcome = "sentiment"))
  t_validate <- time_of(validate(fit, coded))
  t_sample <- time_of(validation_sample(fit, 500, by = ~ group, data = meta))
  lines <- c(lines, "### Time of a correction: 10^5 documents, 10 groups, 500 coded texts", "",
    paste("A simulated Zipf corpus (bench/corpus.R: 10^5 documents, 20,000 words), one chain, 10",
      "sweeps (fit:", fmt(fit_seconds, 0), "s), ten random groups, 500 coded texts drawn at random",
      "(labels drawn at random: the time does not depend on them). The correction resamples",
      "nothing; each call includes the document call it corrects. Beside each, the same verb",
      "without `coded` (its 200 resamples, or its 500 simulations)."), "",
    "| call | seconds | without `coded` | ratio |", "|---|---|---|---|",
    sprintf("| `sentiment_by(coded =)` | %s | %s | %s |", fmt(t_by, 2), fmt(t_boot, 2), fmt(t_by / t_boot, 2)),
    sprintf("| `estimate_effect(coded =)` | %s | %s | %s |", fmt(t_effect, 2), fmt(t_plain_effect, 2),
      fmt(t_effect / t_plain_effect, 2)),
    sprintf("| `validate()` (every call) | %s |  |  |", fmt(t_validate, 2)),
    sprintf("| `validation_sample(by =)` | %s |  |  |", fmt(t_sample, 2)), "")
}
cat(lines, sep = "\n")
out <- Sys.getenv("VELMORA_BENCH_OUT", file.path("bench", "coded.md"))
if (length(args) == 0L) writeLines(lines, out) else writeLines(lines, sub("\\.md$", "-partial.md", out))
