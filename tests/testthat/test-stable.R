# Fits of two chains whose alignment is set by hand: which topics are stable
# is then known, whatever the chains found.
with_similarity <- function(fit, unstable) {
  a <- fit$alignment
  key <- if (all(is.na(a$sentiment))) as.character(a$topic) else paste(a$sentiment, a$topic)
  a$similarity <- ifelse(key %in% unstable, 0.2, 0.9)
  fit$alignment <- a
  fit
}

test_that("a topic is stable when every chain matches it at the threshold", {
  fit <- with_similarity(fit_toy(jst, chains = 3, n_iter = 10), "positive topic1")
  fit$alignment$similarity[fit$alignment$chain == 3 & fit$alignment$sentiment == "negative" &
    fit$alignment$topic == "topic2"] <- 0.49
  a <- topic_alignment(fit)
  expect_identical(a$stable, a$aligned)
  expect_identical(paste(a$sentiment, a$topic)[!a$stable], c("positive topic1", "negative topic2"))
  stable <- velmora:::pair_stability(fit)
  expect_identical(dim(stable), c(3L, 2L))
  expect_identical(which(!stable, arr.ind = TRUE, useNames = FALSE), rbind(c(2L, 1L), c(3L, 2L)))
  expect_warning(out <- capture.output(print(fit)), class = "velmora_warning_alignment")
  expect_true(any(grepl('Stable topics (similarity 0.5 or more in every chain): 4 of 6; unstable: "positive topic1", "negative topic2"',
    out, fixed = TRUE)))
  s <- summary(fit)
  expect_identical(s$alignment$stable, a$stable)
  printed <- capture.output(print(s))
  expect_true(any(grepl("Stable topics", printed, fixed = TRUE)))
  # The summary's top words mark the pairs not every chain found.
  marked <- grep("(unstable)", printed, fixed = TRUE, value = TRUE)
  expect_length(marked, 2L)
  expect_match(marked[1], "^  positive topic1 \\(unstable\\) ")
  expect_match(marked[2], "^  negative topic2 \\(unstable\\) ")
})

test_that("the verbs that rank or name topics mark the unstable ones and can leave them out", {
  fit <- with_similarity(fit_toy(jst, chains = 2, n_iter = 10), "positive topic1")
  bad <- function(rows) !is.na(rows$topic) & rows$topic == "topic1" & rows$sentiment %in% "positive"

  tw <- top_words(fit, n = 3)
  expect_identical(tw$stable, !bad(tw))
  kept <- top_words(fit, n = 3, only_stable = TRUE)
  full <- tw[!bad(tw), ]
  rownames(full) <- NULL
  expect_identical(kept, full)
  # Stability is the topic's across the chains, whichever chain is read.
  expect_identical(top_words(fit, n = 3, chain = 2)$stable, tw$stable)

  wide <- terms(fit, n = 3, only_stable = TRUE)
  expect_identical(colnames(wide), setdiff(velmora:::pair_names(fit), "positive_topic1"))
  expect_identical(attr(terms(fit, n = 3), "stable")[["positive_topic1"]], FALSE)

  docs <- top_docs(fit, n = 2)
  expect_identical(docs$stable[is.na(docs$topic)], rep(NA, sum(is.na(docs$topic))))
  expect_identical(docs$stable[!is.na(docs$topic)], !bad(docs)[!is.na(docs$topic)])
  kept <- top_docs(fit, n = 2, only_stable = TRUE)
  expect_false(any(bad(kept)))
  expect_identical(sum(is.na(kept$topic)), sum(is.na(docs$topic)))

  ts <- topic_sentiment(fit)
  holds <- vapply(strsplit(ts$pairs, ", "), function(p) "positive_topic1" %in% p, TRUE)
  expect_identical(ts$stable, !holds)
  expect_identical(nrow(topic_sentiment(fit, only_stable = TRUE)), sum(!holds))

  file <- tempfile(fileext = ".html")
  on.exit(unlink(file))
  view_topics(fit, file = file, open = FALSE, docs = 0)
  page <- paste(readLines(file, warn = FALSE), collapse = "\n")
  expect_identical(lengths(regmatches(page, gregexpr('"stable":false', page))), 1L)
  expect_match(page, "5 of 6 label-topic pairs stable across the chains", fixed = TRUE)
  view_topics(fit, file = file, open = FALSE, docs = 0, only_stable = TRUE)
  page <- paste(readLines(file, warn = FALSE), collapse = "\n")
  expect_identical(lengths(regmatches(page, gregexpr('"stable":', page))), 5L)

  expect_identical(coherence(fit, n = 3)$stable, c(TRUE, TRUE, FALSE, TRUE, TRUE, TRUE))
  grDevices::pdf(NULL)
  shares <- plot(fit, type = "topics")
  grDevices::dev.off()
  expect_identical(shares$stable, c(TRUE, TRUE, FALSE, TRUE, TRUE, TRUE))
  expect_identical(grepl("(unstable)", shares$caption, fixed = TRUE), !shares$stable)

  if (requireNamespace("ggplot2", quietly = TRUE)) {
    strips <- ggplot2::ggplot_build(ggplot2::autoplot(fit, n = 3))$layout$layout
    labels <- ggplot2::autoplot(fit, n = 3)$facet$params$labeller(strips[c(4L, 5L)])[[1L]]
    expect_identical(grepl("(unstable)", labels, fixed = TRUE),
      strips[[4L]] == "positive" & strips[[5L]] == "topic1")
  }

  png_file <- tempfile(fileext = ".png")
  grDevices::png(png_file, width = 900, height = 600)
  drawn <- plot(fit, n = 3, only_stable = TRUE)
  grDevices::dev.off()
  unlink(png_file)
  expect_false(any(bad(drawn)))
})

