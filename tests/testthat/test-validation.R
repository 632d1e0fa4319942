# Hand-coded texts: drawing them, validating the calls against them, and the
# corrected shares and effects, whose intervals must hold their coverage.

corrected_shares <- velmora:::corrected_shares

# A corpus of N documents in groups of the given shares, each group with its
# own share of label 1 and its own accuracy of the call (so that the call's
# bias differs by group), with K labels. Soft calls put `confidence` on the
# called label; hard calls all of it.
simulated_corpus <- function(N, props, prevalence, accuracy, K = 2L, hard = FALSE, seed = 1) {
  set.seed(seed)
  G <- length(props)
  group <- sample(rep(seq_len(G), round(props * N)))
  N <- length(group)
  # Label 1 at the group's prevalence, the others evenly.
  truth <- ifelse(stats::runif(N) < prevalence[group], 1L,
    sample.int(K - 1L, N, replace = TRUE) + 1L)
  right <- stats::runif(N) < accuracy[group]
  wrong <- (truth + sample.int(K - 1L, N, replace = TRUE) - 1L) %% K + 1L
  called <- ifelse(right, truth, wrong)
  confidence <- if (hard) rep(1, N) else stats::runif(N, 1 / K, 1)
  f <- matrix((1 - confidence) / (K - 1L), N, K)
  f[cbind(seq_len(N), called)] <- confidence
  list(f = f, group = group, truth = truth, G = G, N = N, K = K)
}

# Coverage of the corrected shares and differences over `reps` random
# samples of n documents (or, with `strata`, samples stratified by them with
# n_h each).
coverage <- function(corpus, n, reps, strata = NULL, n_h = NULL) {
  with(corpus, {
    share <- t(vapply(seq_len(G), function(g) tabulate(truth[group == g], K) / sum(group == g), numeric(K)))
    overall <- tabulate(truth, K) / N
    diff <- sweep(share, 2L, overall, "-")
    hits <- diff_hits <- 0
    done <- 0L
    for (r in seq_len(reps)) {
      if (is.null(strata)) {
        s <- sample.int(N, n)
        weight <- rep(N / n, n)
        stratum <- rep(1L, n)
      } else {
        s <- unlist(lapply(seq_len(max(strata)), function(h) {
          m <- which(strata == h)
          m[sample.int(length(m), n_h[h])]
        }))
        sizes <- tabulate(strata)
        stratum <- strata[s]
        weight <- sizes[stratum] / n_h[stratum]
      }
      if (any(tabulate(group[s], G) < 2L)) next
      est <- corrected_shares(f, group, G, list(doc = s, label = truth[s], weight = weight, stratum = stratum))
      hits <- hits + (est$lower <= share & share <= est$upper)
      diff_hits <- diff_hits + (est$difference_lower <= diff & diff <= est$difference_upper)
      done <- done + 1L
    }
    list(share = hits / done, difference = diff_hits / done, done = done)
  })
}

test_that("corrected intervals hold their coverage where the call's bias differs by group", {
  # 400 samples each: over its cells, a coverage of 95% shows as a mean of
  # 93% or more and no cell below 90% (the cells' spread is about 1.1
  # points); the call's own shares cover next to never here, and an interval
  # without the floor for groups that show no error falls short in the small
  # group of hard calls.
  cases <- list(
    list(name = "two labels, soft calls, n = 100", K = 2L, hard = FALSE, n = 100,
      props = c(0.5, 0.3, 0.2), prevalence = c(0.3, 0.6, 0.5), accuracy = c(0.9, 0.7, 0.8)),
    list(name = "three labels, soft calls, n = 150", K = 3L, hard = FALSE, n = 150,
      props = c(0.4, 0.4, 0.2), prevalence = c(0.2, 0.5, 0.7), accuracy = c(0.85, 0.65, 0.75)),
    # Hard calls of a good call: small groups often show no error at all.
    list(name = "hard calls, a small group", K = 2L, hard = TRUE, n = 100,
      props = c(0.6, 0.3, 0.1), prevalence = c(0.4, 0.5, 0.3), accuracy = c(0.8, 0.9, 0.95))
  )
  for (case in cases) {
    corpus <- simulated_corpus(3000, case$props, case$prevalence, case$accuracy, case$K, case$hard)
    set.seed(11)
    cov <- coverage(corpus, case$n, 400)
    expect_gt(cov$done, 350)
    for (what in c("share", "difference")) {
      shown <- paste(case$name, what, paste(round(cov[[what]], 3), collapse = " "))
      expect_gte(mean(cov[[what]]), 0.93, label = shown)
      expect_gte(min(cov[[what]]), 0.90, label = shown)
    }
  }
})

