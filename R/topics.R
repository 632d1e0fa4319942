#' Most likely topics of each document
#'
#' `topics()` gives each document's most likely topic, as `topics()` of
#' topicmodels and seededlda does for their models: with `k = 1` one topic
#' per document, with a larger `k` the `k` most likely, best first. The
#' topics are those of [doc_topics()]: for JST, whose topics are per label,
#' the label-topic pairs (`"positive_topic1"`, ...) unless `sentiment` picks
#' the topics of one label; for the reversed model, the topics.
#'
#' With topicmodels or seededlda attached as well, `topics()` keeps working on
#' their models whichever package was attached last: velmora's `topics()`
#' hands their models on to their own function, and velmora registers its
#' method with theirs.
#'
#' @param x A model fitted by [jst()] or [jst_reversed()] (or, handed on, a
#'   topicmodels or seededlda model).
#' @param k The number of topics per document, at most the number of columns
#'   of [doc_topics()].
#' @param sentiment,chain As for [doc_topics()].
#' @param ... Not used; for other models, passed on to their own `topics()`.
#' @return For `k = 1`, a factor with one element per document, named by the
#'   documents (`NA` for a document without tokens); for a larger `k`, a
#'   character matrix with `k` rows (rank 1 first) and one column per
#'   document, the layout of topicmodels.
#' @seealso [doc_topics()] for the probabilities.
#' @examples
#' set.seed(1)
#' fit <- jst_reversed(reviews_dtm, sentiment_lexicon, n_topics = 3,
#'   n_iter = 20, verbose = FALSE)
#' head(topics(fit))
#' topics(fit, k = 2)[, 1:4]
#' @export
topics <- function(x, ...) {
  UseMethod("topics")
}

#' @rdname topics
#' @export
topics.default <- function(x, ...) {
  forward_to_peer("topics", x, list(...), sys.call())
}

#' @rdname topics
#' @export
topics.velmora_fit <- function(x, k = 1, sentiment = NULL, chain = NULL, ...) {
  call <- sys.call()
  reading <- read_fit(x, "x", call, chain)
  check_dots(list(...), character(), "topics", call)
  frame <- topics_of(reading, pick_level(sentiment, x$sentiments, "sentiment", call))
  levels <- setdiff(names(frame), c("document", "topic"))
  k <- check_count(k, "k", min = 1, max = length(levels), call = call)
  if (k == 1L) {
    return(stats::setNames(frame$topic, frame$document))
  }
  probs <- as.matrix(frame[levels])
  empty <- is.na(frame$topic)
  ranked <- apply(probs, 1L, function(p) levels[order(p, decreasing = TRUE)[seq_len(k)]])
  ranked <- matrix(ranked, nrow = k)
  ranked[, empty] <- NA_character_
  dimnames(ranked) <- list(rank = seq_len(k), document = frame$document)
  ranked
}