test_that("in the reversed model a topic is stable under every label or none", {
  fit <- with_similarity(fit_toy(jst_reversed, chains = 2, n_iter = 10), "topic2")
  tw <- top_words(fit, n = 2)
  expect_identical(tw$stable, tw$topic != "topic2")
  docs <- top_docs(fit, n = 1)
  topic_rows <- is.na(docs$sentiment) & !is.na(docs$topic)
  expect_true(any(topic_rows))
  expect_identical(docs$stable[topic_rows], docs$topic[topic_rows] != "topic2")
  expect_identical(as.character(unique(topic_sentiment(fit, only_stable = TRUE)$topic)), "topic1")
})

test_that("one chain has no stability to show, and nothing stable leaves nothing", {
  fit <- fit_toy()
  expect_null(top_words(fit)$stable)
  expect_null(top_docs(fit)$stable)
  expect_null(topic_sentiment(fit)$stable)
  expect_null(attr(terms(fit), "stable"))
  refusals <- list(
    function() top_words(fit, only_stable = TRUE),
    function() terms(fit, only_stable = TRUE),
    function() top_docs(fit, only_stable = TRUE),
    function() topic_sentiment(fit, only_stable = TRUE),
    function() view_topics(fit, open = FALSE, only_stable = TRUE),
    function() plot(fit, only_stable = TRUE)
  )
  for (f in refusals) {
    expect_error(f(), "`only_stable = TRUE` needs a fit of several chains", fixed = TRUE,
      class = "velmora_error_input")
  }
  expect_error(top_words(fit_toy(chains = 2), only_stable = NA), "`only_stable` must be `TRUE` or `FALSE`",
    class = "velmora_error_input")

  none <- with_similarity(fit_toy(chains = 2, n_iter = 10),
    paste(rep(c("neutral", "positive", "negative"), each = 2), c("topic1", "topic2")))
  expect_warning(tw <- top_words(none, only_stable = TRUE), "No topic is stable",
    class = "velmora_warning_alignment")
  expect_identical(nrow(tw), 0L)
  expect_error(plot(none, only_stable = TRUE), "No topic shown is stable", class = "velmora_error_input")
})
