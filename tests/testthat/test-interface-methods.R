test_that("print shows the model, corpus, settings and priors", {
  expect_snapshot(print(fit_toy(jst, n_iter = 3, update_every = 2)))
  expect_snapshot(print(fit_toy(jst_reversed, lexicon = NULL, alpha = 0.5)))
})

test_that("summary gathers shares, counts and top words", {
  for (fun in models) {
    fit <- fit_toy(fun)
    s <- summary(fit, n = 2)
    expect_s3_class(s, "summary.velmora_fit")
    expect_equal(sum(s$sentiment_share), 1)
    expect_equal(sum(s$pair_share), 1)
    expect_equal(rowSums(s$pair_share), s$sentiment_share)
    expect_identical(names(s$sentiment_share), fit$sentiments)
    expect_identical(sum(s$sentiment_counts), 6L)
    expect_identical(nrow(s$top_words), 3L * 2L * 2L)
    out <- capture.output(print(s))
    expect_true(any(grepl("^  positive topic2 ", out)))
    expect_true(any(grepl("Documents by called label", out, fixed = TRUE)))
  }
  # Topics are shared by the labels only in the reversed model, so only there
  # is a topic's share the sum over the labels.
  rev_summary <- summary(fit_toy(jst_reversed))
  expect_equal(rev_summary$topic_share, colSums(rev_summary$pair_share))
  jst_summary <- summary(fit_toy(jst))
  expect_null(jst_summary$topic_share)
  expect_true(any(grepl("topics are per label", capture.output(print(jst_summary)), fixed = TRUE)))
  expect_error(summary(fit_toy(), n = 0), "`n` must be a positive whole number, not 0.")
})

test_that("top_words ranks each pair's words by the chosen value", {
  for (fun in models) {
    fit <- fit_toy(fun)
    for (by in c("probability", "term_score")) {
      values <- if (by == "probability") fit$phi else fit$term_scores
      tw <- top_words(fit, n = 3, by = by)
      expect_named(tw, c("sentiment", "topic", "rank", "word", "value"))
      expect_identical(levels(tw$sentiment), fit$sentiments)
      expect_identical(levels(tw$topic), fit$topics)
      expect_identical(nrow(tw), 3L * 3L * 2L)
      expect_identical(tw$rank, rep(1:3, 6))
      expect_identical(tw$value, values[cbind(tw$word, as.character(tw$topic), as.character(tw$sentiment))])
      for (pair in split(tw, list(tw$sentiment, tw$topic))) {
        v <- values[, as.character(pair$topic[1]), as.character(pair$sentiment[1])]
        expect_identical(pair$value, sort(v, decreasing = TRUE)[1:3], ignore_attr = TRUE)
      }
    }
  }
})

test_that("top_words keeps vocabulary order on ties and caps n", {
  fit <- fit_toy(n_iter = 0)
  fit$phi[, , ] <- 0.125
  tw <- top_words(fit, n = 100)
  expect_identical(nrow(tw), 8L * 6L)
  expect_identical(tw$word[1:8], fit$vocabulary)
  expect_error(top_words(fit, n = -1), "`n` must be a positive whole number, not -1.")
  expect_error(top_words(fit, by = "lift"), "`by` must be one of \"probability\", \"term_score\", not the string \"lift\".")
  expect_error(top_words(list()), "`fit` must be a model fitted by `jst()` or `jst_reversed()`", fixed = TRUE)
})

test_that("a planted sentiment-topic structure is recovered", {
  # Phone and film reviews, each positive or negative; the lexicon knows only
  # the polar words. A document has one label, so which topic number is
  # "phones" may differ between the labels: recovery is checked per label.
  set.seed(11)
  vocab <- c("good", "great", "bad", "awful", "phone", "battery", "screen", "film", "actor", "plot")
  is_phone <- seq_len(80) %% 2 == 0
  truth <- ifelse(seq_len(80) %% 4 < 2, "positive", "negative")
  m <- t(vapply(seq_len(80), function(k) {
    topic <- if (is_phone[k]) c("phone", "battery", "screen") else c("film", "actor", "plot")
    polar <- if (truth[k] == "positive") c("good", "great") else c("bad", "awful")
    c(table(factor(c(sample(topic, 6, TRUE), sample(polar, 3, TRUE)), levels = vocab)))
  }, numeric(10)))
  lex <- list(positive = c("good", "great"), negative = c("bad", "awful"))
  for (fun in models) {
    set.seed(3)
    fit <- fun(m, lex, n_topics = 2, sentiments = c("positive", "negative"), n_iter = 60, verbose = FALSE)
    expect_gt(mean(as.character(doc_sentiment(fit)$sentiment) == truth), 0.9)
    for (label in fit$sentiments) {
      docs <- truth == label
      topic <- doc_topics(fit, sentiment = label)$topic[docs]
      same <- mean((topic == "topic1") == is_phone[docs])
      expect_gt(max(same, 1 - same), 0.9)
      phone_topic <- if (same > 0.5) "topic1" else "topic2"
      top <- top_words(fit, n = 3)
      top <- top$word[top$sentiment == label & top$topic == phone_topic]
      expect_true(any(c("phone", "battery", "screen") %in% top))
      expect_false(any(c("film", "actor", "plot") %in% top))
    }
  }
})

