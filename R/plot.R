#' Plot a fitted model
#'
#' Base-graphics views of a fit. `type = "words"` draws one bar chart of top
#' words per sentiment-topic pair, coloured by sentiment label, with the
#' labels as rows and the topics as columns, all on one scale. Every topic is
#' drawn: `per_page` topics to a page (by default as many as the device has
#' room for, so that a page of usual size holds four or five), and on an
#' interactive device the plot asks before each new page, as
#' [plot.lm()][stats::plot.lm] does. A file device keeps every page only when
#' its file name has a page number in it, such as `png("words-%d.png")`;
#' `page =` draws one page alone, and `autoplot()` (with ggplot2) draws every
#' topic in one plot. `type = "sentiment"` draws the distribution over the
#' documents of each label's probability under the document call of
#' [doc_sentiment()] (by default its self-trained call, as in every verb;
#' `method`, named in the title), as box plots on a common 0 to 1 scale.
#' `type = "topics"` (or `"topic"`) draws each topic's (for JST each
#' label-topic pair's) mean share of a document ([doc_topics()], over the
#' documents with tokens) as a point with its 95% interval, one row per topic
#' named with its three most probable words: a topic's share is near 0 in
#' most documents and large in a few, so a box plot of it would be flat at 0.
#'
#' @param x A model fitted by [jst()] or [jst_reversed()].
#' @param type `"words"`, `"sentiment"` or `"topics"` (`"topic"` too, as
#'   [predict()][predict.velmora_fit] spells it).
#' @param n Number of words per pair (for `type = "words"`).
#' @param by Rank words by `"probability"`, `"term_score"`, `"frex"` or
#'   `"lift"` (see [top_words()]).
#' @param sentiments,topics The labels and topics to show (names or numbers)
#'   for `type = "words"`; by default all of them.
#' @param per_page Number of topics per page for `type = "words"`; by
#'   default as many as fit the width of the device (at least one).
#' @param page For `type = "words"`, the page to draw alone, by number; by
#'   default every page.
#' @param ask Ask before drawing each new page; by default when there is more
#'   than one page and the device is interactive.
#' @param method For `type = "sentiment"`, the call of [doc_sentiment()]:
#'   `"self_trained"`, `"mixture"` or `"words"`.
#' @param chain For a fit of several chains: the chain to show. By default
#'   `type = "sentiment"` shows the call as [doc_sentiment()] makes it from
#'   the chains together, and the other types the chains combined, their
#'   topics matched to chain 1's (see [topic_alignment()]).
#' @param only_stable For `type = "words"` and a fit of several chains, draw
#'   only the stable topics (see [topic_alignment()]); without it, the
#'   panels of unstable ones say "(unstable)" in their title.
#' @param ... Passed to [graphics::barplot()] or [graphics::boxplot()]; they
#'   override the defaults (such as `main` or `col`).
#' @return The plotted data, invisibly: the rows of [top_words()] shown, the
#'   data frame of [doc_sentiment()], or for `"topics"` one row per topic
#'   (`level`, `caption`, `estimate`, `lower`, `upper`, `colour`).
#' @seealso `autoplot()` methods for ggplot2: [autoplot.velmora_fit()].
#' @examples
#' set.seed(1)
#' fit <- jst(reviews_dtm, sentiment_lexicon, n_topics = 3, n_iter = 20,
#'   verbose = FALSE)
#' plot(fit, n = 5)
#' plot(fit, type = "sentiment")
#' \donttest{
#' # Every page of a fit with many topics, one file each.
#' fit10 <- jst(reviews_dtm, sentiment_lexicon, n_topics = 10, n_iter = 20,
#'   verbose = FALSE)
#' files <- file.path(tempdir(), "words-%d.png")
#' png(files)
#' plot(fit10)
#' dev.off()
#' plot(fit10, page = 2)
#' }
#' @export
plot.velmora_fit <- function(x, type = c("words", "sentiment", "topics"), n = 8,
                             by = c("probability", "term_score", "frex", "lift"),
                             sentiments = NULL, topics = NULL, per_page = NULL,
                             ask = NULL, chain = NULL, page = NULL,
                             method = c("self_trained", "mixture", "words"),
                             only_stable = FALSE, ...) {
  call <- sys.call()
  check_fit(x, "x", call)
  type <- check_choice(type, c("words", "sentiment", "topics"), "type", call,
    aliases = c(topic = "topics")
  )
  if (type == "words") {
    return(invisible(plot_words(x, n, by, sentiments, topics, per_page, ask, chain, page, call,
      only_stable, ...)))
  }
  view <- mixture_view(x, type, chain, method, missing(method), call)
  if (type == "topics") {
    return(invisible(plot_topic_shares(view, x, chain, ...)))
  }
  # Names written upwards when they would not fit side by side.
  vertical <- length(view$levels) > 6L ||
    sum(graphics::strwidth(view$captions, units = "inches")) > 0.8 * graphics::par("pin")[1L]
  args <- utils::modifyList(
    list(ylim = c(0, 1), ylab = view$label, col = view$colours, las = if (vertical) 2 else 1,
         names = view$captions,
         main = sprintf("%s over %s documents%s%s", view$label, format_count(nrow(view$data)),
           view$note,
           chain_note(x, chain, averaged = type == "sentiment"))),
    list(...)
  )
  if (vertical) {
    # Room below the plot for the names written upwards.
    mai <- graphics::par("mai")
    mai[1] <- max(graphics::strwidth(view$captions, units = "inches")) + 0.35
    old <- graphics::par(mai = mai)
    on.exit(graphics::par(old))
  }
  do.call(graphics::boxplot, c(list(view$data[view$levels]), args))
  invisible(view$data)
}

