#' Sentiment and topic mixtures of the documents
#'
#' `doc_sentiment()` gives each document's probability of every sentiment label
#' and its most likely label; `doc_topics()` does the same for topics. For the
#' JST model the label probabilities are `pi` itself and the topic
#' probabilities are `theta` averaged over the labels with weights `pi`; for the
#' reversed model the topic probabilities are `theta` and the label
#' probabilities are `pi` averaged over the topics with weights `theta`.
#'
#' @param fit A model fitted by [jst()] or [jst_reversed()].
#' @param topic,sentiment Optionally one topic (name such as `"topic2"` or
#'   number) or one sentiment label: the probabilities are then conditional on
#'   it, P(label | document, topic) or P(topic | document, label).
#' @param chain For a fit of several chains (see `chains` in [jst()]), the
#'   chain to read. By default `doc_sentiment()` averages each document's
#'   label probabilities over the chains (labels mean the same in every
#'   chain); topics do not, so `doc_topics()` and `doc_sentiment()` with a
#'   `topic` read chain 1 and say so.
#' @return A data frame with one row per document: `document`, one column of
#'   probabilities per label (or topic), and `sentiment` (or `topic`), the most
#'   likely one as a factor; ties go to the first label (or topic).
#' @examples
#' set.seed(1)
#' fit <- jst(reviews_dtm, sentiment_lexicon, n_topics = 3, n_iter = 20,
#'   verbose = FALSE)
#' head(doc_sentiment(fit))
#' head(doc_topics(fit))
#' head(doc_topics(fit, sentiment = "positive"))
#' @export
doc_sentiment <- function(fit, topic = NULL, chain = NULL) {
  call <- sys.call()
  check_fit(fit, call = call)
  topic <- pick_level(topic, fit$topics, "topic", call)
  probs <- if (is.null(topic) && is.null(chain) && n_chains(fit) > 1L) {
    fit$combined$sentiment
  } else {
    label_probabilities(topic_level_fit(fit, chain, call), topic)
  }
  mixture_frame(fit$documents, probs, fit$sentiments, "sentiment")
}

#' @rdname doc_sentiment
#' @export
doc_topics <- function(fit, sentiment = NULL, chain = NULL) {
  call <- sys.call()
  check_fit(fit, call = call)
  sentiment <- pick_level(sentiment, fit$sentiments, "sentiment", call)
  probs <- topic_probabilities(topic_level_fit(fit, chain, call), sentiment)
  mixture_frame(fit$documents, probs, fit$topics, "topic")
}

mixture_frame <- function(documents, probs, levels, name) {
  out <- data.frame(document = documents, stringsAsFactors = FALSE)
  out <- cbind(out, as.data.frame(unname(probs), stringsAsFactors = FALSE))
  names(out) <- c("document", levels)
  out[[name]] <- factor(levels[max.col(probs, ties.method = "first")], levels = levels)
  rownames(out) <- NULL
  out
}

# Resolves a topic or label given by name or number to its name; NULL stays.
pick_level <- function(x, levels, arg, call) {
  if (is.null(x)) {
    return(NULL)
  }
  if (is.character(x) && length(x) == 1L && x %in% levels) {
    return(x)
  }
  if (is_whole_number(x) && x >= 1 && x <= length(levels)) {
    return(levels[x])
  }
  abort_input(sprintf(
    "`%s` must be one of %s (or its number), not %s.",
    arg, quote_words(levels), describe_value(x)
  ), call)
}

# D x S matrix of P(label | document), or P(label | document, topic).
label_probabilities <- function(fit, topic = NULL) {
  jst <- inherits(fit, "velmora_jst")
  mixture(jst, document_level(fit), second_level(fit), topic, fit$documents, fit$sentiments)
}

# D x T matrix of P(topic | document), or P(topic | document, label).
topic_probabilities <- function(fit, sentiment = NULL) {
  reversed <- inherits(fit, "velmora_reversed")
  mixture(reversed, document_level(fit), second_level(fit), sentiment, fit$documents, fit$topics)
}

# The mixture a model draws first from the document (JST: labels; reversed:
# topics), D x first, and the one it draws second, D x second x first.
document_level <- function(fit) if (inherits(fit, "velmora_jst")) fit$pi else fit$theta
second_level <- function(fit) if (inherits(fit, "velmora_jst")) fit$theta else fit$pi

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

# V x S matrix of P(word | label) = sum_z P(topic z | label) phi[, z, label],
# with P(label, topic) the token-weighted average over documents of
# P(label, topic | document).
label_words <- function(fit) {
  S <- length(fit$sentiments)
  K <- length(fit$topics)
  weights <- fit$doc_length
  joint <- matrix(0, K, S)
  for (l in seq_len(S)) {
    per_doc <- if (inherits(fit, "velmora_jst")) {
      fit$pi[, l] * matrix(fit$theta[, , l], ncol = K)
    } else {
      matrix(fit$theta, ncol = K) * matrix(fit$pi[, l, ], ncol = K)
    }
    joint[, l] <- colSums(weights * per_doc)
  }
  topic_given_label <- sweep(joint, 2L, colSums(joint), "/")
  out <- vapply(seq_len(S), function(l) {
    drop(matrix(fit$phi[, , l], ncol = K) %*% topic_given_label[, l])
  }, numeric(length(fit$vocabulary)))
  named_matrix(out, fit$vocabulary, fit$sentiments)
}