test_that("doc_sentiment's mixture marginalises over topics and conditions on one", {
  jst_fit <- fit_toy(jst)
  rev_fit <- fit_toy(jst_reversed)
  ds <- doc_sentiment(jst_fit, method = "mixture")
  expect_named(ds, c("document", "neutral", "positive", "negative", "sentiment"))
  expect_identical(ds$document, jst_fit$documents)
  expect_equal(as.matrix(ds[jst_fit$sentiments]), jst_fit$pi, ignore_attr = TRUE)
  expect_identical(ds$sentiment, factor(jst_fit$sentiments[apply(jst_fit$pi, 1, which.max)], jst_fit$sentiments))

  ds <- doc_sentiment(rev_fit, method = "mixture")
  for (d in 1:6) {
    marginal <- rowSums(rev_fit$pi[d, , ] %*% diag(rev_fit$theta[d, ]))
    expect_equal(unlist(ds[d, rev_fit$sentiments]), marginal, ignore_attr = TRUE)
  }
  expect_equal(
    as.matrix(doc_sentiment(rev_fit, topic = "topic2", method = "mixture")[rev_fit$sentiments]),
    rev_fit$pi[, , 2],
    ignore_attr = TRUE
  )
  conditional <- as.matrix(doc_sentiment(jst_fit, topic = 2, method = "mixture")[jst_fit$sentiments])
  joint <- jst_fit$pi * jst_fit$theta[, 2, ]
  expect_equal(conditional, joint / rowSums(joint), ignore_attr = TRUE)
  expect_error(
    doc_sentiment(jst_fit, topic = "topic9", method = "mixture"),
    "`topic` must be one of \"topic1\", \"topic2\" (or its number), not the string \"topic9\".",
    fixed = TRUE
  )
  expect_error(doc_sentiment(jst_fit, topic = 3), "`topic` must be one of")
})

test_that("doc_topics shows JST topics per label and conditions on one label", {
  jst_fit <- fit_toy(jst)
  rev_fit <- fit_toy(jst_reversed)
  dt <- doc_topics(rev_fit)
  expect_named(dt, c("document", "topic1", "topic2", "topic"))
  expect_equal(as.matrix(dt[rev_fit$topics]), rev_fit$theta, ignore_attr = TRUE)
  # JST: one column per label-topic pair, P(label, topic | document).
  dt <- doc_topics(jst_fit)
  pairs <- paste(rep(jst_fit$sentiments, each = 2), jst_fit$topics, sep = "_")
  expect_named(dt, c("document", pairs, "topic"))
  expect_identical(levels(dt$topic), pairs)
  for (d in 1:6) {
    joint <- jst_fit$theta[d, , ] %*% diag(jst_fit$pi[d, ])
    expect_equal(unlist(dt[d, pairs]), as.vector(joint), ignore_attr = TRUE)
    expect_identical(as.character(dt$topic[d]), pairs[which.max(joint)])
  }
  expect_equal(
    as.matrix(doc_topics(jst_fit, sentiment = "negative")[jst_fit$topics]),
    jst_fit$theta[, , "negative"],
    ignore_attr = TRUE
  )
  conditional <- as.matrix(doc_topics(rev_fit, sentiment = "positive")[rev_fit$topics])
  joint <- rev_fit$theta * rev_fit$pi[, "positive", ]
  expect_equal(conditional, joint / rowSums(joint), ignore_attr = TRUE)
  expect_error(doc_topics(rev_fit, sentiment = "happy"), "`sentiment` must be one of")
})

test_that("doc_sentiment and doc_topics work with a single document or label", {
  one_doc <- toy_counts()[1, , drop = FALSE]
  for (fun in models) {
    fit <- fit_toy(fun, x = one_doc)
    expect_identical(nrow(doc_sentiment(fit)), 1L)
    dt <- doc_topics(fit)
    expect_equal(sum(dt[setdiff(names(dt), c("document", "topic"))]), 1)
    fit <- fit_toy(fun, sentiments = "positive", lexicon = list(positive = "good"))
    expect_equal(doc_sentiment(fit, method = "mixture")$positive, rep(1, 6))
    expect_equal(rowSums(doc_topics(fit, sentiment = 1)[fit$topics]), rep(1, 6))
  }
})

