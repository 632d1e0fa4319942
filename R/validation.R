#' Texts to code by hand, and how well the calls agree with them
#'
#' A share of positive texts, or a difference between groups, is worth
#' publishing once the measure has been checked against texts coded by hand.
#' `validation_sample()` draws the documents to code; `validate()` compares
#' the fit's calls with the codes; [sentiment_by()] and [estimate_effect()]
#' take the same coded texts (`coded =`) and correct their shares and effects
#' with them, with intervals that hold whatever the call's errors.
#'
#' @section Drawing:
#' Documents with tokens are drawn at random without replacement (with R's
#' generator, so that [set.seed()] repeats a draw). With `by`, they are drawn
#' within each group of the grouping (a stratified sample): `allocation =
#' "equal"` (the default) gives every group the same number of texts where it
#' has them, which serves comparisons between groups; `"proportional"` gives
#' each its share of the documents. Every group gets at least two texts (or
#' all it has). The column `weight` is the number of documents of its stratum
#' each drawn text stands for (the stratum's documents over its drawn texts),
#' and `stratum` names the stratum: keep both when the table is coded, and
#' the corrections read the design from them. Documents whose grouping is
#' `NA` form a stratum of their own.
#'
#' The table can be written with [utils::write.csv()], coded in a
#' spreadsheet (the column `sentiment`, one of the fit's labels per row) and
#' read back with [utils::read.csv()]. Code every drawn text: leaving out the
#' hard ones is not random, and biases everything corrected with the rest.
#'
#' @section Validation:
#' `validate()` compares each call of [doc_sentiment()] (every `method`, the
#' default call first) with the codes: accuracy, macro-F1 (the mean F1 of the
#' labels), each label's precision, recall and F1, and the confusion matrix
#' (the share of each coded label that the call gives each label). Each text
#' counts with its sampling weight, so that the figures are those of the
#' corpus under a stratified sample too. Intervals at `level`: Wilson's for the
#' shares (accuracy, precision, recall, the confusion matrix), with the
#' design's effective number of texts; percentile intervals of `n_boot`
#' resamples of the coded texts within their strata for the F1 scores. With
#' `by`, accuracy and macro-F1 per group as well. Coded texts of documents
#' without tokens have no call and are left out.
#'
#' @param fit A model fitted by [jst()] or [jst_reversed()].
#' @param n The number of texts to draw.
#' @param by,data,id A grouping to draw within (`validation_sample()`) or to
#'   report by (`validate()`), as in [sentiment_by()]: a vector with one value
#'   per document, a column of `data`, or a one-sided formula over `data`,
#'   whose rows are matched to the documents by `id`.
#' @param allocation `"equal"` or `"proportional"` (see Drawing).
#' @return `validation_sample()`: a data frame with one row per drawn
#'   document, in the fit's order: `doc_id`, `text` (the text the fit was
#'   made from, or, for a fit of a document-term matrix, the document's terms),
#'   `sentiment` (empty, `NA`, to be coded), `stratum` and `weight`.
#' @seealso [sentiment_by()] and [estimate_effect()], which take the coded
#'   texts as `coded`.
#' @references Grimmer, J. and Stewart, B. M. (2013). Text as data: the
#'   promise and pitfalls of automatic content analysis methods for political
#'   texts. *Political Analysis* 21(3), 267–297.
#' @examples
#' set.seed(1)
#' fit <- jst(reviews_dtm, sentiment_lexicon, n_topics = 3, n_iter = 20,
#'   verbose = FALSE)
#' to_code <- validation_sample(fit, 150, by = ~ source, data = reviews)
#' head(to_code)
#' # write.csv(to_code, "to_code.csv", row.names = FALSE); code; read back.
#' # Here the reviews' own labels stand in for the coding:
#' to_code$sentiment <- reviews$sentiment[match(to_code$doc_id, reviews$doc_id)]
#' checked <- validate(fit, to_code)
#' checked
#' tidy(checked)
#' plot(checked)
#' sentiment_by(fit, ~ source, data = reviews, coded = to_code)
#' @export
validation_sample <- function(fit, n, by = NULL, data = NULL, id = "doc_id",
                              allocation = c("equal", "proportional")) {
  call <- sys.call()
  check_fit(fit, call = call)
  if (missing(n)) abort_input("`n` is missing; give the number of texts to draw.", call)
  n <- check_count(n, "n", min = 2, call = call)
  allocation <- check_choice(allocation, c("equal", "proportional"), "allocation", call)
  frame <- which(!empty_documents(fit))
  if (n > length(frame)) {
    abort_input(sprintf("`n` must be at most the fit's %s with tokens, not %s.",
      count_noun(length(frame), "document"), format_count(n)), call)
  }
  stratum <- rep("all", length(fit$documents))
  if (!is.null(by)) {
    doc <- if (is.null(data)) seq_along(fit$documents) else document_rows(fit, data, id, missing(id), call)
    groups <- document_groups(fit, by, NULL, "month", data, doc, call)
    stratum <- group_names(groups$keys)[groups$index]
    stratum[is.na(stratum)] <- "(none)"
  } else if (!is.null(data)) {
    abort_input("`data` is given without `by`; give the grouping to draw within.", call)
  }
  strata <- split(frame, factor(stratum[frame], levels = unique(stratum[frame])))
  sizes <- lengths(strata)
  if (n < 2L * length(sizes) && !is.null(by)) {
    abort_input(sprintf(
      "`n` must be at least 2 per group, %s for the %s of `by`, not %s.",
      format_count(2L * length(sizes)), count_noun(length(sizes), "group"), format_count(n)
    ), call)
  }
  take <- allocate(n, sizes, allocation)
  drawn <- unlist(lapply(seq_along(strata), function(h) {
    s <- strata[[h]]
    s[sample.int(length(s), take[h])]
  }), use.names = FALSE)
  weight <- rep(sizes / take, take)
  order <- order(drawn)
  drawn <- drawn[order]
  out <- data.frame(
    doc_id = fit$documents[drawn],
    text = document_texts(fit, drawn),
    sentiment = NA_character_,
    stratum = stratum[drawn],
    weight = weight[order],
    stringsAsFactors = FALSE
  )
  rownames(out) <- NULL
  out
}