# Each topic's (or pair's) mean share of the documents as a point with its
# interval, one row per topic named by its words. Shares are near 0 in most
# documents and large in a few, so their boxes would be flat at 0 under a
# column of outliers; the mean is the topic's share of the corpus.
plot_topic_shares <- function(view, fit, chain, ...) {
  shares <- view$shares
  y <- rev(seq_len(nrow(shares)))
  cex <- if (nrow(shares) > 20L) 0.75 else 0.9
  mai <- graphics::par("mai")
  mai[2] <- max(graphics::strwidth(shares$caption, units = "inches", cex = cex)) + 0.3
  old <- graphics::par(mai = mai)
  on.exit(graphics::par(old))
  args <- utils::modifyList(list(
    x = shares$estimate, y = y, xlim = c(0, max(shares$upper, na.rm = TRUE) * 1.04),
    ylim = c(0.5, nrow(shares) + 0.5), yaxt = "n", pch = 19, col = shares$colour,
    xlab = view$share_label, ylab = "",
    # The chains on a line of their own, so that the title fits a panel of usual width.
    main = paste(Filter(nzchar, c(view$share_title, sub("^, ", "", chain_note(fit, chain, averaged = FALSE)))),
      collapse = "\n")
  ), list(...))
  do.call(graphics::plot, args)
  graphics::abline(h = y, col = "grey92")
  graphics::segments(shares$lower, y, shares$upper, y, col = shares$colour, lwd = 2)
  graphics::points(shares$estimate, y, pch = 19, col = shares$colour)
  graphics::axis(2, at = y, labels = shares$caption, las = 1, cex.axis = cex, gap.axis = -1)
  shares
}

# What the "sentiment" and "topics" views of a fit draw, in plot() and
# autoplot() alike: the documents' probabilities (`data`), the columns drawn
# (`levels`) and their names on the axis (`captions`: topics named by their
# words), the axis label, the box colours and the note of the call for the
# title. `default`: no method was given.
mixture_view <- function(fit, type, chain, method, default, call) {
  if (type == "sentiment") {
    data <- sentiment_call(fit, method, chain, default, call)
    return(list(
      data = data, levels = fit$sentiments, captions = fit$sentiments,
      label = "P(label | document)", colours = sentiment_colours(fit$sentiments),
      note = sprintf(" (method = \"%s\")", attr(data, "method"))
    ))
  }
  data <- topics_of(read_fit(fit, call = call, chain = chain, checked = TRUE))
  levels <- setdiff(names(data), c("document", "topic"))
  captions <- topic_captions(chain_fit(fit, if (is.null(chain)) 1L else chain, call), levels)
  # A fit of several chains says which topics every chain found.
  stable <- pair_stability(fit)
  if (!is.null(stable)) {
    stable <- if (topics_per_label(fit)) as.vector(t(stable)) else apply(stable, 2L, all)
    captions[!stable] <- paste(captions[!stable], "(unstable)")
  }
  label <- if (topics_per_label(fit)) "P(label, topic | document)" else "P(topic | document)"
  colours <- rep_len(topic_colours(fit), length(levels))
  # Documents without tokens hold the prior's mixture, not a share of theirs.
  used <- data[fit$doc_length > 0, levels, drop = FALSE]
  n <- nrow(used)
  estimate <- colMeans(used)
  se <- apply(used, 2L, stats::sd) / sqrt(n)
  half <- if (n > 1L) stats::qt(0.975, n - 1L) * se else NA_real_
  shares <- data.frame(
    level = levels, caption = captions, estimate = unname(estimate),
    lower = unname(pmax(0, estimate - half)), upper = unname(pmin(1, estimate + half)),
    colour = colours, stringsAsFactors = FALSE
  )
  if (!is.null(stable)) shares$stable <- stable
  list(
    data = data, levels = levels, captions = captions, label = label, colours = colours, note = "",
    shares = shares,
    share_label = sprintf("Mean %s over the documents, with its 95%% interval", label),
    share_title = sprintf("%s: mean share of a document, over %s documents",
      if (topics_per_label(fit)) "Label-topic pairs" else "Topics", format_count(n))
  )
}