test_that("as.data.frame gives one row per cell of an estimate", {
  for (fun in models) {
    fit <- fit_toy(fun)
    for (what in c("pi", "theta", "phi", "term_scores")) {
      df <- as.data.frame(fit, what = what)
      values <- fit[[what]]
      expect_named(df, c(names(dimnames(values)), "value"))
      expect_identical(nrow(df), length(values))
      expect_identical(df$value, as.vector(values))
      index <- as.matrix(df[names(dimnames(values))])
      expect_identical(values[index], df$value)
    }
    expect_type(as.data.frame(fit)$document, "character")
    expect_identical(levels(as.data.frame(fit, what = "phi")$sentiment), fit$sentiments)
  }
  expect_error(as.data.frame(fit_toy(), what = "beta"), "`what` must be one of")
})

test_that("plot draws each type and returns what it drew", {
  local_pdf_device()
  for (fun in models) {
    fit <- fit_toy(fun)
    words <- plot(fit, n = 3)
    expect_identical(nrow(words), 3L * 3L * 2L)
    words <- plot(fit, n = 2, sentiments = c("negative", "positive"), topics = 2, by = "term_score")
    expect_identical(unique(as.character(words$topic)), "topic2")
    expect_setequal(as.character(words$sentiment), c("positive", "negative"))
    expect_identical(plot(fit, type = "sentiment"), doc_sentiment(fit, method = "mixture"))
    expect_identical(plot(fit, type = "topics"), doc_topics(fit))
    # Arguments passed on override the defaults rather than clash with them.
    expect_identical(nrow(plot(fit, n = 2, main = "mine", col = "grey")), 2L * 3L * 2L)
    expect_identical(plot(fit, type = "sentiment", main = "mine", ylab = "p"),
                     doc_sentiment(fit, method = "mixture"))
  }
  fit <- fit_toy(n_topics = 3)
  expect_identical(nrow(plot(fit, n = 2)), 2L * 3L * 3L)
  expect_error(plot(fit, type = "pie"), "`type` must be one of")
  expect_error(plot(fit, per_page = 0), "`per_page` must be a positive whole number, not 0.")
  expect_error(plot(fit, topics = "topic7"), "`topics` must name (or number) some of", fixed = TRUE)
  expect_error(plot(fit, sentiments = 0), "`sentiments` must name (or number) some of", fixed = TRUE)
  expect_identical(graphics::par("mfrow"), c(1L, 1L))
})

test_that("seed_words returns the top scores with their words", {
  scores <- c(a = 0.5, b = 2, c = 2, d = 1)
  # Equal scores: the later word first.
  expect_identical(seed_words(scores, 3), c(c = 2, b = 2, d = 1))
  expect_identical(seed_words(scores, 10), c(c = 2, b = 2, d = 1, a = 0.5))
  expect_identical(seed_words(c(x = -1, y = 0, z = -0.5), 2), c(y = 0, z = -0.5))
  fit <- fit_toy()
  column <- fit$term_scores[, "topic1", "positive"]
  top <- seed_words(column, 3)
  expect_identical(top, sort(column, decreasing = TRUE)[1:3])
  expect_error(seed_words(c(1, 2)), "`scores` must have the words as names.")
  expect_error(seed_words(c(a = 1, b = NA)), "`scores` can't contain missing values.")
  expect_error(seed_words(c(a = "1")), "`scores` must be a named numeric vector, not the string \"1\".")
  expect_error(seed_words(fit$phi), "`scores` must be a named numeric vector")
  expect_error(seed_words(scores, 0), "`n` must be a positive whole number, not 0.")
})

test_that("plot draws every topic, in pages of `per_page` topics", {
  dir <- tempfile()
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  pages <- function(...) {
    files <- file.path(dir, sprintf("%s-%%d.pdf", basename(tempfile())))
    grDevices::pdf(files, onefile = FALSE)
    words <- plot(...)
    grDevices::dev.off()
    list(n = length(Sys.glob(sub("%d", "*", files, fixed = TRUE))), words = words)
  }
  fit <- fit_toy(n_topics = 5)
  out <- pages(fit, n = 2)
  expect_identical(out$n, 2L)
  expect_identical(levels(droplevels(out$words$topic)), fit$topics)
  expect_identical(pages(fit, n = 2, per_page = 5)$n, 1L)
  expect_identical(pages(fit, n = 2, per_page = 1, topics = c(1, 3))$n, 2L)
  expect_identical(velmora:::page_heading("probability", c("topic5", "topic4"), fit$topics, 2, 3),
    "Top words by probability: topic5, topic4 of 5 topics (page 2 of 3)")
  expect_identical(velmora:::page_heading("term_score", fit$topics[1:3], fit$topics, 1, 2),
    "Top words by term score: topic1 to topic3 of 5 topics (page 1 of 2)")
})

