# Topics matched across chains (R/align.R) and the sentiment of each topic
# (R/topic_sentiment.R).

small_fit <- function(fun, seed = 1, ...) {
  corpus <- planted_domains(D = 150, n_tokens = 40)
  set.seed(seed)
  fun(corpus$dtm, corpus$lexicon, n_topics = 3, sentiments = c("positive", "negative"),
    n_iter = 30, verbose = FALSE, ...)
}

# The fit with its topics renumbered by hand: new topic j of label l is old
# topic perm[j, l] (one column for a model whose labels share the topics).
renumbered <- function(fit, perm) {
  if (ncol(perm) > 1L) {
    for (l in seq_len(ncol(perm))) {
      fit$phi[, , l] <- fit$phi[, perm[, l], l]
      fit$term_scores[, , l] <- fit$term_scores[, perm[, l], l]
      fit$theta[, , l] <- fit$theta[, perm[, l], l]
    }
  } else {
    p <- perm[, 1L]
    fit$phi <- fit$phi[, p, , drop = FALSE]
    fit$term_scores <- fit$term_scores[, p, , drop = FALSE]
    fit$theta <- fit$theta[, p, drop = FALSE]
    fit$pi <- fit$pi[, , p, drop = FALSE]
    dimnames(fit$phi)$topic <- dimnames(fit$term_scores)$topic <- fit$topics
    dimnames(fit$theta)$topic <- dimnames(fit$pi)$topic <- fit$topics
  }
  fit
}

two_chains <- function(first, second) {
  velmora:::combine_chains(list(first, second), list(0, 0))
}

test_that("a chain compared with itself renumbered is matched back exactly", {
  cases <- list(
    jst = list(fun = jst, perm = cbind(c(3L, 1L, 2L), c(2L, 3L, 1L))),
    reversed = list(fun = jst_reversed, perm = cbind(c(2L, 3L, 1L)))
  )
  for (case in names(cases)) {
    fit <- small_fit(cases[[case]]$fun)
    perm <- cases[[case]]$perm
    two <- velmora:::fit_alignment(two_chains(fit, renumbered(fit, perm)))
    a <- two$alignment
    # Reference topic i is the renumbered chain's topic j with perm[j] = i.
    expect_identical(as.integer(a$matched), as.vector(apply(perm, 2L, order)), info = case)
    expect_true(all(a$similarity > 1 - 1e-6), info = case)
    for (name in c("pi", "theta", "phi", "term_scores")) {
      expect_equal(two$chains[[2]][[name]], fit[[name]], info = paste(case, name))
    }
    s <- topic_alignment(two_chains(fit, renumbered(fit, perm)))
    expect_true(all(s$aligned), info = case)
    expect_identical(nrow(s), length(fit$topics) * ncol(perm), info = case)
  }
})

test_that("chains that are renumbered copies give the one chain's topic results", {
  for (case in list(list(fun = jst, perm = cbind(c(2L, 3L, 1L), c(3L, 1L, 2L))),
                    list(fun = jst_reversed, perm = cbind(c(3L, 1L, 2L))))) {
    fit <- small_fit(case$fun)
    two <- two_chains(fit, renumbered(fit, case$perm))
    tw <- top_words(two, n = 4)
    expect_equal(tw[names(top_words(fit, n = 4))], top_words(fit, n = 4))
    expect_equal(tw$lower, tw$value)
    expect_equal(tw$upper, tw$value)
    # Copies find the same topics: every one is stable.
    wide <- terms(two, n = 4)
    expect_true(all(attr(wide, "stable")))
    expect_true(all(tw$stable))
    attr(wide, "stable") <- NULL
    expect_identical(wide, terms(fit, n = 4))
    expect_equal(doc_topics(two), doc_topics(fit))
    for (weight in c("main", "share")) {
      expect_equal(topic_sentiment(two, weight = weight)$estimate,
        topic_sentiment(fit, weight = weight)$estimate)
    }
    g <- glance(two)
    expect_gt(g$topic_alignment, 1 - 1e-6)
    expect_identical(g$unaligned_topics, 0L)
    expect_output(expect_no_warning(print(two)), "lowest 1.00")
  }
})

