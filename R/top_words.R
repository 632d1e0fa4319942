#' Top words of each sentiment-topic pair
#'
#' Ranks the terms of every (sentiment, topic) word distribution of a fit,
#' either by their probability `phi` or by their term score, which favours
#' terms typical of one pair over terms that are frequent everywhere.
#'
#' @param fit A model fitted by [jst()] or [jst_reversed()].
#' @param n Number of words per pair; at most the size of the vocabulary.
#' @param by Rank by `"probability"` or by `"term_score"`.
#' @param chain For a fit of several chains, the chain whose topics to rank;
#'   by default the chains combined: their topics are matched to chain 1's
#'   (see [topic_alignment()]) and the values averaged over the chains.
#' @return A data frame with one row per word: `sentiment` and `topic`
#'   (factors in the model's order), `rank` (1 is the top word), `word` and
#'   `value` (the probability or the term score). Rows are ordered by
#'   sentiment, topic and rank; equal values keep the vocabulary order. For
#'   the chains of a fit combined, `lower` and `upper` follow `value`: the
#'   smallest and largest value of the word among the aligned chains.
#' @examples
#' set.seed(1)
#' fit <- jst(reviews_dtm, sentiment_lexicon, n_topics = 3, n_iter = 20,
#'   verbose = FALSE)
#' top_words(fit, n = 3)
#' top_words(fit, n = 3, by = "term_score")
#' @export
top_words <- function(fit, n = 10, by = c("probability", "term_score"), chain = NULL) {
  top_words_frame(fit, n, by, chain, sys.call())
}

top_words_frame <- function(fit, n, by, chain, call) {
  check_fit(fit, call = call)
  n <- check_count(n, "n", min = 1, call = call)
  by <- check_choice(by, c("probability", "term_score"), "by", call)
  fit <- topic_level_fit(fit, chain, call)
  pick <- function(f) if (by == "probability") f$phi else f$term_scores
  values <- pick(fit)
  range <- chain_range(fit, pick)
  n <- min(n, length(fit$vocabulary))
  pairs <- expand.grid(
    topic = seq_along(fit$topics), sentiment = seq_along(fit$sentiments),
    KEEP.OUT.ATTRS = FALSE
  )
  rows <- lapply(seq_len(nrow(pairs)), function(k) {
    v <- values[, pairs$topic[k], pairs$sentiment[k]]
    top <- order(v, decreasing = TRUE, method = "radix")[seq_len(n)]
    rows <- data.frame(
      sentiment = fit$sentiments[pairs$sentiment[k]],
      topic = fit$topics[pairs$topic[k]],
      rank = seq_len(n),
      word = fit$vocabulary[top],
      value = unname(v[top]),
      stringsAsFactors = FALSE
    )
    if (!is.null(range)) {
      rows$lower <- unname(range$lower[top, pairs$topic[k], pairs$sentiment[k]])
      rows$upper <- unname(range$upper[top, pairs$topic[k], pairs$sentiment[k]])
    }
    rows
  })
  out <- do.call(rbind, rows)
  out$sentiment <- factor(out$sentiment, levels = fit$sentiments)
  out$topic <- factor(out$topic, levels = fit$topics)
  rownames(out) <- NULL
  out
}

#' Top words as a wide table
#'
#' The console view of [top_words()], as `terms()` gives for the topic models
#' of topicmodels and seededlda: a character matrix with one row per rank and
#' one column per sentiment-topic pair.
#'
#' @param x A model fitted by [jst()] or [jst_reversed()].
#' @param n Number of words per pair.
#' @param by Rank by `"probability"` or by `"term_score"`.
#' @param chain For a fit of several chains, the chain whose topics to show;
#'   by default the aligned chains combined (see [top_words()]).
#' @param ... Not used.
#' @return A character matrix with `n` rows and one column per
#'   sentiment-topic pair, named like `"positive_topic1"`, labels varying
#'   slowest.
#' @examples
#' set.seed(1)
#' fit <- jst(reviews_dtm, sentiment_lexicon, n_topics = 3, n_iter = 20,
#'   verbose = FALSE)
#' terms(fit, n = 5)
#' @importFrom stats terms
#' @export
terms.velmora_fit <- function(x, n = 10, by = c("probability", "term_score"), chain = NULL, ...) {
  check_fit(x, "x", sys.call())
  words <- top_words_frame(x, n, by, chain, sys.call())
  matrix(words$word, nrow = max(words$rank), dimnames = list(NULL, pair_names(x)))
}