test_that("corrected effects cover the regression of the true labels", {
  # The coefficients of the true labels regressed on a factor and a number
  # over the whole corpus; the call's errors differ by group, so the call's
  # own coefficients are off.
  corpus <- simulated_corpus(3000, c(0.5, 0.3, 0.2), c(0.3, 0.6, 0.5), c(0.9, 0.7, 0.8))
  set.seed(6)
  x <- stats::rnorm(corpus$N) + corpus$group
  X <- cbind(1, corpus$group == 2, corpus$group == 3, x)
  colnames(X) <- c("(Intercept)", "g2", "g3", "x")
  qx <- qr(X)
  R_inv <- backsolve(qr.R(qx), diag(4))
  truth <- qr.coef(qx, corpus$truth == 1L)
  expect_gt(max(abs(qr.coef(qx, corpus$f[, 1]) - truth)), 0.05)
  hits <- 0
  for (r in 1:300) {
    s <- sample.int(corpus$N, 200)
    coded <- list(doc = s, label = corpus$truth[s], weight = rep(corpus$N / 200, 200), stratum = rep(1, 200))
    est <- velmora:::coded_effect(list(corpus$f), seq_len(corpus$N), coded, X, qx, R_inv, 2, 0.95,
      stats::setNames(colnames(X), colnames(X)), NULL)
    hits <- hits + (abs(est$estimates[, 1] - truth) <= est$z * est$se[, 1])
  }
  expect_true(all(hits / 300 >= 0.92), info = paste(round(hits / 300, 3), collapse = " "))
})

test_that("a stratified sample is weighted by its design", {
  # Strata cut across the groups; stratum 2 holds mostly texts of label 1,
  # whose calls are reversed there, and is sampled seven times as densely: a
  # share that ignored the weights would count it seven times over.
  corpus <- simulated_corpus(4000, c(0.5, 0.5), c(0.4, 0.6), c(0.9, 0.9), hard = FALSE, seed = 3)
  set.seed(4)
  strata <- ifelse(stats::runif(corpus$N) < ifelse(corpus$truth == 1L, 0.2, 0.03), 2L, 1L)
  bad <- strata == 2L
  corpus$f[bad, ] <- corpus$f[bad, 2:1]
  set.seed(5)
  cov <- coverage(corpus, NULL, 400, strata = strata, n_h = c(100, 100))
  for (what in c("share", "difference")) {
    expect_gte(min(cov[[what]]), 0.90, label = paste(what, paste(round(cov[[what]], 3), collapse = " ")))
  }
  # The same sample read without its weights is off.
  s <- c(which(strata == 1L)[1:100], which(strata == 2L)[1:100])
  design <- corrected_shares(corpus$f, corpus$group, 2L, list(doc = s, label = corpus$truth[s],
    weight = ifelse(strata[s] == 1L, sum(strata == 1L), sum(strata == 2L)) / 100, stratum = strata[s]))
  unweighted <- corrected_shares(corpus$f, corpus$group, 2L, list(doc = s, label = corpus$truth[s],
    weight = rep(corpus$N / 200, 200), stratum = strata[s]))
  truth <- as.vector(tapply(corpus$truth == 1L, corpus$group, mean))
  expect_true(all(design$lower[, 1] <= truth & truth <= design$upper[, 1]))
  expect_true(any(unweighted$lower[, 1] > truth | truth > unweighted$upper[, 1]))
})