test_that("chains that find the planted topics under different numbers are aligned", {
  corpus <- planted_domains(D = 300, n_tokens = 60)
  for (fun in list(jst, jst_reversed)) {
    set.seed(1)
    fit <- fun(corpus$dtm, NULL, n_topics = 3, sentiments = "all", n_iter = 150,
      chains = 3, verbose = FALSE)
    a <- topic_alignment(fit)
    expect_true(all(a$similarity > 0.95))
    # The chains numbered the topics differently, and after alignment every
    # chain's topic k holds the documents of the same planted domain.
    expect_false(all(fit$alignment$matched == fit$alignment$topic))
    domain_of <- vapply(seq_len(3), function(k) {
      topic <- as.integer(doc_topics(velmora:::chain_fit(fit, k))$topic)
      vapply(1:3, function(z) as.integer(names(which.max(table(corpus$domain[topic == z])))), 1L)
    }, integer(3))
    expect_true(all(domain_of == domain_of[, 1L]))
    expect_setequal(domain_of[, 1L], 1:3)
  }
})

test_that("JST chains are aligned within each label", {
  corpus <- planted_corpus(D = 300, n_tokens = 60)
  set.seed(1)
  fit <- jst(corpus$dtm, corpus$lexicon, n_topics = 3, sentiments = c("positive", "negative"),
    n_iter = 150, chains = 3, verbose = FALSE)
  a <- topic_alignment(fit)
  expect_identical(nrow(a), 6L)
  expect_true(all(a$aligned))
  # Each pair owns 12 planted words (w001-w012 for the first, ...): after
  # alignment a pair's top words are the same pair's owned words in every chain.
  owner <- function(words) (as.integer(sub("w", "", words)) - 1L) %/% 12L
  for (l in fit$sentiments) {
    for (z in fit$topics) {
      owners <- vapply(seq_len(3), function(k) {
        tw <- top_words(velmora:::chain_fit(fit, k), n = 5)
        tw <- tw[tw$sentiment == l & tw$topic == z, ]
        as.integer(names(which.max(table(owner(tw$word)))))
      }, 1L)
      expect_identical(length(unique(owners)), 1L, info = paste(l, z))
    }
  }
})

test_that("a topic that does not align is reported", {
  fit <- small_fit(jst_reversed)
  other <- fit
  # Topic 3 of the second chain moves its mass from its top words to its
  # bottom words, under every label.
  for (l in seq_along(fit$sentiments)) {
    v <- fit$phi[, 3, l]
    other$phi[order(v), 3, l] <- sort(v, decreasing = TRUE)
  }
  two <- two_chains(fit, other)
  a <- topic_alignment(two)
  expect_identical(a$aligned, c(TRUE, TRUE, FALSE))
  expect_lt(a$similarity[3], 0.5)
  expect_true(all(topic_alignment(two, threshold = 0)$aligned))
  expect_warning(expect_output(print(two), "lowest 0\\.[0-4]"),
    class = "velmora_warning_alignment", regexp = "1 topic of 3 does not align.*\"topic3\"")
  expect_warning(expect_output(print(summary(two))), NA)
})

test_that("topic_alignment() refuses a fit of one chain and a bad threshold", {
  fit <- small_fit(jst)
  expect_error(topic_alignment(fit), class = "velmora_error_input", regexp = "one chain")
  two <- two_chains(fit, fit)
  for (bad in list(-0.1, 2, NA, "0.5", c(0.1, 0.2))) {
    expect_error(topic_alignment(two, threshold = bad), class = "velmora_error_input",
      regexp = "`threshold`")
  }
  expect_error(topic_alignment(list()), class = "velmora_error_input", regexp = "`fit`")
})

