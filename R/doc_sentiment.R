#' Sentiment and topic mixtures of the documents
#'
#' `doc_sentiment()` gives each document's probability of every sentiment label
#' and its most likely label; `doc_topics()` does the same for topics.
#'
#' @section How document sentiment is called:
#' `method = "self_trained"` (the default) calls each document with a naive
#' Bayes classifier that teaches itself from the fit's lexicon matches. A
#' document's first call is the label whose lexicon terms it contains most of
#' (counting each term once). Then, three times, the classifier learns a weight
#' for every term of the vocabulary from the more confident calls (of each
#' label's documents, the 70% with the clearest margin; ties take no part),
#' and calls every document again from its lexicon terms and the learned
#' weights together, each standardised by its spread over documents. So it
#' learns the corpus's own opinion words, which the lexicon does not list, and
#' lowers lexicon words that mean something else in the corpus's domain.
#'
#' The call does not depend on the topics, the sweeps or the random seed: it
#' reads only the fit's documents and lexicon matches, and it draws no random
#' numbers. Topics are there for reading (see [top_words()]); the call does
#' not get worse when there are more of them. Labels without lexicon terms
#' (such as "neutral") get probability 0, because nothing teaches the
#' classifier what they look like; the call is among the labels the lexicon
#' gives terms to. A fit whose lexicon gives terms to fewer than two labels (or
#' a fit without a lexicon) has nothing to teach the classifier:
#' `doc_sentiment()` then says so and gives the mixture. The probabilities rank documents and give the call; they
#' are not calibrated.
#'
#' `method = "mixture"` gives the model's label mixture: for the JST model
#' `pi` itself, for the reversed model `pi` averaged over the topics with
#' weights `theta`. It is the share of a document's tokens that the model puts
#' under each label, most of which are not opinion words, and on real reviews
#' it calls polarity no better than counting lexicon words. With `topic` the
#' probabilities are conditional on that topic.
#'
#' On the benchmark in the package's `bench/realdata.R` (labelled reviews and
#' sentences of several sources), the default call is better than counting the
#' lexicon's words on every corpus; see `bench/results.md` in the sources.
#'
#' Topic probabilities are, for the JST model, `theta` averaged over the labels
#' with weights `pi`, and for the reversed model `theta` itself.
#'
#' @param fit A model fitted by [jst()] or [jst_reversed()].
#' @param topic,sentiment Optionally one topic (name such as `"topic2"` or
#'   number) or one sentiment label: the probabilities are then conditional on
#'   it, P(label | document, topic) or P(topic | document, label). A `topic`
#'   makes `method = "mixture"` the default.
#' @param method How document sentiment is called: `"self_trained"` or
#'   `"mixture"` (see the section on calling document sentiment).
#' @param chain For a fit of several chains (see `chains` in [jst()]), the
#'   chain to read. By default the mixture averages each document's label
#'   probabilities over the chains (labels mean the same in every chain);
#'   topics do not, so `doc_topics()` and `doc_sentiment()` with a `topic` read
#'   chain 1 and say so. The self-trained call is the same for every chain.
#' @return A data frame with one row per document: `document`, one column of
#'   probabilities per label (or topic), and `sentiment` (or `topic`), the most
#'   likely one as a factor; ties go to the first label (or topic). A document
#'   without tokens keeps its probabilities (the prior's) but its most likely
#'   label and topic are `NA`; the fit warns about such documents.
#' @examples
#' set.seed(1)
#' fit <- jst(reviews_dtm, sentiment_lexicon, n_topics = 3, n_iter = 20,
#'   verbose = FALSE)
#' head(doc_sentiment(fit))
#' head(doc_sentiment(fit, method = "mixture"))
#' head(doc_topics(fit))
#' head(doc_topics(fit, sentiment = "positive"))
#' @export
doc_sentiment <- function(fit, topic = NULL, method = c("self_trained", "mixture"),
                          chain = NULL) {
  call <- sys.call()
  check_fit(fit, call = call)
  chosen <- !missing(method)
  method <- check_choice(method, c("self_trained", "mixture"), "method", call)
  topic <- pick_level(topic, fit$topics, "topic", call)
  if (!chosen && !is.null(topic)) {
    method <- "mixture"
  } else if (!chosen && length(polar_labels(fit)) < 2L) {
    message(
      "The fit's lexicon gives terms to fewer than two labels, so there is nothing to ",
      "teach a classifier; showing the label mixture (`method = \"mixture\"`)."
    )
    method <- "mixture"
  }
  if (method == "self_trained") {
    if (!is.null(topic)) {
      abort_input(
        "`topic` needs `method = \"mixture\"`; the self-trained call does not depend on the topics.",
        call
      )
    }
    if (!is.null(chain)) check_chain(chain, n_chains(fit), call)
    probs <- self_trained_probabilities(
      fit_tokens(fit), lexicon_term_labels(fit), fit$sentiments, call = call
    )
    dimnames(probs) <- list(fit$documents, fit$sentiments)
  } else if (is.null(topic) && is.null(chain) && n_chains(fit) > 1L) {
    probs <- fit$combined$sentiment
  } else {
    probs <- label_probabilities(topic_level_fit(fit, chain, call), topic)
  }
  mixture_frame(fit$documents, probs, fit$sentiments, "sentiment", empty_documents(fit))
}

#' @rdname doc_sentiment
#' @export
doc_topics <- function(fit, sentiment = NULL, chain = NULL) {
  call <- sys.call()
  check_fit(fit, call = call)
  sentiment <- pick_level(sentiment, fit$sentiments, "sentiment", call)
  probs <- topic_probabilities(topic_level_fit(fit, chain, call), sentiment)
  mixture_frame(fit$documents, probs, fit$topics, "topic", empty_documents(fit))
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