test_that("few coded texts widen the interval; too few leave it every value", {
  corpus <- simulated_corpus(2000, c(0.9, 0.1), c(0.5, 0.5), c(0.8, 0.95), hard = TRUE, seed = 2)
  small <- which(corpus$group == 2L)
  big <- which(corpus$group == 1L)
  # Three coded texts of the small group, all called right.
  s <- c(big[1:100], small[corpus$f[small, 1] == (corpus$truth[small] == 1L)][1:3])
  est <- corrected_shares(corpus$f, corpus$group, 2L, list(doc = s, label = corpus$truth[s],
    weight = rep(20, length(s)), stratum = rep(1L, length(s))))
  # No error seen in three texts leaves a rate of errors up to about 3/3.
  expect_gt(est$upper[2, 1] - est$lower[2, 1], 0.5)
  expect_lt(est$upper[1, 1] - est$lower[1, 1], 0.3)
  # One coded text of the small group: its share is the call's, anything in
  # [0, 1] is possible, and the big group's difference widens by the small
  # group's part of the share over all documents, whatever its truth.
  one <- c(big[1:100], small[1])
  est <- corrected_shares(corpus$f, corpus$group, 2L, list(doc = one, label = corpus$truth[one],
    weight = rep(20, 101), stratum = rep(1L, 101)))
  expect_equal(c(est$lower[2, ], est$upper[2, ]), c(0, 0, 1, 1))
  expect_equal(est$estimate[2, ], colMeans(corpus$f[small, ]))
  p_small <- length(small) / corpus$N
  for (truth in c(0, 1)) {
    shift <- p_small * (truth - est$estimate[2, 1])
    expect_true(est$difference_lower[1, 1] <= est$difference[1, 1] - shift &&
      est$difference[1, 1] - shift <= est$difference_upper[1, 1])
    own <- (1 - p_small) * truth - (1 - p_small) * est$estimate[1, 1]
    expect_true(est$difference_lower[2, 1] <= own && own <= est$difference_upper[2, 1])
  }
})

# A fit of the bundled reviews, whose labels stand in for the coding.
reviews_fit <- function() {
  set.seed(1)
  jst_reversed(reviews_dtm, sentiment_lexicon, n_topics = 2, n_iter = 15, verbose = FALSE)
}

test_that("coding every document gives the true shares and effects", {
  fit <- reviews_fit()
  census <- data.frame(doc_id = reviews$doc_id, sentiment = reviews$sentiment)
  by <- sentiment_by(fit, ~ source, data = reviews, coded = census)
  pos <- by[by$sentiment == "positive", ]
  keep <- !velmora:::empty_documents(fit)
  truth <- c(tapply(reviews$sentiment[keep] == "positive", reviews$source[keep], mean))
  expect_equal(pos$estimate, unname(truth[as.character(pos$source)]))
  # What is left is the population's: the documents are a sample of it.
  expect_true(all(pos$upper - pos$lower < 0.1))
  expect_equal(pos$difference, unname(truth[as.character(pos$source)] - mean(reviews$sentiment[keep] == "positive")))
  expect_equal(unique(by$estimator), "dsl")
  expect_equal(unique(by$interval), "design")
  expect_equal(by$n_coded[by$sentiment == "positive"], as.vector(table(reviews$source[keep])))
  effect <- estimate_effect(fit, ~ 0 + source, data = reviews, coded = census, outcome = "sentiment")
  rows <- tidy(effect)
  rows <- rows[rows$outcome == "positive", ]
  expect_equal(rows$estimate, unname(truth[sub("source", "", rows$term)]))
  expect_equal(unique(rows$estimator), "dsl")
})

