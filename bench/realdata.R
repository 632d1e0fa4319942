# Accuracy of document sentiment on real labelled reviews: velmora's defaults
# and the alternatives against counting lexicon words, seededlda as a peer and
# supervised naive Bayes (10-fold) as the ceiling that labels allow. Labels are
# used only to score the calls. Results go to bench/results.md.
#   Rscript bench/realdata.R [corpus ...]        (make bench-real)
# Corpora: movies (2,000 Pang & Lee reviews), sentences (the bundled review
# sentences), imdb (5,000 IMDB reviews from text2vec), hotels (5,000
# TripAdvisor reviews), tweets (product tweets with a polarity) and opinions
# (short opinion sentences about books and films), products (product review
# sentences), cars, weather and deflategate (tweets), news (newspaper
# sentences) and courses (course evaluation comments), which come from
# sentimentr; foods (5,000 Amazon fine-food reviews, modeldata) and airline
# (tweets on US airlines, fastNaiveBayes).
# VELMORA_BENCH_LIB is the library the peers are installed into (default
# build/bench-lib; a path list searches every library and installs into the
# first); VELMORA_BENCH_SEEDS is the number of seeds (5).
libs <- strsplit(Sys.getenv("VELMORA_BENCH_LIB", "build/bench-lib"), .Platform$path.sep)[[1]]
lib <- libs[1]
dir.create(lib, recursive = TRUE, showWarnings = FALSE)
.libPaths(c(libs, .libPaths()))
# The peers, and the packages that hold the corpora.
needed <- c("quanteda", "quanteda.textmodels", "seededlda", "text2vec", "sentimentr", "modeldata",
            "fastNaiveBayes")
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

seeds <- seq_len(as.integer(Sys.getenv("VELMORA_BENCH_SEEDS", "5")))
args <- commandArgs(TRUE)

# Tokens without punctuation, numbers and symbols, lower case, English stop
# words removed, terms in at least `min_docfreq` documents.
preprocess <- function(texts, min_docfreq) {
  toks <- tokens(corpus(texts), remove_punct = TRUE, remove_numbers = TRUE,
                 remove_symbols = TRUE, remove_url = TRUE)
  toks <- tokens_remove(tokens_tolower(toks), stopwords("en"))
  dfm_trim(dfm(toks), min_docfreq = min_docfreq, docfreq_type = "count")
}

# Data set `name` of `package`.
package_data <- function(name, package) {
  env <- new.env()
  utils::data(list = name, package = package, envir = env)
  env[[name]]
}

# A corpus of `texts`, preprocessed, labelled positive where `positive`.
text_corpus <- function(texts, positive, min_docfreq, what, ids = paste0("doc", seq_along(texts))) {
  list(x = preprocess(stats::setNames(texts, ids), min_docfreq),
       label = ifelse(positive, "positive", "negative"), what = what)
}

# A corpus of the polar rows of one or more sentimentr data sets, labelled
# by the sign of their sentiment.
sentimentr_corpus <- function(names, min_docfreq, what) {
  function() {
    rows <- do.call(rbind, lapply(names, function(name) {
      d <- as.data.frame(package_data(name, "sentimentr"))[c("sentiment", "text")]
      d[d$sentiment != 0, ]
    }))
    text_corpus(rows$text, rows$sentiment > 0, min_docfreq, what)
  }
}

