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
    phis <- lapply(one$chains, function(ch) ch$phi[, 1, ])
    expect_equal(one$combined$words, Reduce(`+`, phis) / 3, ignore_attr = TRUE)
  }
})

test_that("topic results read one chain and say so; `chain` picks another", {
  fit <- fit_chains(jst)
  expect_message(tw <- top_words(fit, n = 2), "showing chain 1 of 3")
  expect_identical(tw, top_words(fit, n = 2, chain = 1))
  tw2 <- top_words(fit, n = 1, chain = 2)
  expect_identical(tw2$word[1], names(which.max(fit$chains$chain2$phi[, "topic1", "neutral"])))
  expect_message(doc_topics(fit), "showing chain 1")
  expect_message(doc_sentiment(fit, topic = 1, method = "mixture"), "showing chain 1")
  expect_silent(doc_sentiment(fit))
  pis <- as.data.frame(fit)
  expect_identical(names(pis)[1], "chain")
  expect_identical(nrow(pis), 3L * length(fit$pi))
  expect_identical(as.data.frame(fit, chain = 3)$value, as.vector(fit$chains$chain3$pi))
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
  expect_identical(plot(fit, type = "sentiment"), doc_sentiment(fit, method = "mixture"))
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
  per_chain <- lapply(1:3, function(k) as.matrix(predict(fit, new, chain = k)[fit$sentiments]))
  averaged <- predict(fit, new)
  expect_equal(as.matrix(averaged[fit$sentiments]), Reduce(`+`, per_chain) / 3)
  expect_equal(unname(rowSums(averaged[fit$sentiments])), c(1, 1))
  expect_message(predict(fit, new, type = "topic"), "showing chain 1 of 3")
})
