# Which topics of a fit of several chains are stable: those that every chain
# found. A topic (in JST a label-topic pair, in the reversed model a topic,
# under every label) is stable when its matched similarity to the reference
# chain's topic is at least `alignment_threshold` in every other chain, the
# `stable` column of topic_alignment(). The verbs that rank or name topics
# mark each with it, and leave the unstable ones out with `only_stable = TRUE`.
# A fit of one chain says nothing about stability: its results have no
# `stable` column, and `only_stable = TRUE` is refused.

# S x T logical matrix (labels x topics) of the stable pairs; NULL for one chain.
pair_stability <- function(fit) {
  if (n_chains(fit) < 2L) {
    return(NULL)
  }
  s <- alignment_summary(fit_alignment(fit)$alignment)
  out <- matrix(FALSE, length(fit$sentiments), length(fit$topics),
    dimnames = list(sentiment = fit$sentiments, topic = fit$topics))
  if (all(is.na(s$sentiment))) {
    out[] <- rep(s$stable[match(fit$topics, as.character(s$topic))], each = nrow(out))
  } else {
    out[cbind(as.character(s$sentiment), as.character(s$topic))] <- s$stable
  }
  out
}

# `only_stable`, checked: TRUE needs a fit of several chains.
check_only_stable <- function(x, fit, call) {
  x <- check_flag(x, "only_stable", call)
  if (x && n_chains(fit) < 2L) {
    abort_input(paste(
      "`only_stable = TRUE` needs a fit of several chains: a topic is stable when every",
      "chain finds it. Fit with `chains = 2` or more (see `?topic_alignment`)."
    ), call)
  }
  x
}

# The `stable` column of rows with `sentiment` and `topic` columns (names or
# factors) from the stability matrix `stable`; NA where either is NA, and a
# topic row without a label (the reversed model's topic rows) reads the
# topic's stability, which is the same under every label.
stable_column <- function(stable, sentiment, topic) {
  sentiment <- as.character(sentiment)
  topic <- as.character(topic)
  out <- rep(NA, length(topic))
  pair <- !is.na(sentiment) & !is.na(topic)
  out[pair] <- stable[cbind(sentiment[pair], topic[pair])]
  alone <- is.na(sentiment) & !is.na(topic)
  out[alone] <- apply(stable[, topic[alone], drop = FALSE], 2L, all)
  out
}

# The rows of `rows` to keep under `only_stable`: all but those marked unstable.
keep_stable <- function(rows, only_stable) {
  if (!only_stable || is.null(rows$stable)) {
    return(rows)
  }
  out <- rows[is.na(rows$stable) | rows$stable, , drop = FALSE]
  rownames(out) <- NULL
  if (!any(rows$stable, na.rm = TRUE)) warn_none_stable()
  out
}

warn_none_stable <- function() {
  warn_velmora("velmora_warning_alignment", paste(
    "No topic is stable across the chains, so `only_stable = TRUE` left out every topic;",
    "see `topic_alignment()`."
  ))
}

# The line print() and summary() show: how many topics are stable.
stable_line <- function(alignment) {
  n <- sum(alignment$stable)
  bad <- alignment_names(alignment)[!alignment$stable]
  sprintf("Stable topics (similarity %.1f or more in every chain): %d of %d%s", alignment_threshold,
    n, nrow(alignment),
    if (length(bad) == 0L) "" else sprintf("; unstable: %s", quote_words(bad, 4L)))
}