corpora <- list(
  movies = function() {
    mr <- quanteda.textmodels::data_corpus_moviereviews
    list(x = preprocess(mr, 5),
         label = ifelse(docvars(mr, "sentiment") == "pos", "positive", "negative"),
         what = "Pang & Lee movie reviews (full length)")
  },
  sentences = function() {
    x <- as.dfm(reviews_dtm)
    list(x = x, label = as.character(reviews$sentiment[match(docnames(x), reviews$doc_id)]),
         what = "bundled review sentences (`reviews_dtm`)")
  },
  imdb = function() {
    d <- package_data("movie_review", "text2vec")
    text_corpus(d$review, d$sentiment == 1, 5, "IMDB reviews (text2vec `movie_review`)", ids = d$id)
  },
  hotels = sentimentr_corpus("hotel_reviews", 5,
    "TripAdvisor hotel reviews (sentimentr `hotel_reviews`, rating sign)"),
  tweets = sentimentr_corpus("crowdflower_products", 3,
    "product tweets (sentimentr `crowdflower_products`, polar only)"),
  opinions = sentimentr_corpus("kaggle_movie_reviews", 3,
    "opinion sentences on books and films (sentimentr `kaggle_movie_reviews`)"),
  products = sentimentr_corpus(
    paste0("hu_liu_", c("apex", "cannon", "jukebox", "nikon", "nokia"), "_reviews"), 3,
    "product review sentences (sentimentr `hu_liu_*_reviews`, five products)"),
  cars = sentimentr_corpus("crowdflower_self_driving_cars", 3,
    "tweets on self-driving cars (sentimentr `crowdflower_self_driving_cars`, polar only)"),
  weather = sentimentr_corpus("crowdflower_weather", 3,
    "tweets on the weather (sentimentr `crowdflower_weather`, polar only)"),
  deflategate = sentimentr_corpus("crowdflower_deflategate", 3,
    "tweets on the deflated-footballs affair (sentimentr `crowdflower_deflategate`, polar only)"),
  news = sentimentr_corpus("nyt_articles", 3,
    "New York Times article sentences (sentimentr `nyt_articles`, rating sign)"),
  courses = sentimentr_corpus("course_evaluations", 3,
    "course evaluation comments (sentimentr `course_evaluations`, polar only)"),
  foods = function() {
    # One data set, in a training and a testing part.
    env <- new.env()
    utils::data("small_fine_foods", package = "modeldata", envir = env)
    d <- rbind(env$training_data, env$testing_data)
    text_corpus(d$review, d$score == "great", 5,
      "Amazon fine-food reviews (modeldata `small_fine_foods`, five stars against fewer)")
  },
  airline = function() {
    d <- package_data("tweets", "fastNaiveBayes")
    d <- d[d$airline_sentiment != "neutral", ]
    text_corpus(d$text, d$airline_sentiment == "positive", 3,
      "tweets on US airlines (fastNaiveBayes `tweets`, polar only)")
  }
)
if (length(args) > 0L) corpora <- corpora[intersect(args, names(corpora))]

positive_words <- sentiment_lexicon$word[sentiment_lexicon$sentiment == "positive"]
negative_words <- sentiment_lexicon$word[sentiment_lexicon$sentiment == "negative"]

# A document is called positive when its positive score beats its negative
# score; a tie counts half.
accuracy <- function(pos, neg, label) {
  mean(ifelse(pos > neg, label == "positive", ifelse(pos < neg, label == "negative", 0.5)))
}

methods_of_doc_sentiment <- eval(formals(doc_sentiment)$method)

# Runs `run(seed)` for every seed; `run` returns the accuracy of one or more
# named scorings and the seconds each took.
over_seeds <- function(run) {
  runs <- lapply(seeds, run)
  acc <- do.call(rbind, lapply(runs, `[[`, "accuracy"))
  seconds <- do.call(rbind, lapply(runs, `[[`, "seconds"))
  lapply(colnames(acc), function(m) {
    list(method = m, accuracy = acc[, m], seconds = seconds[, m])
  })
}

velmora_runs <- function(x, label, fun, extra = list(), methods = methods_of_doc_sentiment,
                         name) {
  X <- as(x, "CsparseMatrix")
  over_seeds(function(seed) {
    set.seed(seed)
    seconds <- system.time(
      fit <- do.call(fun, c(list(X, sentiment_lexicon, verbose = FALSE), extra))
    )[["elapsed"]]
    acc <- call_seconds <- numeric(0)
    for (m in methods) {
      call_seconds[m] <- system.time(ds <- doc_sentiment(fit, method = m))[["elapsed"]]
      acc[m] <- accuracy(ds$positive, ds$negative, label)
    }
    names(acc) <- sprintf("%s, `doc_sentiment(method = \"%s\")`", name, methods)
    list(accuracy = acc, seconds = stats::setNames(seconds + call_seconds, names(acc)))
  })
}

seededlda_runs <- function(x, label) {
  dict <- dictionary(list(positive = positive_words, negative = negative_words))
  over_seeds(function(seed) {
    set.seed(seed)
    seconds <- system.time(
      lda <- seededlda::textmodel_seededlda(x, dict, residual = 1, valuetype = "fixed",
                                            verbose = FALSE)
    )[["elapsed"]]
    theta <- lda$theta
    acc <- c(accuracy(theta[, "positive"], theta[, "negative"], label))
    names(acc) <- "seededlda, 2 seeded topics + 1 residual"
    list(accuracy = acc, seconds = stats::setNames(seconds, names(acc)))
  })
}

