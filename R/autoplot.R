#' ggplot2 views of a fit
#'
#' With ggplot2 installed, `autoplot()` draws the views of
#' [plot()][plot.velmora_fit] as a ggplot object that can be themed and
#' extended: `type = "words"` one facet of top words per sentiment-topic pair,
#' bars coloured by label (every topic, in one plot); `"sentiment"` the
#' distribution of the documents' label probabilities under the call of
#' [doc_sentiment()] (by default its self-trained call; `method`, named in
#' the title) and `"topics"` each topic's mean share of a document with its
#' 95% interval. The methods are
#' registered when ggplot2 is loaded; velmora does not need ggplot2 otherwise.
#'
#' @param object A model fitted by [jst()] or [jst_reversed()].
#' @param type `"words"`, `"sentiment"` or `"topics"`.
#' @param n,by,sentiments,topics,chain,method As for [plot()][plot.velmora_fit].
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
                                 by = c("probability", "term_score", "frex", "lift"),
                                 sentiments = NULL, topics = NULL, ncol = NULL,
                                 chain = NULL, method = c("self_trained", "mixture", "words"), ...) {
  call <- sys.call()
  check_fit(object, "object", call)
  type <- check_choice(type, c("words", "sentiment", "topics"), "type", call,
    aliases = c(topic = "topics")
  )
  if (type == "words") {
    return(autoplot_words(object, n, by, sentiments, topics, ncol, chain, call))
  }
  view <- mixture_view(object, type, chain, method, missing(method), call)
  if (type == "topics") {
    shares <- view$shares
    shares$caption <- factor(shares$caption, levels = rev(shares$caption))
    return(
      ggplot2::ggplot(shares, ggplot2::aes(
        x = .data$estimate, xmin = .data$lower, xmax = .data$upper, y = .data$caption
      )) +
        ggplot2::geom_pointrange(colour = shares$colour, na.rm = TRUE) +
        ggplot2::expand_limits(x = 0) +
        ggplot2::labs(x = view$share_label, y = NULL, title = view$share_title) +
        ggplot2::theme_minimal()
    )
  }
  long <- data.frame(
    level = factor(rep(view$captions, each = nrow(view$data)), levels = rev(view$captions)),
    value = unlist(view$data[view$levels], use.names = FALSE)
  )
  # Levels down the side, so that topics named by their words can be read.
  ggplot2::ggplot(long, ggplot2::aes(x = .data$value, y = .data$level)) +
    ggplot2::geom_boxplot(fill = rev(rep_len(view$colours, length(view$levels))), outlier.size = 0.5) +
    ggplot2::scale_x_continuous(limits = c(0, 1)) +
    ggplot2::labs(
      x = view$label, y = NULL,
      title = sprintf("%s over %s documents%s", view$label, format_count(nrow(view$data)), view$note)
    ) +
    ggplot2::theme_minimal()
}

autoplot_words <- function(object, n, by, sentiments, topics, ncol, chain, call) {
  view <- words_view(object, n, by, sentiments, topics, chain, call)
  words <- view$words
  by <- view$by
  sentiments <- view$sentiments
  topics <- view$topics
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
  colours <- view$colours
  # A fit of several chains marks the panels of topics not every chain found.
  unstable <- unique(paste(words$sentiment, words$topic)[words$stable %in% FALSE])
  wrap <- ggplot2::label_wrap_gen(multi_line = FALSE)
  labeller <- function(labels) {
    out <- wrap(labels)
    marked <- paste(labels[[1L]], labels[[2L]]) %in% unstable
    out[[1L]][marked] <- paste(out[[1L]][marked], "(unstable)")
    out
  }
  ggplot2::ggplot(words, ggplot2::aes(x = .data$value, y = .data$entry, fill = .data$sentiment)) +
    ggplot2::geom_col(show.legend = FALSE) +
    ggplot2::facet_wrap(ggplot2::vars(.data$sentiment, .data$topic),
      scales = "free_y", ncol = ncol, labeller = labeller
    ) +
    ggplot2::scale_y_discrete(labels = function(x) sub("\r.*$", "", x)) +
    ggplot2::scale_fill_manual(values = colours) +
    ggplot2::labs(x = ranking_axis[[by]], y = NULL) +
    ggplot2::theme_minimal()
}

