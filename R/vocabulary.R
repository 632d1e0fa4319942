# Whether the groups' differences follow their vocabulary: a warning for
# sentiment_by() and estimate_effect().
#
# Why this shape:
# - The self-trained call learns every term's weight from its confident
#   calls. A word of a domain whose texts lean to one label (film reviews
#   more positive than airline tweets) learns that lean as opinion, so groups
#   that mix domains in different proportions come out different when they
#   are not. The bootstrap intervals cannot carry this bias: it does not
#   shrink with more documents.
# - Without labels the bias cannot be measured, but its room can: the call is
#   taught again with the labels balanced within each of the fit's topics
#   (each teaching document weighted so that every label teaches a topic with
#   about equal weight; a pseudo-count of 20 documents keeps small topics
#   near their own balance). A domain word then no longer learns its topic's
#   lean. Where the groups' differences move by more than 3 points between
#   the two calls, they depend on how the call reads the groups' vocabulary,
#   and the warning says so, with the figure.
# - That call is not the default because it costs accuracy on corpora of one
#   domain, and moves the groups' differences only part of the way (see
#   bench/call-protocol.md); the threshold was read off the development
#   groupings there (2.5 and 2.6 points where the call was more right than
#   counting words, 4.1 and 8.1 where it was less).

# The most the groups' differences may move, in points, before the warning.
vocabulary_tolerance <- 3

# Each teaching document's weight factor that balances the labels within the
# strata: `strata` the stratum of every document, `teach` as
# confident_calls() gives it, `K` the number of labels taught.
balanced_weights <- function(teach, strata, K, pseudo = 20) {
  s <- strata[teach$documents]
  n_strata <- max(strata)
  mass <- matrix(0, n_strata, K)
  sums <- rowsum(teach$weights, paste(s, teach$labels))
  keys <- do.call(rbind, strsplit(rownames(sums), " ", fixed = TRUE))
  mass[cbind(as.integer(keys[, 1L]), as.integer(keys[, 2L]))] <- sums[, 1L]
  target <- rowSums(mass) / K
  ((target[s] + pseudo) / (mass[cbind(s, teach$labels)] + pseudo))
}

# Each document's main topic under the fit (the aligned chains averaged).
main_topics <- function(reading) {
  theta <- topic_probabilities(read_topics(reading, NULL))
  max.col(theta, ties.method = "first")
}

# P(label | document) of the self-trained call taught with the labels
# balanced within the fit's topics; NULL for a fit of one topic.
balanced_call <- function(reading) {
  fit <- reading$fit
  # A scoring of new documents has no fit to teach again.
  if (is_scored(fit) || length(fit$topics) < 2L) return(NULL)
  model <- fit_self_trained_model(fit, strata = main_topics(reading))
  self_trained_scores(model, read_tokens(reading), fit_outside_lexicon(fit))
}

# The largest change, in points, of the groups' differences between
# `difference` (groups x labels, from the default call) and the same from
# `balanced` (groups x labels).
difference_change <- function(difference, balanced) {
  100 * max(abs(difference - balanced))
}

# The warning, naming the measure; the condition carries the figure as
# `change`.
warn_vocabulary <- function(change, what) {
  warning(structure(
    class = c("velmora_warning_vocabulary", "velmora_warning", "warning", "condition"),
    list(message = vocabulary_message(change, what), call = NULL, change = change)
  ))
}

vocabulary_message <- function(change, what) {
  sprintf(paste(
    "The groups' %s move by up to %.1f points when the self-trained call is taught with",
    "its labels balanced within each of the fit's topics: they follow the groups'",
    "vocabulary as well as their opinion, and their levels may not be comparable. The",
    "intervals do not carry this bias; a hand-coded sample of the groups can correct it."
  ), what, change)
}
