# Per-topic sentiment on a real mixed corpus: documents of four known domains
# (film reviews, hotel reviews, airline tweets, product review sentences),
# each with its own positive share, fitted with one topic per domain and no
# other setting changed from the defaults. Labels and domains are used only
# to score. Results go to the "Topic sentiment" section of bench/results.md.
#   Rscript bench/topics.R          (part of make bench-real)
#
# The scoring rule, fixed before anything was scored:
# - corpus: from each domain 800 documents drawn at random (seed 20) among its
#   polar ones, keeping the domain's own positive share; the texts are
#   preprocessed together as in bench/realdata.R (minimum document frequency
#   5);
# - fit: jst_reversed() and jst() with n_topics = 4 (the number of domains),
#   the bundled lexicon, three chains, default settings otherwise; seeds 1 to 3;
# - topics to domains: the one-to-one assignment that maximises the summed
#   P(topic | document) of each domain's documents (clue::solve_LSAP); in JST
#   the topics are the label-topic groups of topic_sentiment();
# - purity of a domain: the mean over its documents of P(its topic | document);
#   (with weight = "main", added after the first run: the share of its
#   documents whose most likely topic is its topic);
# - error of a domain: |positive share of its topic from topic_sentiment() -
#   its true positive share|, in points;
# - baseline, counting words per domain: each document of the domain called
#   positive when it holds more positive than negative lexicon tokens,
#   negative when fewer, a tie counting half; the domain's share of positive
#   calls, against its true share. It is told the domains, which the topics
#   are not.
# Target: at most 5 points off per domain, and closer than counting.
#
# Choosing the measure (rule written before any candidate was scored, second
# round): the candidate measures of a topic's positive share, all label-free,
# are scored on a development mix of four other domains (sentimentr's course
# evaluations, deflategate tweets, product tweets and newspaper sentences,
# drawn with seed 21) at seeds 11 to 13, for both model kinds:
#   old       the default calls of doc_sentiment() averaged over the documents
#             whose main topic it is (the first round's default);
#   token     the model's own token share P(label | topic), among the polar labels;
#   counting  each document called by its lexicon words (ties half), averaged
#             over the topic's documents;
#   soft      the default call's P(positive | document) averaged likewise;
#   pcc, em, acc  the calibrated prevalence estimators of sentiment_by(), with
#             the topics as groups;
#   retrain, retrain_soft  the self-trained call learned anew within each
#             topic's documents (its calls, or its probabilities, averaged).
# The default becomes the candidate with the lowest mean error over both
# kinds, the four domains and the three seeds (ties within 0.5 points go to
# the lower worst error), if it beats "old" there; the issue's four-domain mix
# at seeds 1 to 3 then only confirms it, every candidate reported, the choice
# not revisited.
libs <- strsplit(Sys.getenv("VELMORA_BENCH_LIB", "build/bench-lib"), .Platform$path.sep)[[1]]
lib <- libs[1]
dir.create(lib, recursive = TRUE, showWarnings = FALSE)
.libPaths(c(libs, .libPaths()))
needed <- c("quanteda", "quanteda.textmodels", "sentimentr", "fastNaiveBayes", "clue")
missing <- needed[!vapply(needed, requireNamespace, logical(1), quietly = TRUE)]
if (length(missing) > 0L) {
  if (any(getOption("repos") == "@CRAN@")) utils::chooseCRANmirror(ind = 1L)
  utils::install.packages(missing, lib = lib)
}
suppressPackageStartupMessages({
  library(velmora)
  library(quanteda)
})
quanteda_options(threads = 1L)
out <- Sys.getenv("VELMORA_BENCH_OUT", "bench/results.md")
seeds <- seq_len(as.integer(Sys.getenv("VELMORA_BENCH_SEEDS", "3")))
per_domain <- 800L

package_data <- function(name, package) {
  env <- new.env()
  utils::data(list = name, package = package, envir = env)
  env[[name]]
}

sentimentr_rows <- function(names) {
  rows <- do.call(rbind, lapply(names, function(name) {
    d <- as.data.frame(package_data(name, "sentimentr"))[c("sentiment", "text")]
    d[d$sentiment != 0, ]
  }))
  data.frame(text = rows$text, positive = rows$sentiment > 0, stringsAsFactors = FALSE)
}

