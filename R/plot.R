#' Plot a fitted model
#'
#' Base-graphics views of a fit. `type = "words"` draws one bar chart of top
#' words per sentiment-topic pair, with the sentiments as rows and the topics
#' as columns. `type = "sentiment"` and `type = "topics"` draw the distribution
#' over the documents of each label's (or topic's) share of the document
#' mixture as box plots (`doc_sentiment(method = "mixture")`, [doc_topics()]).
#'
#' @param x A model fitted by [jst()] or [jst_reversed()].
#' @param type `"words"`, `"sentiment"` or `"topics"`.
#' @param n Number of words per pair (for `type = "words"`).
#' @param by Rank words by `"probability"` or `"term_score"`.
#' @param sentiments,topics The labels and topics to show (names or numbers)
#'   for `type = "words"`; by default every label and the first four topics.
#' @param chain For a fit of several chains: the chain to show. By default
#'   `type = "sentiment"` shows the label mixtures averaged over the chains,
#'   and the other types show chain 1 (see [doc_sentiment()]).
#' @param ... Passed to [graphics::barplot()] or [graphics::boxplot()]; they
#'   override the defaults (such as `main`).
#' @return The plotted data, invisibly: the rows of [top_words()] shown, or
#'   the data frame of `doc_sentiment(method = "mixture")` or [doc_topics()].
#' @examples
#' set.seed(1)
#' fit <- jst(reviews_dtm, sentiment_lexicon, n_topics = 3, n_iter = 20,
#'   verbose = FALSE)
#' plot(fit, n = 5)
#' plot(fit, type = "sentiment")
#' @export
plot.velmora_fit <- function(x, type = c("words", "sentiment", "topics"), n = 8,
                             by = c("probability", "term_score"),
                             sentiments = NULL, topics = NULL, chain = NULL, ...) {
  call <- sys.call()
  type <- check_choice(type, c("words", "sentiment", "topics"), "type", call)
  if (type == "words") {
    return(invisible(plot_words(x, n, by, sentiments, topics, chain, call, ...)))
  }
  if (type == "sentiment") {
    data <- doc_sentiment(x, method = "mixture", chain = chain)
    levels <- x$sentiments
    label <- "P(label | document)"
  } else {
    data <- doc_topics(x, chain = chain)
    levels <- x$topics
    label <- "P(topic | document)"
  }
  args <- utils::modifyList(
    list(ylim = c(0, 1), ylab = label,
         main = sprintf("%s over %s documents", label, format_count(nrow(data)))),
    list(...)
  )
  do.call(graphics::boxplot, c(list(data[levels]), args))
  invisible(data)
}

plot_words <- function(x, n, by, sentiments, topics, chain, call, ...) {
  n <- check_count(n, "n", min = 1, call = call)
  sentiments <- pick_levels(sentiments, x$sentiments, "sentiments", call)
  topics <- pick_levels(topics, utils::head(x$topics, 4L), "topics", call, all = x$topics)
  by <- check_choice(by, c("probability", "term_score"), "by", call)
  words <- top_words(x, n = n, by = by, chain = chain)
  words <- words[words$sentiment %in% sentiments & words$topic %in% topics, ]

  old <- graphics::par(
    mfrow = c(length(sentiments), length(topics)),
    mar = c(2.5, 6, 2, 0.5), cex = 0.7
  )
  on.exit(graphics::par(old))
  for (l in sentiments) {
    for (z in topics) {
      pair <- words[words$sentiment == l & words$topic == z, ]
      args <- utils::modifyList(
        list(names.arg = rev(pair$word), horiz = TRUE, las = 1,
             main = paste(l, z, sep = " / ")),
        list(...)
      )
      do.call(graphics::barplot, c(list(rev(pair$value)), args))
    }
  }
  rownames(words) <- NULL
  words
}

# Several labels or topics by name or number; NULL gives `default`.
pick_levels <- function(x, default, arg, call, all = default) {
  if (is.null(x)) {
    return(default)
  }
  if (is.character(x) && length(x) > 0L && all(x %in% all)) {
    return(unique(x))
  }
  if (is.numeric(x) && length(x) > 0L && !anyNA(x) && all(x == trunc(x)) &&
    all(x >= 1 & x <= length(all))) {
    return(unique(all[x]))
  }
  abort_input(sprintf(
    "`%s` must name (or number) some of %s, not %s.",
    arg, quote_words(all), describe_value(x)
  ), call)
}
