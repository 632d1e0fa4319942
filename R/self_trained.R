# Document sentiment from a naive Bayes classifier that teaches itself from the
# lexicon. The fit's lexicon terms give each document a first call (which
# label's terms it contains most of); then, `rounds` times, a multinomial naive
# Bayes model over every term is learned from the most confident calls and
# the documents are called again from the lexicon evidence and the learned
# evidence together.
#
# Why this shape: a document's label mixture and the label-level word
# distributions of a fit spread most non-lexicon tokens over the labels by
# genre, more so with more topics and more sweeps, and on real reviews they
# call polarity no better than counting lexicon words. Relearning every term's
# weight from confident calls picks up the corpus's own opinion words (and
# lowers lexicon words that point the wrong way in its domain), does not
# depend on the topics, and draws no random numbers.
#
# - Terms count by presence (0/1): repeating a word in a long document is weak
#   evidence.
# - Only documents whose current call is not a tie take part in learning, and
#   of each label's documents only the more confident share `keep`, so that
#   every label keeps examples and doubtful calls do not teach. Documents tied
#   at the cut share its place, whatever their order.
# - Each round also weighs every lexicon term by how far the confident calls
#   bear out its label, so that terms the corpus uses the other way ("like",
#   "pretty", "funny" in film reviews) stop pushing documents towards the
#   wrong label; the learned weights alone did not outweigh them.
# - Lexicon evidence and learned evidence are each standardised by their
#   spread over documents and then added, so that neither drowns the other
#   whatever the documents' length.
# - The classifier can only learn the labels the lexicon gives it. The one
#   label without lexicon terms (such as "neutral") is the call of texts with
#   no polar evidence (see R/neutral.R); other such labels get probability 0.
# - The learned evidence carries the fit's prior: the log of each label's share
#   of the corpus tokens under the fit, as a naive Bayes classifier's class
#   prior. The teaching documents cannot give it (each label keeps the same
#   share of its calls); the fit's estimate tips documents with little
#   evidence of their own and leaves the others alone.
# - The fit's shares hardly follow a corpus's class balance (they stay near
#   even on reviews that are 85% positive). The first classifier's own
#   posteriors do follow it, though compressed and tilted by the lexicon, so
#   after the first round the prior takes a share `toward` of the step, in
#   log-odds, from the fit's shares to the balance those posteriors imply,
#   and keeps it for the later rounds.

# The classifier learned from the documents `tokens` (D x V counts):
# `term_label` is the label index (1-based in `sentiments`) of every
# vocabulary term, NA for terms outside the lexicon. It keeps what scoring
# needs: the labels it calls (`polar`), the lexicon terms of each, the learned
# term weights (V x K), the log prior of the labels and the spreads over the
# training documents by which both kinds of evidence are divided. `shares`
# (one per label of `sentiments`, or NULL for none) are the labels' shares of
# the corpus, whose logs are the prior before it moves `toward` the balance
# the documents imply.
self_trained_model <- function(tokens, term_label, sentiments, shares = NULL, rounds = 3L,
                               keep = 0.7, toward = 0.3, call = NULL, strata = NULL) {
  polar <- sort(unique(term_label[!is.na(term_label)]))
  if (length(polar) < 2L) abort_no_classifier(if (length(polar)) sentiments[polar] else "none", call)
  present <- presence(tokens)
  K <- length(polar)
  in_lexicon <- which(!is.na(term_label))
  label_terms <- Matrix::sparseMatrix(
    i = in_lexicon, j = match(term_label[in_lexicon], polar),
    x = 1, dims = c(ncol(tokens), K)
  )
  log_prior <- if (is.null(shares)) rep(0, K) else log(shares[polar] / sum(shares[polar]))
  if (!all(is.finite(log_prior))) log_prior <- rep(0, K)
  has_tokens <- Matrix::rowSums(present) > 0
  lexicon_terms <- label_terms
  lexicon <- as.matrix(present %*% lexicon_terms)
  lexicon_spread <- spread(lexicon)
  score <- standardise(lexicon, lexicon_spread)
  for (round in seq_len(rounds)) {
    teach <- confident_calls(score, keep)
    if (!is.null(strata)) teach$weights <- teach$weights * balanced_weights(teach, strata, K)
    counts <- naive_bayes_counts(present[teach$documents, , drop = FALSE], teach$labels,
                                 teach$weights, K)
    weights <- log(sweep(counts, 2L, colSums(counts), "/"))
    likelihood <- as.matrix(present %*% weights)
    if (round == 1L) {
      log_prior <- moved_prior(likelihood[has_tokens, , drop = FALSE], log_prior, toward)
    }
    learned <- with_prior(likelihood, log_prior)
    learned_spread <- spread(learned)
    lexicon_terms <- label_terms * lexicon_agreement(counts, in_lexicon, label_terms)
    lexicon <- as.matrix(present %*% lexicon_terms)
    lexicon_spread <- spread(lexicon)
    score <- standardise(lexicon, lexicon_spread) + standardise(learned, learned_spread)
  }
  list(
    polar = polar, n_labels = length(sentiments), label_terms = lexicon_terms, weights = weights,
    log_prior = log_prior, lexicon_spread = lexicon_spread, learned_spread = learned_spread,
    polar_terms = as.numeric(!is.na(term_label)), neutral = neutral_label(sentiments, polar)
  )
}