#' @rdname sentiment_by
#' @order 3
#' @param object A result of `sentiment_by()`, for `autoplot()`.
#' @exportS3Method ggplot2::autoplot
autoplot.velmora_by <- function(object, measure = NULL, ...) {
  check_by_result(object, "object", sys.call())
  panels <- by_panels(object, measure, sys.call())
  rows <- panels$rows
  labels <- levels(rows$sentiment)
  colours <- stats::setNames(sentiment_colours(labels), labels)
  ylab <- measure_axis[[panels$measure]]
  if (panels$timed) {
    # Runs of periods with documents are drawn apart; a run of one period is
    # a point with its interval.
    drawn <- rows[!is.na(rows$run), , drop = FALSE]
    drawn$line <- interaction(drawn$sentiment, drawn$run, drop = TRUE)
    runs <- drawn[!drawn$single, , drop = FALSE]
    singles <- drawn[drawn$single, , drop = FALSE]
    plot <- ggplot2::ggplot(drawn, ggplot2::aes(
      x = .data$period, y = .data$estimate, ymin = .data$lower, ymax = .data$upper,
      colour = .data$sentiment, fill = .data$sentiment, group = .data$line
    )) +
      ggplot2::geom_ribbon(data = runs, alpha = 0.25, colour = NA, na.rm = TRUE) +
      ggplot2::geom_line(data = runs, linewidth = 0.8, na.rm = TRUE) +
      ggplot2::geom_pointrange(data = singles, na.rm = TRUE) +
      ggplot2::scale_fill_manual(values = colours) +
      ggplot2::labs(x = sprintf("Period (%s)", panels$unit), y = ylab, colour = "Sentiment", fill = "Sentiment")
  } else {
    dodge <- ggplot2::position_dodge(width = 0.4)
    plot <- ggplot2::ggplot(rows, ggplot2::aes(
      x = .data$group, y = .data$estimate, ymin = .data$lower, ymax = .data$upper,
      colour = .data$sentiment
    )) +
      ggplot2::geom_pointrange(position = dodge, na.rm = TRUE) +
      ggplot2::labs(x = if (is.null(panels$group_title)) NULL else panels$group_title, y = ylab,
        colour = "Sentiment")
  }
  plot +
    ggplot2::facet_wrap(ggplot2::vars(.data$panel)) +
    ggplot2::labs(title = panels$title) +
    ggplot2::scale_colour_manual(values = colours) +
    ggplot2::expand_limits(y = 0) +
    ggplot2::theme_minimal()
}

#' ggplot2 view of a comparison of settings
#'
#' With ggplot2 installed, `autoplot()` draws what
#' [plot()][plot.velmora_settings] draws for a result of [compare_settings()]:
#' each measure against the number of sweeps (on a log scale when no setting
#' has 0 sweeps), one facet per measure with its own scale, one line per
#' model and number of topics, with the range over the chains.
#'
#' @param object The result of [compare_settings()].
#' @param measures The measures to draw, one facet each.
#' @param ... Not used.
#' @return A ggplot object.
#' @examples
#' if (requireNamespace("ggplot2", quietly = TRUE)) {
#'   set.seed(1)
#'   settings <- compare_settings(reviews_dtm, sentiment_lexicon,
#'     n_topics = c(2, 4), n_iter = c(10, 40), model = "jst", chains = 2,
#'     verbose = FALSE)
#'   ggplot2::autoplot(settings)
#' }
#' @exportS3Method ggplot2::autoplot
autoplot.velmora_settings <- function(object, measures = c("perplexity", "log_lik", "coherence",
                                                           "npmi", "agreement", "stability", "seconds"), ...) {
  call <- sys.call()
  check_dots(list(...), character(), "autoplot", call)
  view <- settings_view(object, measures, "object", call)
  long <- view$data[!is.na(view$data$value), ]
  long$measure <- factor(settings_titles[long$measure], levels = settings_titles[view$measures])
  long$setting <- factor(long$setting, levels = view$lines)
  ggplot2::ggplot(long, ggplot2::aes(
    x = .data$n_iter, y = .data$value, colour = .data$setting, shape = .data$setting
  )) +
    ggplot2::geom_errorbar(ggplot2::aes(ymin = .data$low, ymax = .data$high), width = 0.03,
      na.rm = TRUE) +
    ggplot2::geom_line() +
    ggplot2::geom_point(size = 2) +
    ggplot2::facet_wrap(ggplot2::vars(.data$measure), scales = "free_y",
      labeller = ggplot2::label_wrap_gen(width = 30)) +
    ggplot2::scale_x_continuous(trans = if (view$log == "x") "log10" else "identity", breaks = view$sweeps) +
    ggplot2::scale_colour_manual(values = stats::setNames(view$colours, view$lines)) +
    ggplot2::scale_shape_manual(values = stats::setNames(view$symbols, view$lines)) +
    ggplot2::labs(x = "Gibbs sweeps (n_iter)", y = NULL, colour = view$legend, shape = view$legend) +
    ggplot2::theme_minimal()
}