test_that("a random sample corrects the call's level, for two labels as for three", {
  for (labels in list(c("positive", "negative"), c("positive", "negative", "neutral"))) {
    set.seed(1)
    fit <- jst(reviews_dtm, sentiment_lexicon, n_topics = 2, n_iter = 15, sentiments = labels,
      verbose = FALSE)
    plain <- sentiment_by(fit, ~ source, data = reviews, n_boot = 0)
    plain_error <- mean(abs(plain$estimate[plain$sentiment == "positive"] - 0.5))
    set.seed(2)
    covered <- errors <- numeric(0)
    for (draw in 1:8) {
      coded <- validation_sample(fit, 200)
      coded$sentiment <- as.character(reviews$sentiment[match(coded$doc_id, reviews$doc_id)])
      by <- sentiment_by(fit, ~ source, data = reviews, coded = coded)
      expect_setequal(as.character(by$sentiment), labels)
      # Each group's shares sum to one.
      expect_equal(as.vector(tapply(by$estimate, by$source, sum)), rep(1, 3), tolerance = 1e-8)
      # The reviews are half positive in every source.
      pos <- by[by$sentiment == "positive", ]
      covered <- c(covered, pos$lower <= 0.5 & pos$upper >= 0.5,
        pos$difference_lower <= 0 & pos$difference_upper >= 0)
      errors <- c(errors, abs(pos$estimate - 0.5))
    }
    expect_gte(mean(covered), 0.85)
    expect_lt(mean(errors), plain_error)
    expect_true(all(c("estimate", "lower", "upper", "difference", "difference_lower",
      "difference_upper", "estimator", "n_coded") %in% names(by)))
  }
  # A written and read table gives the same result.
  path <- tempfile(fileext = ".csv")
  utils::write.csv(coded, path, row.names = FALSE)
  back <- utils::read.csv(path)
  expect_equal(sentiment_by(fit, ~ source, data = reviews, coded = back)$estimate, by$estimate)
})

test_that("coded texts are checked before any work", {
  fit <- reviews_fit()
  good <- data.frame(doc_id = reviews$doc_id[1:50], sentiment = as.character(reviews$sentiment[1:50]))
  cases <- list(
    list(coded = reviews$doc_id[1:5], class = "velmora_error_coded", pattern = "data frame"),
    list(coded = good["doc_id"], class = "velmora_error_coded", pattern = "sentiment"),
    list(coded = transform(good, sentiment = NA), class = "velmora_error_coded_missing", pattern = "empty"),
    list(coded = transform(good, sentiment = replace(sentiment, 3, NA)), class = "velmora_error_coded_missing",
      pattern = "1 row without a label"),
    list(coded = transform(good, sentiment = replace(sentiment, 2, "happy")), class = "velmora_error_coded_labels",
      pattern = "\"happy\""),
    list(coded = transform(good, doc_id = replace(doc_id, 1, "nope")), class = "velmora_error_coded_ids",
      pattern = "\"nope\""),
    list(coded = good[c(1, 1:10), ], class = "velmora_error_coded_ids", pattern = "more than once"),
    list(coded = transform(good, weight = 0.5), class = "velmora_error_coded", pattern = "weight"),
    list(coded = transform(good, stratum = NA), class = "velmora_error_coded", pattern = "stratum")
  )
  for (case in cases) {
    expect_error(sentiment_by(fit, ~ source, data = reviews, coded = case$coded),
      class = case$class, regexp = case$pattern)
  }
  mixed <- good
  mixed$doc_id <- reviews$doc_id[seq(1, 3000, by = 60)]
  mixed$sentiment <- as.character(reviews$sentiment[seq(1, 3000, by = 60)])
  expect_error(sentiment_by(fit, ~ source, data = reviews, coded = mixed, estimator = "em"),
    class = "velmora_error_input", regexp = "estimator")
  expect_error(sentiment_by(fit, ~ source, data = reviews, coded = mixed, measure = "label share"),
    class = "velmora_error_input", regexp = "prevalence")
  # The first 50 reviews are all amazon's: the other sources have none.
  expect_warning(by <- sentiment_by(fit, ~ source, data = reviews, coded = good),
    class = "velmora_warning_coded_groups", regexp = "imdb \\(0\\).*at least 2")
  expect_equal(by$estimator[by$source == "amazon"][1], "dsl")
  expect_true(all(by$estimator[by$source != "amazon"] == "uncorrected"))
  expect_true(all(by$lower[by$source != "amazon"] == 0 & by$upper[by$source != "amazon"] == 1))
  expect_error(estimate_effect(fit, ~ source, data = reviews, coded = good, outcome = "sentiment"),
    class = "velmora_error_coded_groups", regexp = "sourceimdb \\(0\\)")
  expect_error(estimate_effect(fit, ~ source, data = reviews, coded = mixed, outcome = "topics"),
    class = "velmora_error_input", regexp = "sentiment")
})

