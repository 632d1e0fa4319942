# Candidate calls of bench/call-protocol.md as functions over fitted objects
# (velmora's internals). Sourced by bench/call-score.R.
ns <- asNamespace("velmora")

# The self-trained call as the package makes it, with a hook: `factor(teach)`
# returns a multiplier of every teaching document's weight (NULL: none). Also
# returns the teaching documents of the last round and the final weights.
candidate_model <- function(tokens, term_label, sentiments, shares = NULL, factor = NULL,
                            rounds = 3L, keep = 0.7, toward = 0.3, centre = NULL) {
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
  lexicon_spread <- ns$spread(lexicon)
  score <- ns$standardise(lexicon, lexicon_spread)
  for (round in seq_len(rounds)) {
    teach <- ns$confident_calls(score, keep)
    if (!is.null(factor)) teach$weights <- teach$weights * factor(teach, K)
    counts <- ns$naive_bayes_counts(present[teach$documents, , drop = FALSE], teach$labels,
                                    teach$weights, K)
    weights <- log(sweep(counts, 2L, colSums(counts), "/"))
    likelihood <- as.matrix(present %*% weights)
    if (round == 1L) log_prior <- ns$moved_prior(likelihood[has_tokens, , drop = FALSE], log_prior, toward)
    learned <- ns$with_prior(likelihood, log_prior)
    learned_spread <- ns$spread(learned)
    lexicon_terms <- label_terms * ns$lexicon_agreement(counts, in_lexicon, label_terms)
    lexicon <- as.matrix(present %*% lexicon_terms)
    lexicon_spread <- ns$spread(lexicon)
    part <- ns$standardise(learned, learned_spread)
    if (!is.null(centre)) {
      means <- crossprod(centre, part) / colSums(centre)
      part <- part - centre %*% means
    }
    score <- ns$standardise(lexicon, lexicon_spread) + part
  }
  probs <- matrix(0, nrow(tokens), length(sentiments))
  probs[, polar] <- ns$softmax_rows(score)
  list(probs = probs, teach = teach, label_terms = lexicon_terms, polar = polar,
       lexicon = lexicon, learned = learned, lexicon_spread = lexicon_spread,
       learned_spread = learned_spread)
}

# Teaching weights balanced within strata: `theta` (D x T) the documents'
# stratum weights; pseudo-count `pseudo` documents.
balanced_factor <- function(theta, pseudo = 20) {
  function(teach, K) {
    th <- theta[teach$documents, , drop = FALSE]
    M <- vapply(seq_len(K), function(l) colSums(th * (teach$weights * (teach$labels == l))),
                numeric(ncol(theta)))
    M <- matrix(M, ncol = K)
    Ms <- rowSums(M)
    ratio <- (Ms / K + pseudo) / (M + pseudo)
    rowSums(th * t(ratio)[teach$labels, , drop = FALSE])
  }
}

fit_theta <- function(fit) {
  ns$topic_probabilities(ns$read_topics(ns$read_fit(fit), NULL))
}

fit_shares <- function(fit) {
  probs <- if (ns$n_chains(fit) > 1L) fit$combined$sentiment else ns$label_probabilities(ns$chain_fit(fit, 1L))
  ns$label_weights(probs, fit$doc_length)
}

# The polar call of candidate G0, G1 or G2 over a fit.
polar_call <- function(fit, candidate = "G0") {
  tokens <- ns$fit_tokens(fit)
  term_label <- ns$lexicon_term_labels(fit)
  factor <- switch(candidate,
    G0 = NULL,
    G1 = balanced_factor(fit_theta(fit)),
    G2 = {
      th <- fit_theta(fit)
      hard <- matrix(0, nrow(th), ncol(th))
      hard[cbind(seq_len(nrow(th)), max.col(th, ties.method = "first"))] <- 1
      balanced_factor(hard)
    }, G3 = NULL)
  centre <- if (candidate == "G3") fit_theta(fit)
  candidate_model(tokens, term_label, fit$sentiments, fit_shares(fit), factor, centre = centre)
}

# Which documents each three-label candidate calls neutral, given the polar
# call `m` (from polar_call()) over `fit`.
neutral_calls <- function(fit, m) {
  tokens <- ns$fit_tokens(fit)
  present <- ns$presence(tokens)
  term_label <- ns$lexicon_term_labels(fit)
  polar_term <- !is.na(term_label)
  n_polar <- as.vector(present %*% polar_term)
  none <- n_polar == 0
  weighted <- as.vector(present %*% Matrix::rowSums(m$label_terms * polar_term))
  S <- fit$sentiments
  pos <- match("positive", S)
  neg <- match("negative", S)
  counts <- vapply(c(pos, neg), function(l) as.vector(present %*% (term_label %in% l)), numeric(nrow(tokens)))
  # N2: none against polar over the non-lexicon terms.
  teach <- m$teach
  outside <- which(!polar_term)
  X <- present[, outside, drop = FALSE]
  none_counts <- Matrix::colSums(X[none, , drop = FALSE]) + 1
  polar_counts <- as.vector(Matrix::crossprod(X[teach$documents, , drop = FALSE], teach$weights)) + 1
  w <- log(polar_counts / sum(polar_counts)) - log(none_counts / sum(none_counts))
  polar_odds <- as.vector(X %*% w)
  prior_b <- log(sum(teach$weights) / sum(none))
  # N2c: the "none" class and the share of polar documents among those with
  # no polar term, by EM over those documents.
  U <- X[none, , drop = FALSE]
  log_polar <- log(polar_counts / sum(polar_counts))
  r <- stats::plogis(polar_odds[none])
  share <- 0.5
  for (i in 1:50) {
    nc <- as.vector(Matrix::crossprod(U, 1 - r)) + 1
    odds <- as.vector(U %*% (log_polar - log(nc / sum(nc)))) + stats::qlogis(min(max(mean(r), 1e-4), 1 - 1e-4))
    r <- stats::plogis(odds)
    done <- abs(mean(r) - share) < 1e-4
    share <- mean(r)
    if (done) break
  }
  em_polar <- rep(FALSE, length(none))
  em_polar[none] <- r > 0.5
  mixture <- as.matrix(doc_sentiment(fit, method = "mixture")[S])
  neutral <- match("neutral", S)
  list(
    N0 = none,
    N1 = weighted < 0.5,
    N2 = none & polar_odds <= 0,
    N2b = none & polar_odds + prior_b <= 0,
    N2c = none & !em_polar,
    N3 = none | counts[, 1] == counts[, 2],
    N4 = none | max.col(mixture, ties.method = "first") == neutral
  )
}

macro_f1 <- function(called, truth, labels = c("positive", "negative", "neutral")) {
  mean(vapply(labels, function(l) {
    tp <- sum(called == l & truth == l)
    p <- sum(called == l)
    r <- sum(truth == l)
    if (tp == 0) 0 else 2 * tp / (p + r)
  }, numeric(1)))
}

polar_label <- function(probs, S) {
  pos <- probs[, match("positive", S)]
  neg <- probs[, match("negative", S)]
  ifelse(pos >= neg, "positive", "negative")
}

# Counting on the fit's matrix with its lexicon (negated forms included).
counting_call <- function(fit) {
  tokens <- ns$fit_tokens(fit)
  term_label <- ns$lexicon_term_labels(fit)
  S <- fit$sentiments
  p <- as.vector(tokens %*% (term_label %in% match("positive", S)))
  n <- as.vector(tokens %*% (term_label %in% match("negative", S)))
  p - n
}