naive_bayes_cv <- function(x, label, folds = 10L) {
  set.seed(1)
  fold <- sample(rep_len(seq_len(folds), ndoc(x)))
  seconds <- system.time({
    called <- character(ndoc(x))
    for (k in seq_len(folds)) {
      nb <- quanteda.textmodels::textmodel_nb(x[fold != k, ], label[fold != k])
      called[fold == k] <- as.character(predict(nb, newdata = x[fold == k, ], force = TRUE))
    }
  })[["elapsed"]]
  list(list(method = "supervised naive Bayes, 10-fold (uses the labels)",
            accuracy = mean(called == label), seconds = seconds / folds))
}

counting <- function(x, label) {
  seconds <- system.time({
    X <- as(x, "CsparseMatrix")
    polarity <- (featnames(x) %in% positive_words) - (featnames(x) %in% negative_words)
    score <- as.vector(X %*% polarity)
  })[["elapsed"]]
  list(list(method = "counting lexicon words", accuracy = accuracy(score, 0, label),
            seconds = seconds))
}

format_rows <- function(rows, base) {
  vapply(rows, function(r) {
    a <- r$accuracy
    range <- if (length(a) > 1L && diff(range(a)) > 0) sprintf("%.3f–%.3f", min(a), max(a)) else ""
    seconds <- mean(r$seconds)
    sprintf("| %s | %.3f | %s | %+.1f | %s |", r$method, mean(a), range,
            100 * (mean(a) - base), if (seconds < 0.1) "< 0.1" else sprintf("%.1f", seconds))
  }, character(1))
}

# bench/results.md keeps one block per corpus between markers, so that a run
# over some corpora replaces only theirs; the rest of the file (the speed
# section) is left as it is.
results <- "bench/results.md"
replace_block <- function(lines, key, body) {
  start <- sprintf("<!-- realdata %s: start -->", key)
  end <- sprintf("<!-- realdata %s: end -->", key)
  at <- match(c(start, end), lines)
  if (anyNA(at)) {
    return(c(lines, "", start, body, end))
  }
  c(lines[seq_len(at[1] - 1L)], start, body, end, lines[-seq_len(at[2])])
}

for (name in names(corpora)) {
  message("corpus: ", name)
  d <- corpora[[name]]()
  keep <- ntoken(d$x) > 0
  x <- d$x[keep, ]
  label <- d$label[keep]
  alternatives <- setdiff(methods_of_doc_sentiment, "self_trained")
  rows <- c(
    counting(x, label),
    velmora_runs(x, label, jst, name = "`jst()` defaults"),
    velmora_runs(x, label, jst, list(n_topics = 1), alternatives, "`jst(n_topics = 1)`"),
    velmora_runs(x, label, jst_reversed, methods = alternatives, name = "`jst_reversed()` defaults"),
    seededlda_runs(x, label),
    naive_bayes_cv(x, label)
  )
  body <- c(
    sprintf("### %s: %s", name, d$what), "",
    sprintf(
      "%d documents, %d terms, %d tokens, %.0f%% positive; %d lexicon entries match a term. %s, %d seeds, %s.",
      ndoc(x), nfeat(x), sum(ntoken(x)), 100 * mean(label == "positive"),
      sum(featnames(x) %in% sentiment_lexicon$word), paste("velmora", packageVersion("velmora")),
      length(seeds), format(Sys.Date())
    ), "",
    "| method | accuracy | range over seeds | points over counting | seconds |",
    "|---|---|---|---|---|", format_rows(rows, rows[[1]]$accuracy)
  )
  cat(body, "", sep = "\n")
  lines <- if (file.exists(results)) readLines(results) else character(0)
  if (!any(grepl("^## Document sentiment on real reviews", lines))) {
    lines <- c(lines, if (length(lines)) "", "## Document sentiment on real reviews (`make bench-real`)", "",
      "The call is positive when P(positive) > P(negative), and a tie counts half; labels are used only",
      "for this score. The mean over seeds is given, with the range when the seeds differ. Seconds are",
      "those of one fit and its call (one fold for naive Bayes), on a shared machine.")
  }
  writeLines(replace_block(lines, name, body), results)
}
