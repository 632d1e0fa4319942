#' Top words of each sentiment-topic pair
#'
#' Ranks the terms of every (sentiment, topic) word distribution of a fit by
#' their probability `phi`, or by a score that favours terms typical of one
#' pair over terms that are frequent everywhere: the term score, FREX or lift.
#'
#' @section Rankings:
#' * `"probability"`: P(word | label, topic), `phi`.
#' * `"term_score"`: \eqn{\phi \log(\phi / g)}{phi log(phi / g)}, with \eqn{g}
#'   the geometric mean of the word's probability over the pairs (see the
#'   Result section of [jst()]).
#' * `"frex"`: FREX (Bischof and Airoldi 2012), as stm's `labelTopics()` ranks
#'   words (without its James-Stein shrinkage of the exclusivity): the weighted
#'   harmonic mean \eqn{1 / (w / F + (1 - w) / E)}{1 / (w / F + (1 - w) / E)}
#'   of the word's empirical distribution function within the pair by
#'   probability, \eqn{F}, and by exclusivity, \eqn{E}, where exclusivity is
#'   the word's probability in the pair over its sum across all label-topic
#'   pairs (both models). \eqn{w} is `frex_weight`, 0.5 by default; 1 ranks by
#'   probability alone, 0 by exclusivity alone. Values lie in (0, 1].
#' * `"lift"`: the word's probability in the pair over its share of the
#'   corpus's tokens (Taddy 2012; stm's lift). It favours rare words; a term
#'   without tokens has no lift (`NA`) and ranks last.
#'
#' @param fit A model fitted by [jst()] or [jst_reversed()].
#' @param n Number of words per pair; at most the size of the vocabulary.
#' @param by Rank by `"probability"`, `"term_score"`, `"frex"` or `"lift"`
#'   (see the Rankings section).
#' @param frex_weight For `by = "frex"`, the weight of frequency against
#'   exclusivity, from 0 to 1.
#' @param chain For a fit of several chains, the chain whose topics to rank;
#'   by default the chains combined: their topics are matched to chain 1's
#'   (see [topic_alignment()]) and the values averaged over the chains.
#' @param only_stable For a fit of several chains, keep only the stable
#'   topics, those that every chain found (see [topic_alignment()]).
#' @return A data frame with one row per word: `sentiment` and `topic`
#'   (factors in the model's order), `rank` (1 is the top word), `word` and
#'   `value` (the probability, term score, FREX or lift). Rows are ordered by
#'   sentiment, topic and rank; equal values keep the vocabulary order. For
#'   the chains of a fit combined, `lower` and `upper` follow `value`: the
#'   smallest and largest value of the word among the aligned chains. A fit
#'   of several chains adds `stable`: whether the pair's topic is stable
#'   across the chains (see [topic_alignment()]), whichever `chain` is read.
#' @examples
#' set.seed(1)
#' fit <- jst(reviews_dtm, sentiment_lexicon, n_topics = 3, n_iter = 20,
#'   verbose = FALSE)
#' top_words(fit, n = 3)
#' top_words(fit, n = 3, by = "term_score")
#' top_words(fit, n = 3, by = "frex")
#' @references
#' Bischof, J. M. and Airoldi, E. M. (2012). Summarizing topical content with
#' word frequency and exclusivity. In *Proceedings of ICML 2012*, 201--208.
#'
#' Taddy, M. (2012). On estimation and selection for topic models. In
#' *Proceedings of AISTATS 2012*, 1184--1193.
#' @export
top_words <- function(fit, n = 10, by = c("probability", "term_score", "frex", "lift"),
                      chain = NULL, frex_weight = 0.5, only_stable = FALSE) {
  top_words_frame(fit, n, by, chain, sys.call(), frex_weight, only_stable)
}

top_words_frame <- function(fit, n, by, chain, call, frex_weight = 0.5, only_stable = FALSE,
                            arg = "fit") {
  reading <- read_fit(fit, arg, call, chain)
  n <- check_count(n, "n", min = 1, call = call)
  by <- check_choice(by, word_rankings, "by", call)
  frex_weight <- check_frex_weight(frex_weight, call)
  only_stable <- check_only_stable(only_stable, fit, call)
  top_words_of(reading, n, by, frex_weight, only_stable)
}

# The rows of top_words() from a reading, its arguments checked.
top_words_of <- function(reading, n, by, frex_weight = 0.5, only_stable = FALSE) {
  stable <- pair_stability(reading$fit)
  fit <- read_topics(reading)
  pick <- function(f) word_values(f, by, frex_weight)
  values <- pick(fit)
  range <- chain_range(fit, pick)
  n <- min(n, length(fit$vocabulary))
  pairs <- expand.grid(
    topic = seq_along(fit$topics), sentiment = seq_along(fit$sentiments),
    KEEP.OUT.ATTRS = FALSE
  )
  rows <- lapply(seq_len(nrow(pairs)), function(k) {
    v <- values[, pairs$topic[k], pairs$sentiment[k]]
    top <- top_positions(v, n)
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
  if (!is.null(stable)) out$stable <- stable_column(stable, out$sentiment, out$topic)
  rownames(out) <- NULL
  keep_stable(out, only_stable)
}

#' Top words as a wide table
#'
#' The console view of [top_words()], as `terms()` gives for the topic models
#' of topicmodels and seededlda: a character matrix with one row per rank and
#' one column per sentiment-topic pair.
#'
#' @param x A model fitted by [jst()] or [jst_reversed()].
#' @param n Number of words per pair.
#' @param by,frex_weight The ranking, as in [top_words()].
#' @param only_stable Keep only the columns of stable topics (see
#'   [top_words()]).
#' @param chain For a fit of several chains, the chain whose topics to show;
#'   by default the aligned chains combined (see [top_words()]).
#' @param ... Not used.
#' @return A character matrix with `n` rows and one column per
#'   sentiment-topic pair, named like `"positive_topic1"`, labels varying
#'   slowest. For a fit of several chains, the attribute `stable` says for
#'   each column whether its topic is stable across the chains.
#' @examples
#' set.seed(1)
#' fit <- jst(reviews_dtm, sentiment_lexicon, n_topics = 3, n_iter = 20,
#'   verbose = FALSE)
#' terms(fit, n = 5)
#' @importFrom stats terms
#' @export
terms.velmora_fit <- function(x, n = 10, by = c("probability", "term_score", "frex", "lift"),
                              chain = NULL, frex_weight = 0.5, only_stable = FALSE, ...) {
  words <- top_words_frame(x, n, by, chain, sys.call(), frex_weight, only_stable, arg = "x")
  first <- words[words$rank == 1L, , drop = FALSE]
  out <- matrix(words$word, nrow = min(n, length(x$vocabulary)),
    dimnames = list(NULL, paste(first$sentiment, first$topic, sep = "_")))
  if (!is.null(words$stable)) attr(out, "stable") <- stats::setNames(first$stable, colnames(out))
  out
}