# How many texts each stratum gets: at least min(2, its size), then equal
# shares or shares by size, never more than the stratum has, by largest
# remainders.
allocate <- function(n, sizes, allocation) {
  take <- pmin(sizes, 2L)
  left <- n - sum(take)
  while (left > 0L) {
    room <- sizes - take
    open <- room > 0
    target <- if (allocation == "equal") as.numeric(open) else sizes * open
    share <- left * target / sum(target)
    add <- pmin(floor(share), room)
    if (sum(add) == 0L) {
      # The remainders, largest first, one each.
      best <- order(-(share - floor(share)), -room)[seq_len(min(left, sum(open)))]
      best <- best[room[best] > 0]
      add[best] <- 1L
    }
    take <- take + add
    left <- n - sum(take)
  }
  as.integer(take)
}

# The texts of the documents `docs`: the fit's own, or its terms.
document_texts <- function(fit, docs) {
  texts <- fit[["texts"]]
  if (!is.null(texts) && all(fit$documents[docs] %in% names(texts))) {
    return(unname(as.character(texts[fit$documents[docs]])))
  }
  tokens <- fit_tokens(fit)[docs, , drop = FALSE]
  tokens <- methods::as(tokens, "TsparseMatrix")
  words <- split(fit$vocabulary[tokens@j + 1L], factor(tokens@i + 1L, levels = seq_along(docs)))
  vapply(words, paste, character(1), collapse = " ", USE.NAMES = FALSE)
}

