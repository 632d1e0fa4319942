# The calls of tools/compare-verbs.R: fits of both models (one chain and
# several, two and three labels, a lexicon of one label, a fit of texts) and
# every exported verb over them, each recorded as its value (normalised),
# printed output, messages, warnings, error and the generator's state after
# it. Sourced by each build's child process.

run_all <- function() {
  ns <- asNamespace("velmora")
  has_arg <- function(f, a) a %in% names(formals(f))
  # A fit or result as plain data: no environments, no timings, chain 1's
  # estimates read the same way whether or not they are stored twice.
  normalise <- function(x) {
    if (inherits(x, "velmora_fit")) {
      attr(x, "methods") <- NULL
      if (!is.null(x$chains)) {
        for (k in seq_along(x$chains)) {
          ch <- x$chains[[k]]
          for (e in c("pi", "theta", "phi", "term_scores")) {
            if (is.null(ch[[e]])) ch[[e]] <- x[[e]]
          }
          ch$seconds <- NULL
          x$chains[[k]] <- ch[sort(names(ch))]
        }
      }
      x$reading <- NULL
      return(unclass(x))
    }
    if (inherits(x, "ggplot")) {
      return(lapply(seq_along(x$layers), function(i) ggplot2::layer_data(x, i)))
    }
    if (is.environment(x) || is.function(x)) return(NULL)
    # Formulas and terms carry the environment they were made in.
    if (!is.null(attr(x, ".Environment"))) attr(x, ".Environment") <- NULL
    if (is.list(x)) {
      a <- attributes(x)
      x <- lapply(x, normalise)
      attributes(x) <- a
      # Timings are not results.
      if (!is.null(names(x)) && "seconds" %in% names(x)) x[names(x) == "seconds"] <- list(NULL)
    }
    x
  }
  record <- function(expr) {
    messages <- character()
    warnings <- character()
    value <- NULL
    error <- NULL
    grDevices::pdf(NULL)
    on.exit(grDevices::dev.off())
    printed <- utils::capture.output(value <- tryCatch(
      withCallingHandlers(expr,
        message = function(m) {
          messages <<- c(messages, conditionMessage(m))
          invokeRestart("muffleMessage")
        },
        warning = function(w) {
          warnings <<- c(warnings, paste(class(w)[1L], conditionMessage(w)))
          invokeRestart("muffleWarning")
        }),
      error = function(e) {
        error <<- paste(class(e)[1L], conditionMessage(e))
        NULL
      }))
    list(value = normalise(value), printed = printed, messages = messages, warnings = warnings,
         error = error, seed = .Random.seed)
  }
  results <- list()
  add <- function(name, expr, seed = 1L) {
    set.seed(seed)
    results[[name]] <<- record(expr)
  }

  # Documents of all three sources.
  rows <- seq(1L, nrow(reviews_dtm), by = 6L)
  dtm <- reviews_dtm[rows, ]
  texts <- stats::setNames(reviews$text[rows + 1L], reviews$doc_id[rows + 1L])
  meta <- reviews[rows, c("doc_id", "source", "sentiment")]
  rownames(meta) <- NULL
  meta$year <- 2000 + (seq_len(nrow(meta)) %% 7)
  meta$date <- as.Date("2024-01-01") + (seq_len(nrow(meta)) * 3L) %% 200
  one_label <- sentiment_lexicon[sentiment_lexicon$sentiment == "positive", ]
  set.seed(11)
  fits <- list(
    jst1 = jst(dtm, sentiment_lexicon, n_topics = 3, n_iter = 15, verbose = FALSE),
    rev1 = jst_reversed(dtm, sentiment_lexicon, n_topics = 3, n_iter = 15, verbose = FALSE),
    jst3 = jst(dtm, sentiment_lexicon, n_topics = 3, n_iter = 15, chains = 3, verbose = FALSE),
    rev3 = jst_reversed(dtm, sentiment_lexicon, n_topics = 3, n_iter = 15, chains = 3, verbose = FALSE),
    two = jst(dtm, sentiment_lexicon, n_topics = 2, n_iter = 10, sentiments = c("positive", "negative"),
      chains = 2, verbose = FALSE),
    onelab = jst_reversed(dtm, one_label, n_topics = 2, n_iter = 10, verbose = FALSE),
    text = jst(texts, sentiment_lexicon, n_topics = 3, n_iter = 10, chains = 2, verbose = FALSE)
  )
  for (f in names(fits)) results[[paste("fit", f)]] <- list(value = normalise(fits[[f]]))
  quietly <- function(expr) tryCatch(suppressMessages(expr), error = function(e) NULL)
  newdata <- reviews_dtm[seq(3L, nrow(reviews_dtm), by = 50L), ]
  new_texts <- reviews$text[seq(4L, nrow(reviews_dtm), by = 50L)]
  for (f in names(fits)) {
    fit <- fits[[f]]
    multi <- ns$n_chains(fit) > 1L
    chains <- c(list(NULL), if (multi) list(2L))
    p <- function(...) paste(f, ...)
    add(p("print"), print(fit))
    add(p("summary"), print(summary(fit)))
    add(p("str"), utils::str(fit))
    add(p("logLik"), stats::logLik(fit))
    add(p("perplexity"), perplexity(fit))
    add(p("perplexity newdata"), perplexity(fit, if (f == "text") new_texts else newdata))
    add(p("glance"), glance(fit))
    add(p("coherence"), coherence(fit))
    add(p("coherence npmi"), coherence(fit, measure = "npmi", n = 5))
    for (what in c("pi", "theta", "phi", "term_scores")) add(p("tidy", what), tidy(fit, matrix = what))
    add(p("as.data.frame chain 1"), as.data.frame(fit, what = "theta", chain = 1))
    add(p("topics"), topics(fit))
    add(p("terms"), terms(fit, n = 5))
    add(p("seed_words"), seed_words(fit, n = 5))
    add(p("as_ldavis"), as_ldavis(fit))
    if (requireNamespace("LDAvis", quietly = TRUE)) add(p("ldavis_json"), ldavis_json(fit))
    for (ch in chains) {
      cs <- if (is.null(ch)) "" else paste(" chain", ch)
      for (m in c("default", "self_trained", "mixture", "words")) {
        add(p("doc_sentiment", m, cs), if (m == "default") doc_sentiment(fit, chain = ch) else
          doc_sentiment(fit, method = m, chain = ch))
      }
      add(p("doc_sentiment topic", cs), doc_sentiment(fit, topic = 2, chain = ch))
      add(p("doc_sentiment topic words", cs), doc_sentiment(fit, topic = "topic1", method = "words", chain = ch))
      add(p("doc_topics", cs), doc_topics(fit, chain = ch))
      add(p("doc_topics label", cs), doc_topics(fit, sentiment = fit$sentiments[1], chain = ch))
      add(p("top_words", cs), top_words(fit, n = 6, chain = ch))
      add(p("top_words score", cs), top_words(fit, n = 6, by = "term_score", chain = ch))
      nd <- if (f == "text") new_texts else newdata
      for (m in c("default", "self_trained", "mixture", "words")) {
        add(p("predict", m, cs), if (m == "default") predict(fit, nd, chain = ch) else
          predict(fit, nd, method = m, chain = ch))
      }
      add(p("predict topic", cs), predict(fit, nd, type = "topic", chain = ch))
      if (has_arg(ns$predict.velmora_fit, "chunk_size")) {
        add(p("predict chunks", cs), predict(fit, nd, chunk_size = 7, chain = ch))
        add(p("predict chunks mixture", cs), predict(fit, nd, method = "mixture", chunk_size = 9, chain = ch))
        add(p("doc_sentiment newdata", cs), doc_sentiment(fit, newdata = nd, chain = ch))
      }
      add(p("predict own", cs), predict(fit, method = "mixture", chain = ch))
      add(p("plot sentiment", cs), plot(fit, type = "sentiment", chain = ch))
      add(p("plot topics", cs), plot(fit, type = "topics", chain = ch))
      add(p("plot words", cs), plot(fit, type = "words", n = 4, chain = ch, ask = FALSE))
    }
    for (m in c("self_trained", "mixture", "words")) {
      add(p("topic_sentiment", m), topic_sentiment(fit, method = m))
      add(p("top_docs", m), top_docs(fit, n = 3, method = m))
    }
    add(p("topic_sentiment share"), topic_sentiment(fit, weight = "share"))
    add(p("top_docs default method"), top_docs(fit, n = 3))
    add(p("top_docs subset"), top_docs(fit, n = 2, sentiments = 2, topics = 1:2, min_tokens = 5, method = "mixture"))
    if (multi) {
      add(p("topic_alignment"), topic_alignment(fit))
      add(p("chain_stability"), chain_stability(fit))
    }
    if (requireNamespace("ggplot2", quietly = TRUE)) {
      for (type in c("words", "sentiment", "topics")) add(p("autoplot", type), ggplot2::autoplot(fit, type))
    }
    page <- tempfile(fileext = ".html")
    add(p("view_topics page"), {
      view_topics(fit, file = page, open = FALSE)
      readLines(page, warn = FALSE)
    })
    add(p("view_topics no docs"), {
      view_topics(fit, file = page, open = FALSE, docs = 0, n = 4, by = "term_score")
      readLines(page, warn = FALSE)
    })
    if (f == "text") next
    # Analysis verbs over metadata.
    add(p("augment"), augment(fit, meta))
    add(p("augment mixture"), augment(fit, meta, method = "mixture"))
    add(p("augment none"), augment(fit))
    add(p("augment shuffled"), augment(fit, meta[sample(nrow(meta)), ]))
    add(p("augment in order"), augment(fit, meta[c("source", "year")]))
    add(p("augment extra id"), augment(fit, rbind(meta[1:3, ], transform(meta[1, ], doc_id = "nope"))))
    for (e in c("pcc", "em", "acc", "cc")) {
      add(p("sentiment_by", e), sentiment_by(fit, ~ source, data = meta, estimator = e, n_boot = 20))
    }
    add(p("sentiment_by print"), print(sentiment_by(fit, ~ source, data = meta, n_boot = 10)))
    add(p("sentiment_by mixture"), sentiment_by(fit, "source", data = meta, method = "mixture", n_boot = 10))
    add(p("sentiment_by words nob"), sentiment_by(fit, ~ source + year, data = meta, method = "words", n_boot = 0))
    add(p("sentiment_by vector"), sentiment_by(fit, rep(c("a", "b"), length.out = nrow(dtm)), n_boot = 10))
    if (has_arg(ns$predict.velmora_fit, "chunk_size")) {
      scores <- quietly(predict(fit, newdata))
      add(p("sentiment_by scores"), sentiment_by(scores, rep(c("a", "b"), length.out = nrow(newdata)), n_boot = 10))
      add(p("effect scores"), estimate_effect(scores, ~ g, data = data.frame(doc_id = scores$document,
        g = rep(c("a", "b"), length.out = nrow(newdata))), n_sims = 20))
    }
    add(p("sentiment_by shuffled"), sentiment_by(fit, ~ source, data = meta[sample(nrow(meta)), ], n_boot = 10))
    add(p("sentiment_by in order"), sentiment_by(fit, ~ source, data = meta[c("source", "year")], n_boot = 10))
    measures <- if (ns$topics_per_label(fit)) c("label share", "pair share") else
      c("label share", "pair share", "topic sentiment")
    add(p("sentiment_by topics"), sentiment_by(fit, ~ source, data = meta, measure = measures, n_boot = 10))
    if (multi) add(p("sentiment_by chain"), sentiment_by(fit, ~ source, data = meta,
      measure = c("prevalence", measures), n_boot = 10, chain = 2))
    add(p("sentiment_by time"), sentiment_by(fit, time = ~ date, data = meta, unit = "month", n_boot = 10))
    add(p("sentiment_by time ma"), sentiment_by(fit, ~ source, time = "date", data = meta, unit = "week",
      smooth = "moving_average", n_boot = 10))
    add(p("sentiment_by time loess"), sentiment_by(fit, time = meta$date, unit = "day",
      smooth = "loess", span = 0.5, measure = measures[1], n_boot = 10))
    by_r <- quietly(sentiment_by(fit, ~ source, data = meta, measure = c("prevalence", measures[1]), n_boot = 10))
    add(p("plot by"), plot(by_r))
    ts_r <- quietly(sentiment_by(fit, time = ~ date, data = meta, n_boot = 10))
    add(p("plot by time"), plot(ts_r))
    if (requireNamespace("ggplot2", quietly = TRUE)) {
      add(p("autoplot by"), ggplot2::autoplot(by_r))
      add(p("autoplot by time"), ggplot2::autoplot(ts_r))
    }
    add(p("effect"), estimate_effect(fit, ~ source + year, data = meta, n_sims = 50))
    add(p("effect mixture topics"), estimate_effect(fit, ~ source, data = meta, outcome = c("sentiment", "topics"),
      method = "mixture", n_sims = 30))
    add(p("effect words spline"), estimate_effect(fit, ~ s(year, 3), data = meta, method = "words", n_sims = 30))
    add(p("effect shuffled"), estimate_effect(fit, ~ source, data = meta[sample(nrow(meta)), ], n_sims = 30))
    eff <- quietly(estimate_effect(fit, ~ source + year, data = meta, outcome = c("sentiment", "topics"),
      n_sims = 40))
    add(p("effect print"), print(eff))
    add(p("effect summary"), print(summary(eff)))
    add(p("effect tidy"), tidy(eff))
    add(p("effect predict"), predict(eff, data.frame(source = "imdb", year = 2003)))
    add(p("effect plot"), plot(eff))
    add(p("effect plot covariate"), plot(eff, covariate = "year", outcomes = 1:2))
    if (requireNamespace("ggplot2", quietly = TRUE)) add(p("effect autoplot"), ggplot2::autoplot(eff))
  }
  set.seed(5)
  settings <- tryCatch(compare_settings(dtm[1:200, ], sentiment_lexicon, n_topics = c(2, 3),
    n_iter = c(5, 10), verbose = FALSE), error = function(e) NULL)
  # Its timings (a column, and their range over the chains where the result
  # keeps one) are printed and drawn; they are not results.
  if (!is.null(settings)) {
    settings$seconds <- 0
    spread <- attr(settings, "spread")
    if (is.data.frame(spread) && "measure" %in% names(spread)) {
      spread[spread$measure == "seconds", intersect(c("low", "high"), names(spread))] <- 0
      attr(settings, "spread") <- spread
    }
  }
  results[["compare_settings"]] <- record(settings)
  add("compare_settings print", print(settings))
  add("compare_settings plot", plot(settings))
  if (requireNamespace("ggplot2", quietly = TRUE)) add("compare_settings autoplot", ggplot2::autoplot(settings))
  add("text_dtm", text_dtm(reviews$text[1:300]))
  add("text_pipeline", print(text_pipeline()))
  add("polarity_lexicon", polarity_lexicon(c(love = 3, hate = -3, meh = 0)))
  results
}
