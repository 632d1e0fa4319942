# What follows from a fit's mixtures and word distributions: P(label | doc),
# P(topic | doc), their joint, and P(word | label) or P(word | topic).

# D x S matrix of P(label | document), or P(label | document, topic).
label_probabilities <- function(fit, topic = NULL) {
  mixture(
    fit_model(fit)$sentiment_first, document_level(fit), second_level(fit), topic,
    fit$documents, fit$sentiments
  )
}

# D x T matrix of P(topic | document), or P(topic | document, label).
topic_probabilities <- function(fit, sentiment = NULL) {
  mixture(
    !fit_model(fit)$sentiment_first, document_level(fit), second_level(fit), sentiment,
    fit$documents, fit$topics
  )
}

# D x T x S array of P(topic, label | document).
joint_probabilities <- function(fit) {
  j <- fit_model(fit)$joint(fit$pi, fit$theta)
  dimnames(j) <- list(document = fit$documents, topic = fit$topics, sentiment = fit$sentiments)
  j
}

# T x S matrix of the expected number of tokens of each topic-label pair: the
# document mixtures weighted by the documents' lengths.
pair_tokens <- function(fit) {
  j <- joint_probabilities(fit)
  matrix(crossprod(fit$doc_length, matrix(j, nrow = dim(j)[1L])),
    nrow = length(fit$topics), dimnames = list(topic = fit$topics, sentiment = fit$sentiments)
  )
}

# V x S matrix of P(word | label) = sum over z of P(z | label) phi[, z, label].
word_given_label <- function(fit) {
  w <- pair_tokens(fit)
  w <- sweep(w, 2L, colSums(w), "/")
  out <- vapply(seq_along(fit$sentiments), function(l) {
    drop(matrix(fit$phi[, , l], ncol = length(fit$topics)) %*% w[, l])
  }, numeric(length(fit$vocabulary)))
  matrix(out, ncol = length(fit$sentiments),
    dimnames = list(term = fit$vocabulary, sentiment = fit$sentiments)
  )
}

# V x T matrix of P(word | topic) = sum over l of P(l | topic) phi[, topic, l].
word_given_topic <- function(fit) {
  w <- pair_tokens(fit)
  w <- w / rowSums(w)
  out <- vapply(seq_along(fit$topics), function(z) {
    drop(matrix(fit$phi[, z, ], ncol = length(fit$sentiments)) %*% w[z, ])
  }, numeric(length(fit$vocabulary)))
  matrix(out, ncol = length(fit$topics),
    dimnames = list(term = fit$vocabulary, topic = fit$topics)
  )
}

# P(a | document), or P(a | document, b = given), for the variable a (with
# values `levels`) of a model whose document-level mixture is `outer` and
# second-level mixture `inner`: when the model draws a first, outer is
# P(a | d), D x A, and inner P(b | d, a), D x B x A; when it draws b first,
# outer is P(b | d), D x B, and inner P(a | d, b), D x A x B.
mixture <- function(a_first, outer, inner, given, documents, levels) {
  if (a_first) {
    if (is.null(given)) {
      return(outer)
    }
    joint <- outer * middle_slice(inner, given)
  } else {
    if (!is.null(given)) {
      return(named_matrix(inner[, , given], documents, levels))
    }
    joint <- matrix(0, length(documents), length(levels))
    for (b in colnames(outer)) {
      joint <- joint + outer[, b] * matrix(inner[, , b], nrow = length(documents))
    }
  }
  normalise_rows(named_matrix(joint, documents, levels))
}

# a[, j, ] as a matrix, whatever the extents of the other dimensions.
middle_slice <- function(a, j) {
  matrix(a[, j, ], nrow = dim(a)[1L])
}

named_matrix <- function(x, rows, cols) {
  matrix(x, nrow = length(rows), ncol = length(cols), dimnames = list(rows, cols))
}

normalise_rows <- function(m) {
  m / rowSums(m)
}