#' @rdname validation_sample
#' @param coded The coded texts: a data frame with `doc_id` and `sentiment`
#'   (the fit's labels), as `validation_sample()` returns it once filled in,
#'   with its `weight` and `stratum`; without `weight`, the texts are taken
#'   as a simple random sample of the fit's documents with tokens.
#' @param methods The calls to validate (see [doc_sentiment()]); by default
#'   all, the default call first.
#' @param level The confidence level of the intervals.
#' @param n_boot Resamples for the intervals of the F1 scores.
#' @return `validate()`: an object of class `velmora_validation`, a list of
#'   data frames: `overall` (per method: `accuracy` and `macro_f1` with
#'   their intervals), `labels` (per method and label: `precision`, `recall`,
#'   `f1`), `confusion` (per method, coded label `truth` and `call`: the
#'   texts and the share of the coded label, with its interval) and `groups`
#'   (with `by`), with `n_coded`, `level` and `default` (the default call).
#'   `print()` shows the overall figures and the default call's confusion
#'   matrix; `tidy()` gives every figure as one row; `plot()` draws the
#'   methods' accuracy and macro-F1 beside the default call's confusion
#'   matrix.
#' @export
validate <- function(fit, coded, by = NULL, data = NULL, id = "doc_id", methods = NULL,
                     level = 0.95, n_boot = 200) {
  call <- sys.call()
  reading <- read_fit(fit, call = call)
  if (missing(coded)) abort_coded("`coded` is missing; give the coded texts.", call)
  coded <- check_coded(coded, fit, call)
  check_level(level, call)
  n_boot <- check_count(n_boot, "n_boot", min = 0, call = call)
  all_methods <- call_methods
  methods <- if (is.null(methods)) all_methods else pick_levels(methods, all_methods, "methods", call)
  group <- NULL
  if (!is.null(by)) {
    doc <- if (is.null(data)) seq_along(fit$documents) else document_rows(fit, data, id, missing(id), call)
    groups <- document_groups(fit, by, NULL, "month", data, doc, call)
    group <- group_names(groups$keys)[groups$index]
  }
  called <- !empty_documents(fit)[coded$doc]
  if (!any(called)) abort_coded("`coded` has no text of a document with tokens, which the calls read.", call)
  keep <- which(called)
  truth <- coded$label[keep]
  w <- coded$weight[keep]
  stratum <- coded$stratum[keep]
  S <- fit$sentiments
  boot <- with_native_errors(stratified_resamples(stratum, n_boot), call,
    what = "the resamples", fix = "use a smaller `n_boot`")
  tables <- list()
  default <- NULL
  for (m in methods) {
    calls <- tryCatch(
      suppressMessages(sentiment_of(choose_call(reading, m, chosen = TRUE))),
      velmora_error_input = function(e) NULL
    )
    if (is.null(calls)) next
    if (is.null(default)) default <- m
    guess <- match(as.character(calls$sentiment[coded$doc[keep]]), S)
    tables[[m]] <- validation_tables(truth, guess, w, S, level, boot, m)
    if (!is.null(group)) {
      g <- group[coded$doc[keep]]
      tables[[m]]$groups <- do.call(rbind, lapply(sort(unique(g[!is.na(g)])), function(v) {
        rows <- which(g == v)
        part <- validation_tables(truth[rows], guess[rows], w[rows], S, level,
          with_native_errors(stratified_resamples(stratum[rows], n_boot), call,
            what = "the resamples", fix = "use a smaller `n_boot`"), m)$overall
        cbind(group = v, part, stringsAsFactors = FALSE)
      }))
    }
  }
  if (length(tables) == 0L) abort_input("None of `methods` can call this fit's documents.", call)
  bind <- function(part) {
    out <- do.call(rbind, lapply(tables, `[[`, part))
    if (!is.null(out)) rownames(out) <- NULL
    out
  }
  structure(list(
    overall = bind("overall"), labels = bind("labels"), confusion = bind("confusion"),
    groups = bind("groups"), n_coded = length(keep), level = level, default = default
  ), class = "velmora_validation")
}

# Resamples of the coded texts within their strata: a texts x resamples
# matrix of counts (NULL without resamples).
stratified_resamples <- function(stratum, n_boot) {
  if (n_boot == 0L) return(NULL)
  counts <- matrix(0L, length(stratum), n_boot)
  for (h in unique(stratum)) {
    rows <- which(stratum == h)
    counts[rows, ] <- stats::rmultinom(n_boot, length(rows), rep(1, length(rows)))
  }
  counts
}

# Wilson's interval of a weighted share with the effective number of texts.
wilson <- function(hit, w, level) {
  if (length(w) == 0L || sum(w) == 0) return(c(NA_real_, NA_real_, NA_real_, 0))
  p <- sum(w * hit) / sum(w)
  n <- sum(w)^2 / sum(w^2)
  z <- stats::qnorm(1 - (1 - level) / 2)
  centre <- (p + z^2 / (2 * n)) / (1 + z^2 / n)
  half <- z * sqrt(p * (1 - p) / n + z^2 / (4 * n^2)) / (1 + z^2 / n)
  c(p, max(0, centre - half), min(1, centre + half), length(w))
}

