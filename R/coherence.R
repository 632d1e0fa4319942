#' Topic coherence of each sentiment-topic pair
#'
#' Measures how often the top words of every sentiment-topic word distribution
#' occur together in the documents the model was fitted to. Coherent pairs
#' have top words that share documents; pairs whose top words rarely meet are
#' hard to read as one theme.
#'
#' With \eqn{D(w)} the number of training documents containing word \eqn{w},
#' \eqn{D(w, v)} the number containing both, \eqn{N} the number of documents
#' and \eqn{w_1, \ldots, w_n} the top words by rank:
#'
#' - `"umass"` (Mimno et al. 2011) averages \eqn{\log((D(w_i, w_j) + 1) /
#'   D(w_j))}{log((D(w_i, w_j) + 1) / D(w_j))} over the pairs \eqn{j < i}; it
#'   is at most \eqn{\log 2}{log 2}, and values nearer zero are better. Pairs
#'   whose higher-ranked word occurs in no document are left out.
#' - `"npmi"` (Bouma 2009; Aletras and Stevenson 2013) averages the normalised
#'   pointwise mutual information \eqn{\log(P(w_i, w_j) / (P(w_i) P(w_j))) /
#'   -\log P(w_i, w_j)}{log(P(w_i, w_j) / (P(w_i) P(w_j))) / -log P(w_i, w_j)}
#'   over all pairs, with document probabilities \eqn{P(w) = D(w) / N}; it
#'   lies between -1 (never together) and 1 (always together).
#'
#' Both are means over the \eqn{n(n-1)/2} word pairs, so they compare across
#' `n`; Mimno's original UMass score is the sum. The fit keeps its token
#' counts, so the matrix need not be given again; only the columns of the top
#' words are read.
#'
#' @param fit A model fitted by [jst()] or [jst_reversed()].
#' @param n Number of top words per pair (at least 2).
#' @param measure `"umass"` or `"npmi"`.
#' @param by Rank the words by `"probability"`, `"term_score"`, `"frex"` (with
#'   weight 0.5) or `"lift"`, as in [top_words()].
#' @param chain For a fit of several chains, the chain whose topics to
#'   measure; by default the top words of the aligned chains combined (see
#'   [top_words()]).
#' @return A data frame with one row per sentiment-topic pair: `sentiment` and
#'   `topic` (factors in the model's order), `coherence`, and `words`, the top
#'   words joined by ", "; for a fit of several chains also `stable`, whether
#'   the pair's topic is stable across the chains (see [topic_alignment()]).
#' @references
#' Mimno, D., Wallach, H., Talley, E., Leenders, M. and McCallum, A. (2011).
#' Optimizing semantic coherence in topic models. In *Proceedings of EMNLP
#' 2011*, 262--272.
#'
#' Aletras, N. and Stevenson, M. (2013). Evaluating topic coherence using
#' distributional semantics. In *Proceedings of IWCS 2013*, 13--22.
#' @examples
#' set.seed(1)
#' fit <- jst(reviews_dtm, sentiment_lexicon, n_topics = 3, n_iter = 20,
#'   verbose = FALSE)
#' coherence(fit, n = 5)
#' mean(coherence(fit, measure = "npmi")$coherence)
#' @export
coherence <- function(fit, n = 10, measure = c("umass", "npmi"),
                      by = c("probability", "term_score", "frex", "lift"), chain = NULL) {
  call <- sys.call()
  reading <- read_fit(fit, call = call, chain = chain)
  measure <- check_choice(measure, c("umass", "npmi"), "measure", call)
  by <- check_choice(by, word_rankings, "by", call)
  V <- length(fit$vocabulary)
  if (!is_whole_number(n) || n < 2 || n > V) {
    abort_input(sprintf(
      "`n` must be a whole number from 2 to %s (the number of terms), not %s.",
      format_count(V), describe_value(n)
    ), call)
  }
  coherence_of(reading, as.integer(n), measure, by)
}

# coherence() of a reading, its arguments checked.
coherence_of <- function(reading, n, measure, by) {
  stable <- pair_stability(reading$fit)
  fit <- read_topics(reading)
  values <- word_values(fit, by)
  pairs <- expand.grid(
    topic = seq_along(fit$topics), sentiment = seq_along(fit$sentiments),
    KEEP.OUT.ATTRS = FALSE
  )
  top <- lapply(seq_len(nrow(pairs)), function(k) {
    v <- values[, pairs$topic[k], pairs$sentiment[k]]
    top_positions(v, n)
  })
  # Documents containing each top word, and each two of them.
  words <- sort(unique(unlist(top)))
  present <- read_tokens(reading)[, words, drop = FALSE]
  present@x[] <- 1
  together <- as.matrix(Matrix::crossprod(present))
  score <- if (measure == "umass") umass else npmi
  value <- vapply(top, function(w) {
    k <- match(w, words)
    score(together[k, k, drop = FALSE], length(fit$documents))
  }, numeric(1))
  out <- data.frame(
    sentiment = factor(fit$sentiments[pairs$sentiment], levels = fit$sentiments),
    topic = factor(fit$topics[pairs$topic], levels = fit$topics),
    coherence = value,
    words = vapply(top, function(w) paste(fit$vocabulary[w], collapse = ", "), character(1)),
    stringsAsFactors = FALSE
  )
  if (!is.null(stable)) out$stable <- stable_column(stable, out$sentiment, out$topic)
  out
}

# `together` is the n x n matrix of document co-occurrence of the top words in
# rank order, with the document frequencies on its diagonal.
umass <- function(together, n_docs) {
  below <- lower.tri(together)
  conditioning <- matrix(diag(together), nrow(together), ncol(together), byrow = TRUE)[below]
  seen <- conditioning > 0
  if (!any(seen)) {
    return(NA_real_)
  }
  mean(log((together[below][seen] + 1) / conditioning[seen]))
}

npmi <- function(together, n_docs) {
  below <- lower.tri(together)
  freq <- diag(together)
  joint <- together[below] / n_docs
  marginal <- outer(freq, freq)[below] / n_docs^2
  value <- log(joint / marginal) / -log(joint)
  value[joint == 0] <- -1
  value[joint == 1] <- 1
  mean(value)
}