# The document call that the sentiment views draw: doc_sentiment()'s, with
# its default unless a method is given.
sentiment_call <- function(fit, method, chain, default, call = NULL) {
  sentiment_of(choose_call(read_fit(fit, call = call, chain = chain, checked = TRUE), method, !default))
}

# What the words plots draw, in plot() and autoplot() alike: the rows of
# top_words() of the labels and topics picked, the ranking, and a colour per
# label.
words_view <- function(fit, n, by, sentiments, topics, chain, call) {
  n <- check_count(n, "n", min = 1, call = call)
  sentiments <- pick_levels(sentiments, fit$sentiments, "sentiments", call)
  topics <- pick_levels(topics, fit$topics, "topics", call)
  by <- check_choice(by, word_rankings, "by", call)
  words <- top_words_of(read_fit(fit, call = call, chain = chain, checked = TRUE), n, by)
  words <- words[words$sentiment %in% sentiments & words$topic %in% topics, ]
  list(words = words, by = by, sentiments = sentiments, topics = topics,
    colours = stats::setNames(sentiment_colours(fit$sentiments), fit$sentiments))
}

plot_words <- function(x, n, by, sentiments, topics, per_page, ask, chain, page, call,
                       only_stable = FALSE, ...) {
  if (!is.null(per_page)) per_page <- check_count(per_page, "per_page", min = 1, call = call)
  only_stable <- check_only_stable(only_stable, x, call)
  view <- words_view(x, n, by, sentiments, topics, chain, call)
  words <- view$words
  by <- view$by
  sentiments <- view$sentiments
  topics <- view$topics
  colours <- view$colours
  if (only_stable) {
    # A topic none of whose shown pairs is stable is left out, and so is a
    # label without a stable pair; the unstable pairs of the rest are blank.
    words <- words[words$stable, ]
    topics <- topics[topics %in% words$topic]
    sentiments <- sentiments[sentiments %in% words$sentiment]
    if (length(topics) == 0L) {
      abort_input("No topic shown is stable across the chains; see `topic_alignment()`.", call)
    }
  }

  # Room on the left for the longest word, in inches at the panel text size.
  cex <- 0.8
  left <- max(graphics::strwidth(words$word, units = "inches", cex = cex)) + 0.15
  if (is.null(per_page)) {
    # A panel wants its words and an inch of bars.
    per_page <- max(1L, floor(graphics::par("din")[1L] / (left + 1.1)))
  }
  pages <- split(topics, ceiling(seq_along(topics) / per_page))
  if (!is.null(page)) {
    k <- check_count(page, "page", min = 1, max = length(pages), call = call)
    pages <- pages[k]
    names(pages) <- k
  }
  if (is.null(ask)) {
    ask <- length(pages) > 1L && grDevices::dev.interactive()
  }
  ask <- check_flag(ask, "ask", call)
  n_pages <- length(split(topics, ceiling(seq_along(topics) / per_page)))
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
        if (nrow(pair) == 0L) {
          graphics::plot.new()
          fit_title(sprintf("%s / %s: unstable, left out", l, z))
          next
        }
        unstable <- isFALSE(pair$stable[1L])
        args <- utils::modifyList(
          list(names.arg = rev(pair$word), horiz = TRUE, las = 1, col = colours[[l]],
               border = NA, xlim = c(0, max(words$value, 0, na.rm = TRUE))),
          list(...)
        )
        title <- args$main
        args$main <- NULL
        do.call(graphics::barplot, c(list(rev(pair$value)), args))
        fit_title(if (is.null(title)) {
          paste0(l, " / ", z, if (unstable) " (unstable)" else "")
        } else {
          title
        })
      }
      # A short last page keeps the columns of the others.
      for (empty in seq_len(columns - length(page))) graphics::plot.new()
    }
    graphics::mtext(page_heading(by, page, x$topics, as.integer(names(pages)[k]), n_pages),
      outer = TRUE, line = 0.3, cex = 0.9
    )
  }, length(sentiments) * columns, call)
  words <- words[words$topic %in% unlist(pages), ]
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
  sprintf("Top words by %s: %s%s", ranking_title[[by]], shown, paged)
}

