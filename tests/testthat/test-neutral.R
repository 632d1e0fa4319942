# Texts of 1,001 documents, so that the default pipeline drops the terms of a
# single document (min_docfreq 2). Opinion comes from "good"/"bad" (frequent)
# and, in one document each, from "superb" and "dreadful" (rare: dropped).
rare_term_texts <- function() {
  set.seed(3)
  topic <- sample(c("plane seat", "train ticket", "bus stop"), 1001, replace = TRUE)
  opinion <- rep(c("good", "bad", ""), length.out = 1001)
  texts <- paste("the", topic, opinion)
  texts[1000] <- "the plane seat superb"
  texts[1001] <- "the train ticket dreadful"
  texts
}
rare_lexicon <- function() {
  data.frame(word = c("good", "superb", "bad", "dreadful"),
             sentiment = c("positive", "positive", "negative", "negative"))
}

test_that("lexicon words the vocabulary dropped as rare call the texts that have no other", {
  texts <- rare_term_texts()
  set.seed(1)
  fit <- jst(texts, rare_lexicon(), n_topics = 2, n_iter = 5, verbose = FALSE)
  expect_false(any(c("superb", "dreadful") %in% fit$vocabulary))
  ds <- doc_sentiment(fit)
  expect_identical(as.character(ds$sentiment[1000:1001]), c("positive", "negative"))
  # without any polar word, neutral; with one in the vocabulary, its side
  expect_true(all(ds$sentiment[seq(3, 999, by = 3)] == "neutral"))
  expect_true(all(ds$sentiment[seq(1, 999, by = 3)] == "positive"))
  expect_true(all(ds$sentiment[seq(2, 999, by = 3)] == "negative"))
  # predict() of the fit's own documents reads the dropped words too
  expect_identical(as.character(predict(fit)$sentiment), as.character(ds$sentiment))
  # new texts: a lexicon word the fit does not know counts the same way
  new <- suppressMessages(predict(fit, c("the bus stop superb", "the bus stop dreadful", "the bus stop")))
  expect_identical(as.character(new$sentiment), c("positive", "negative", "neutral"))
  # a damaged record of them is refused, as any damaged part of a fit
  broken <- fit
  broken$outside_lexicon[1, 2] <- NA
  expect_error(doc_sentiment(broken), "outside_lexicon", class = "velmora_error_input")
  broken$outside_lexicon <- broken$outside_lexicon[-1, ]
  expect_error(predict(broken), "outside_lexicon", class = "velmora_error_input")
  # a fit of the matrix has no texts to read the dropped words from: neutral
  m <- text_dtm(texts)
  set.seed(1)
  from_matrix <- jst(m, rare_lexicon(), n_topics = 2, n_iter = 5, verbose = FALSE)
  expect_identical(as.character(doc_sentiment(from_matrix)$sentiment[1000:1001]), c("neutral", "neutral"))
  # with the lexicon's two labels only, every text takes a side
  set.seed(1)
  two <- jst(texts, rare_lexicon(), sentiments = c("positive", "negative"), n_topics = 2,
             n_iter = 5, verbose = FALSE)
  probs <- doc_sentiment(two)
  expect_false(anyNA(probs$sentiment))
  expect_identical(as.character(probs$sentiment[1000:1001]), c("positive", "negative"))
})

# Two domains with their own words, each exactly half positive. In the films
# the positive reviews say it twice and the negative ones once, so the
# confident calls there are mostly positive, and the film words learn that
# lean; the airline tweets lean the other way. Mixed reviews (both sides named
# once) are then called by those words. Groups mix the domains in
# different proportions, so they are truly equal.
two_domain_corpus <- function(n = 1000) {
  set.seed(9)
  domain <- rep(c("film", "air"), each = n / 2)
  positive <- rep(c(TRUE, FALSE), length.out = n)
  words <- list(film = paste0("film", 1:8), air = paste0("air", 1:8))
  mixed <- stats::runif(n) < 0.4
  texts <- vapply(seq_len(n), function(d) {
    own <- sample(words[[domain[d]]], 4, replace = TRUE)
    strong <- (domain[d] == "film") == positive[d]
    opinion <- if (positive[d]) c("good", "great") else c("bad", "awful")
    opinion <- opinion[seq_len(if (strong) 2 else 1)]
    # a mixed review names both sides: the learned words decide it
    if (mixed[d]) opinion <- c("good", "bad")
    paste(c(own, opinion), collapse = " ")
  }, "")
  share <- c(0.1, 0.3, 0.5, 0.7, 0.9)
  group <- character(n)
  for (d in c("film", "air")) {
    at <- which(domain == d)
    weight <- if (d == "film") share else 1 - share
    group[at] <- sample(rep(paste0("g", 1:5), round(weight / sum(weight) * length(at))))[seq_along(at)]
  }
  data.frame(doc_id = paste0("d", seq_len(n)), text = texts, group = group, domain = domain,
             stringsAsFactors = FALSE)
}