test_that("topic_sentiment() gives each topic's share of documents per label", {
  for (fun in list(jst, jst_reversed)) {
    fit <- small_fit(fun)
    ts <- topic_sentiment(fit)
    expect_named(ts, c("topic", "sentiment", "estimate", "lower", "upper", "token_share",
      "documents", "pairs", if (velmora:::topics_per_label(fit)) "similarity"))
    expect_identical(nrow(ts), 6L)
    # Shares of each topic sum to one over the labels, and a topic group that
    # is the main topic of no document (JST can merge two planted domains at
    # 30 sweeps) has no share; one chain has no range, which is not shown as
    # one of width 0.
    used <- ts$documents > 0
    expect_true(any(used))
    sums <- vapply(split(ts$estimate[used], as.character(ts$topic[used])), sum, numeric(1))
    expect_equal(unname(sums), rep(1, length(sums)))
    expect_true(all(is.na(ts$estimate[!used])))
    expect_equal(as.vector(tapply(ts$token_share, ts$topic, sum)), rep(1, 3))
    expect_true(all(is.na(ts$lower) & is.na(ts$upper)))
    expect_type(ts$lower, "double")
    # The topics' documents add up to the documents with tokens.
    expect_equal(sum(ts$documents[ts$sentiment == "positive"]), sum(fit$doc_length > 0))
    # By hand for the reversed model: the calls of the documents mainly about
    # each topic, or their mean weighted by P(topic | d).
    if (!velmora:::topics_per_label(fit)) {
      calls <- doc_sentiment(fit)$sentiment == "positive"
      main <- max.col(fit$theta, ties.method = "first")
      expect_equal(ts$estimate[ts$sentiment == "positive"], as.vector(tapply(calls, factor(main, 1:3), mean)))
      expect_equal(ts$documents[ts$sentiment == "positive"], tabulate(main, 3))
      w <- fit$theta
      expect_equal(topic_sentiment(fit, weight = "share")$estimate[ts$sentiment == "positive"],
        unname(colSums(w * calls) / colSums(w)))
    }
  }
  expect_error(topic_sentiment(small_fit(jst), method = "votes"), class = "velmora_error_input",
    regexp = "`method`")
  expect_error(topic_sentiment(small_fit(jst), weight = 1), class = "velmora_error_input",
    regexp = "`weight`")
})

test_that("topic_sentiment() of several chains has the chains' range", {
  fit <- small_fit(jst_reversed, chains = 2)
  for (weight in c("main", "share")) {
    ts <- topic_sentiment(fit, weight = weight)
    # A topic that is no document's main topic in some chain has no share.
    ok <- !is.na(ts$lower) & !is.na(ts$upper)
    expect_true(any(ok))
    expect_true(all(ts$lower[ok] <= ts$estimate[ok] + 1e-12 & ts$estimate[ok] <= ts$upper[ok] + 1e-12))
    expect_true(any(ts$upper[ok] > ts$lower[ok]))
  }
  # On real reviews the chains' main topics differ from those of the averaged
  # mixture; the estimate still lies within the chains' range.
  set.seed(1)
  reviews_fit <- jst(reviews_dtm, sentiment_lexicon, n_topics = 3, n_iter = 30, chains = 2,
    verbose = FALSE)
  ts <- topic_sentiment(reviews_fit)
  ok <- !is.na(ts$estimate)
  expect_true(all(ts$lower[ok] <= ts$estimate[ok] + 1e-12 & ts$estimate[ok] <= ts$upper[ok] + 1e-12))
})

