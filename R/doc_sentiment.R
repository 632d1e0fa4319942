#' Sentiment and topic mixtures of the documents
#'
#' `doc_sentiment()` gives each document's probability of every sentiment label
#' and its most likely label; `doc_topics()` does the same for topics.
#'
#' In the reversed model every label shares the same topics: the topic
#' probabilities are `theta`, and the label probabilities are `pi` averaged
#' over the topics with weights `theta`. In the JST model each label has its
#' own topics: "topic1" under "positive" and "topic1" under "negative" are
#' unrelated word distributions that only share a number. So for a JST fit
#' `doc_topics()` gives one column per label-topic pair, P(label, topic |
#' document), named like `"positive_topic1"` (as in [terms()][terms.velmora_fit]);
#' `doc_topics(fit, sentiment = "positive")` gives the topics of one label,
#' P(topic | document, label). The label probabilities of a JST fit are `pi`.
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
#'   probabilities per label (or topic, or label-topic pair), and `sentiment`
#'   (or `topic`), the most likely one as a factor; ties go to the first. A document
#'   without tokens keeps its probabilities (the prior's) but its most likely
#'   label and topic are `NA`; the fit warns about such documents.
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
  mixture_frame(fit$documents, probs, fit$sentiments, "sentiment", empty_documents(fit))
}

#' @rdname doc_sentiment
#' @export
doc_topics <- function(fit, sentiment = NULL, chain = NULL) {
  call <- sys.call()
  check_fit(fit, call = call)
  sentiment <- pick_level(sentiment, fit$sentiments, "sentiment", call)
  topic_frame(topic_level_fit(fit, chain, call), sentiment)
}

# The topic mixtures of a fit (or of folded-in documents) as doc_topics()
# gives them: per label-topic pair when topics are per label, unless one
# label is given.
topic_frame <- function(fit, sentiment = NULL) {
  probs <- if (is.null(sentiment) && topics_per_label(fit)) {
    pair_probabilities(fit)
  } else {
    topic_probabilities(fit, sentiment)
  }
  mixture_frame(fit$documents, probs, colnames(probs), "topic", empty_documents(fit))
}

# A model that draws the label first draws its topics given the label, so
# topic k of one label has nothing to do with topic k of another.
topics_per_label <- function(fit) fit_model(fit)$sentiment_first

# D x (S T) matrix of P(label, topic | document), labels varying slowest, with
# columns named "label_topic".
pair_probabilities <- function(fit) {
  joint <- joint_probabilities(fit)
  matrix(joint, nrow = length(fit$documents), dimnames = list(fit$documents, pair_names(fit)))
}

pair_names <- function(fit) {
  paste(rep(fit$sentiments, each = length(fit$topics)), fit$topics, sep = "_")
}

# A document without tokens keeps its (prior) probabilities but has no most
# likely label or topic.
mixture_frame <- function(documents, probs, levels, name, empty) {
  out <- data.frame(document = documents, stringsAsFactors = FALSE)
  out <- cbind(out, as.data.frame(unname(probs), stringsAsFactors = FALSE))
  names(out) <- c("document", levels)
  best <- levels[max.col(probs, ties.method = "first")]
  best[empty] <- NA
  out[[name]] <- factor(best, levels = levels)
  rownames(out) <- NULL
  out
}

empty_documents <- function(fit) unname(fit$doc_length == 0L)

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
