# A fit of several chains built from one-chain fits, and topics matched
# across chains. How a verb reads the chains is R/reading.R's.

# The fit of several chains: chain 1's fit, so that every method reads it as
# a one-chain fit, plus `chains` (each chain's log-likelihood and sampling
# time and, for chains 2, ..., its estimates with its topics put in chain 1's
# order; see chain_estimates()), `alignment` (how the
# topics matched, see topic_alignment()) and `combined` (what is averaged
# over chains without matching topics).
combine_chains <- function(fits, seconds) {
  aligned <- align_fits(fits)
  fits <- aligned$fits
  fit <- fits[[1L]]
  # The log-likelihoods are kept so that print() need not recompute them.
  # Chain 1's estimates are the fit's own, so they are stored once.
  fit$chains <- lapply(seq_along(fits), function(k) {
    c(if (k > 1L) fits[[k]][estimate_names], list(
      log_lik = fit_log_lik(fits[[k]]), seconds = seconds[[k]]
    ))
  })
  names(fit$chains) <- paste0("chain", seq_along(fits))
  fit$settings$chains <- length(fits)
  fit$alignment <- aligned$alignment
  fit$combined <- list(
    sentiment = average(lapply(fits, label_probabilities)),
    words = average(lapply(fits, word_given_label))
  )
  fit
}

estimate_names <- c("pi", "theta", "phi", "term_scores")

# Topics matched across chains. Every chain numbers its topics in its own
# arbitrary order, so chain k's topics are put in the order of chain 1's (the
# reference) by the assignment that maximises the summed similarity of their
# word distributions: within each label when the model draws topics given the
# label (each label's topics are their own), over all topics otherwise.
#
# Similarity is one minus the Hellinger distance between two distributions,
# 1 - sqrt(1 - sum_w sqrt(p_w q_w)). It is 1 for identical distributions and
# 0 for disjoint ones, and is a metric, so a threshold means the same for
# every corpus size. All pairs of topics cost one cross product of the
# square-rooted word distributions (V x T, as phi is stored); the square roots
# also keep the few terms that are frequent in every topic from making all
# topics look alike, as they do under the cosine.

# The default below which a matched topic is reported as not aligned: a
# Hellinger distance above 0.5 means the two distributions share less than
# three quarters of their probability mass in the Bhattacharyya sense.
alignment_threshold <- 0.5

# T x T matrix of similarities between the columns of `p` (reference) and `q`.
hellinger_similarity <- function(p, q) {
  sim <- crossprod(sqrt(p), sqrt(q))
  sim[] <- 1 - sqrt(pmax(0, 1 - pmin(1, sim)))
  sim
}

# The word distributions that identify a topic, one V x T (or V S x T) matrix
# per group of topics matched together: per label phi[, , l] when topics sit
# within labels; otherwise one group whose topic z is the joint distribution
# P(word, label | z) = P(label | z) phi[, z, label] over the V S pairs, so that
# a topic is known by its words under every label.
topic_profiles <- function(fit) {
  V <- length(fit$vocabulary)
  n_topics <- length(fit$topics)
  S <- length(fit$sentiments)
  if (topics_per_label(fit)) {
    return(lapply(seq_len(S), function(l) matrix(fit$phi[, , l], V, n_topics)))
  }
  w <- pair_tokens(fit)
  w <- w / pmax(rowSums(w), .Machine$double.xmin)
  profile <- fit$phi * rep(as.vector(w), each = V)
  list(matrix(aperm(profile, c(1L, 3L, 2L)), V * S, n_topics))
}

# How the topics of `other` (a one-chain fit) match those of `reference`:
# `order`, a T x G integer matrix whose column g gives, for each reference
# topic of group g, the topic of `other` matched to it, and `similarity`, the
# matched similarities in the same layout. G is the number of labels when
# topics sit within labels, else 1.
match_topics <- function(reference, other) {
  ref <- topic_profiles(reference)
  oth <- topic_profiles(other)
  n_topics <- length(reference$topics)
  order <- matrix(0L, n_topics, length(ref))
  similarity <- matrix(0, n_topics, length(ref))
  for (g in seq_along(ref)) {
    sim <- hellinger_similarity(ref[[g]], oth[[g]])
    assigned <- as.integer(clue::solve_LSAP(sim, maximum = TRUE))
    order[, g] <- assigned
    similarity[, g] <- sim[cbind(seq_len(n_topics), assigned)]
  }
  list(order = order, similarity = similarity)
}

