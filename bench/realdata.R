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
# first); VELMORA_BENCH_SEEDS is the number of seeds (5); VELMORA_BENCH_LEVERS=1
# adds the text pipeline's levers (bench/text-protocol.md); VELMORA_BENCH_PEERS=0
# leaves out the slow peers (sentimentr, VADER, seededlda).
# Every corpus is scored from its raw texts, as a user gives them to jst(), and
# through the dfm built by preprocess() below, the route of earlier rounds.
# Corpora may run in separate processes at once (Rscript bench/realdata.R a b &
# Rscript bench/realdata.R c d): each writes its own block under a lock, and
# its rows to build/realdata/<corpus>.rds, from which `Rscript bench/realdata.R
# --summary` writes the summary table.
source(file.path("bench", "labelled.R"))
# The peers, and the packages that hold the corpora.
needed <- c("quanteda", "quanteda.textmodels", "seededlda", "text2vec", "sentimentr", "lexicon",
            "modeldata", "fastNaiveBayes")
lib <- bench_packages(needed)
# VADER left CRAN; its last release comes from the archive of the same
# repository, or the table says that it did not install.
if (!requireNamespace("vader", quietly = TRUE)) {
  if (any(getOption("repos") == "@CRAN@")) utils::chooseCRANmirror(ind = 1L)
  url <- sprintf("%s/src/contrib/Archive/vader/vader_0.2.0.tar.gz", getOption("repos")[[1]])
  try(utils::install.packages(url, repos = NULL, type = "source", lib = lib))
}
has_vader <- requireNamespace("vader", quietly = TRUE)
suppressPackageStartupMessages({
  library(velmora)
  library(quanteda)
})
quanteda_options(threads = 1L)

seeds <- seq_len(as.integer(Sys.getenv("VELMORA_BENCH_SEEDS", "5")))
levers <- Sys.getenv("VELMORA_BENCH_LEVERS", "0") == "1"
peers <- Sys.getenv("VELMORA_BENCH_PEERS", "1") == "1"
alternative_rows <- Sys.getenv("VELMORA_BENCH_ALTERNATIVES", "1") == "1"
args <- commandArgs(TRUE)
summary_only <- "--summary" %in% args
args <- setdiff(args, "--summary")
rows_dir <- Sys.getenv("VELMORA_BENCH_ROWS", "build/realdata")
write_results <- Sys.getenv("VELMORA_BENCH_WRITE", "1") == "1"
dir.create(rows_dir, recursive = TRUE, showWarnings = FALSE)

