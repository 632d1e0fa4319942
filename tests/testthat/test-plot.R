test_that("plot draws each type and returns what it drew", {
  local_pdf_device()
  for (fun in models) {
    fit <- fit_toy(fun)
    words <- plot(fit, n = 3)
    expect_identical(nrow(words), 3L * 3L * 2L)
    words <- plot(fit, n = 2, sentiments = c("negative", "positive"), topics = 2, by = "term_score")
    expect_identical(unique(as.character(words$topic)), "topic2")
    expect_setequal(as.character(words$sentiment), c("positive", "negative"))
    expect_identical(plot(fit, type = "sentiment"), doc_sentiment(fit))
    expect_identical(plot(fit, type = "sentiment", method = "mixture"), doc_sentiment(fit, method = "mixture"))
    # Topics: each one's mean share of a document, with its interval.
    shares <- plot(fit, type = "topics")
    topics <- doc_topics(fit)
    expect_equal(shares$estimate, unname(colMeans(topics[shares$level])))
    expect_true(all(shares$lower < shares$estimate & shares$estimate < shares$upper))
    expect_identical(plot(fit, type = "topic"), shares)
    # Arguments passed on override the defaults rather than clash with them.
    expect_identical(nrow(plot(fit, n = 2, main = "mine", col = "grey")), 2L * 3L * 2L)
    expect_identical(plot(fit, type = "sentiment", main = "mine", ylab = "p"),
                     doc_sentiment(fit))
  }
  fit <- fit_toy(n_topics = 3)
  expect_identical(nrow(plot(fit, n = 2)), 2L * 3L * 3L)
  expect_error(plot(fit, type = "pie"), "`type` must be one of")
  # Each topic (or label-topic pair) is named by its most probable words.
  captions <- velmora:::topic_captions(fit, colnames(velmora:::pair_probabilities(fit)))
  top <- names(sort(fit$phi[, "topic2", "positive"], decreasing = TRUE))[1:3]
  expect_identical(captions[5], sprintf("positive_topic2: %s", paste(top, collapse = ", ")))
  expect_error(plot(fit, per_page = 0), "`per_page` must be a positive whole number, not 0.")
  expect_error(plot(fit, topics = "topic7"), "`topics` must name (or number) some of", fixed = TRUE)
  expect_error(plot(fit, sentiments = 0), "`sentiments` must name (or number) some of", fixed = TRUE)
  expect_identical(graphics::par("mfrow"), c(1L, 1L))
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
  # By default as many topics to a page as the device is wide enough for.
  wide <- function(width, ...) {
    files <- file.path(dir, sprintf("%s-%%d.pdf", basename(tempfile())))
    grDevices::pdf(files, onefile = FALSE, width = width)
    plot(...)
    grDevices::dev.off()
    length(Sys.glob(sub("%d", "*", files, fixed = TRUE)))
  }
  expect_identical(wide(14, fit, n = 2), 1L)
  expect_gt(wide(4, fit, n = 2), 2L)
  # `page` draws one page alone, headed as in the whole.
  one <- pages(fit, n = 2, per_page = 2, page = 3)
  expect_identical(one$n, 1L)
  expect_identical(levels(droplevels(one$words$topic)), "topic5")
  expect_error(plot(fit, per_page = 2, page = 4), "`page` must be a positive whole number no larger than 3",
    class = "velmora_error_input")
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
    "The plotting device is too small for 3 panels of top words; enlarge it, or draw",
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