# D x S matrix of P(label | document) for the documents `tokens` (counts over
# the training vocabulary) under a learned classifier. `outside` (D x S, or
# NULL) counts the documents' lexicon terms that the vocabulary does not have:
# they are the lexicon evidence of documents with no polar term in it.
self_trained_scores <- function(model, tokens, outside = NULL) {
  present <- presence(tokens)
  lexicon <- as.matrix(present %*% model$label_terms)
  has_polar <- as.vector(present %*% model$polar_terms) > 0
  if (!is.null(outside)) {
    extra <- outside[, model$polar, drop = FALSE]
    only <- !has_polar & rowSums(extra) > 0
    lexicon[only, ] <- lexicon[only, , drop = FALSE] + extra[only, , drop = FALSE]
    has_polar <- has_polar | only
  }
  score <- standardise(lexicon, model$lexicon_spread) +
    standardise(learned_evidence(present, model$weights, model$log_prior), model$learned_spread)
  probs <- matrix(0, nrow(tokens), model$n_labels)
  probs[, model$polar] <- softmax_rows(score)
  with_neutral(probs, !has_polar, model$neutral)
}

# The classifier of a fit, learned from its own documents, with the labels'
# shares of the corpus tokens under the fit (its `chain`, or the chains
# combined) as the prior. With `strata` (each document's stratum), taught
# with the labels balanced within every stratum (see R/vocabulary.R).
fit_self_trained_model <- function(fit, chain = NULL, call = NULL, strata = NULL) {
  probs <- if (is.null(chain) && n_chains(fit) > 1L) {
    fit$combined$sentiment
  } else {
    if (is.null(chain)) chain <- 1L
    label_probabilities(chain_fit(fit, chain, call))
  }
  self_trained_model(
    fit_tokens(fit), lexicon_term_labels(fit), fit$sentiments,
    shares = label_weights(probs, fit$doc_length), call = call, strata = strata
  )
}

# The naive Bayes log-likelihood of every document under each label plus the
# label's log prior.
learned_evidence <- function(present, weights, log_prior) {
  with_prior(as.matrix(present %*% weights), log_prior)
}

with_prior <- function(likelihood, log_prior) sweep(likelihood, 2L, log_prior, "+")

# The log prior moved a share `toward` of the way, in log-odds, from
# `log_prior` to the class balance that the classifier implies for the
# documents whose naive Bayes log-likelihoods are the rows of `likelihood`
# (those with tokens: the others carry no evidence): the maximum-likelihood
# balance of the EM of Saerens, Latinne and Decaestecker (2002), started from
# `log_prior`, kept within [0.001, 0.999].
moved_prior <- function(likelihood, log_prior, toward, max_iter = 200L, tol = 1e-9) {
  if (toward == 0 || nrow(likelihood) == 0L) return(log_prior)
  balance <- exp(log_normalise(log_prior))
  for (i in seq_len(max_iter)) {
    new <- colMeans(softmax_rows(with_prior(likelihood, log(balance))))
    done <- max(abs(new - balance)) < tol
    balance <- new
    if (done) break
  }
  balance <- pmin(pmax(balance, 1e-3), 1 - 1e-3)
  log_normalise((1 - toward) * log_prior + toward * log(balance / sum(balance)))
}

