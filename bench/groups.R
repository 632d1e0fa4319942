# Group shares on real labelled corpora: how far each group's positive share,
# as estimated without labels, is from the truth. Groupings: airline tweets by
# the airline of the leading @handle, movie reviews by length tercile, and the
# Hu & Liu product sentences by product. Estimates: counting lexicon words,
# classify-and-count (the share of documents doc_sentiment() calls positive),
# and sentiment_by() with its defaults, with its other estimators beside it.
# Labels are used only to score. Results go to bench/results.md (its
# "Group shares" section).
#   Rscript bench/groups.R [airline|movies|products ...]   (part of make bench-real)
# VELMORA_BENCH_LIB as for bench/realdata.R; VELMORA_BENCH_GROUP_SEEDS (3).
#
# Decision rule. The estimator of sentiment_by() is chosen on two development
# groupings alone, `tweets4` (sentimentr's four crowdflower tweet sets by
# set) and `sources4` (hotel reviews, course evaluations, opinion sentences
# and newspaper sentences of sentimentr, by source): the one with the lowest
# mean absolute error of the groups' positive shares averaged over both, at
# seeds 1-2, with ties within 0.3 points kept at "em". The three groupings
# of the issue (airline, movies, products) are held out and scored with the
# estimator so chosen; their goals are read off the default row alone: at
# most 3 points of mean absolute error on each, and at most half of
# counting's. The other rows are reported as levers. (A first version of
# this table, with "em" as the default chosen on principle, had been scored
# before the development groupings were added; it favoured "pcc" too.)
source(file.path("bench", "labelled.R"))
needed <- c("quanteda", "quanteda.textmodels", "sentimentr", "fastNaiveBayes")
attach_bench(needed)

seeds <- seq_len(as.integer(Sys.getenv("VELMORA_BENCH_GROUP_SEEDS", "3")))
args <- commandArgs(TRUE)

groupings <- list(
  airline = function() {
    d <- airline_tweets_by_handle()
    list(texts = d$text, positive = d$positive,
         group = d$group, min_docfreq = 3,
         what = "airline tweets (fastNaiveBayes `tweets`, polar) by the airline of the leading @handle")
  },
  movies = function() {
    mr <- quanteda.textmodels::data_corpus_moviereviews
    n <- ntoken(tokens(mr))
    tercile <- cut(rank(n, ties.method = "first"), 3, labels = c("short", "medium", "long"))
    list(texts = as.character(mr), positive = docvars(mr, "sentiment") == "pos",
         group = as.character(tercile), min_docfreq = 5,
         what = "Pang & Lee movie reviews by length tercile (words of the raw text)")
  },
  products = function() {
    rows <- do.call(rbind, lapply(c("apex", "cannon", "jukebox", "nikon", "nokia"), function(p) {
      d <- as.data.frame(package_data(paste0("hu_liu_", p, "_reviews"), "sentimentr"))[c("sentiment", "text")]
      d <- d[d$sentiment != 0, ]
      d$group <- p
      d
    }))
    list(texts = rows$text, positive = rows$sentiment > 0, group = rows$group, min_docfreq = 3,
         what = "Hu & Liu product review sentences (sentimentr `hu_liu_*_reviews`, polar) by product")
  }
)
# The development groupings, on which the default estimator was chosen.
sentimentr_sources <- function(names, what) {
  function() {
    rows <- do.call(rbind, lapply(names, function(name) {
      d <- as.data.frame(package_data(name, "sentimentr"))[c("sentiment", "text")]
      d <- d[d$sentiment != 0, ]
      d$group <- name
      d
    }))
    list(texts = rows$text, positive = rows$sentiment > 0, group = rows$group, min_docfreq = 3,
         what = what)
  }
}
groupings$tweets4 <- sentimentr_sources(
  paste0("crowdflower_", c("products", "self_driving_cars", "weather", "deflategate")),
  "development: sentimentr's four crowdflower tweet sets (polar), by set")
groupings$sources4 <- sentimentr_sources(
  c("hotel_reviews", "course_evaluations", "kaggle_movie_reviews", "nyt_articles"),
  "development: sentimentr's hotel reviews, course evaluations, opinion sentences and newspaper sentences (polar), by source")
if (length(args) > 0L) groupings <- groupings[intersect(args, names(groupings))]

positive_words <- sentiment_lexicon$word[sentiment_lexicon$sentiment == "positive"]
negative_words <- sentiment_lexicon$word[sentiment_lexicon$sentiment == "negative"]

# Errors in points: mean absolute error of the groups' positive shares, and
# the same around the groups' mean (the error of the differences alone).
errors <- function(est, truth) {
  c(mae = 100 * mean(abs(est - truth)),
    centred = 100 * mean(abs((est - mean(est)) - (truth - mean(truth)))))
}