# Puts the topic axis of array `x` (with named dimnames, as the fit's
# estimates have) in the order `order` (T x G, as from match_topics()): per
# label when `x` has a sentiment axis and G > 1, else by its first column.
# Names stay with their positions, so "topic2" is the reference's topic 2.
reorder_topics <- function(x, order) {
  axes <- names(dimnames(x))
  t_axis <- match("topic", axes)
  if (is.na(t_axis)) {
    return(x)
  }
  s_axis <- match("sentiment", axes)
  per_label <- ncol(order) > 1L
  if (per_label && is.na(s_axis)) {
    stop("Topics matched per label need an estimate with a sentiment axis.", call. = FALSE)
  }
  last <- if (per_label) c(t_axis, s_axis) else t_axis
  perm <- c(setdiff(seq_along(axes), last), last)
  y <- aperm(x, perm)
  dims <- dim(y)
  n_topics <- nrow(order)
  cols <- if (per_label) {
    as.vector(order + rep((seq_len(ncol(order)) - 1L) * n_topics, each = n_topics))
  } else {
    order[, 1L]
  }
  m <- matrix(y, ncol = length(cols))
  y[] <- m[, cols]
  dim(y) <- dims
  dimnames(y) <- dimnames(x)[perm]
  aperm(y, order(perm))
}

# The one-chain fits `fits` with chains 2, ... put in chain 1's topic order,
# and a data frame of how they matched (see topic_alignment()).
align_fits <- function(fits) {
  reference <- fits[[1L]]
  rows <- list()
  for (k in seq_along(fits)[-1L]) {
    m <- match_topics(reference, fits[[k]])
    for (name in estimate_names) {
      fits[[k]][[name]] <- reorder_topics(fits[[k]][[name]], m$order)
    }
    rows[[length(rows) + 1L]] <- alignment_rows(reference, k, m)
  }
  list(fits = fits, alignment = do.call(rbind, rows))
}

alignment_rows <- function(fit, chain, m) {
  n_topics <- length(fit$topics)
  per_label <- ncol(m$order) > 1L
  data.frame(
    chain = chain,
    sentiment = factor(if (per_label) rep(fit$sentiments, each = n_topics) else NA_character_,
      levels = fit$sentiments),
    topic = factor(rep(fit$topics, ncol(m$order)), levels = fit$topics),
    matched = factor(fit$topics[as.vector(m$order)], levels = fit$topics),
    similarity = as.vector(m$similarity),
    stringsAsFactors = FALSE
  )
}

