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
    sprintf(
      "%s of %s entries matched %s",
      format_count(sum(x$lexicon$matched)), format_count(nrow(x$lexicon)),
      count_noun(nrow(x$lexicon_terms), "term")
    )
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
#' [chain_stability()]).
#' `summary()` adds the average label and topic shares of the documents, how
#' many documents each label wins, and the top words of every
#' sentiment-topic pair.
#'
#' @param x,object A model fitted by [jst()] or [jst_reversed()], or its
#'   summary.
#' @param n Number of top words per sentiment-topic pair in the summary.
#' @param ... Not used.
#' @return `print()` returns `x` invisibly. `summary()` returns an object of
#'   class `summary.velmora_fit`: a list with `header` (the lines that
#'   `print()` shows), `sentiment_share` (the mean of the documents' label
#'   mixtures), `pair_share` (a labels x topics matrix of the mean
#'   P(label, topic | document)), `topic_share` (the mean topic probabilities,
#'   for the reversed model only: in JST each label has its own topics, so
#'   "topic1" summed over the labels would add up unrelated topics),
#'   `sentiment_counts` (documents per label called by [doc_sentiment()]; by
#'   the mixture when the lexicon gives terms to fewer than two labels) and
#'   `top_words` (from [top_words()]); for a fit of several chains also
#'   `stability` (from [chain_stability()]), and the label results average the
#'   chains while the topic results are chain 1's.
#' @examples
#' set.seed(1)
#' fit <- jst(reviews_dtm, sentiment_lexicon, n_topics = 3, n_iter = 20,
#'   verbose = FALSE)
#' fit
#' summary(fit, n = 4)
#' @export
print.velmora_fit <- function(x, ...) {
  check_fit(x, "x", sys.call())
  cat(fit_header(x), sep = "\n")
  if (n_chains(x) > 1L) {
    cat(chains_lines(chain_stability(x)), sep = "\n")
  }
  invisible(x)
}

chains_lines <- function(stability) {
  c(
    stability_lines(stability),
    "Label mixtures average the chains; topic results and the estimates `pi`, `theta`, `phi`",
    "are those of chain 1 (`chain` argument; `fit$chains` holds every chain's)"
  )
}

#' @rdname print.velmora_fit
#' @export
summary.velmora_fit <- function(object, n = 5, ...) {
  call <- sys.call()
  check_fit(object, "object", call)
  n <- check_count(n, "n", min = 1, call = call)
  chain <- if (n_chains(object) > 1L) 1L
  sentiment <- doc_sentiment(object, method = "mixture")
  calls <- if (length(polar_labels(object)) >= 2L) doc_sentiment(object) else sentiment
  one <- topic_level_fit(object, chain, call)
  pairs <- colMeans(pair_probabilities(one))
  structure(list(
    header = fit_header(object),
    stability = if (n_chains(object) > 1L) chain_stability(object),
    sentiment_share = colMeans(sentiment[object$sentiments]),
    sentiment_counts = table(sentiment = calls$sentiment),
    pair_share = matrix(pairs,
      nrow = length(object$sentiments), byrow = TRUE,
      dimnames = list(sentiment = object$sentiments, topic = object$topics)
    ),
    topic_share = if (!topics_per_label(object)) {
      stats::setNames(rowSums(matrix(pairs, nrow = length(object$topics))), object$topics)
    },
    top_words = top_words(object, n = n, chain = chain)
  ), class = "summary.velmora_fit")
}

#' @rdname print.velmora_fit
#' @export
print.summary.velmora_fit <- function(x, ...) {
  cat(x$header, sep = "\n")
  if (!is.null(x$stability)) {
    cat(chains_lines(x$stability), sep = "\n")
    cat("\nPairwise agreement of the chains on the most likely label:\n")
    print(round(x$stability$agreement, 3))
  }
  cat("\nMean label share of the document mixtures:\n")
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
  lines <- sprintf(
    "  %-*s %-*s %s",
    max(nchar(as.character(keys$sentiment))), keys$sentiment,
    max(nchar(as.character(keys$topic))), keys$topic,
    vapply(seq_len(nrow(keys)), function(k) {
      paste(tw$word[tw$sentiment == keys$sentiment[k] & tw$topic == keys$topic[k]],
        collapse = ", "
      )
    }, character(1))
  )
  cat(lines, sep = "\n")
  invisible(x)
}