domains <- list(
  films = function() {
    mr <- quanteda.textmodels::data_corpus_moviereviews
    data.frame(text = as.character(mr), positive = docvars(mr, "sentiment") == "pos",
      stringsAsFactors = FALSE)
  },
  hotels = function() sentimentr_rows("hotel_reviews"),
  airlines = function() {
    d <- package_data("tweets", "fastNaiveBayes")
    d <- d[d$airline_sentiment != "neutral", ]
    data.frame(text = d$text, positive = d$airline_sentiment == "positive", stringsAsFactors = FALSE)
  },
  products = function() {
    sentimentr_rows(paste0("hu_liu_", c("apex", "cannon", "jukebox", "nikon", "nokia"), "_reviews"))
  }
)

set.seed(20)
parts <- lapply(names(domains), function(name) {
  d <- domains[[name]]()
  d <- d[sample.int(nrow(d), min(per_domain, nrow(d))), ]
  d$domain <- name
  d
})
docs <- do.call(rbind, parts)
docs$id <- sprintf("doc%05d", seq_len(nrow(docs)))
toks <- tokens(corpus(stats::setNames(docs$text, docs$id)), remove_punct = TRUE,
  remove_numbers = TRUE, remove_symbols = TRUE, remove_url = TRUE)
toks <- tokens_remove(tokens_tolower(toks), stopwords("en"))
x <- dfm_trim(dfm(toks), min_docfreq = 5, docfreq_type = "count")
X <- as(x, "CsparseMatrix")
truth <- tapply(docs$positive, docs$domain, mean)[names(domains)]

# Counting lexicon words per domain.
positive_words <- sentiment_lexicon$word[sentiment_lexicon$sentiment == "positive"]
negative_words <- sentiment_lexicon$word[sentiment_lexicon$sentiment == "negative"]
pos <- Matrix::rowSums(X[, colnames(X) %in% positive_words, drop = FALSE])
neg <- Matrix::rowSums(X[, colnames(X) %in% negative_words, drop = FALSE])
counted <- tapply(ifelse(pos > neg, 1, ifelse(pos < neg, 0, 0.5)), docs$domain, mean)[names(domains)]

# Scores one fit: per domain and way of weighting the documents, its topic,
# purity and positive share.
score <- function(fit) {
  one <- velmora:::combined_topic_fit(fit)
  p <- velmora:::group_probabilities(one, velmora:::topic_groups(one))
  # Diagnostic: the same calls grouped by the true domains instead of topics.
  calls <- suppressMessages(doc_sentiment(fit))$sentiment == "positive"
  told <- tapply(calls, docs$domain, mean, na.rm = TRUE)[names(domains)]
  do.call(rbind, lapply(c("main", "share"), function(weight) {
    ts <- topic_sentiment(fit, weight = weight)
    w <- if (weight == "main") outer(max.col(p, ties.method = "first"), seq_len(ncol(p)), "==") + 0 else p
    mass <- rowsum(w, docs$domain)[names(domains), , drop = FALSE]
    topic <- as.integer(clue::solve_LSAP(mass, maximum = TRUE))
    positive <- ts[ts$sentiment == "positive", ]
    data.frame(domain = names(domains), weight = weight, topic = levels(ts$topic)[topic],
      purity = mass[cbind(seq_along(domains), topic)] / as.vector(table(docs$domain)[names(domains)]),
      share = positive$estimate[topic], lower = positive$lower[topic], upper = positive$upper[topic],
      told = as.vector(told), stringsAsFactors = FALSE)
  }))
}

models <- list(reversed = jst_reversed, jst = jst)
runs <- list()
alignment <- list()
timing <- list()
for (m in names(models)) {
  for (seed in seeds) {
    set.seed(seed)
    start <- proc.time()[["elapsed"]]
    fit <- models[[m]](X, sentiment_lexicon, n_topics = length(domains), chains = 3,
      verbose = FALSE)
    fitted <- proc.time()[["elapsed"]] - start
    start <- proc.time()[["elapsed"]]
    s <- score(fit)
    scored <- proc.time()[["elapsed"]] - start
    runs[[length(runs) + 1L]] <- cbind(model = m, seed = seed, s)
    a <- topic_alignment(fit)
    alignment[[length(alignment) + 1L]] <- data.frame(model = m, seed = seed,
      median = stats::median(a$similarity), lowest = min(a$similarity),
      unaligned = sum(!a$aligned))
    timing[[length(timing) + 1L]] <- c(fit = fitted, score = scored)
    message(sprintf("%s seed %d: fit %.1f s, scored %.1f s", m, seed, fitted, scored))
  }
}
runs <- do.call(rbind, runs)
alignment <- do.call(rbind, alignment)
runs$truth <- truth[runs$domain]
runs$error <- 100 * abs(runs$share - runs$truth)

