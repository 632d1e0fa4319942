# Plain-R references for the document-level inference: written from the
# models' definitions, one document and one word at a time.

# P(l, z | d) of a fit's own estimates, as a T x S matrix for document d.
reference_joint <- function(fit, d) {
  S <- length(fit$sentiments)
  T <- length(fit$topics)
  j <- matrix(0, T, S)
  for (l in seq_len(S)) {
    for (z in seq_len(T)) {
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
# label probabilities after `n_iter` updates from the prior means.
reference_fold_in <- function(fit, counts, n_iter = 3000) {
  S <- length(fit$sentiments)
  T <- length(fit$topics)
  a <- fit$priors$alpha
  g <- fit$priors$gamma
  n <- sum(counts)
  j <- matrix(1 / (S * T), T, S)
  for (it in seq_len(n_iter)) {
    acc <- matrix(0, T, S)
    for (w in which(counts > 0)) {
      r <- j * matrix(fit$phi[w, , ], T, S)
      acc <- acc + counts[w] * r / sum(r)
    }
    if (fit$model == "jst") {
      pi <- (colSums(acc) + g) / (n + S * g)
      theta <- sweep(acc + a, 2, colSums(acc) + T * a, "/")
      j <- sweep(theta, 2, pi, "*")
    } else {
      theta <- (rowSums(acc) + a) / (n + T * a)
      pi <- (acc + g) / (rowSums(acc) + S * g)
      j <- pi * theta
    }
  }
  list(sentiment = colSums(j), topic = rowSums(j))
}
