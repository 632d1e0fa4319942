#' Plot a fitted model
#'
#' Base-graphics views of a fit. `type = "words"` draws one bar chart of top
#' words per sentiment-topic pair, coloured by sentiment label, with the
#' labels as rows and the topics as columns. Every topic is drawn: `per_page`
#' topics to a page, and on an interactive device the plot asks before each
#' new page, as [plot.lm()][stats::plot.lm] does. `type = "sentiment"` and
#' `type = "topics"` draw the distribution over the documents of each label's
#' (or topic's) share of the document mixture as box plots
#' (`doc_sentiment(method = "mixture")`, [doc_topics()]).
#'
#' @param x A model fitted by [jst()] or [jst_reversed()].
#' @param type `"words"`, `"sentiment"` or `"topics"`.
#' @param n Number of words per pair (for `type = "words"`).
#' @param by Rank words by `"probability"` or `"term_score"`.
#' @param sentiments,topics The labels and topics to show (names or numbers)
#'   for `type = "words"`; by default all of them.
#' @param per_page Number of topics per page for `type = "words"`.
#' @param ask Ask before drawing each new page; by default when there is more
#'   than one page and the device is interactive.
#' @param chain For a fit of several chains: the chain to show. By default
#'   `type = "sentiment"` shows the label mixtures averaged over the chains,
#'   and the other types show chain 1 (see [doc_sentiment()]).
#' @param ... Passed to [graphics::barplot()] or [graphics::boxplot()]; they
#'   override the defaults (such as `main` or `col`).
#' @return The plotted data, invisibly: the rows of [top_words()] shown, or
#'   the data frame of `doc_sentiment(method = "mixture")` or [doc_topics()].
#' @seealso `autoplot()` methods for ggplot2: [autoplot.velmora_fit()].
#' @examples
#' set.seed(1)
#' fit <- jst(reviews_dtm, sentiment_lexicon, n_topics = 3, n_iter = 20,
#'   verbose = FALSE)
#' plot(fit, n = 5)
#' plot(fit, type = "sentiment")
#' @export
plot.velmora_fit <- function(x, type = c("words", "sentiment", "topics"), n = 8,
                             by = c("probability", "term_score"),
                             sentiments = NULL, topics = NULL, per_page = 4,
                             ask = NULL, chain = NULL, ...) {
  call <- sys.call()
  check_fit(x, "x", call)
  type <- check_choice(type, c("words", "sentiment", "topics"), "type", call)
  if (type == "words") {
    return(invisible(plot_words(x, n, by, sentiments, topics, per_page, ask, chain, call, ...)))
  }
  if (type == "sentiment") {
    data <- doc_sentiment(x, method = "mixture", chain = chain)
    levels <- x$sentiments
    colours <- sentiment_colours(levels)
    label <- "P(label | document)"
  } else {
    data <- doc_topics(x, chain = chain)
    levels <- setdiff(names(data), c("document", "topic"))
    colours <- topic_colours(x)
    label <- if (topics_per_label(x)) "P(label, topic | document)" else "P(topic | document)"
  }
  vertical <- length(levels) > 6L
  args <- utils::modifyList(
    list(ylim = c(0, 1), ylab = label, col = colours, las = if (vertical) 2 else 1,
         main = sprintf("%s over %s documents%s", label, format_count(nrow(data)),
           chain_note(x, chain, averaged = type == "sentiment"))),
    list(...)
  )
  if (vertical) {
    # Room below the plot for the names written upwards.
    mai <- graphics::par("mai")
    mai[1] <- max(graphics::strwidth(levels, units = "inches")) + 0.2
    old <- graphics::par(mai = mai)
    on.exit(graphics::par(old))
  }
  do.call(graphics::boxplot, c(list(data[levels]), args))
  invisible(data)
}