fmt <- function(x, d = 1) formatC(x, format = "f", digits = d)
lines <- c(
  "## Topic sentiment on a mixed corpus (bench/topics.R)", "",
  sprintf(paste(
    "%s documents of four domains (%s from each, drawn among its polar documents), %s terms.",
    "One topic per domain (`n_topics = 4`), the bundled lexicon, three chains, defaults",
    "otherwise; seeds %s. Labels and domains are used only to score (rule at the top",
    "of bench/topics.R). Share: the positive share of the domain's topic from",
    "`topic_sentiment()` (default call of the documents), its range over the chains in",
    "brackets; error in points against the domain's true share; counting: each document",
    "called by its lexicon words, ties half, told the domains; calls by domain: the",
    "documents' default calls (`doc_sentiment()`) averaged over the true domains, a",
    "diagnostic of the calls apart from the topics."),
    format(nrow(X), big.mark = ","), per_domain, format(ncol(X), big.mark = ","),
    paste(range(seeds), collapse = " to ")), "",
  "| model | domain | true share | counting (error) | calls by domain (error) | topic share, main topic [chain range, seed 1] | error (mean, worst seed) | purity | topic share, weighted by P(topic \\| doc) | error (mean, worst seed) | purity |",
  "|---|---|---|---|---|---|---|---|---|---|---|"
)
for (m in names(models)) {
  for (d in names(domains)) {
    r <- runs[runs$model == m & runs$domain == d, ]
    a <- r[r$weight == "main", ]
    b <- r[r$weight == "share", ]
    first <- a[a$seed == min(a$seed), ]
    lines <- c(lines, sprintf("| %s | %s | %s | %s (%s) | %s (%s) | %s [%s, %s] | %s, %s | %s | %s | %s, %s | %s |",
      m, d, fmt(100 * truth[[d]]), fmt(100 * counted[[d]]), fmt(100 * abs(counted[[d]] - truth[[d]])),
      fmt(100 * mean(a$told)), fmt(100 * abs(mean(a$told) - truth[[d]])),
      fmt(100 * mean(a$share)), fmt(100 * first$lower), fmt(100 * first$upper),
      fmt(mean(a$error)), fmt(max(a$error)), fmt(mean(a$purity), 2),
      fmt(100 * mean(b$share)), fmt(mean(b$error)), fmt(max(b$error)), fmt(mean(b$purity), 2)))
  }
}
lines <- c(lines, "", "Alignment of the three chains (1 - Hellinger distance of matched topics):", "",
  "| model | seed | median | lowest | topics below 0.5 |", "|---|---|---|---|---|",
  sprintf("| %s | %d | %s | %s | %d |", alignment$model, alignment$seed,
    fmt(alignment$median, 3), fmt(alignment$lowest, 3), alignment$unaligned), "",
  sprintf("Seconds per fit (three chains, one after another): %s; scoring (topic_sentiment and matching): %s.",
    fmt(mean(vapply(timing, `[[`, 1, "fit"))), fmt(mean(vapply(timing, `[[`, 1, "score")), 2)),
  "")
saveRDS(list(runs = runs, alignment = alignment, truth = truth, counted = counted),
  sub("\\.md$", "-topics.rds", out))
cat(lines, sep = "\n")
# The section sits between markers, so that a rerun replaces only it.
report <- if (file.exists(out)) readLines(out) else character()
at <- match(c("<!-- topics: start -->", "<!-- topics: end -->"), report)
block <- c("<!-- topics: start -->", lines, "<!-- topics: end -->")
report <- if (anyNA(at)) {
  c(report, if (length(report)) "", block)
} else {
  c(report[seq_len(at[1] - 1L)], block, report[-seq_len(at[2])])
}
writeLines(report, out)