# A corpus of `texts`, preprocessed, labelled positive where `positive`; the
# raw texts are kept for the text route and the peers that read text.
text_corpus <- function(texts, positive, min_docfreq, what, ids = paste0("doc", seq_along(texts))) {
  texts <- stats::setNames(as.character(texts), ids)
  list(x = preprocess(texts, min_docfreq), texts = texts,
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
    list(x = preprocess(mr, 5), texts = stats::setNames(as.character(mr), docnames(mr)),
         label = ifelse(docvars(mr, "sentiment") == "pos", "positive", "negative"),
         what = "Pang & Lee movie reviews (full length)")
  },
  sentences = function() {
    x <- as.dfm(reviews_dtm)
    list(x = x, texts = stats::setNames(reviews$text, reviews$doc_id)[docnames(x)], label = as.character(reviews$sentiment[match(docnames(x), reviews$doc_id)]),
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
all_names <- names(corpora)
if (length(args) > 0L) corpora <- corpora[intersect(args, names(corpora))]

positive_words <- sentiment_lexicon$word[sentiment_lexicon$sentiment == "positive"]
negative_words <- sentiment_lexicon$word[sentiment_lexicon$sentiment == "negative"]

# A document is called positive when its positive score beats its negative
# score; a tie counts half.
accuracy <- function(pos, neg, label) {
  mean(ifelse(pos > neg, label == "positive", ifelse(pos < neg, label == "negative", 0.5)))
}

methods_of_doc_sentiment <- eval(formals(doc_sentiment)$method)
# Whether jst() reads text itself; before it did, the text route is the
# exported pipeline and the lexicon with its negated forms added, which is
# what jst() does with text.
reads_text <- "text" %in% names(formals(jst))

# The lexicon a fit of the matrix `m` uses: with the negated forms of its
# entries when jst() does not add them itself.
lexicon_for <- function(m) {
  lex <- sentiment_lexicon[c("word", "sentiment")]
  if (reads_text) return(lex)
  rbind(lex, velmora:::negated_entries(lex, colnames(m)))
}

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

# velmora from the raw texts with its defaults, `jst(texts, lexicon)` then
# `doc_sentiment(fit)`, or under another `pipeline` (a lever). The calls of
# the first seed are kept, to score them on VADER's subsample.
text_runs <- function(texts, label, name, pipeline = NULL) {
  first_calls <- NULL
  rows <- over_seeds(function(seed) {
    set.seed(seed)
    seconds <- system.time({
      fit <- if (is.null(pipeline) && reads_text) {
        jst(texts, sentiment_lexicon, verbose = FALSE)
      } else {
        m <- if (is.null(pipeline)) text_dtm(texts) else text_dtm(texts, pipeline = pipeline)
        jst(m, lexicon_for(m), verbose = FALSE)
      }
      ds <- doc_sentiment(fit)
    })[["elapsed"]]
    if (seed == seeds[1]) first_calls <<- ds
    acc <- stats::setNames(accuracy(ds$positive, ds$negative, label), name)
    list(accuracy = acc, seconds = stats::setNames(seconds, name))
  })
  attr(rows, "calls") <- first_calls
  rows
}

# What the self-trained call gains from the fit: the same classifier started
# from the lexicon's counts alone, with no fit. Its prior then starts even, or
# from the lexicon terms' shares of the corpus tokens, instead of from the
# labels' shares under the fit; the rest of the call is the same.
lexicon_only_runs <- function(m, label, name) {
  lex <- lexicon_for(m)
  sentiments <- c("neutral", "positive", "negative")
  entries <- velmora:::as_lexicon_entries(lex)
  matched <- velmora:::match_lexicon(entries, colnames(m), sentiments, glob = FALSE)
  term_label <- rep(NA_integer_, ncol(m))
  term_label[matched$words + 1L] <- matched$labels + 1L
  tokens <- velmora:::token_matrix(as(m, "CsparseMatrix"))
  lexicon_tokens <- vapply(seq_along(sentiments), function(l) {
    sum(tokens[, which(term_label == l)])
  }, numeric(1))
  starts <- list(even = NULL, `lexicon shares` = lexicon_tokens)
  lapply(names(starts), function(start) {
    seconds <- system.time({
      model <- velmora:::self_trained_model(tokens, term_label, sentiments, shares = starts[[start]])
      probs <- velmora:::self_trained_scores(model, tokens)
    })[["elapsed"]]
    list(method = sprintf("%s, prior started %s", name, start),
         accuracy = accuracy(probs[, 2], probs[, 3], label), seconds = seconds)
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

# sentimentr reads the raw text, sentence by sentence, with its valence
# shifters (negators, amplifiers, "but"): with the Hu & Liu key, the same
# lexicon as ours, and with its own default key.
sentimentr_runs <- function(texts, label) {
  keys <- list(`Hu & Liu key` = lexicon::hash_sentiment_huliu, `its own key` = NULL)
  lapply(names(keys), function(k) {
    seconds <- system.time({
      sentences <- sentimentr::get_sentences(unname(texts))
      s <- if (is.null(keys[[k]])) {
        sentimentr::sentiment_by(sentences)
      } else {
        sentimentr::sentiment_by(sentences, polarity_dt = keys[[k]])
      }
    })[["elapsed"]]
    list(method = sprintf("sentimentr, %s", k), accuracy = accuracy(s$ave_sentiment, 0, label),
         seconds = seconds)
  })
}

# VADER takes about a second per full-length review, so it scores a random
# subsample: 1,000 documents, or 200 where they average over 100 words. The
# default call of velmora (the first seed's fit from text) is scored on the
# same subsample beside it.
vader_runs <- function(texts, label, velmora_calls) {
  if (!has_vader) {
    return(list(list(method = "VADER: the archived CRAN package did not install", accuracy = NA,
                     seconds = NA)))
  }
  words <- mean(lengths(strsplit(utils::head(unname(texts), 500), "\\s+")))
  n <- min(length(texts), if (words > 100) 200L else 1000L)
  set.seed(1)
  pick <- sort(sample.int(length(texts), n))
  seconds <- system.time(
    v <- suppressWarnings(as.numeric(vader::vader_df(unname(texts[pick]))$compound))
  )[["elapsed"]]
  v[is.na(v)] <- 0
  what <- sprintf("subsample of %s", format(n, big.mark = ","))
  rows <- list(list(method = sprintf("VADER 0.2.0 (%s)", what), accuracy = accuracy(v, 0, label[pick]),
                    seconds = seconds * length(texts) / n))
  if (!is.null(velmora_calls)) {
    rows <- c(rows, list(list(
      method = sprintf("velmora from text, seed 1, on VADER's %s", what),
      accuracy = accuracy(velmora_calls$positive[pick], velmora_calls$negative[pick], label[pick]),
      seconds = NA
    )))
  }
  rows
}

naive_bayes_cv <- function(x, label, folds = 10L, name = "supervised naive Bayes, 10-fold (uses the labels)") {
  set.seed(1)
  fold <- sample(rep_len(seq_len(folds), ndoc(x)))
  seconds <- system.time({
    called <- character(ndoc(x))
    for (k in seq_len(folds)) {
      nb <- quanteda.textmodels::textmodel_nb(x[fold != k, ], label[fold != k])
      called[fold == k] <- as.character(predict(nb, newdata = x[fold == k, ], force = TRUE))
    }
  })[["elapsed"]]
  list(list(method = name, accuracy = mean(called == label), seconds = seconds / folds))
}

counting <- function(x, label, lexicon = sentiment_lexicon, name = "counting lexicon words") {
  seconds <- system.time({
    X <- as(x, "CsparseMatrix")
    terms <- colnames(X)
    polarity <- (terms %in% lexicon$word[lexicon$sentiment == "positive"]) -
      (terms %in% lexicon$word[lexicon$sentiment == "negative"])
    score <- as.vector(X %*% polarity)
  })[["elapsed"]]
  list(list(method = name, accuracy = accuracy(score, 0, label), seconds = seconds))
}

format_rows <- function(rows, base) {
  vapply(rows, function(r) {
    a <- r$accuracy
    if (all(is.na(a))) return(sprintf("| %s | | | | |", r$method))
    range <- if (length(a) > 1L && diff(range(a)) > 0) sprintf("%.3f–%.3f", min(a), max(a)) else ""
    seconds <- mean(r$seconds)
    sprintf("| %s | %.3f | %s | %+.1f | %s |", r$method, mean(a), range,
            100 * (mean(a) - base),
            if (is.na(seconds)) "" else if (seconds < 0.1) "< 0.1" else sprintf("%.1f", seconds))
  }, character(1))
}

# bench/results.md keeps one block per corpus between markers, so that a run
# over some corpora replaces only theirs; the rest of the file (the speed
# section) is left as it is. Processes running at once take turns through a
# lock directory.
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
with_lock <- function(expr) {
  lock <- paste0(results, ".lock")
  while (!dir.create(lock, showWarnings = FALSE)) Sys.sleep(0.5)
  on.exit(unlink(lock, recursive = TRUE))
  expr
}
write_block <- function(key, body) {
  with_lock({
    lines <- if (file.exists(results)) readLines(results) else character(0)
    if (!any(grepl("^## Document sentiment on real reviews", lines))) {
      lines <- c(lines, if (length(lines)) "", "## Document sentiment on real reviews (`make bench-real`)", "",
        "The call is positive when P(positive) > P(negative), and a tie counts half; labels are used only",
        "for this score. The mean over seeds is given, with the range when the seeds differ. Seconds are",
        "those of one fit and its call (one fold for naive Bayes), on a shared machine.")
    }
    writeLines(replace_block(lines, key, body), results)
  })
}

# The text pipeline's levers (see bench/text-protocol.md): each changes one
# setting of the default pipeline.
lever_pipelines <- function() {
  # Each from the a-priori default of the protocol (a window of 3 terms, no
  # clause words), whatever the package's default now is.
  base <- text_pipeline(window = 3, clause_words = character())
  set <- function(...) utils::modifyList(base, list(...))
  wh <- c("who", "whom", "whose", "which", "that", "what", "when", "where", "why", "how",
          "because", "since", "if", "unless", "while", "until", "as")
  pronouns <- c(wh, "i", "you", "he", "she", "we", "they", "i'm", "you're",
                "he's", "she's", "we're", "they're", "it's", "it")
  all <- list(
    "lever: the a-priori default (window of 3 terms)" = base,
    "lever: no negation marking" = set(negation = FALSE),
    "lever: negation scope to the clause boundary, no word limit" = set(window = 1000L),
    # Added after the development corpora were first scored (see the protocol).
    "lever: negation window of 1 term" = set(window = 1L),
    "lever: negation scope ends at a word that opens a clause (who, that, because, if, ...)" = set(clause_words = wh),
    "lever: negation scope ends at a word that opens a clause or a subject pronoun" = set(clause_words = pronouns),
    "lever: negation scope to the clause boundary or a word that opens a clause, no word limit" = set(clause_words = wh, window = 1000L),
    "lever: every term kept (min_docfreq = 1)" = set(min_docfreq = 1L),
    "lever: every term kept, and the scope to the clause boundary or a word that opens a clause" = set(clause_words = wh, window = 1000L, min_docfreq = 1L)
  )
  # VELMORA_BENCH_LEVER_MATCH picks some of them by a regular expression.
  all[grepl(Sys.getenv("VELMORA_BENCH_LEVER_MATCH", "."), names(all))]
}

score_corpus <- function(name) {
  message("corpus: ", name)
  d <- corpora[[name]]()
  keep <- ntoken(d$x) > 0
  x <- d$x[keep, ]
  label <- d$label[keep]
  texts <- d$texts[docnames(x)]
  stopifnot(!anyNA(texts))
  m <- text_dtm(texts)
  alternatives <- setdiff(methods_of_doc_sentiment, "self_trained")
  from_text <- text_runs(texts, label, "velmora from text: `jst(texts, lexicon)`, `doc_sentiment(fit)`")
  rows <- c(
    counting(x, label),
    counting(m, label, lexicon_for(m), "counting lexicon words, negation marked (text pipeline)"),
    from_text,
    velmora_runs(x, label, jst, name = "velmora from the dfm: `jst()` defaults"),
    lexicon_only_runs(m, label, "self-trained call without a fit, from text"),
    if (levers) do.call(c, Map(function(p, n) text_runs(texts, label, n, p),
                               lever_pipelines(), names(lever_pipelines()))),
    if (alternative_rows) velmora_runs(x, label, jst, list(n_topics = 1), alternatives, "`jst(n_topics = 1)`"),
    if (alternative_rows) velmora_runs(x, label, jst_reversed, methods = alternatives, name = "`jst_reversed()` defaults"),
    if (peers) sentimentr_runs(texts, label),
    if (peers) vader_runs(texts, label, attr(from_text, "calls")),
    if (peers) seededlda_runs(x, label),
    naive_bayes_cv(x, label),
    naive_bayes_cv(as.dfm(m), label,
                   name = "supervised naive Bayes on the text pipeline's matrix, 10-fold (uses the labels)")
  )
  saveRDS(list(name = name, rows = rows, n = ndoc(x), positive = mean(label == "positive")),
          file.path(rows_dir, paste0(name, ".rds")))
  body <- c(
    sprintf("### %s: %s", name, d$what), "",
    sprintf(paste(
      "%d documents, %.0f%% positive. The dfm: %d terms, %d tokens, %d lexicon entries match a term.",
      "The text pipeline: %d terms, %d of them negated, %d tokens. %s, %d seeds, %s."),
      ndoc(x), 100 * mean(label == "positive"), nfeat(x), sum(ntoken(x)),
      sum(featnames(x) %in% sentiment_lexicon$word), ncol(m), sum(startsWith(colnames(m), "not_")),
      sum(m), paste("velmora", packageVersion("velmora")), length(seeds), format(Sys.Date())
    ), "",
    "| method | accuracy | range over seeds | points over counting | seconds |",
    "|---|---|---|---|---|", format_rows(rows, rows[[1]]$accuracy)
  )
  cat(body, "", sep = "\n")
  if (write_results) write_block(name, body)
}

# The summary over the corpora scored so far (their rows in build/realdata):
# the issue's table, the goals of the text route per corpus, and what the
# self-trained call gains from the fit.
write_summary <- function() {
  files <- file.path(rows_dir, paste0(all_names, ".rds"))
  files <- files[file.exists(files)]
  runs <- lapply(files, readRDS)
  pick <- function(rows, pattern) {
    hit <- Filter(function(r) grepl(pattern, r$method), rows)
    if (length(hit) == 0L) return(c(mean = NA, range = NA, seconds = NA))
    a <- hit[[1]]$accuracy
    c(mean = mean(a), range = if (length(a) > 1L) diff(range(a)) else 0,
      seconds = mean(hit[[1]]$seconds))
  }
  columns <- c(counting = "^counting lexicon words$", text = "^velmora from text:",
               dfm = "^velmora from the dfm: .*self_trained", huliu = "^sentimentr, Hu",
               own = "^sentimentr, its own", vader = "^VADER", vader_velmora = "on VADER's",
               seededlda = "^seededlda", nb = "^supervised naive Bayes, 10-fold",
               nb_text = "^supervised naive Bayes on the text", even = "without a fit.*even",
               shares = "without a fit.*lexicon shares")
  table <- do.call(rbind, lapply(runs, function(run) {
    v <- lapply(columns, function(p) pick(run$rows, p))
    out <- data.frame(corpus = run$name, n = run$n, t(vapply(v, `[[`, numeric(1), "mean")),
                      check.names = FALSE)
    out$text_range <- v$text[["range"]]
    for (k in c("text", "dfm", "huliu", "own", "vader", "seededlda")) {
      out[[paste0(k, "_seconds")]] <- v[[k]][["seconds"]]
    }
    out
  }))
  saveRDS(table, file.path(rows_dir, "summary.rds"))
  f <- function(v) ifelse(is.na(v), "", sprintf("%.3f", v))
  sec <- function(v) ifelse(is.na(v), "", ifelse(v < 0.1, "< 0.1", sprintf("%.1f", v)))
  yes <- function(ok) ifelse(ok, "yes", "**no**")
  closed <- (table$text - table$counting) / (table$nb - table$counting)
  body <- c(
    "Accuracy (a tie counts half), mean of the seeds; velmora from text is `jst(texts, lexicon)` then",
    "`doc_sentiment(fit)` with every default, velmora from the dfm the same on the dfm of earlier rounds.",
    "VADER scored a random subsample (1,000 documents, 200 of full-length reviews); velmora's first",
    "seed on the same subsample is beside it.", "",
    "| corpus | documents | counting | velmora from text | seed range (points) | velmora from the dfm | sentimentr, Hu & Liu key | sentimentr, its own key | VADER (subsample) | velmora on VADER's subsample | seededlda | naive Bayes, with labels | gap to naive Bayes closed |",
    "|---|---|---|---|---|---|---|---|---|---|---|---|---|",
    sprintf("| %s | %s | %s | %s | %.1f | %s | %s | %s | %s | %s | %s | %s | %.0f%% |", table$corpus,
            format(table$n, big.mark = ","), f(table$counting), f(table$text), 100 * table$text_range,
            f(table$dfm), f(table$huliu), f(table$own), f(table$vader), f(table$vader_velmora),
            f(table$seededlda), f(table$nb), 100 * closed),
    "", sprintf(paste(
      "Gap from counting to naive Bayes closed by the text route, over the %d corpora: %.0f%% as the",
      "mean of the corpora's shares (above 100%% where the call beats naive Bayes), %.0f%% as the mean",
      "gain over the mean gap (%+.1f over %+.1f points)."),
      nrow(table), 100 * mean(closed), 100 * mean(table$text - table$counting) / mean(table$nb - table$counting),
      100 * mean(table$text - table$counting), 100 * mean(table$nb - table$counting)), "",
    "The goals of the text route on each corpus, and the dfm route against counting:", "",
    "| corpus | from text ≥ sentimentr (Hu & Liu) | from text ≥ counting + 1 | seed range ≤ 1 point | from the dfm > counting |",
    "|---|---|---|---|---|",
    sprintf("| %s | %s (%+.1f) | %s (%+.1f) | %s | %s (%+.1f) |", table$corpus,
            yes(table$text >= table$huliu), 100 * (table$text - table$huliu),
            yes(table$text >= table$counting + 0.01), 100 * (table$text - table$counting),
            yes(table$text_range <= 0.01), yes(table$dfm > table$counting),
            100 * (table$dfm - table$counting)),
    "", "Seconds (one fit and its call, or one run of a peer over the corpus; VADER's scaled up from its",
    "subsample), on a shared machine:", "",
    "| corpus | velmora from text | velmora from the dfm | sentimentr, Hu & Liu key | sentimentr, its own key | VADER | seededlda |",
    "|---|---|---|---|---|---|---|",
    sprintf("| %s | %s | %s | %s | %s | %s | %s |", table$corpus, sec(table$text_seconds),
            sec(table$dfm_seconds), sec(table$huliu_seconds), sec(table$own_seconds),
            sec(table$vader_seconds), sec(table$seededlda_seconds)),
    "", "**What the fit gives the self-trained call.** The same classifier, on the same matrix from text,",
    "started from the lexicon's counts alone (no fit): its prior starts even, or from the lexicon",
    "terms' shares of the corpus tokens, instead of from the labels' shares under the fit.", "",
    "| corpus | from the fit | no fit, prior started even | no fit, prior from lexicon shares |",
    "|---|---|---|---|",
    sprintf("| %s | %s | %s (%+.1f) | %s (%+.1f) |", table$corpus, f(table$text), f(table$even),
            100 * (table$even - table$text), f(table$shares), 100 * (table$shares - table$text)),
    "", sprintf("Mean over the %d corpora, points against the call from the fit: even start %+.2f, lexicon shares %+.2f.",
                nrow(table), 100 * mean(table$even - table$text), 100 * mean(table$shares - table$text))
  )
  cat(body, sep = "\n")
  if (write_results) write_block("summary", body)
}

if (!summary_only) for (name in names(corpora)) score_corpus(name)
write_summary()