test_that("JST topic groups find planted domains, and their shares rank the domains", {
  corpus <- planted_domains(D = 600, n_tokens = 60, shares = c(0.3, 0.5, 0.7))
  set.seed(1)
  fit <- jst(corpus$dtm, corpus$lexicon, n_topics = 3, sentiments = c("positive", "negative"),
    n_iter = 150, verbose = FALSE)
  groups <- velmora:::topic_groups(fit)
  mass <- rowsum(velmora:::group_probabilities(fit, groups), corpus$domain)
  topic <- as.integer(clue::solve_LSAP(mass, maximum = TRUE))
  # Each domain falls mostly into one group of pairs ...
  expect_true(all(mass[cbind(1:3, topic)] / tabulate(corpus$domain) > 0.7))
  # ... whose positive share orders the domains as their true shares do.
  ts <- topic_sentiment(fit)
  share <- ts$estimate[ts$sentiment == "positive"][topic]
  expect_identical(order(share), 1:3)
})

# A fit of several chains read as one (R/align.R): what the chains share,
# and the chain a result reads.

test_that("the combined view averages what every chain shares: label probabilities and P(word | label)", {
  for (fun in models) {
    fit <- fit_chains(fun)
    D <- length(fit$documents)
    S <- length(fit$sentiments)
    expect_identical(dim(fit$combined$sentiment), c(D, S))
    expect_identical(dim(fit$combined$words), c(length(fit$vocabulary), S))
    expect_equal(unname(rowSums(fit$combined$sentiment)), rep(1, D))
    expect_equal(unname(colSums(fit$combined$words)), rep(1, S))
    per_chain <- lapply(1:3, function(k) {
      as.matrix(doc_sentiment(fit, method = "mixture", chain = k)[fit$sentiments])
    })
    expect_equal(unname(as.matrix(doc_sentiment(fit, method = "mixture")[fit$sentiments])),
                 unname(Reduce(`+`, per_chain) / 3))
    # With one topic per label, P(word | label) is that topic's word distribution.
    one <- fit_chains(fun, n_topics = 1)
    phis <- lapply(chain_parts(one, "phi"), function(phi) phi[, 1, ])
    expect_equal(one$combined$words, Reduce(`+`, phis) / 3, ignore_attr = TRUE)
  }
})

test_that("topic results combine the aligned chains; `chain` picks one", {
  fit <- fit_chains(jst)
  expect_silent(tw <- top_words(fit, n = 2))
  expect_named(tw, c("sentiment", "topic", "rank", "word", "value", "lower", "upper", "stable"))
  # The values are the means over the chains (topics matched), with their range.
  phis <- chain_parts(fit, "phi")
  cells <- cbind(tw$word, as.character(tw$topic), as.character(tw$sentiment))
  expect_equal(tw$value, (Reduce(`+`, phis) / 3)[cells])
  expect_equal(tw$lower, Reduce(pmin, phis)[cells])
  expect_equal(tw$upper, Reduce(pmax, phis)[cells])
  expect_named(top_words(fit, n = 2, chain = 1), c("sentiment", "topic", "rank", "word", "value", "stable"))
  tw2 <- top_words(fit, n = 1, chain = 2)
  expect_identical(tw2$word[1], names(which.max(fit$chains$chain2$phi[, "topic1", "neutral"])))
  expect_silent(topics <- doc_topics(fit))
  thetas <- chain_parts(fit, "theta")
  pis <- chain_parts(fit, "pi")
  expect_equal(topics$neutral_topic2,
    unname((Reduce(`+`, thetas) / 3)[, "topic2", "neutral"] * (Reduce(`+`, pis) / 3)[, "neutral"]))
  expect_silent(doc_sentiment(fit, topic = 1, method = "mixture"))
  expect_silent(doc_sentiment(fit))
  pis <- as.data.frame(fit)
  expect_identical(names(pis)[1], "chain")
  expect_identical(nrow(pis), 3L * length(fit$pi))
  expect_identical(as.data.frame(fit, chain = 3)$pi, as.vector(fit$chains$chain3$pi))
  for (bad in list(0, 4, "2", NA, 1.5)) {
    expect_error(top_words(fit, chain = bad), "`chain` must be a whole number from 1 to 3",
                 class = "velmora_error_input")
  }
  # A bad argument is refused before the note about chains.
  notes <- character()
  noting <- function(expr) {
    withCallingHandlers(expr, message = function(m) notes <<- c(notes, conditionMessage(m)))
  }
  expect_error(noting(top_words(fit, n = 0)), "`n` must be", class = "velmora_error_input")
  expect_error(noting(coherence(fit, n = 1)), "`n` must be", class = "velmora_error_input")
  expect_identical(notes, character())
  expect_error(doc_topics(fit_toy(), chain = 2), "from 1 to 1", class = "velmora_error_input")
  one <- fit_toy()
  for (verb in list(logLik, perplexity, function(f, chain) predict(f, toy_dtm(), chain = chain))) {
    expect_error(verb(one, chain = 2), "from 1 to 1", class = "velmora_error_input")
  }
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off(), add = TRUE)
  expect_identical(plot(fit, type = "sentiment"), doc_sentiment(fit))
  expect_identical(plot(fit, n = 2, chain = 2)$word[1], tw2$word[1])
  path <- tempfile(fileext = ".rds")
  on.exit(unlink(path), add = TRUE)
  saveRDS(fit, path)
  expect_identical(readRDS(path), fit)
  expect_output(print(summary(fit)), "Pairwise agreement of the chains")
})