test_that("a device too small for the panels gets an error saying what to change", {
  fit <- fit_toy(n_topics = 4)
  grDevices::pdf(NULL, width = 2, height = 2)
  on.exit(grDevices::dev.off())
  expect_error(plot(fit), paste(
    "The plotting device is too small for 12 panels of top words; enlarge it, or draw",
    "fewer with `per_page`, `sentiments` or `topics`."
  ), fixed = TRUE, class = "velmora_error_input")
  expect_identical(graphics::par("mfrow"), c(1L, 1L))
  expect_s3_class(plot(fit, per_page = 1, sentiments = 1, n = 2), "data.frame")
})

test_that("sentiment labels get distinct colours, the usual ones fixed", {
  expect_identical(
    velmora:::sentiment_colours(c("neutral", "Positive", "negative")),
    c("#999999", "#0072B2", "#D55E00")
  )
  colours <- velmora:::sentiment_colours(c("positive", "joy", "anger", "fear"))
  expect_false(anyDuplicated(colours) > 0)
})

test_that("autoplot draws every pair and the document distributions", {
  skip_if_not_installed("ggplot2")
  for (fun in models) {
    fit <- fit_toy(fun)
    p <- ggplot2::autoplot(fit, n = 3)
    expect_s3_class(p, "ggplot")
    built <- ggplot2::ggplot_build(p)
    expect_identical(nrow(built$layout$layout), 3L * 2L)
    expect_identical(nrow(p$data), 3L * 3L * 2L)
    # Bars take their label's colour.
    expect_setequal(unique(built$data[[1]]$fill), velmora:::sentiment_colours(fit$sentiments))
    p <- ggplot2::autoplot(fit, n = 2, sentiments = "positive", topics = 2)
    expect_identical(nrow(ggplot2::ggplot_build(p)$layout$layout), 1L)
    p <- ggplot2::autoplot(fit, type = "sentiment")
    expect_identical(nrow(p$data), 6L * 3L)
    expect_s3_class(ggplot2::ggplot_build(p), "ggplot_built")
  }
  expect_error(ggplot2::autoplot(fit_toy(), ncol = 0), "`ncol` must be a positive whole number")
})

test_that("terms gives one column of top words per sentiment-topic pair", {
  for (fun in models) {
    fit <- fit_toy(fun)
    wide <- terms(fit, n = 3, by = "term_score")
    long <- top_words(fit, n = 3, by = "term_score")
    expect_identical(dim(wide), c(3L, 6L))
    expect_identical(
      colnames(wide),
      paste(rep(fit$sentiments, each = 2), fit$topics, sep = "_")
    )
    expect_identical(wide[, "negative_topic2"], long$word[long$sentiment == "negative" & long$topic == "topic2"])
  }
  expect_identical(nrow(terms(fit_toy(), n = 50)), 8L)
  expect_error(terms(fit_toy(), n = 0), "`n` must be a positive whole number, not 0.")
})

test_that("every verb refuses a damaged fit, naming its argument", {
  fit <- fit_toy()
  damage <- function(...) utils::modifyList(fit, list(...))
  dropped <- fit
  dropped$phi <- NULL
  cases <- list(
    list(dropped, "its `phi` must be a numeric array of 8 x 2 x 3"),
    list(damage(pi = fit$pi[-1, ]), "its `pi` must be a numeric array of 6 x 3"),
    list(damage(theta = fit$theta[, , 1]), "its `theta` must be a numeric array of 6 x 2 x 3"),
    list(damage(model = "reversed"), "its `model` must name the kind of its class"),
    list(damage(documents = 1:6), "its `documents` must be distinct names"),
    list(damage(topics = c("topic1", "topic1")), "its `topics` must be distinct names"),
    list(damage(doc_length = 1:3), "its `doc_length` must hold 6 document lengths"),
    list(damage(priors = list(alpha = "a")), "its `priors` must be a list of the numbers"),
    list(structure(list(), class = class(fit)), "its `model` must name the kind of its class")
  )
  verbs <- list(
    fit = function(f) doc_sentiment(f), fit = function(f) doc_topics(f),
    fit = function(f) top_words(f), x = function(f) print(f), object = function(f) summary(f),
    x = function(f) as.data.frame(f), x = function(f) plot(f)
  )
  for (case in cases) {
    for (k in seq_along(verbs)) {
      expect_error(verbs[[k]](case[[1]]),
        sprintf("`%s` is not a complete fitted model: %s", names(verbs)[k], case[[2]]),
        fixed = TRUE, class = "velmora_error_input"
      )
    }
  }
  # A reversed fit passes as what it is.
  expect_s3_class(doc_topics(fit_toy(jst_reversed)), "data.frame")
})
