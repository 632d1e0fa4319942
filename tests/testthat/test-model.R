test_that("the joint document mixture gives back both marginals of every model", {
  for (name in names(models)) {
    fit <- fit_toy(models[[name]], n_iter = 3)
    joint <- velmora:::joint_probabilities(fit)
    expect_identical(dim(joint), c(6L, 2L, 3L))
    labels <- as.matrix(doc_sentiment(fit, method = "mixture")[fit$sentiments])
    topics <- velmora:::topic_probabilities(fit)
    expect_equal(unname(apply(joint, c(1, 3), sum)), unname(labels), label = name)
    expect_equal(unname(apply(joint, c(1, 2), sum)), unname(topics), label = name)
    # P(word | label) and P(word | topic) are distributions over the vocabulary.
    expect_equal(unname(colSums(velmora:::word_given_label(fit))), rep(1, 3))
    expect_equal(unname(colSums(velmora:::word_given_topic(fit))), rep(1, 2))
  }
})

test_that("P(word | label) weighs the topics by their expected tokens under the label", {
  fit <- fit_toy(jst, n_iter = 3)
  joint <- velmora:::joint_probabilities(fit)
  w <- colSums(fit$doc_length * joint[, , "positive"])
  expect_equal(
    velmora:::word_given_label(fit)[, "positive"],
    drop(fit$phi[, , "positive"] %*% (w / sum(w)))
  )
})

test_that("the mixtures of expected counts are posterior means under the scalar priors", {
  # Two documents, T = 2 topics, S = 3 labels; document 2 has no tokens and
  # gets the prior means.
  counts <- array(0, c(2, 2, 3))
  counts[1, , ] <- matrix(c(3, 1, 0, 0, 2, 0), 2)
  n_d <- c(6, 0)
  priors <- list(alpha = 0.5, beta = 0.01, gamma = 0.25)
  j <- velmora:::model_description("jst")$mixtures(counts, n_d, priors)
  expect_equal(j$pi[1, ], (c(4, 0, 2) + 0.25) / (6 + 0.75))
  expect_equal(j$theta[1, , 1], (c(3, 1) + 0.5) / (4 + 1))
  expect_equal(j$theta[1, , 2], c(0.5, 0.5))
  expect_equal(j$pi[2, ], rep(1 / 3, 3))
  r <- velmora:::model_description("reversed")$mixtures(counts, n_d, priors)
  expect_identical(dim(r$pi), c(2L, 3L, 2L))
  expect_equal(r$theta[1, ], (c(5, 1) + 0.5) / (6 + 1))
  expect_equal(r$pi[1, , 1], (c(3, 0, 2) + 0.25) / (5 + 0.75))
  expect_equal(r$pi[1, , 2], (c(1, 0, 0) + 0.25) / (1 + 0.75))
  for (m in list(list("jst", j), list("reversed", r))) {
    joint <- velmora:::model_description(m[[1]])$joint(m[[2]]$pi, m[[2]]$theta)
    expect_equal(rowSums(joint, dims = 1), c(1, 1), label = m[[1]])
    expect_equal(joint[2, , ], matrix(1 / 6, 2, 3), label = m[[1]])
  }
})
