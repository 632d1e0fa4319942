fit_header <- function(x) {
  s <- x$settings
  update <- if (s$update_every > 0L) {
    sprintf("re-estimated every %d sweeps", s$update_every)
  } else {
    "never re-estimated"
  }
  lexicon <- if (nrow(x$lexicon) == 0L) {
    "none"
  } else {
    lexicon_matches(x$lexicon, x$lexicon_terms)
  }
  c(
    sprintf("<velmora> %s", model_title(x)),
    sprintf(
      "Sentiments: %d (%s); topics: %d",
      length(x$sentiments), paste(x$sentiments, collapse = ", "), length(x$topics)
    ),
    sprintf(
      "Corpus: %s documents, %s terms, %s tokens",
      format_count(length(x$documents)), format_count(length(x$vocabulary)),
      format_count(sum(x$doc_length))
    ),
    sprintf("Sampling: %s sweeps%s; priors %s", format_count(s$n_iter),
      if (n_chains(x) > 1L) sprintf(" in each of %d chains", n_chains(x)) else "", update),
    sprintf(
      "Priors: alpha = %s, beta = %s, gamma = %s",
      format_prior(x$priors$alpha), format_prior(x$priors$beta), format_prior(x$priors$gamma)
    ),
    sprintf("Lexicon: %s", lexicon)
  )
}

#' Print and summarise a fitted model
#'
#' `print()` shows the model, the corpus, the settings and the priors used,
#' and for a fit of several chains how much they agree (see
#' [chain_stability()]), the R-hat of their log-likelihood when the fit keeps
#' a trace (see [log_lik_trace()]), how well their topics match and which
#' topics are stable, found by every chain (see [topic_alignment()]); it
#' warns (class `"velmora_warning_alignment"`) when a topic's match in some
#' chain is below the similarity threshold, 0.5.
#' `summary()` adds the mean label share of the documents under the document
#' call of [doc_sentiment()] (by default its self-trained call, as in every
#' verb; `method`), how many documents that call gives each label, the
#' average topic shares, and the top words of every sentiment-topic pair.
#'
#' @param x,object A model fitted by [jst()] or [jst_reversed()], or its
#'   summary.
#' @param n Number of top words per sentiment-topic pair in the summary.
#' @param method The document call of the label shares and counts:
#'   `"self_trained"`, `"mixture"` or `"words"` (see [doc_sentiment()]).
#' @param ... Not used.
#' @return `print()` returns `x` invisibly. `summary()` returns an object of
#'   class `summary.velmora_fit`: a list with `header` (the lines that
#'   `print()` shows), `sentiment_share` (the mean of the documents' label
#'   probabilities under the call), `method` (the call), `pair_share` (a labels x topics matrix of the mean
#'   P(label, topic | document)), `topic_share` (the mean topic probabilities,
#'   for the reversed model only: in JST each label has its own topics, so
#'   "topic1" summed over the labels would add up unrelated topics),
#'   `sentiment_counts` (documents per label under the same call; by
#'   default the mixture when the lexicon gives terms to fewer than two labels) and
#'   `top_words` (from [top_words()]); for a fit of several chains also
#'   `stability` (from [chain_stability()]), `alignment` (from
#'   [topic_alignment()]) and, for a fit made with `trace`, `trace` (from
#'   [log_lik_trace()]), and the results average the chains, their topics
#'   matched to chain 1's.
#' @examples
#' set.seed(1)
#' fit <- jst(reviews_dtm, sentiment_lexicon, n_topics = 3, n_iter = 20,
#'   verbose = FALSE)
#' fit
#' summary(fit, n = 4)
#' @export
print.velmora_fit <- function(x, ...) {
  check_fit(x, "x", sys.call())
  cat(escape_controls(fit_header(x)), sep = "\n")
  if (n_chains(x) > 1L) {
    alignment <- alignment_summary(fit_alignment(x)$alignment)
    cat(chains_lines(stability_of(x), alignment, fit_trace_summary(x, sys.call())), sep = "\n")
    warn_unaligned(alignment)
  }
  invisible(x)
}

chains_lines <- function(stability, alignment, trace = NULL) {
  c(
    stability_lines(stability),
    if (is.null(trace)) {
      "R-hat of the log-likelihood: fit with `trace = TRUE` to trace every chain (see `?log_lik_trace`)"
    } else {
      trace_line(trace)
    },
    alignment_line(alignment),
    if (!is.null(alignment$stable)) stable_line(alignment),
    "Label mixtures average the chains; topic results average them with their topics matched",
    "to chain 1's; the estimates `pi`, `theta`, `phi` are chain 1's (`chain` argument;",
    "`fit$chains` holds every chain's, topics matched)"
  )
}

#' @rdname print.velmora_fit
#' @export
summary.velmora_fit <- function(object, n = 5, method = c("self_trained", "mixture", "words"), ...) {
  call <- sys.call()
  reading <- read_fit(object, "object", call)
  n <- check_count(n, "n", min = 1, call = call)
  calls <- sentiment_of(choose_call(reading, method, !missing(method)))
  one <- read_topics(reading)
  pairs <- colMeans(pair_probabilities(one))
  structure(list(
    header = fit_header(object),
    stability = if (n_chains(object) > 1L) stability_of(object),
    alignment = if (n_chains(object) > 1L) alignment_summary(fit_alignment(object)$alignment),
    trace = if (n_chains(object) > 1L) fit_trace_summary(object, call),
    sentiment_share = colMeans(calls[object$sentiments]),
    method = attr(calls, "method"),
    sentiment_counts = table(sentiment = calls$sentiment),
    pair_share = matrix(pairs,
      nrow = length(object$sentiments), byrow = TRUE,
      dimnames = list(sentiment = object$sentiments, topic = object$topics)
    ),
    topic_share = if (!topics_per_label(object)) {
      stats::setNames(rowSums(matrix(pairs, nrow = length(object$topics))), object$topics)
    },
    top_words = top_words_of(reading, n, "probability")
  ), class = "summary.velmora_fit")
}

