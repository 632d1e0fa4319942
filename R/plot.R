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

measure_axis <- list(
  "label share" = "P(label) in the group",
  "pair share" = "P(label, topic) in the group",
  "topic sentiment" = "P(label | topic) in the group"
)

# One group label per row: the grouping columns joined with " / ".
group_labels <- function(x) {
  cols <- attr(x, "group_columns")
  labels <- do.call(paste, c(lapply(x[cols], as.character), sep = " / "))
  factor(labels, levels = unique(labels))
}

# The rows of one measure with their panel: one panel for label shares, one
# per topic for topic sentiment, one per label-topic pair for pair shares.
by_panels <- function(x, measure, call) {
  measures <- levels(x$measure)[levels(x$measure) %in% as.character(x$measure)]
  measure <- check_choice(measure, measures, "measure", call)
  rows <- unclass_by(x)[x$measure == measure, , drop = FALSE]
  rows$group <- group_labels(x)[x$measure == measure]
  rows$panel <- switch(measure,
    "label share" = factor("label share"),
    "topic sentiment" = rows$topic,
    "pair share" = factor(paste(rows$sentiment, rows$topic, sep = " / "),
      levels = unique(paste(rows$sentiment, rows$topic, sep = " / "))
    )
  )
  list(rows = rows, measure = measure)
}

#' @rdname sentiment_by
#' @order 2
#' @param x A result of `sentiment_by()`.
#' @param measure The measure to draw: `"label share"`, `"pair share"` or
#'   `"topic sentiment"`.
#' @param ... Passed to [graphics::plot()] for each panel.
#' @export
plot.velmora_by <- function(x, measure = "label share", ...) {
  call <- sys.call()
  panels <- by_panels(x, measure, call)
  rows <- panels$rows
  labels <- levels(rows$sentiment)
  colours <- stats::setNames(sentiment_colours(labels), labels)
  n_panels <- nlevels(droplevels(rows$panel))
  shown <- unique(as.character(rows$sentiment))
  legend <- length(shown) > 1L
  old <- graphics::par(
    mfrow = rev(grDevices::n2mfrow(n_panels)), mar = c(4, 4, 2.5, 1),
    oma = c(if (legend) 1.5 else 0, 0, 0, 0), cex = if (n_panels > 1L) 0.8 else 1
  )
  on.exit(graphics::par(old))
  groups <- levels(rows$group)
  offset <- stats::setNames(
    (seq_along(shown) - (length(shown) + 1) / 2) * 0.12, shown
  )
  for (p in levels(droplevels(rows$panel))) {
    r <- rows[rows$panel == p, ]
    xpos <- as.integer(r$group) + offset[as.character(r$sentiment)]
    top <- max(c(r$upper, r$estimate), na.rm = TRUE)
    args <- utils::modifyList(list(
      x = xpos, y = r$estimate, xlim = c(0.5, length(groups) + 0.5), ylim = c(0, top),
      xaxt = "n", pch = 19, col = colours[as.character(r$sentiment)],
      xlab = "", ylab = measure_axis[[panels$measure]], main = p
    ), list(...))
    do.call(graphics::plot, args)
    # Every group gets its name, even when the names are crowded.
    graphics::axis(1,
      at = seq_along(groups), labels = groups, las = if (length(groups) > 4L) 2 else 1,
      gap.axis = -1
    )
    ok <- !is.na(r$lower)
    graphics::segments(xpos[ok], r$lower[ok], xpos[ok], r$upper[ok], col = colours[as.character(r$sentiment)][ok])
  }
  if (legend) {
    # One legend for all panels, in the outer margin below them.
    graphics::par(fig = c(0, 1, 0, 1), oma = c(0, 0, 0, 0), mar = c(0, 0, 0, 0), new = TRUE)
    graphics::plot.new()
    graphics::legend("bottom", legend = shown, col = colours[shown], pch = 19, bty = "n", horiz = TRUE)
  }
  invisible(x)
}

#' Plot a comparison of settings
#'
#' Draws each measure of [compare_settings()] against the number of sweeps
#' (on a log scale), one line per model and number of topics.
#'
#' @param x The result of [compare_settings()].
#' @param measures The measures to draw, one panel each.
#' @param ... Passed to [graphics::matplot()]; they override the defaults.
#' @return `x`, invisibly.
#' @examples
#' set.seed(1)
#' settings <- compare_settings(reviews_dtm, sentiment_lexicon,
#'   n_topics = c(2, 4), n_iter = c(10, 40), model = "jst", chains = 2,
#'   verbose = FALSE)
#' plot(settings, measures = c("perplexity", "agreement"))
#' @export
plot.velmora_settings <- function(x, measures = c("perplexity", "log_lik", "coherence",
                                                  "agreement", "seconds"), ...) {
  call <- sys.call()
  measures <- check_some(measures, c("perplexity", "log_lik", "coherence", "agreement", "seconds"),
    "measures", call
  )
  titles <- c(
    perplexity = "Held-out perplexity (lower is better)",
    log_lik = "Log-likelihood per token",
    coherence = "Mean topic coherence (UMass)",
    agreement = "Agreement of chains on labels",
    seconds = "Seconds per chain"
  )
  line <- paste(x$model, x$n_topics)
  lines <- unique(line)
  sweeps <- sort(unique(x$n_iter))
  old <- graphics::par(mfrow = grDevices::n2mfrow(length(measures) + 1L), mar = c(4, 4, 2, 0.5))
  on.exit(graphics::par(old))
  for (m in measures) {
    values <- vapply(lines, function(l) {
      rows <- x[line == l, ]
      rows[[m]][match(sweeps, rows$n_iter)]
    }, numeric(length(sweeps)))
    values <- matrix(values, nrow = length(sweeps))
    if (all(is.na(values))) {
      graphics::plot.new()
      graphics::title(main = titles[[m]])
      graphics::text(0.5, 0.5, "not measured")
      next
    }
    args <- utils::modifyList(list(
      type = "b", lty = 1, pch = 19, col = seq_along(lines), log = if (min(sweeps) > 0) "x" else "",
      xlab = "sweeps (n_iter)", ylab = m, main = titles[[m]], xaxt = "n"
    ), list(...))
    do.call(graphics::matplot, c(list(sweeps, values), args))
    graphics::axis(1, at = sweeps)
  }
  graphics::plot.new()
  graphics::legend("center",
    legend = sprintf("%s, %s topics", sub(" .*", "", lines), sub(".* ", "", lines)),
    col = seq_along(lines), lty = 1, pch = 19, bty = "n"
  )
  invisible(x)
}