# A panel title shrunk until it fits the width of the panel.
fit_title <- function(text) {
  width <- graphics::par("pin")[1] + sum(graphics::par("mai")[c(2, 4)]) * 0.8
  size <- graphics::par("cex") * graphics::par("cex.main")
  need <- graphics::strwidth(text, units = "inches", cex = size, font = 2)
  graphics::title(main = text, cex.main = graphics::par("cex.main") * min(1, width / need))
}

# "topic1: food, service, place": each of doc_topics()' columns `levels` (the
# topics, or for JST the label-topic pairs, labels slowest) named with its `n`
# most probable words.
topic_captions <- function(fit, levels, n = 3L) {
  words <- if (topics_per_label(fit)) {
    matrix(fit$phi, nrow = length(fit$vocabulary))
  } else {
    word_given_topic(fit)
  }
  n <- min(n, length(fit$vocabulary))
  top <- apply(words, 2L, function(p) {
    paste(fit$vocabulary[order(p, decreasing = TRUE)[seq_len(n)]], collapse = ", ")
  })
  paste0(levels, ": ", top)
}

# Okabe and Ito's palette, safe for the common colour-vision deficiencies,
# yellow last (faint on white), recycled. The one palette of every plot.
okabe_ito_colours <- c(
  blue = "#0072B2", vermilion = "#D55E00", green = "#009E73", purple = "#CC79A7",
  orange = "#E69F00", sky = "#56B4E9", black = "#000000", grey = "#999999", yellow = "#F0E442"
)
okabe_ito <- function(n) rep_len(unname(okabe_ito_colours), n)

# The boxes of doc_topics(): per label-topic pair in the label's colour when
# topics are per label, otherwise plain.
topic_colours <- function(fit) {
  if (topics_per_label(fit)) rep(sentiment_colours(fit$sentiments), each = length(fit$topics)) else "grey50"
}

# One colour per label: blue for positive, vermilion for negative and grey for
# neutral; other labels take the palette's other hues.
sentiment_colours <- function(sentiments) {
  known <- stats::setNames(okabe_ito_colours[c("blue", "vermilion", "grey")],
    c("positive", "negative", "neutral"))
  out <- unname(known[tolower(sentiments)])
  others <- okabe_ito_colours[c("green", "purple", "orange", "sky", "yellow", "black")]
  missing <- which(is.na(out))
  out[missing] <- rep_len(unname(others), length(missing))
  out
}

# The title of a one-panel plot: the measure, and for prevalence its call.
measure_title <- function(x, measure) {
  if (measure != "prevalence") return(measure)
  sprintf("Prevalence (estimator \"%s\", doc_sentiment(method = \"%s\"))",
    attr(x, "estimator"), attr(x, "method"))
}

measure_axis <- list(
  "prevalence" = "Share of the documents",
  "label share" = "P(label) in the group",
  "pair share" = "P(label, topic) in the group",
  "topic sentiment" = "P(label | topic) in the group"
)

# One group label per row: the grouping columns joined with " / ".
group_labels <- function(x) {
  cols <- attr(x, "group_columns")
  if (length(cols) == 0L) return(factor(rep("all documents", nrow(x))))
  labels <- do.call(paste, c(lapply(x[cols], as.character), sep = " / "))
  factor(labels, levels = unique(labels))
}

