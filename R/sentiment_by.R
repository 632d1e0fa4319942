#' Sentiment by group
#'
#' Summarises a fit by a grouping of its documents (by source, by month, by
#' product, ...): for each group, the share of each sentiment label and the
#' share of each label-topic pair, and, when the labels share their topics
#' (the reversed model), the sentiment of each topic. Each comes with an
#' interval.
#'
#' The measures, over the documents of a group (documents without tokens are
#' left out, as are documents whose group is `NA`):
#' - `"label share"`: the mean of the documents' label mixtures,
#'   P(label | document) as `doc_sentiment(fit, method = "mixture")` gives
#'   it (the mixture, because the topic measures below split it);
#' - `"pair share"`: the mean of P(label, topic | document);
#' - `"topic sentiment"` (reversed model only): P(label | topic) in the
#'   group, the pair share divided by the topic's share. In JST each label
#'   has its own topics, so a topic has no sentiment to compare across labels:
#'   "topic1" under "positive" and under "negative" are unrelated topics.
#'
#' Intervals: for a fit of several chains, the label shares are averaged over
#'   the chains and the interval is the spread of the chains' values (their
#'   quantiles at `level`); labels mean the same in every chain. Topics do
#'   not, so the topic measures, and every measure of a one-chain fit, take a
#'   percentile bootstrap over the documents of each group (`n_boot`
#'   resamples drawn with R's generator, so that they repeat under
#'   [set.seed()]). The column `interval` says which was used.
#'
#' @param fit A model fitted by [jst()] or [jst_reversed()].
#' @param by The grouping: a vector with one value per document of the fit
#'   (in the fit's order) or per row of `data`; the name of a column of
#'   `data`; or a one-sided formula over the columns of `data`, such as
#'   `~ source` or `~ source + format(date, "%Y")`.
#' @param data A data frame of document metadata, or `NULL`. Its rows are
#'   matched to the documents through the column named by `id` when there is
#'   one, otherwise they must be the fit's documents in order.
#' @param id The column of `data` holding the document ids.
#' @param level The confidence level of the intervals.
#' @param n_boot Number of bootstrap resamples; 0 gives no bootstrap
#'   intervals.
#' @param chain For a fit of several chains, the chain whose topics to use
#'   (by default chain 1, with a message).
#' @return A data frame of class `velmora_by` with one row per group and
#'   measure: the grouping columns (named after the variables, or `group`;
#'   a variable named like one of the columns below, such as `sentiment`, gets
#'   the suffix `_group`),
#'   `measure`, `sentiment`, `topic` (`NA` for label shares), `estimate`,
#'   `lower`, `upper`, `n_documents` (the documents of the group used) and
#'   `interval` (`"chains"`, `"bootstrap"` or `"none"`). `plot()` and, with
#'   ggplot2, `autoplot()` draw it.
#' @seealso [augment()][tidy.velmora_fit] to join document-level results to
#'   metadata.
#' @examples
#' set.seed(1)
#' fit <- jst_reversed(reviews_dtm, sentiment_lexicon, n_topics = 3,
#'   n_iter = 20, verbose = FALSE)
#' by_source <- sentiment_by(fit, ~ source, data = reviews, n_boot = 50)
#' by_source[by_source$measure == "label share", ]
#' plot(by_source)
#' plot(by_source, measure = "topic sentiment")
#' @order 1
#' @export
sentiment_by <- function(fit, by, data = NULL, id = "doc_id", level = 0.95, n_boot = 200,
                         chain = NULL) {
  call <- sys.call()
  check_fit(fit, call = call)
  if (missing(by)) {
    abort_input("`by` is missing; give a grouping of the documents.", call)
  }
  if (!is.numeric(level) || length(level) != 1L || is.na(level) || level <= 0 || level >= 1) {
    abort_input(sprintf("`level` must be a number between 0 and 1, not %s.", describe_value(level)), call)
  }
  n_boot <- check_count(n_boot, "n_boot", min = 0, call = call)
  groups <- document_groups(fit, by, data, id, call)
  one <- topic_level_fit(fit, chain, call)

  keep <- !is.na(groups$index) & !empty_documents(fit)
  if (!any(keep)) {
    abort_input("No document with tokens has a group; check `by`.", call)
  }
  index <- factor(groups$index[keep], levels = seq_len(nrow(groups$keys)))
  present <- which(tabulate(index, nbins = nrow(groups$keys)) > 0L)
  pairs <- pair_probabilities(one)[keep, , drop = FALSE]
  labels <- if (n_chains(fit) > 1L) {
    lapply(seq_len(n_chains(fit)), function(k) label_probabilities(chain_fit(fit, k))[keep, , drop = FALSE])
  } else {
    list(label_probabilities(one)[keep, , drop = FALSE])
  }
  shared <- !topics_per_label(fit)
  probs <- c((1 - level) / 2, 1 - (1 - level) / 2)

  rows <- lapply(present, function(g) {
    docs <- which(as.integer(index) == g)
    measures <- group_measures(pairs[docs, , drop = FALSE], fit, shared)
    boot <- if (n_boot > 0L) bootstrap_measures(pairs[docs, , drop = FALSE], fit, shared, n_boot, probs)
    out <- measure_frame(fit, shared)
    out$estimate <- measures
    out$lower <- if (is.null(boot)) NA_real_ else boot[1L, ]
    out$upper <- if (is.null(boot)) NA_real_ else boot[2L, ]
    out$interval <- if (is.null(boot)) "none" else "bootstrap"
    if (length(labels) > 1L) {
      # Label shares: the chains' mean and spread.
      per_chain <- vapply(labels, function(p) colMeans(p[docs, , drop = FALSE]), numeric(length(fit$sentiments)))
      per_chain <- matrix(per_chain, nrow = length(fit$sentiments))
      share <- out$measure == "label share"
      out$estimate[share] <- rowMeans(per_chain)
      spread <- apply(per_chain, 1L, stats::quantile, probs = probs, names = FALSE)
      out$lower[share] <- spread[1L, ]
      out$upper[share] <- spread[2L, ]
      out$interval[share] <- "chains"
    }
    out$n_documents <- length(docs)
    cbind(groups$keys[rep(g, nrow(out)), , drop = FALSE], out, row.names = NULL)
  })
  out <- do.call(rbind, rows)
  rownames(out) <- NULL
  structure(out, class = c("velmora_by", "data.frame"), level = level, group_columns = names(groups$keys))
}