test_that("logLik(), perplexity() and predict() of several chains", {
  fit <- fit_chains(jst)
  ll <- logLik(fit)
  expect_s3_class(ll, "logLik")
  expect_named(ll, c("chain1", "chain2", "chain3"))
  expect_identical(attr(ll, "nobs"), nobs(fit))
  expect_identical(as.numeric(logLik(fit, chain = 2)), unname(ll[2]))
  expect_false(ll[[1]] == ll[[2]])
  # print() and chain_stability() read the values kept at fitting time.
  expect_equal(chain_stability(fit)$log_lik, unclass(ll), ignore_attr = TRUE)
  expect_equal(unname(perplexity(fit)), exp(-as.numeric(ll) / nobs(fit)))
  expect_error(logLik(fit, chain = 5), "`chain` must be", class = "velmora_error_input")

  new <- toy_dtm()[c(2, 5), ]
  per_chain <- lapply(1:3, function(k) as.matrix(predict(fit, new, chain = k, method = "mixture")[fit$sentiments]))
  averaged <- predict(fit, new, method = "mixture")
  expect_equal(as.matrix(averaged[fit$sentiments]), Reduce(`+`, per_chain) / 3)
  expect_equal(unname(rowSums(averaged[fit$sentiments])), c(1, 1))
  topics <- lapply(1:3, function(k) {
    as.matrix(predict(fit, new, type = "topic", chain = k)[velmora:::pair_names(fit)])
  })
  expect_silent(averaged <- predict(fit, new, type = "topic"))
  expect_equal(as.matrix(averaged[velmora:::pair_names(fit)]), Reduce(`+`, topics) / 3)
})

test_that("a fit of several chains holds chain 1's estimates once, and reads older fits alike", {
  fit <- fit_chains(jst_reversed)
  names_e <- c("pi", "theta", "phi", "term_scores")
  expect_false(any(names_e %in% names(fit$chains[[1]])))
  # A fit made before held chain 1's estimates in `chains` too: it is larger
  # when saved, and every verb reads it as the same fit.
  older <- fit
  older$chains[[1]] <- c(fit[names_e], fit$chains[[1]])
  expect_gt(length(serialize(older, NULL)) - length(serialize(fit, NULL)),
    sum(lengths(fit[names_e])) * 8)
  reads <- list(
    function(f) doc_topics(f), function(f) top_words(f, n = 3), function(f) doc_sentiment(f),
    function(f) tidy(f, "theta"), function(f) predict(f, toy_dtm()[1:3, ], method = "mixture"),
    function(f) topic_sentiment(f), function(f) logLik(f)
  )
  for (read in reads) expect_identical(read(older), read(fit))
})
