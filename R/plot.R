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
#' `method`, named in the title), and `type = "topics"` (or `"topic"`) that of
#' each topic's share of the document mixture ([doc_topics()]), as box plots
#' on a common 0 to 1 scale, each topic named with its three most probable
#' words.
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
#' @param ... Passed to [graphics::barplot()] or [graphics::boxplot()]; they
#'   override the defaults (such as `main` or `col`).
#' @return The plotted data, invisibly: the rows of [top_words()] shown, or
#'   the data frame of [doc_sentiment()] or [doc_topics()].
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
                             method = c("self_trained", "mixture", "words"), ...) {
  call <- sys.call()
  check_fit(x, "x", call)
  type <- check_choice(type, c("words", "sentiment", "topics"), "type", call,
    aliases = c(topic = "topics")
  )
  if (type == "words") {
    return(invisible(plot_words(x, n, by, sentiments, topics, per_page, ask, chain, page, call, ...)))
  }
  view <- mixture_view(x, type, chain, method, missing(method), call)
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

# What the "sentiment" and "topics" views of a fit draw, in plot() and
# autoplot() alike: the documents' probabilities (`data`), the columns drawn
# (`levels`) and their names on the axis (`captions`: topics named by their
# words), the axis label, the box colours and the note of the call for the
# title. `default`: no method was given.
mixture_view <- function(fit, type, chain, method, default, call) {
  if (type == "sentiment") {
    data <- sentiment_call(fit, method, chain, default)
    return(list(
      data = data, levels = fit$sentiments, captions = fit$sentiments,
      label = "P(label | document)", colours = sentiment_colours(fit$sentiments),
      note = sprintf(" (method = \"%s\")", attr(data, "method"))
    ))
  }
  data <- doc_topics(fit, chain = chain)
  levels <- setdiff(names(data), c("document", "topic"))
  list(
    data = data, levels = levels,
    captions = topic_captions(chain_fit(fit, if (is.null(chain)) 1L else chain, call), levels),
    label = if (topics_per_label(fit)) "P(label, topic | document)" else "P(topic | document)",
    colours = topic_colours(fit), note = ""
  )
}

# The document call that the sentiment views draw: doc_sentiment()'s, with
# its default unless a method is given.
sentiment_call <- function(fit, method, chain, default) {
  if (default) doc_sentiment(fit, chain = chain) else doc_sentiment(fit, chain = chain, method = method)
}

plot_words <- function(x, n, by, sentiments, topics, per_page, ask, chain, page, call, ...) {
  n <- check_count(n, "n", min = 1, call = call)
  if (!is.null(per_page)) per_page <- check_count(per_page, "per_page", min = 1, call = call)
  sentiments <- pick_levels(sentiments, x$sentiments, "sentiments", call)
  topics <- pick_levels(topics, x$topics, "topics", call)
  by <- check_choice(by, word_rankings, "by", call)
  words <- top_words(x, n = n, by = by, chain = chain)
  words <- words[words$sentiment %in% sentiments & words$topic %in% topics, ]
  colours <- stats::setNames(sentiment_colours(x$sentiments), x$sentiments)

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
        args <- utils::modifyList(
          list(names.arg = rev(pair$word), horiz = TRUE, las = 1, col = colours[[l]],
               border = NA, xlim = c(0, max(words$value, 0, na.rm = TRUE))),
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
# yellow last (faint on white), recycled.
okabe_ito <- function(n) {
  rep_len(c(
    "#0072B2", "#D55E00", "#009E73", "#CC79A7", "#E69F00", "#56B4E9", "#000000", "#999999",
    "#F0E442"
  ), n)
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
  if (all(!nzchar(panel))) panel <- rep(measure_title(x, measure), nrow(rows))
  rows$panel <- factor(panel, levels = unique(panel))
  list(rows = rows, measure = measure, timed = timed,
    group_title = if (length(attr(x, "group_columns"))) paste(attr(x, "group_columns"), collapse = " / ") else NULL,
    unit = attr(x, "unit"))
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
  old <- graphics::par(
    mfrow = rev(grDevices::n2mfrow(n_panels)), mar = c(4.5, 4, 2.5, 1),
    oma = c(if (legend) 2.5 else 0, 0, 0, 0), cex = if (n_panels > 1L) 0.8 else 1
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
      group_panel(r, p, colours, shown, ylab, c(0, top), panels$group_title, ...)
    }, list(...), "the plotting functions", call)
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

group_panel <- function(r, p, colours, shown, ylab, ylim, group_title, ...) {
  groups <- levels(droplevels(r$group))
  offset <- stats::setNames((seq_along(shown) - (length(shown) + 1) / 2) * 0.12, shown)
  xpos <- match(as.character(r$group), groups) + offset[as.character(r$sentiment)]
  args <- utils::modifyList(list(
    x = xpos, y = r$estimate, xlim = c(0.5, length(groups) + 0.5), ylim = ylim,
    xaxt = "n", pch = 19, col = colours[as.character(r$sentiment)],
    xlab = if (is.null(group_title)) "" else group_title, ylab = ylab, main = p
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

# Lines with ribbons over the periods; each run of periods with documents is
# drawn apart, so that the series break where a period has none.
time_panel <- function(r, p, colours, ylab, ylim, unit, ...) {
  args <- utils::modifyList(list(
    x = range(r$period), y = ylim, type = "n", xlab = sprintf("Period (%s)", unit), ylab = ylab,
    main = p
  ), list(...))
  do.call(graphics::plot, args)
  for (l in unique(as.character(r$sentiment))) {
    s <- r[r$sentiment == l, ]
    s <- s[order(s$period), ]
    run <- cumsum(is.na(s$estimate))
    for (k in unique(run[!is.na(s$estimate)])) {
      seg <- s[run == k & !is.na(s$estimate), ]
      if (!anyNA(seg$lower)) {
        graphics::polygon(c(seg$period, rev(seg$period)), c(seg$lower, rev(seg$upper)),
          col = grDevices::adjustcolor(colours[[l]], 0.25), border = NA)
      }
      graphics::lines(seg$period, seg$estimate, col = colours[[l]], lwd = 2)
      if (nrow(seg) == 1L) graphics::points(seg$period, seg$estimate, col = colours[[l]], pch = 19)
    }
  }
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
  check_settings_result(x, "x", call)
  titles <- settings_titles
  line <- setting_lines(x)
  lines <- unique(line)
  colours <- okabe_ito(length(lines))
  symbols <- rep_len(c(19, 17, 15, 18), length(lines))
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
      type = "b", lty = 1, pch = symbols, col = colours, log = if (min(sweeps) > 0) "x" else "",
      xlab = "Gibbs sweeps (n_iter)", ylab = settings_units[[m]], main = titles[[m]], xaxt = "n"
    ), list(...))
    passing_dots(do.call(graphics::matplot, c(list(sweeps, values), args)), list(...),
      "graphics::matplot()", call)
    graphics::axis(1, at = sweeps)
  }
  graphics::plot.new()
  graphics::legend("center", legend = lines, col = colours, lty = 1, pch = symbols, bty = "n",
    title = "Model, topics per label")
  invisible(x)
}

# The measures of compare_settings() in words: panel titles and axis units.
settings_titles <- c(
  perplexity = "Held-out perplexity (lower is better)",
  log_lik = "Log-likelihood per token (higher is better)",
  coherence = "Mean topic coherence, UMass (higher is better)",
  agreement = "Agreement of chains on labels",
  seconds = "Sampling time of one chain"
)
settings_units <- c(
  perplexity = "perplexity", log_lik = "log-likelihood per token", coherence = "coherence",
  agreement = "share of documents", seconds = "seconds"
)

# "JST, 3 topics": the model and number of topics of each row of a comparison.
setting_lines <- function(x) {
  short <- vapply(model_kinds, `[[`, "", "short")
  sprintf("%s, %d topics", short[x$model], x$n_topics)
}