# The columns of the result after the grouping columns.
by_columns <- c("measure", "sentiment", "topic", "estimate", "lower", "upper", "interval", "n_documents")

# Which measures a fit gets, one row each, in the order of group_measures().
measure_frame <- function(fit, shared) {
  S <- length(fit$sentiments)
  T <- length(fit$topics)
  measure <- c(rep("label share", S), rep("pair share", S * T), if (shared) rep("topic sentiment", S * T))
  sentiment <- c(fit$sentiments, rep(fit$sentiments, each = T), if (shared) rep(fit$sentiments, each = T))
  topic <- c(rep(NA, S), rep(fit$topics, S), if (shared) rep(fit$topics, S))
  data.frame(
    measure = factor(measure, levels = c("label share", "pair share", "topic sentiment")),
    sentiment = factor(sentiment, levels = fit$sentiments),
    topic = factor(topic, levels = fit$topics),
    stringsAsFactors = FALSE
  )
}

# The measures of one group from the column sums of its pair probabilities
# (documents x label-topic pairs, labels slowest) over its n documents.
measures_from_sums <- function(sums, n, fit, shared) {
  S <- length(fit$sentiments)
  T <- length(fit$topics)
  pair <- sums / n
  label <- colSums(matrix(pair, nrow = T))
  if (!shared) {
    return(c(label, pair))
  }
  by_topic <- matrix(pair, nrow = T)
  c(label, pair, as.vector(by_topic / rowSums(by_topic)))
}

group_measures <- function(pairs, fit, shared) {
  measures_from_sums(colSums(pairs), nrow(pairs), fit, shared)
}

# Percentile bootstrap over the documents of one group: each resample is a
# multinomial count of the documents, drawn with R's generator. Returns the
# 2 x measures matrix of the lower and upper quantiles.
bootstrap_measures <- function(pairs, fit, shared, n_boot, probs) {
  n <- nrow(pairs)
  # Resamples in blocks, to keep the n x block weight matrix small.
  block <- max(1L, min(n_boot, floor(5e6 / n)))
  draws <- NULL
  done <- 0L
  while (done < n_boot) {
    b <- min(block, n_boot - done)
    weights <- stats::rmultinom(b, n, rep(1, n))
    sums <- crossprod(weights, pairs)
    draws <- rbind(draws, t(apply(sums, 1L, measures_from_sums, n = n, fit = fit, shared = shared)))
    done <- done + b
  }
  apply(draws, 2L, stats::quantile, probs = probs, names = FALSE, na.rm = TRUE)
}