run_grouping <- function(name) {
  d <- groupings[[name]]()
  ids <- paste0("doc", seq_along(d$texts))
  x <- preprocess(stats::setNames(d$texts, ids), d$min_docfreq)
  keep <- ntoken(x) > 0
  x <- x[keep, ]
  meta <- data.frame(doc_id = docnames(x), group = d$group[keep], positive = d$positive[keep])
  meta <- meta[!is.na(meta$group), ]
  groups <- sort(unique(meta$group))
  truth <- tapply(meta$positive, meta$group, mean)[groups]
  X <- as(x, "CsparseMatrix")
  rows <- list()
  add <- function(method, seed, est, seconds, covered = NA, diff_covered = NA) {
    rows[[length(rows) + 1L]] <<- data.frame(method = method, seed = seed,
      t(errors(est[groups], truth)), seconds = seconds, covered = covered,
      diff_covered = diff_covered, shares = paste(sprintf("%.2f", est[groups]), collapse = " "))
  }
  # Counting: a document is positive when it has more positive than negative
  # lexicon words; a tie counts half.
  seconds <- system.time({
    score <- as.vector(X %*% ((colnames(X) %in% positive_words) - (colnames(X) %in% negative_words)))
    called <- ifelse(score > 0, 1, ifelse(score < 0, 0, 0.5))
    counted <- tapply(called[match(meta$doc_id, rownames(X))], meta$group, mean)
  })[["elapsed"]]
  add("counting lexicon words", NA, counted, seconds)
  for (seed in seeds) {
    set.seed(seed)
    fit_seconds <- system.time(fit <- jst(X, sentiment_lexicon, verbose = FALSE))[["elapsed"]]
    cc_seconds <- system.time({
      calls <- doc_sentiment(fit)
      cc <- tapply(calls$sentiment[match(meta$doc_id, calls$document)] == "positive", meta$group, mean)
    })[["elapsed"]]
    add("classify-and-count (`doc_sentiment()` calls)", seed, cc, fit_seconds + cc_seconds)
    for (estimator in c("pcc", "em", "acc")) {
      set.seed(100 + seed)
      by_seconds <- system.time(
        by <- sentiment_by(fit, ~group, data = meta, estimator = estimator)
      )[["elapsed"]]
      pos <- by[by$sentiment == "positive", ]
      est <- stats::setNames(pos$estimate, pos$group)
      lower <- stats::setNames(pos$lower, pos$group)[groups]
      upper <- stats::setNames(pos$upper, pos$group)[groups]
      truth_diff <- truth - mean(meta$positive)
      dl <- stats::setNames(pos$difference_lower, pos$group)[groups]
      du <- stats::setNames(pos$difference_upper, pos$group)[groups]
      label <- if (estimator == "pcc") {
        "`sentiment_by()` defaults (estimator \"pcc\")"
      } else {
        sprintf("`sentiment_by(estimator = \"%s\")`", estimator)
      }
      add(label, seed, est, fit_seconds + by_seconds,
          covered = mean(truth >= lower & truth <= upper),
          diff_covered = mean(truth_diff >= dl & truth_diff <= du))
    }
  }
  list(rows = do.call(rbind, rows), truth = truth, what = d$what, n = nrow(meta),
       overall = mean(meta$positive), counted = counted)
}

format_table <- function(r) {
  methods <- unique(r$rows$method)
  lines <- vapply(methods, function(m) {
    s <- r$rows[r$rows$method == m, ]
    range <- if (nrow(s) > 1L) sprintf("%.1f–%.1f", min(s$mae), max(s$mae)) else ""
    cov <- if (all(is.na(s$covered))) "" else sprintf("%.0f%% / %.0f%%", 100 * mean(s$covered), 100 * mean(s$diff_covered))
    sprintf("| %s | %.1f | %s | %.1f | %s | %s | %s |", m, mean(s$mae), range, mean(s$centred), cov,
            s$shares[1L], if (mean(s$seconds) < 0.1) "< 0.1" else sprintf("%.1f", mean(s$seconds)))
  }, character(1))
  c("| estimate | error (points) | range over seeds | error around the groups' mean | intervals covering the truth: shares / differences | positive shares (seed 1) | seconds |",
    "|---|---|---|---|---|---|---|", unname(lines))
}

results <- "bench/results.md"
replace_block <- function(lines, key, body) {
  start <- sprintf("<!-- groups %s: start -->", key)
  end <- sprintf("<!-- groups %s: end -->", key)
  at <- match(c(start, end), lines)
  if (anyNA(at)) {
    return(c(lines, "", start, body, end))
  }
  c(lines[seq_len(at[1] - 1L)], start, body, end, lines[-seq_len(at[2])])
}

for (name in names(groupings)) {
  message("grouping: ", name)
  r <- run_grouping(name)
  body <- c(
    sprintf("### %s: %s", name, r$what), "",
    sprintf(paste(
      "%s documents with a group, %.0f%% positive; true positive shares %s (groups %s).",
      "velmora %s, seeds %s, %s."
    ), format(r$n, big.mark = ","), 100 * r$overall, paste(sprintf("%.2f", r$truth), collapse = " "),
    paste(names(r$truth), collapse = ", "), packageVersion("velmora"),
    paste(range(seeds), collapse = "–"), format(Sys.Date())), "",
    format_table(r)
  )
  cat(body, "", sep = "\n")
  lines <- if (file.exists(results)) readLines(results) else character(0)
  if (!any(grepl("^## Group shares", lines))) {
    lines <- c(lines, "", "## Group shares on real groupings (`make bench-real`, bench/groups.R)", "",
      "Mean absolute error of the groups' positive shares against the truth, in points, and the same",
      "error around the groups' mean (each share minus the mean of the shares: the error of the",
      "differences alone). No label is used in fitting. The estimator was chosen on the two development",
      "groupings at the end (their labels scored the candidates); the three groupings of the issue are",
      "held out. The decision rule is at the top of bench/groups.R. Intervals at 95% (200 resamples):",
      "the share of groups whose true share, and whose true difference from all documents, they hold.",
      "Seconds: the fit and the verb, on a shared machine.")
  }
  writeLines(replace_block(lines, name, body), results)
}