# The rows of one measure with their panel: one panel for label-level
# measures, one per topic for topic sentiment, one per label-topic pair for
# pair shares; over time, also one per group.
by_panels <- function(x, measure, call) {
  measures <- by_measures[by_measures %in% as.character(x$measure)]
  if (is.null(measure)) measure <- measures[1L]
  measure <- check_choice(measure, measures, "measure", call)
  rows <- unclass_by(x)[x$measure == measure, , drop = FALSE]
  rows$group <- group_labels(x)[x$measure == measure]
  panel <- switch(measure,
    "topic sentiment" = as.character(rows$topic),
    "pair share" = paste(rows$sentiment, rows$topic, sep = " / "),
    rep("", nrow(rows))
  )
  timed <- !is.null(attr(x, "time_column"))
  if (timed && length(attr(x, "group_columns")) > 0L) {
    panel <- ifelse(nzchar(panel), paste(rows$group, panel, sep = ": "), as.character(rows$group))
  }
  titled <- all(!nzchar(panel))
  if (titled) panel <- rep(measure_title(x, measure), nrow(rows))
  rows$panel <- factor(panel, levels = unique(panel))
  group_title <- if (length(attr(x, "group_columns"))) paste(attr(x, "group_columns"), collapse = " / ")
  if (timed) rows <- series_runs(rows)
  list(rows = rows, measure = measure, timed = timed, group_title = group_title,
    unit = attr(x, "unit"),
    # The title over all panels, when the panels do not carry it.
    title = if (!titled) {
      paste0(measure_title(x, measure), if (!is.null(group_title)) paste(" by", group_title))
    })
}

# Over time, each line of a panel (a label's series) is drawn in runs of
# periods with documents: `run` numbers them within the line, so that lines
# and bands break where a period has none, and `single` marks a run of one
# period, drawn as a point with its interval since a line of one period
# shows nothing.
series_runs <- function(rows) {
  rows <- rows[order(rows$panel, rows$sentiment, rows$period), , drop = FALSE]
  line <- paste(as.integer(rows$panel), as.integer(rows$sentiment))
  empty <- is.na(rows$estimate)
  run <- stats::ave(as.integer(empty), line, FUN = cumsum)
  rows$run <- ifelse(empty, NA_integer_, run)
  key <- paste(line, rows$run)
  rows$single <- !empty & stats::ave(rep(1L, nrow(rows)), key, FUN = length) == 1L
  rownames(rows) <- NULL
  rows
}

#' @rdname sentiment_by
#' @order 2
#' @param x A result of `sentiment_by()`.
#' @param ... For `plot()`, passed to [graphics::plot()] for each panel; for
#'   `print()`, to the data frame's print method.
#' @export
plot.velmora_by <- function(x, measure = NULL, ...) {
  call <- sys.call()
  check_by_result(x, "x", call)
  panels <- by_panels(x, measure, call)
  rows <- panels$rows
  labels <- levels(rows$sentiment)
  colours <- stats::setNames(sentiment_colours(labels), labels)
  n_panels <- nlevels(droplevels(rows$panel))
  shown <- unique(as.character(rows$sentiment))
  legend <- length(shown) > 1L
  cex <- if (n_panels > 1L) 0.8 else 1
  # Group names written upwards take the room they need below the axis,
  # with the axis title beneath them.
  bottom <- 4.5
  if (!panels$timed) {
    groups <- levels(droplevels(rows$group))
    if (length(groups) > 4L) {
      width <- max(graphics::strwidth(groups, units = "inches", cex = cex))
      bottom <- max(bottom, width / graphics::par("csi") / cex + 3)
    }
  }
  old <- graphics::par(
    mfrow = rev(grDevices::n2mfrow(n_panels)), mar = c(bottom, 4, 2.5, 1),
    oma = c(if (legend) 2.5 else 0, 0, if (is.null(panels$title)) 0 else 2, 0), cex = cex
  )
  on.exit(graphics::par(old))
  ylab <- measure_axis[[panels$measure]]
  top <- max(c(rows$upper, rows$estimate), na.rm = TRUE)
  if (!is.finite(top)) top <- 1
  for (p in levels(droplevels(rows$panel))) {
    r <- rows[rows$panel == p, ]
    passing_dots(if (panels$timed) {
      time_panel(r, p, colours, ylab, c(0, top), panels$unit, ...)
    } else {
      group_panel(r, p, colours, shown, ylab, c(0, top), panels$group_title, bottom, ...)
    }, list(...), "the plotting functions", call)
  }
  if (!is.null(panels$title)) {
    graphics::mtext(panels$title, outer = TRUE, line = 0.5, font = 2, cex = 1)
  }
  if (legend) {
    # One legend for all panels, in the outer margin below them.
    graphics::par(fig = c(0, 1, 0, 1), oma = c(0, 0, 0, 0), mar = c(0, 0, 0, 0), new = TRUE)
    graphics::plot.new()
    graphics::legend("bottom", legend = shown, col = colours[shown], pch = 19, lwd = if (panels$timed) 2 else NA,
      bty = "n", horiz = TRUE, title = "Sentiment", title.adj = 0)
  }
  invisible(x)
}

