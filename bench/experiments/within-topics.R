# The lever of bench/text-protocol.md ("non-lexicon word weights learned within topics"):
# the self-trained call with the learned weights of non-lexicon terms estimated per topic,
# shrunk to the corpus-wide ones by `pseudo` documents per label. Sourced by
# bench/experiments/within-topics-real.R and bench/experiments/within-topics-mix.R; uses velmora's internals.
ns <- asNamespace("velmora")

within_topic_model <- function(tokens, term_label, sentiments, topics, shares = NULL,
                               rounds = 3L, keep = 0.7, toward = 0.3, pseudo = 50) {
  polar <- sort(unique(term_label[!is.na(term_label)]))
  present <- ns$presence(tokens)
  K <- length(polar)
  in_lexicon <- which(!is.na(term_label))
  label_terms <- Matrix::sparseMatrix(i = in_lexicon, j = match(term_label[in_lexicon], polar),
    x = 1, dims = c(ncol(tokens), K))
  log_prior <- if (is.null(shares)) rep(0, K) else log(shares[polar] / sum(shares[polar]))
  if (!all(is.finite(log_prior))) log_prior <- rep(0, K)
  has_tokens <- Matrix::rowSums(present) > 0
  lexicon_terms <- label_terms
  lexicon <- as.matrix(present %*% lexicon_terms)
  score <- ns$standardise(lexicon, ns$spread(lexicon))
  for (round in seq_len(rounds)) {
    teach <- ns$confident_calls(score, keep)
    counts <- ns$naive_bayes_counts(present[teach$documents, , drop = FALSE], teach$labels,
                                    teach$weights, K)
    weights <- log(sweep(counts, 2L, colSums(counts), "/"))
    likelihood <- topic_likelihood(present, teach, counts, weights, topics, in_lexicon, K, pseudo)
    if (round == 1L) {
      log_prior <- ns$moved_prior(likelihood[has_tokens, , drop = FALSE], log_prior, toward)
    }
    learned <- ns$with_prior(likelihood, log_prior)
    lexicon_terms <- label_terms * ns$lexicon_agreement(counts, in_lexicon, label_terms)
    lexicon <- as.matrix(present %*% lexicon_terms)
    score <- ns$standardise(lexicon, ns$spread(lexicon)) + ns$standardise(learned, ns$spread(learned))
  }
  probs <- matrix(0, nrow(tokens), length(sentiments))
  probs[, polar] <- ns$softmax_rows(score)
  probs
}

# D x K naive Bayes log-likelihoods, each document's averaged over the topics with
# weights P(topic | document); each topic's weights from its teaching documents
# (weighted by P(topic | document)) plus `pseudo` documents' worth of the corpus-wide
# counts; lexicon terms keep the corpus-wide weights.
topic_likelihood <- function(present, teach, counts, weights, topics, in_lexicon, K, pseudo) {
  one_hot <- matrix(0, length(teach$labels), K)
  one_hot[cbind(seq_along(teach$labels), teach$labels)] <- teach$weights
  n_docs <- colSums(one_hot)
  rate <- sweep(counts, 2L, pmax(n_docs, 1), "/")
  taught <- present[teach$documents, , drop = FALSE]
  out <- matrix(0, nrow(present), K)
  for (t in seq_len(ncol(topics))) {
    w_t <- one_hot * topics[teach$documents, t]
    c_t <- as.matrix(Matrix::crossprod(taught, w_t)) + pseudo * rate
    lw <- log(sweep(c_t, 2L, colSums(c_t), "/"))
    lw[in_lexicon, ] <- weights[in_lexicon, ]
    out <- out + topics[, t] * as.matrix(present %*% lw)
  }
  out
}

# The lever's call of a fit: topic weights from the description, chains combined.
lever_call <- function(fit, pseudo = 50) {
  one <- ns$read_topics(ns$read_fit(fit))
  topics <- ns$topic_probabilities(one)
  probs <- if (ns$n_chains(fit) > 1L) fit$combined$sentiment else ns$label_probabilities(one)
  within_topic_model(ns$fit_tokens(fit), ns$lexicon_term_labels(fit), fit$sentiments,
    topics, shares = ns$label_weights(probs, fit$doc_length), pseudo = pseudo)
}
