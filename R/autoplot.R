#' ggplot2 views of a fit
#'
#' With ggplot2 installed, `autoplot()` draws the views of
#' [plot()][plot.velmora_fit] as a ggplot object that can be themed and
#' extended: `type = "words"` one facet of top words per sentiment-topic pair,
#' bars coloured by label (every topic, in one plot); `"sentiment"` and
#' `"topics"` the distribution of the document mixtures. The methods are
#' registered when ggplot2 is loaded; velmora does not need ggplot2 otherwise.
#'
#' @param object A model fitted by [jst()] or [jst_reversed()].
#' @param type `"words"`, `"sentiment"` or `"topics"`.
#' @param n,by,sentiments,topics,chain As for [plot()][plot.velmora_fit].
#' @param ncol Number of facet columns for `type = "words"`; by default the
#'   number of topics, at most 5.
#' @param ... Not used.
#' @return A ggplot object.
#' @examples
#' if (requireNamespace("ggplot2", quietly = TRUE)) {
#'   set.seed(1)
#'   fit <- jst(reviews_dtm, sentiment_lexicon, n_topics = 3, n_iter = 20,
#'     verbose = FALSE)
#'   ggplot2::autoplot(fit, n = 5)
#'   ggplot2::autoplot(fit, type = "sentiment")
#' }
#' @exportS3Method ggplot2::autoplot
autoplot.velmora_fit <- function(object, type = c("words", "sentiment", "topics"), n = 8,
                                 by = c("probability", "term_score"),
                                 sentiments = NULL, topics = NULL, ncol = NULL,
                                 chain = NULL, ...) {
  call <- sys.call()
  check_fit(object, "object", call)
  type <- check_choice(type, c("words", "sentiment", "topics"), "type", call)
  colours <- stats::setNames(sentiment_colours(object$sentiments), object$sentiments)
  if (type != "words") {
    data <- if (type == "sentiment") {
      doc_sentiment(object, method = "mixture", chain = chain)
    } else {
      doc_topics(object, chain = chain)
    }
    levels <- setdiff(names(data), c("document", type, "topic"))
    long <- data.frame(
      level = factor(rep(levels, each = nrow(data)), levels = levels),
      value = unlist(data[levels], use.names = FALSE)
    )
    label <- if (type == "sentiment") {
      "P(label | document)"
    } else if (topics_per_label(object)) {
      "P(label, topic | document)"
    } else {
      "P(topic | document)"
    }
    fill <- if (type == "sentiment") unname(colours[levels]) else topic_colours(object)
    return(
      ggplot2::ggplot(long, ggplot2::aes(x = .data$level, y = .data$value)) +
        ggplot2::geom_boxplot(fill = fill, outlier.size = 0.5) +
        ggplot2::labs(
          x = NULL, y = label,
          title = sprintf("%s over %s documents", label, format_count(nrow(data)))
        ) +
        ggplot2::theme_minimal()
    )
  }
  n <- check_count(n, "n", min = 1, call = call)
  by <- check_choice(by, c("probability", "term_score"), "by", call)
  sentiments <- pick_levels(sentiments, object$sentiments, "sentiments", call)
  topics <- pick_levels(topics, object$topics, "topics", call)
  words <- top_words(object, n = n, by = by, chain = chain)
  words <- words[words$sentiment %in% sentiments & words$topic %in% topics, ]
  words$sentiment <- factor(words$sentiment, levels = sentiments)
  words$topic <- factor(words$topic, levels = topics)
  # One axis entry per word and panel, so that each panel keeps its own order.
  words$entry <- factor(
    paste(words$word, words$sentiment, words$topic, sep = "\r"),
    levels = rev(paste(words$word, words$sentiment, words$topic, sep = "\r"))
  )
  if (is.null(ncol)) {
    ncol <- min(length(topics), 5L)
  }
  ncol <- check_count(ncol, "ncol", min = 1, call = call)
  ggplot2::ggplot(words, ggplot2::aes(x = .data$value, y = .data$entry, fill = .data$sentiment)) +
    ggplot2::geom_col(show.legend = FALSE) +
    ggplot2::facet_wrap(ggplot2::vars(.data$sentiment, .data$topic),
      scales = "free_y", ncol = ncol,
      labeller = ggplot2::label_wrap_gen(multi_line = FALSE)
    ) +
    ggplot2::scale_y_discrete(labels = function(x) sub("\r.*$", "", x)) +
    ggplot2::scale_fill_manual(values = colours) +
    ggplot2::labs(x = if (by == "probability") "P(word | label, topic)" else "term score", y = NULL) +
    ggplot2::theme_minimal()
}

#' @rdname sentiment_by
#' @order 3
#' @param object A result of `sentiment_by()`, for `autoplot()`.
#' @exportS3Method ggplot2::autoplot
autoplot.velmora_by <- function(object, measure = "label share", ...) {
  panels <- by_panels(object, measure, sys.call())
  rows <- panels$rows
  labels <- levels(rows$sentiment)
  dodge <- ggplot2::position_dodge(width = 0.4)
  ggplot2::ggplot(rows, ggplot2::aes(
    x = .data$group, y = .data$estimate, ymin = .data$lower, ymax = .data$upper,
    colour = .data$sentiment
  )) +
    ggplot2::geom_pointrange(position = dodge, na.rm = TRUE) +
    ggplot2::facet_wrap(ggplot2::vars(.data$panel)) +
    ggplot2::scale_colour_manual(values = stats::setNames(sentiment_colours(labels), labels)) +
    ggplot2::labs(x = NULL, y = measure_axis[[panels$measure]], colour = NULL) +
    ggplot2::theme_minimal()
}