#' How well the topics of several chains align
#'
#' Chains number their topics arbitrarily, so before a fit of several chains
#' (`chains = 2` or more in [jst()]) combines them, the topics of every chain
#' are matched to those of chain 1 by the assignment that maximises the summed
#' similarity of their word distributions ([clue::solve_LSAP()]). In the JST
#' model each label has its own topics, so they are matched within each
#' label; in the reversed model the labels share the topics, which are matched
#' once, each by its words under every label, P(word, label | topic).
#'
#' The similarity is one minus the Hellinger distance,
#' \eqn{1 - \sqrt{1 - \sum_w \sqrt{p_w q_w}}}{1 - sqrt(1 - sum_w sqrt(p_w q_w))}:
#' 1 for the same distribution, 0 for distributions without a word in common.
#' A topic whose match in some chain is below `threshold` (0.5 by default: the
#' two distributions share less than three quarters of their mass, in the
#' Bhattacharyya sense) does not align: the chains found different topics
#' there, and its combined results mix them. [print()][print.velmora_fit]
#' warns about such topics. Fewer or more topics, more sweeps, or reading the
#' chains one by one (`chain` argument) are the remedies.
#'
#' After alignment, topic `"topic2"` is the same topic in every chain of the
#' fit (`fit$chains` holds the aligned estimates of chains 2, 3, ...; chain
#' 1's are the fit's own), and
#' the topic results ([top_words()], [terms()][terms.velmora_fit],
#' [doc_topics()], [plot()][plot.velmora_fit], [topic_sentiment()],
#' [glance()][tidy.velmora_fit]) combine the chains: the estimates are
#' averaged over the aligned chains, and numbers come with the range of the
#' chains' values.
#'
#' @param fit A model fitted by [jst()] or [jst_reversed()] with several
#'   chains.
#' @param threshold The similarity below which a topic is said not to align.
#' @return A data frame with one row per topic (per label and topic in JST):
#'   `sentiment` (`NA` in the reversed model), `topic`, `similarity` (the
#'   lowest matched similarity over the chains), `mean_similarity`, `aligned`
#'   (`similarity >= threshold`), `stable` (the same: the topic is stable, every
#'   chain found it; the verbs that rank or name topics mark their rows with
#'   it and keep only the stable topics with `only_stable = TRUE`, at the
#'   default threshold), and `matched`, the topic of each chain
#'   matched to it, as a string such as `"1, 3, 2"` (chain 1 first). The
#'   table of every chain's match is `fit$alignment`.
#' @examples
#' set.seed(1)
#' fit <- jst_reversed(reviews_dtm, sentiment_lexicon, n_topics = 3,
#'   n_iter = 30, chains = 2, verbose = FALSE)
#' topic_alignment(fit)
#' @export
topic_alignment <- function(fit, threshold = alignment_threshold) {
  call <- sys.call()
  check_fit(fit, call = call)
  check_number(threshold, "threshold", 0, 1, call = call)
  if (n_chains(fit) < 2L) {
    abort_input(
      "`fit` has one chain; fit it with `chains = 2` or more to align topics.", call
    )
  }
  alignment_summary(fit_alignment(fit)$alignment, threshold)
}

alignment_summary <- function(a, threshold = alignment_threshold) {
  key <- interaction(a$sentiment, a$topic, drop = TRUE, lex.order = TRUE)
  if (all(is.na(a$sentiment))) key <- a$topic
  groups <- split(seq_len(nrow(a)), key, drop = TRUE)
  rows <- lapply(groups, function(i) {
    data.frame(
      sentiment = a$sentiment[i[1L]],
      topic = a$topic[i[1L]],
      similarity = min(a$similarity[i]),
      mean_similarity = mean(a$similarity[i]),
      aligned = min(a$similarity[i]) >= threshold,
      stable = min(a$similarity[i]) >= threshold,
      matched = paste(c(as.integer(a$topic[i[1L]]), as.integer(a$matched[i])), collapse = ", "),
      stringsAsFactors = FALSE
    )
  })
  out <- do.call(rbind, rows)
  rownames(out) <- NULL
  out
}

# The line print() shows about the alignment summary `s`.
alignment_line <- function(s) {
  name <- alignment_names(s)
  worst <- which.min(s$similarity)
  sprintf(
    "Topics matched to chain 1's (1 - Hellinger distance of their words): median %.2f, lowest %.2f (%s)",
    stats::median(s$similarity), s$similarity[worst], name[worst]
  )
}

alignment_names <- function(s) {
  if (all(is.na(s$sentiment))) as.character(s$topic) else paste(s$sentiment, s$topic)
}

# A warning of class "velmora_warning_alignment" when a topic does not align.
warn_unaligned <- function(s) {
  if (all(s$aligned)) {
    return(invisible())
  }
  bad <- alignment_names(s)[!s$aligned]
  warn_velmora("velmora_warning_alignment", sprintf(paste(
    "%s of %d %s not align across chains (matched similarity below %.1f): %s;",
    "their combined results mix different topics. See `topic_alignment()`."),
    count_noun(length(bad), "topic"), nrow(s), if (length(bad) == 1L) "does" else "do",
    alignment_threshold, quote_words(bad, 5L)
  ))
}