plot_words <- function(x, n, by, sentiments, topics, per_page, ask, chain, call, ...) {
  n <- check_count(n, "n", min = 1, call = call)
  per_page <- check_count(per_page, "per_page", min = 1, call = call)
  sentiments <- pick_levels(sentiments, x$sentiments, "sentiments", call)
  topics <- pick_levels(topics, x$topics, "topics", call)
  by <- check_choice(by, c("probability", "term_score"), "by", call)
  words <- top_words(x, n = n, by = by, chain = chain)
  words <- words[words$sentiment %in% sentiments & words$topic %in% topics, ]
  pages <- split(topics, ceiling(seq_along(topics) / per_page))
  if (is.null(ask)) {
    ask <- length(pages) > 1L && grDevices::dev.interactive()
  }
  ask <- check_flag(ask, "ask", call)
  colours <- stats::setNames(sentiment_colours(x$sentiments), x$sentiments)

  # Room on the left for the longest word, in inches at the panel text size.
  cex <- 0.8
  left <- max(graphics::strwidth(words$word, units = "inches", cex = cex)) + 0.15
  columns <- min(per_page, length(topics))
  old <- graphics::par(
    mfrow = c(length(sentiments), columns), oma = c(0, 0, 1.6, 0),
    mai = c(0.3, left, 0.3, 0.1), cex = cex, mgp = c(1.5, 0.4, 0), tcl = -0.2
  )
  old_ask <- grDevices::devAskNewPage(ask)
  on.exit({
    graphics::par(old)
    grDevices::devAskNewPage(old_ask)
  })
  with_room(for (k in seq_along(pages)) {
    page <- pages[[k]]
    for (l in sentiments) {
      for (z in page) {
        pair <- words[words$sentiment == l & words$topic == z, ]
        args <- utils::modifyList(
          list(names.arg = rev(pair$word), horiz = TRUE, las = 1, col = colours[[l]],
               border = NA, xlim = c(0, max(words$value, 0))),
          list(...)
        )
        title <- args$main
        args$main <- NULL
        do.call(graphics::barplot, c(list(rev(pair$value)), args))
        fit_title(if (is.null(title)) paste(l, z, sep = " / ") else title)
      }
      # A short last page keeps the columns of the others.
      for (empty in seq_len(columns - length(page))) graphics::plot.new()
    }
    graphics::mtext(page_heading(by, page, x$topics, k, length(pages)),
      outer = TRUE, line = 0.3, cex = 0.9
    )
  }, length(sentiments) * columns, call)
  rownames(words) <- NULL
  words
}

# A page of panels larger than the device stops base graphics with "figure
# margins too large"; the error says instead what to change.
with_room <- function(expr, panels, call) {
  too_small <- c("figure margins too large", gettext("figure margins too large", domain = "R-graphics"))
  tryCatch(expr, error = function(e) {
    if (!conditionMessage(e) %in% too_small) stop(e)
    abort_input(sprintf(paste(
      "The plotting device is too small for %d panels of top words; enlarge it, or draw",
      "fewer with `per_page`, `sentiments` or `topics`."
    ), panels), call)
  })
}

# "Top words by probability: topics 5-8 of 10 (page 2 of 3)"
page_heading <- function(by, page, topics, k, n_pages) {
  shown <- if (length(page) == length(topics)) {
    sprintf("all %d topics", length(topics))
  } else if (length(page) == 1L) {
    sprintf("%s of %d topics", page, length(topics))
  } else if (all(diff(match(page, topics)) == 1L)) {
    sprintf("%s to %s of %d topics", page[1], page[length(page)], length(topics))
  } else {
    sprintf("%s of %d topics", paste(page, collapse = ", "), length(topics))
  }
  paged <- if (n_pages > 1L) sprintf(" (page %d of %d)", k, n_pages) else ""
  sprintf("Top words by %s: %s%s", sub("_", " ", by), shown, paged)
}

# A panel title shrunk until it fits the width of the panel.
fit_title <- function(text) {
  width <- graphics::par("pin")[1] + sum(graphics::par("mai")[c(2, 4)]) * 0.8
  size <- graphics::par("cex") * graphics::par("cex.main")
  need <- graphics::strwidth(text, units = "inches", cex = size, font = 2)
  graphics::title(main = text, cex.main = graphics::par("cex.main") * min(1, width / need))
}

# The boxes of doc_topics(): per label-topic pair in the label's colour when
# topics are per label, otherwise plain.
topic_colours <- function(fit) {
  if (topics_per_label(fit)) rep(sentiment_colours(fit$sentiments), each = length(fit$topics)) else "grey80"
}

# One colour per label: blue for positive, vermilion for negative and grey for
# neutral (distinguishable with the common colour-vision deficiencies); other
# labels take hues from the same palette.
sentiment_colours <- function(sentiments) {
  known <- c(positive = "#0072B2", negative = "#D55E00", neutral = "#999999")
  out <- unname(known[tolower(sentiments)])
  others <- c("#009E73", "#CC79A7", "#E69F00", "#56B4E9", "#F0E442", "#000000")
  missing <- which(is.na(out))
  out[missing] <- rep_len(others, length(missing))
  out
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