group_panel <- function(r, p, colours, shown, ylab, ylim, group_title, bottom, ...) {
  groups <- levels(droplevels(r$group))
  offset <- stats::setNames((seq_along(shown) - (length(shown) + 1) / 2) * 0.12, shown)
  xpos <- match(as.character(r$group), groups) + offset[as.character(r$sentiment)]
  args <- utils::modifyList(list(
    x = xpos, y = r$estimate, xlim = c(0.5, length(groups) + 0.5), ylim = ylim,
    xaxt = "n", pch = 19, col = colours[as.character(r$sentiment)],
    xlab = "", ylab = ylab, main = p
  ), list(...))
  do.call(graphics::plot, args)
  # Every group gets its name, even when the names are crowded.
  graphics::axis(1,
    at = seq_along(groups), labels = groups, las = if (length(groups) > 4L) 2 else 1,
    gap.axis = -1
  )
  if (!is.null(group_title) && is.null(list(...)$xlab)) {
    graphics::title(xlab = group_title, line = bottom - 1.8)
  }
  ok <- !is.na(r$lower)
  graphics::segments(xpos[ok], r$lower[ok], xpos[ok], r$upper[ok], col = colours[as.character(r$sentiment)][ok])
}

# Lines with bands over the periods, broken where a period has no documents;
# a period alone between empty ones is a point with its interval.
time_panel <- function(r, p, colours, ylab, ylim, unit, ...) {
  args <- utils::modifyList(list(
    x = range(r$period), y = ylim, type = "n", xlab = sprintf("Period (%s)", unit), ylab = ylab,
    main = p
  ), list(...))
  do.call(graphics::plot, args)
  for (l in unique(as.character(r$sentiment))) {
    s <- r[r$sentiment == l & !is.na(r$run), ]
    for (k in unique(s$run)) {
      seg <- s[s$run == k, ]
      if (seg$single[1L]) {
        if (!is.na(seg$lower)) {
          graphics::segments(seg$period, seg$lower, seg$period, seg$upper, col = colours[[l]], lwd = 2)
        }
        graphics::points(seg$period, seg$estimate, col = colours[[l]], pch = 19)
        next
      }
      if (!anyNA(seg$lower)) {
        graphics::polygon(c(seg$period, rev(seg$period)), c(seg$lower, rev(seg$upper)),
          col = grDevices::adjustcolor(colours[[l]], 0.25), border = NA)
      }
      graphics::lines(seg$period, seg$estimate, col = colours[[l]], lwd = 2)
    }
  }
}

