# Plain-R references for the document-level inference: written from the
# models' definitions, one document and one word at a time.

# P(l, z | d) of a fit's own estimates, as a T x S matrix for document d.
reference_joint <- function(fit, d) {
  S <- length(fit$sentiments)
  n_topics <- length(fit$topics)
  j <- matrix(0, n_topics, S)
  for (l in seq_len(S)) {
    for (z in seq_len(n_topics)) {
      j[z, l] <- if (fit$model == "jst") {
        fit$pi[d, l] * fit$theta[d, z, l]
      } else {
        fit$theta[d, z] * fit$pi[d, l, z]
      }
    }
  }
  j
}

reference_log_lik <- function(fit, counts) {
  counts <- trunc(as.matrix(counts))
  ll <- 0
  for (d in seq_len(nrow(counts))) {
    j <- reference_joint(fit, d)
    for (w in which(counts[d, ] > 0)) {
      ll <- ll + counts[d, w] * log(sum(j * fit$phi[w, , ]))
    }
  }
  ll
}

# Plain EM fold-in of one document (a count vector over the fit's terms):
# label, topic and label-topic pair probabilities (topics varying fastest)
# after `n_iter` updates from the prior means.
reference_fold_in <- function(fit, counts, n_iter = 3000) {
  S <- length(fit$sentiments)
  n_topics <- length(fit$topics)
  a <- fit$priors$alpha
  g <- fit$priors$gamma
  n <- sum(counts)
  j <- matrix(1 / (S * n_topics), n_topics, S)
  for (it in seq_len(n_iter)) {
    acc <- matrix(0, n_topics, S)
    for (w in which(counts > 0)) {
      r <- j * matrix(fit$phi[w, , ], n_topics, S)
      acc <- acc + counts[w] * r / sum(r)
    }
    if (fit$model == "jst") {
      pi <- (colSums(acc) + g) / (n + S * g)
      theta <- sweep(acc + a, 2, colSums(acc) + n_topics * a, "/")
      j <- sweep(theta, 2, pi, "*")
    } else {
      theta <- (rowSums(acc) + a) / (n + n_topics * a)
      pi <- (acc + g) / (rowSums(acc) + S * g)
      j <- pi * theta
    }
  }
  list(sentiment = colSums(j), topic = rowSums(j), pair = as.vector(j))
}

# The word-based label probabilities of the fit's own documents: naive Bayes
# over P(w | l), with the corpus token shares of the topics and labels.
reference_word_scores <- function(fit, counts, topic = NULL) {
  counts <- trunc(as.matrix(counts))
  S <- length(fit$sentiments)
  n_topics <- length(fit$topics)
  pair <- matrix(0, n_topics, S)
  for (d in seq_along(fit$documents)) {
    pair <- pair + fit$doc_length[[d]] * reference_joint(fit, d)
  }
  if (is.null(topic)) {
    words <- sapply(seq_len(S), function(l) {
      matrix(fit$phi[, , l], ncol = n_topics) %*% (pair[, l] / sum(pair[, l]))
    })
    weight <- colSums(pair)
  } else {
    words <- matrix(fit$phi[, topic, ], ncol = S)
    weight <- pair[topic, ]
  }
  out <- matrix(0, nrow(counts), S)
  for (d in seq_len(nrow(counts))) {
    s <- log(weight / sum(weight)) + colSums(counts[d, ] * log(matrix(words, ncol = S)))
    out[d, ] <- exp(s - max(s)) / sum(exp(s - max(s)))
  }
  out
}