# The documents that teach the next round, their labels and their weights:
# those whose best label beats the second best, and of each label's documents
# the share `keep` with the largest margins. Margins often tie (early on, when
# they count lexicon terms); the tied documents at the cut then all teach, with
# the weight that makes up the share, so that the call does not depend on the
# order of the documents.
confident_calls <- function(score, keep) {
  best <- max.col(score, ties.method = "first")
  at_best <- cbind(seq_len(nrow(score)), best)
  rest <- score
  rest[at_best] <- -Inf
  margin <- score[at_best] - row_max(rest)
  documents <- integer(0)
  weights <- numeric(0)
  for (label in seq_len(ncol(score))) {
    mine <- which(best == label & margin > 0)
    if (length(mine) == 0L) next
    n_keep <- keep * length(mine)
    cut <- sort(margin[mine], decreasing = TRUE)[ceiling(n_keep)]
    tied <- abs(margin[mine] - cut) <= sqrt(.Machine$double.eps) * cut
    above <- mine[!tied & margin[mine] > cut]
    at <- mine[tied]
    documents <- c(documents, above, at)
    weights <- c(weights, rep(1, length(above)), rep((n_keep - length(above)) / length(at), length(at)))
  }
  in_order <- order(documents)
  documents <- documents[in_order]
  list(documents = documents, labels = best[documents], weights = weights[in_order])
}

# V x K term counts of the rows of `present` with the given labels, each row
# counted with its weight, plus one (add-one smoothing): a multinomial naive
# Bayes model's word probabilities are their shares of each column.
naive_bayes_counts <- function(present, labels, weights, K) {
  one_hot <- matrix(0, length(labels), K)
  one_hot[cbind(seq_along(labels), labels)] <- weights
  as.matrix(Matrix::crossprod(present, one_hot)) + 1
}

# The weight (0 to 1) of every lexicon term in the lexicon evidence: how far
# the teaching documents bear out the term's label. A term's log-ratio of its
# probability under its own label to that under the other labels together is
# divided by the ratio's standard error; the weight is the two-sided p-value
# of a ratio that far below 0, and 1 for a ratio above 0. A term that means
# something else in the corpus's domain (such as "pretty" or "funny" in film
# reviews, which the lexicon lists as positive and negative) fades out; a
# rare term, whose ratio says little, keeps its weight. `label_terms` (V x K)
# marks each lexicon term's label; the result is one weight per term (1 for
# terms outside the lexicon).
lexicon_agreement <- function(counts, in_lexicon, label_terms) {
  marks <- label_terms[in_lexicon, , drop = FALSE]
  own <- Matrix::rowSums(counts[in_lexicon, , drop = FALSE] * marks)
  rest <- rowSums(counts[in_lexicon, , drop = FALSE]) - own
  own_total <- as.vector(marks %*% colSums(counts))
  rest_total <- sum(counts) - own_total
  z <- (log(own / own_total) - log(rest / rest_total)) / sqrt(1 / own + 1 / rest)
  weight <- rep(1, nrow(counts))
  weight[in_lexicon] <- pmin(1, 2 * stats::pnorm(z))
  weight
}

# The label index (in `fit$sentiments`) of every vocabulary term the fit's
# lexicon matched, NA for the other terms.
lexicon_term_labels <- function(fit) {
  terms <- fit$lexicon_terms
  match(terms$sentiment, fit$sentiments)[match(fit$vocabulary, terms$term)]
}

# The labels the fit's lexicon gives terms to, in the fit's order.
polar_labels <- function(fit) intersect(fit$sentiments, fit$lexicon_terms$sentiment)