test_that("validation samples follow their design", {
  fit <- reviews_fit()
  sizes <- table(reviews$source)
  set.seed(3)
  equal <- validation_sample(fit, 90, by = ~ source, data = reviews)
  expect_equal(as.vector(table(equal$stratum)), c(30, 30, 30))
  expect_equal(tapply(equal$weight, equal$stratum, sum), sizes[names(tapply(equal$weight, equal$stratum, sum))],
    ignore_attr = TRUE, tolerance = 0.02 * max(sizes))
  expect_true(all(is.na(equal$sentiment)))
  expect_false(anyDuplicated(equal$doc_id) > 0)
  expect_equal(equal$stratum, as.character(reviews$source[match(equal$doc_id, reviews$doc_id)]))
  # Proportional allocation of a lopsided grouping still gives every group two.
  lopsided <- ifelse(seq_len(nrow(reviews)) <= 10, "few", "many")
  prop <- validation_sample(fit, 40, by = lopsided, allocation = "proportional")
  expect_equal(as.vector(table(prop$stratum)[c("few", "many")]), c(2, 38))
  set.seed(3)
  expect_identical(validation_sample(fit, 90, by = ~ source, data = reviews), equal)
  expect_error(validation_sample(fit, 1e5), class = "velmora_error_input", regexp = "at most")
  expect_error(validation_sample(fit, 4, by = ~ source, data = reviews), class = "velmora_error_input",
    regexp = "at least 2 per group")
})

test_that("validate() scores each call against the codes", {
  fit <- reviews_fit()
  calls <- doc_sentiment(fit)
  set.seed(4)
  rows <- sample(which(!is.na(calls$sentiment)), 100)
  # Codes that agree with the default call on 70 of the 100 texts.
  agreed <- as.character(calls$sentiment[rows])
  flipped <- ifelse(agreed == "positive", "negative", "positive")
  coded <- data.frame(doc_id = calls$document[rows], sentiment = c(agreed[1:70], flipped[71:100]))
  checked <- validate(fit, coded, by = ~ source, data = reviews, n_boot = 50)
  default <- checked$overall[checked$overall$method == checked$default, ]
  expect_equal(default$accuracy, 0.7)
  expect_true(default$accuracy_lower < 0.7 && default$accuracy_upper > 0.7)
  conf <- checked$confusion[checked$confusion$method == checked$default, ]
  expect_equal(sum(conf$n), 100)
  expect_equal(sum(conf$n[conf$truth == conf$call]), 70)
  # Macro-F1 from the confusion counts, over the labels coded or called.
  counts <- matrix(conf$n, nlevels(conf$truth), byrow = TRUE)
  f1 <- 2 * diag(counts) / (rowSums(counts) + colSums(counts))
  expect_equal(default$macro_f1, mean(f1[rowSums(counts) + colSums(counts) > 0]))
  expect_setequal(checked$overall$method, eval(formals(doc_sentiment)$method))
  expect_setequal(unique(checked$groups$group), unique(reviews$source))
  tidied <- tidy(checked)
  expect_setequal(unique(tidied$metric), c("accuracy", "macro_f1", "precision", "recall", "f1"))
  expect_output(print(checked), "100 coded texts")
  path <- tempfile(fileext = ".png")
  grDevices::png(path, 900, 450)
  expect_invisible(plot(checked))
  grDevices::dev.off()
})