#' @rdname print.velmora_fit
#' @export
print.summary.velmora_fit <- function(x, ...) {
  call <- sys.call()
  check_result(x, "x", "summary",
    parts = list(header = "strings", stability = "list", alignment = "frame", trace = "frame",
      sentiment_share = "numbers", method = "string", sentiment_counts = "numbers",
      pair_share = "matrix", topic_share = "numbers", top_words = "frame"),
    optional = c("stability", "alignment", "trace", "topic_share"), call = call
  )
  if (!is.null(x$stability)) {
    check_stability(x$stability, "x$stability", call)
    check_result(x$alignment, "x$alignment", "summary",
      parts = list(similarity = "numbers", topic = "labels"), call = call)
  }
  check_result(x$top_words, "x$top_words", "summary",
    parts = list(sentiment = "labels", topic = "labels", word = "labels"), call = call)
  cat(escape_controls(x$header), sep = "\n")
  if (!is.null(x$stability)) {
    if (!is.null(x$trace)) check_trace_result(x$trace, call, "x$trace")
    cat(chains_lines(x$stability, x$alignment, x$trace), sep = "\n")
    cat("\nPairwise agreement of the chains on the most likely label:\n")
    print(round(x$stability$agreement, 3))
  }
  cat(sprintf("\nMean label share of the documents (doc_sentiment(method = \"%s\")):\n", x$method))
  print(round(x$sentiment_share, 3))
  cat("\nDocuments by called label:\n")
  print(c(x$sentiment_counts))
  if (is.null(x$topic_share)) {
    cat("\nMean share of each label's topics (topics are per label: topic1 under one\n",
      "label is unrelated to topic1 under another):\n", sep = "")
  } else {
    cat("\nMean topic share of the documents:\n")
    print(round(x$topic_share, 3))
    cat("\nMean share of each label-topic pair:\n")
  }
  print(round(x$pair_share, 3))
  cat("\nTop words by probability:\n")
  tw <- x$top_words
  keys <- unique(tw[c("sentiment", "topic")])
  # A fit of several chains marks the topics that not every chain found.
  topic <- as.character(keys$topic)
  if (is.logical(tw$stable)) {
    unstable <- vapply(seq_len(nrow(keys)), function(k) {
      !all(tw$stable[tw$sentiment == keys$sentiment[k] & tw$topic == keys$topic[k]])
    }, logical(1))
    topic[unstable] <- paste(topic[unstable], "(unstable)")
  }
  lines <- sprintf(
    "  %-*s %-*s %s",
    max(nchar(as.character(keys$sentiment))), keys$sentiment,
    max(nchar(topic)), topic,
    vapply(seq_len(nrow(keys)), function(k) {
      paste(tw$word[tw$sentiment == keys$sentiment[k] & tw$topic == keys$topic[k]],
        collapse = ", "
      )
    }, character(1))
  )
  cat(escape_controls(lines), sep = "\n")
  invisible(x)
}

#' Compact structure of a fit
#'
#' `str()` of a fit shows its parts one level deep, without the attributes of
#' the estimates, instead of every name of every array.
#'
#' @param object A model fitted by [jst()] or [jst_reversed()].
#' @param max.level,give.attr,vec.len As for [utils::str()], with compact
#'   defaults.
#' @param ... Passed to [utils::str()].
#' @return `NULL`, invisibly.
#' @examples
#' set.seed(1)
#' fit <- jst(reviews_dtm, sentiment_lexicon, n_topics = 3, n_iter = 20,
#'   verbose = FALSE)
#' str(fit)
#' @importFrom utils str
#' @export
str.velmora_fit <- function(object, max.level = 1L, give.attr = FALSE, vec.len = 2, ...) {
  call <- sys.call()
  # utils::str() takes NA for every level.
  if (!identical(max.level, NA)) max.level <- check_count(max.level, "max.level", min = 0, call = call)
  give.attr <- check_flag(give.attr, "give.attr", call)
  check_number(vec.len, "vec.len", min = 0, call = call)
  cat(sprintf("<velmora> %s: %s documents, %s terms, %s x %s; a list of %d:\n",
    if (is.character(object[["model"]]) && length(object[["model"]]) == 1L) object[["model"]] else "fit",
    format_count(length(object[["documents"]])), format_count(length(object[["vocabulary"]])),
    count_noun(length(object[["sentiments"]]), "label"),
    count_noun(length(object[["topics"]]), "topic"), length(object)))
  bare <- unclass(object)
  attr(bare, "methods") <- NULL
  passing_dots(utils::str(bare, max.level = max.level, give.attr = give.attr, vec.len = vec.len,
    no.list = TRUE, ...), list(...), "utils::str()", call)
  invisible()
}