# The group of every document of the fit: `index` (an integer per document,
# NA for none) into `keys` (a data frame with one row per group).
document_groups <- function(fit, by, data, id, call) {
  D <- length(fit$documents)
  if (!is.null(data) && !is.data.frame(data)) {
    abort_input(sprintf("`data` must be a data frame or NULL, not %s.", describe_value(data)), call)
  }
  if (inherits(by, "formula") || (is.character(by) && length(by) == 1L && !is.null(data))) {
    if (is.null(data)) {
      abort_input("A formula in `by` needs `data`, the data frame it refers to.", call)
    }
    if (is.character(by)) {
      if (!by %in% names(data)) {
        abort_input(sprintf("`data` has no column \"%s\" to group by.", by), call)
      }
      frame <- data[by]
    } else {
      if (length(by) != 2L) {
        abort_input("`by` must be a one-sided formula such as `~ source`.", call)
      }
      frame <- tryCatch(
        stats::model.frame(by, data, na.action = stats::na.pass),
        error = function(e) abort_input(sprintf("`by` can't be evaluated in `data`: %s", conditionMessage(e)), call)
      )
    }
    frame <- as.data.frame(frame, stringsAsFactors = FALSE)
  } else {
    if (!is.atomic(by) || !is.null(dim(by)) || length(by) == 0L) {
      abort_input(sprintf(paste(
        "`by` must be a vector of groups, a column name of `data` or a formula,",
        "not %s."
      ), describe_value(by)), call)
    }
    n <- if (is.null(data)) D else nrow(data)
    if (length(by) != n) {
      abort_input(sprintf(
        "`by` must have one value per %s (%s), not %s.",
        if (is.null(data)) "document of the fit" else "row of `data`",
        format_count(n), format_count(length(by))
      ), call)
    }
    frame <- data.frame(group = by, stringsAsFactors = FALSE)
  }
  doc <- data_documents(fit, data, id, call)
  # A row with a missing grouping value gets no group.
  key <- interaction(lapply(frame, factor), drop = TRUE, lex.order = TRUE)
  first <- match(levels(key), key)
  keys <- frame[first, , drop = FALSE]
  rownames(keys) <- NULL
  # A grouping column named like a column of the result (the bundled reviews'
  # `sentiment`) would give the result two columns of that name.
  taken <- names(keys) %in% by_columns
  names(keys)[taken] <- paste0(names(keys)[taken], "_group")
  index <- rep(NA_integer_, D)
  rows <- !is.na(doc)
  index[doc[rows]] <- as.integer(key)[rows]
  list(index = index, keys = keys)
}

# For each row of `data`, its document (an index into the fit's documents).
data_documents <- function(fit, data, id, call) {
  D <- length(fit$documents)
  if (is.null(data)) {
    return(seq_len(D))
  }
  if (id %in% names(data)) {
    doc <- match_documents(fit, data, id, "data", call)
    twice <- unique(doc[!is.na(doc) & duplicated(doc)])
    if (length(twice) > 0L) {
      abort_input(sprintf(
        "`data` has several rows for the document %s; give one row per document.",
        quote_words(fit$documents[twice], 3L)
      ), call)
    }
    return(doc)
  }
  if (nrow(data) != D) {
    abort_input(sprintf(paste(
      "`data` has no column \"%s\" of document ids and %s rows for the fit's %s",
      "documents; give the ids (see `id`) or one row per document in order."
    ), id, format_count(nrow(data)), format_count(D)), call)
  }
  seq_len(D)
}

#' @export
print.velmora_by <- function(x, ...) {
  level <- attr(x, "level")
  if (!is.null(level)) {
    cat(sprintf(
      "<velmora sentiment by group> %s; intervals at %s%%\n",
      count_noun(nrow(unique(x[attr(x, "group_columns")])), "group"), format(100 * level)
    ))
  }
  print(as.data.frame(unclass_by(x)), ...)
  invisible(x)
}

unclass_by <- function(x) {
  attr(x, "level") <- NULL
  attr(x, "group_columns") <- NULL
  class(x) <- "data.frame"
  x
}