# Each label's weighted F1 and their mean (macro-F1), from the coded labels
# and the calls with weights `w` (labels the codes and the calls never give
# are left out of the mean).
f1_scores <- function(truth, guess, w, K) {
  tp <- rowsum_groups(w * (truth == guess), truth, K)
  coded <- rowsum_groups(w, truth, K)
  called <- rowsum_groups(w, guess, K)
  f1 <- ifelse(coded + called > 0, 2 * tp / (coded + called), NA_real_)
  c(f1, mean(f1, na.rm = TRUE))
}

validation_tables <- function(truth, guess, w, S, level, boot, method) {
  K <- length(S)
  probs <- c((1 - level) / 2, 1 - (1 - level) / 2)
  f1 <- f1_scores(truth, guess, w, K)
  f1_ci <- if (!is.null(boot)) {
    draws <- apply(boot, 2L, function(b) f1_scores(truth, guess, w * b, K))
    apply(matrix(draws, K + 1L), 1L, stats::quantile, probs = probs, na.rm = TRUE, names = FALSE)
  } else {
    matrix(NA_real_, 2L, K + 1L)
  }
  acc <- wilson(truth == guess, w, level)
  overall <- data.frame(
    method = method, n_coded = length(truth), accuracy = acc[1L], accuracy_lower = acc[2L],
    accuracy_upper = acc[3L], macro_f1 = f1[K + 1L], macro_f1_lower = f1_ci[1L, K + 1L],
    macro_f1_upper = f1_ci[2L, K + 1L], stringsAsFactors = FALSE
  )
  per_label <- lapply(seq_len(K), function(k) {
    precision <- wilson(truth[guess == k] == k, w[guess == k], level)
    recall <- wilson(guess[truth == k] == k, w[truth == k], level)
    data.frame(
      method = method, sentiment = S[k], n_coded = sum(truth == k), n_called = sum(guess == k),
      precision = precision[1L], precision_lower = precision[2L], precision_upper = precision[3L],
      recall = recall[1L], recall_lower = recall[2L], recall_upper = recall[3L],
      f1 = f1[k], f1_lower = f1_ci[1L, k], f1_upper = f1_ci[2L, k], stringsAsFactors = FALSE
    )
  })
  confusion <- do.call(rbind, lapply(seq_len(K), function(k) {
    rows <- truth == k
    do.call(rbind, lapply(seq_len(K), function(j) {
      share <- wilson(guess[rows] == j, w[rows], level)
      data.frame(
        method = method, truth = S[k], call = S[j], n = sum(rows & guess == j),
        share = share[1L], lower = share[2L], upper = share[3L], stringsAsFactors = FALSE
      )
    }))
  }))
  confusion$truth <- factor(confusion$truth, levels = S)
  confusion$call <- factor(confusion$call, levels = S)
  labels <- do.call(rbind, per_label)
  labels$sentiment <- factor(labels$sentiment, levels = S)
  list(overall = overall, labels = labels, confusion = confusion)
}

#' @export
print.velmora_validation <- function(x, ...) {
  check_validation(x, "x", sys.call())
  cat(sprintf("<velmora validation> %s; intervals at %s%%\n",
    count_noun(x$n_coded, "coded text"), format(100 * x$level)))
  shown <- x$overall
  shown[-(1:2)] <- lapply(shown[-(1:2)], round, digits = 3)
  print(shown, row.names = FALSE)
  conf <- x$confusion[x$confusion$method == x$default, ]
  table <- matrix(conf$n, nlevels(conf$truth), byrow = TRUE,
    dimnames = list(coded = levels(conf$truth), called = levels(conf$call)))
  cat(sprintf("\nConfusion of the default call (%s), coded texts:\n", x$default))
  print(table)
  invisible(x)
}

check_validation <- function(x, arg, call) {
  check_result(x, arg, "validate",
    parts = list(overall = "frame", labels = "frame", confusion = "frame", level = "share",
      n_coded = "count", default = "string"),
    call = call
  )
}