test_that("groups whose differences follow their vocabulary are warned about, by name of the measure", {
  docs <- two_domain_corpus()
  lexicon <- data.frame(word = c("good", "great", "bad", "awful"),
                        sentiment = c("positive", "positive", "negative", "negative"))
  set.seed(2)
  fit <- jst(docs, lexicon, n_topics = 2, n_iter = 50, verbose = FALSE)
  warned <- NULL
  by <- withCallingHandlers(sentiment_by(fit, ~group, data = docs, n_boot = 0),
    velmora_warning_vocabulary = function(w) {
      warned <<- w
      invokeRestart("muffleWarning")
    })
  expect_match(conditionMessage(warned), "balanced within each of the fit's topics")
  expect_gt(warned$change, 3)
  # the bias it warns about: the groups are truly equal
  positive <- by$estimate[by$sentiment == "positive"]
  expect_gt(positive[5] - positive[1], 0.1)
  expect_warning(effect <- estimate_effect(fit, ~group, data = docs, n_sims = 20),
                 class = "velmora_warning_vocabulary")
  expect_gt(effect$vocabulary_change, 3)
  # groups drawn alike from both domains: no warning
  set.seed(4)
  docs$even <- sample(rep(c("a", "b"), length.out = nrow(docs)))
  expect_no_warning(sentiment_by(fit, ~even, data = docs, n_boot = 0))
  # the other calls are not the self-trained one: nothing to compare
  expect_no_warning(sentiment_by(fit, ~group, data = docs, n_boot = 0, method = "mixture"))
})

test_that("with a neutral label, prevalence splits the polar share by the polar call alone", {
  # (a text without polar evidence counts in full there: on polar texts its
  # call is its side, and read at half weight it moved groups apart)
  texts <- rare_term_texts()
  set.seed(1)
  fit <- jst(texts, rare_lexicon(), n_topics = 2, n_iter = 5, verbose = FALSE)
  group <- sub("^the (\\w+).*", "\\1", texts)
  set.seed(5)
  by <- suppressWarnings(sentiment_by(fit, group, n_boot = 30), classes = "velmora_warning_vocabulary")
  share <- tapply(by$estimate, by$group, sum)
  expect_equal(as.vector(share), rep(1, 3))
  expect_true(all(by$lower <= by$estimate & by$estimate <= by$upper))
  expect_true(all(by$difference_lower <= by$difference & by$difference <= by$difference_upper))
  # a third of every group says nothing polar
  neutral <- by$estimate[by$sentiment == "neutral"]
  expect_true(all(neutral > 0.25 & neutral < 0.45))
  # the polar split is the polar call's own: the same as the prevalence of
  # the call with its neutral mass taken out
  probs <- as.matrix(doc_sentiment(fit)[fit$sentiments])
  probs[, 1] <- 0
  probs <- probs / rowSums(probs)
  anchor <- velmora:::lexicon_calls(velmora:::presence(velmora:::fit_tokens(fit)),
    velmora:::lexicon_term_labels(fit), 3L)
  g <- match(group, sort(unique(group)))
  split <- velmora:::prevalence(list(probs), g, 3L, anchor, 2:3, "pcc", 0L)$estimate
  positive <- by$estimate[by$sentiment == "positive"]
  negative <- by$estimate[by$sentiment == "negative"]
  expect_equal(positive / (positive + negative), split[, 1])
  # the same resamples draw both parts: with a seed, the intervals repeat
  set.seed(5)
  again <- suppressWarnings(sentiment_by(fit, group, n_boot = 30), classes = "velmora_warning_vocabulary")
  expect_identical(again, by)
})