#' Plot a comparison of settings
#'
#' Draws each measure of [compare_settings()] against the number of sweeps
#' (on a log scale), one line per model and number of topics, each point
#' with a bar over the range of the setting's chains (for the agreement, of
#' its pairs of chains).
#'
#' @param x The result of [compare_settings()].
#' @param measures The measures to draw, one panel each.
#' @param ... Passed to [graphics::plot()]; they override the defaults.
#' @return `x`, invisibly.
#' @examples
#' set.seed(1)
#' settings <- compare_settings(reviews_dtm, sentiment_lexicon,
#'   n_topics = c(2, 4), n_iter = c(10, 40), model = "jst", chains = 2,
#'   verbose = FALSE)
#' plot(settings, measures = c("perplexity", "agreement"))
#' @export
plot.velmora_settings <- function(x, measures = c("perplexity", "log_lik", "coherence",
                                                  "npmi", "agreement", "stability", "seconds"), ...) {
  call <- sys.call()
  view <- settings_view(x, measures, "x", call)
  old <- graphics::par(mfrow = grDevices::n2mfrow(length(view$measures) + 1L), mar = c(4, 4, 2, 0.5))
  on.exit(graphics::par(old))
  for (m in view$measures) {
    d <- view$data[view$data$measure == m & !is.na(view$data$value), ]
    if (nrow(d) == 0L) {
      graphics::plot.new()
      graphics::title(main = settings_titles[[m]])
      graphics::text(0.5, 0.5, "not measured")
      next
    }
    ylim <- range(c(d$value, d$low, d$high), na.rm = TRUE)
    args <- utils::modifyList(list(
      x = range(view$sweeps), y = ylim, type = "n", log = view$log,
      xlab = "Gibbs sweeps (n_iter)", ylab = settings_units[[m]], main = settings_titles[[m]], xaxt = "n"
    ), list(...))
    passing_dots(do.call(graphics::plot, args), list(...), "graphics::plot()", call)
    graphics::axis(1, at = view$sweeps)
    for (k in seq_along(view$lines)) {
      l <- d[d$setting == view$lines[k], ]
      l <- l[order(l$n_iter), ]
      spread <- !is.na(l$low) & l$high > l$low
      if (any(spread)) {
        graphics::segments(l$n_iter[spread], l$low[spread], l$n_iter[spread], l$high[spread],
          col = view$colours[k], lwd = 2)
      }
      graphics::lines(l$n_iter, l$value, col = view$colours[k])
      graphics::points(l$n_iter, l$value, col = view$colours[k], pch = view$symbols[k])
    }
  }
  graphics::plot.new()
  graphics::legend("center", legend = view$lines, col = view$colours, lty = 1, pch = view$symbols,
    bty = "n", title = view$legend)
  invisible(x)
}

# What the settings plots draw, in plot() and autoplot() alike: one row per
# setting and measure with its mean over the chains (`value`) and their
# range (`low`, `high`; NA where the result has no spread), the line of each
# setting with its colour and symbol, and the sweeps' axis.
settings_view <- function(x, measures, arg, call) {
  measures <- check_some(measures, names(settings_titles), "measures", call)
  check_settings_result(x, arg, call)
  line <- setting_lines(x)
  lines <- unique(line)
  spread <- attr(x, "spread", exact = TRUE)
  data <- do.call(rbind, lapply(measures, function(m) {
    # A comparison made before a measure existed lacks its column.
    d <- data.frame(measure = m, setting = line, n_iter = x$n_iter,
      value = if (is.null(x[[m]])) NA_real_ else x[[m]],
      low = NA_real_, high = NA_real_, stringsAsFactors = FALSE)
    if (!is.null(spread)) {
      s <- spread[spread$measure == m, ]
      at <- match(paste(x$model, x$n_topics, x$n_iter), paste(s$model, s$n_topics, s$n_iter))
      d$low <- s$low[at]
      d$high <- s$high[at]
    }
    d
  }))
  sweeps <- sort(unique(x$n_iter))
  list(
    data = data, measures = measures, lines = lines, sweeps = sweeps,
    log = if (min(sweeps) > 0) "x" else "",
    colours = okabe_ito(length(lines)), symbols = rep_len(c(19, 17, 15, 18), length(lines)),
    legend = if (is.null(spread)) "Model and topics" else
      sprintf("Model and topics (the range over %s)", if (attr(x, "chains") > 1L) "the chains" else "one chain")
  )
}

# The measures of compare_settings() in words: panel titles and axis units.
settings_titles <- c(
  perplexity = "Held-out perplexity (lower is better)",
  log_lik = "Log-likelihood per token (higher is better)",
  coherence = "Mean topic coherence, UMass (higher is better)",
  npmi = "Mean topic coherence, NPMI (higher is better)",
  agreement = "Agreement of chains on labels",
  stability = "Topic stability across chains (median similarity)",
  stable = "Share of stable topics",
  seconds = "Sampling time of one chain"
)
settings_units <- c(
  perplexity = "perplexity", log_lik = "log-likelihood per token", coherence = "coherence",
  npmi = "NPMI", agreement = "share of documents", stability = "1 - Hellinger distance",
  stable = "share of topics", seconds = "seconds"
)

# "JST, 3 topics per label" or "reversed, 3 topics": the model and number of
# topics of each row of a comparison; JST's topics are per label, the
# reversed model's shared by the labels.
setting_lines <- function(x) {
  short <- vapply(model_kinds, `[[`, "", "short")
  per_label <- vapply(model_kinds[x$model], `[[`, TRUE, "sentiment_first")
  sprintf("%s, %d topic%s%s", short[x$model], x$n_topics, ifelse(x$n_topics == 1L, "", "s"),
    ifelse(per_label, " per label", ""))
}
