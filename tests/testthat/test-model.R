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

# A hand-worked fit of 2 documents (10 and 30 tokens), 2 topics, 2 labels and
# 2 terms, in either model's layout, with the same P(topic, label | document):
# document 1 is all positive (topic 1 0.8, topic 2 0.2); document 2 half
# positive (0.4, 0.6 of that half) and half negative, all topic 1. The
# expected tokens are then positive 8 + 6 and 2 + 9, negative 0 + 15 and 0.
hand_fit <- function(model) {
  fit <- list(
    model = model, documents = c("d1", "d2"), vocabulary = c("w1", "w2"),
    sentiments = c("positive", "negative"), topics = c("topic1", "topic2"),
    doc_length = c(10, 30),
    # phi[, z, l]: positive topic 1 is all w1, topic 2 all w2; negative
    # topic 1 is 0.3 w1, topic 2 0.9 w1.
    phi = array(c(1, 0, 0, 1, 0.3, 0.7, 0.9, 0.1), c(2, 2, 2))
  )
  if (model == "jst") {
    fit$pi <- matrix(c(1, 0.5, 0, 0.5), 2)
    # Document 1's negative topics carry no weight, whatever they are.
    fit$theta <- array(c(0.8, 0.4, 0.2, 0.6, 0.5, 1, 0.5, 0), c(2, 2, 2))
  } else {
    fit$theta <- matrix(c(0.8, 0.7, 0.2, 0.3), 2)
    fit$pi <- array(c(1, 0.2 / 0.7, 0, 0.5 / 0.7, 1, 1, 0, 0), c(2, 2, 2))
  }
  fit
}

test_that("P(word | label) and P(word | topic) weigh by the expected tokens of each pair", {
  for (model in names(velmora:::model_kinds)) {
    fit <- hand_fit(model)
    expect_equal(unname(velmora:::pair_tokens(fit)), matrix(c(14, 11, 15, 0), 2), label = model)
    # positive: 14 / 25 of topic 1 (all w1) and 11 / 25 of topic 2 (all w2);
    # negative: topic 1 alone.
    expect_equal(unname(velmora:::word_given_label(fit)), matrix(c(0.56, 0.44, 0.3, 0.7), 2),
                 label = model)
    # topic 1: 14 / 29 positive, 15 / 29 negative; topic 2: positive alone.
    expect_equal(unname(velmora:::word_given_topic(fit)),
                 matrix(c(18.5 / 29, 10.5 / 29, 0, 1), 2), label = model)
  }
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