#' @rdname validation_sample
#' @param x A result of `validate()`.
#' @param ... Not used by `tidy()` and `print()`; passed to
#'   [graphics::plot()] by `plot()`.
#' @method tidy velmora_validation
#' @export
tidy.velmora_validation <- function(x, ...) {
  check_dots(list(...), character(), "tidy", sys.call())
  check_validation(x, "x", sys.call())
  long <- function(frame, metrics, extra) {
    do.call(rbind, lapply(metrics, function(m) {
      data.frame(
        frame[extra], metric = m, estimate = frame[[m]], lower = frame[[paste0(m, "_lower")]],
        upper = frame[[paste0(m, "_upper")]], n_coded = frame$n_coded, stringsAsFactors = FALSE
      )
    }))
  }
  overall <- long(x$overall, c("accuracy", "macro_f1"), "method")
  overall$group <- NA_character_
  overall$sentiment <- NA_character_
  labels <- long(x$labels, c("precision", "recall", "f1"), c("method", "sentiment"))
  labels$sentiment <- as.character(labels$sentiment)
  labels$group <- NA_character_
  parts <- list(overall, labels)
  if (!is.null(x$groups)) {
    groups <- long(x$groups, c("accuracy", "macro_f1"), c("method", "group"))
    groups$sentiment <- NA_character_
    parts <- c(parts, list(groups))
  }
  columns <- c("method", "group", "sentiment", "metric", "estimate", "lower", "upper", "n_coded")
  out <- do.call(rbind, lapply(parts, `[`, columns))
  rownames(out) <- NULL
  out
}

#' @rdname validation_sample
#' @export
plot.velmora_validation <- function(x, ...) {
  call <- sys.call()
  check_validation(x, "x", call)
  old <- graphics::par(mfrow = c(1, 2), mar = c(4.5, 8, 3, 1))
  on.exit(graphics::par(old))
  o <- x$overall
  M <- nrow(o)
  y <- rev(seq_len(M))
  args <- utils::modifyList(list(
    x = o$accuracy, y = y + 0.12, xlim = c(0, 1), ylim = c(0.5, M + 0.5), yaxt = "n", pch = 19,
    xlab = sprintf("share, %s%% interval", format(100 * x$level)), ylab = "",
    main = sprintf("Calls against %s", count_noun(x$n_coded, "coded text"))
  ), list(...))
  passing_dots(do.call(graphics::plot, args), list(...), "graphics::plot()", call)
  graphics::segments(o$accuracy_lower, y + 0.12, o$accuracy_upper, y + 0.12)
  graphics::points(o$macro_f1, y - 0.12, pch = 1)
  graphics::segments(o$macro_f1_lower, y - 0.12, o$macro_f1_upper, y - 0.12, lty = 2)
  graphics::axis(2, at = y, labels = o$method, las = 1)
  graphics::abline(v = c(0.5, 1), col = "grey80", lty = 3)
  graphics::legend("bottomleft", c("accuracy", "macro-F1"), pch = c(19, 1), lty = c(1, 2), bty = "n",
    cex = 0.8)
  conf <- x$confusion[x$confusion$method == x$default, ]
  K <- nlevels(conf$truth)
  share <- matrix(conf$share, K, byrow = TRUE)
  share[is.na(share)] <- 0
  graphics::par(mar = c(4.5, 6, 3, 1))
  graphics::image(seq_len(K), seq_len(K), t(share)[, K:1, drop = FALSE], zlim = c(0, 1),
    col = grDevices::hcl.colors(20, "Blues 3", rev = TRUE), axes = FALSE,
    xlab = "called", ylab = "", main = sprintf("Default call (%s)", x$default))
  graphics::axis(1, at = seq_len(K), labels = levels(conf$call))
  graphics::axis(2, at = seq_len(K), labels = rev(levels(conf$truth)), las = 1)
  graphics::mtext("coded", side = 2, line = 5)
  counts <- matrix(conf$n, K, byrow = TRUE)
  for (i in seq_len(K)) {
    for (j in seq_len(K)) {
      graphics::text(j, K + 1 - i, sprintf("%d\n%.0f%%", counts[i, j], 100 * share[i, j]),
        col = if (share[i, j] > 0.6) "white" else "black", cex = 0.8)
    }
  }
  invisible(x)
}
