#' The sentiment of each topic
#'
#' Which topics carry which sentiment: for each topic, the share of its
#' documents that carry each label.
#'
#' @section The measure:
#' A topic's share of label `l` is the mean of the documents' calls of `l`
#' (1 when [doc_sentiment()] calls the document `l`, else 0), each document
#' weighted by its share of the topic, P(topic | document):
#' \deqn{s_{zl} = \sum_d P(z \mid d)\, [c_d = l] / \sum_d P(z \mid d).}{s_zl =
#' sum_d P(z | d) [c_d = l] / sum_d P(z | d).}
#' A document about one topic counts once in it, a document about two counts
#' half in each, and a long document counts no more than a short one, so the
#' share is one of documents, as a corpus's positive share is. The calls are
#' those of `doc_sentiment(fit, method = method)`; documents without tokens
#' are left out.
#'
#' The topics differ between the model kinds. In the reversed model the
#' labels sit within the topics, which all labels share: each topic is one
#' row. In the JST model the labels come first and each label has its own
#' topics, so "topic1" under "positive" and "topic1" under "negative" are
#' unrelated. A topic is then a group of one topic per label: each label's
#' topics are matched to those of the first label by the assignment that
#' maximises the summed similarity of their words outside the lexicon (as
#' for chains, see [topic_alignment()]; the lexicon sends its words to one
#' label, so they would only blur the match), and P(group | document) is the
#' sum of the document's P(label, topic | document) over the group's pairs.
#'
#' `token_share` is the model's own view: the share of the topic's tokens
#' that the fit puts under each label (P(label | topic) in the reversed
#' model; the share of the group's tokens in each of its pairs in JST). Most
#' tokens are not opinion words, so it sits much nearer an even split than
#' the share of documents.
#'
#' For a fit of several chains the topics are those of the aligned chains
#' (see [topic_alignment()]): `estimate` uses the topic shares averaged over
#' the chains, and `lower` and `upper` are the smallest and largest share
#' among the chains. For one chain they equal `estimate`.
#'
#' @param fit A model fitted by [jst()] or [jst_reversed()].
#' @param method How the documents are called: `"self_trained"` (the
#'   default), `"mixture"` or `"words"` (see [doc_sentiment()]).
#' @return A data frame with one row per topic and label: `topic` (in JST the
#'   first label's topic that names the group), `sentiment`, `estimate`,
#'   `lower`, `upper`, `token_share`, `documents` (the topic's documents,
#'   the sum of P(topic | document)) and `pairs` (the label-topic pairs of
#'   the topic, such as `"positive_topic1, negative_topic3"`). In JST it has
#'   also `similarity`, the lowest similarity of the matched pairs to the
#'   first label's topic (1 - Hellinger distance).
#' @seealso [doc_sentiment()], [top_words()], [sentiment_by()].
#' @examples
#' set.seed(1)
#' fit <- jst_reversed(reviews_dtm, sentiment_lexicon, n_topics = 3,
#'   n_iter = 30, verbose = FALSE)
#' topic_sentiment(fit)
#' @export
topic_sentiment <- function(fit, method = c("self_trained", "mixture", "words")) {
  call <- sys.call()
  check_fit(fit, call = call)
  method <- check_choice(method, c("self_trained", "mixture", "words"), "method", call)
  calls <- suppressMessages(doc_sentiment(fit, method = method))$sentiment
  one <- combined_topic_fit(fit)
  groups <- topic_groups(one)
  used <- !is.na(calls)
  called <- outer(as.integer(calls[used]), seq_along(fit$sentiments), "==") + 0
  # Documents x groups weights, and the shares they give: labels x groups.
  shares <- function(f) {
    w <- group_probabilities(f, groups)[used, , drop = FALSE]
    list(share = t(crossprod(w, called) / colSums(w)), documents = colSums(w))
  }
  combined <- shares(one)
  each <- if (is.null(one$aligned_chains)) list(combined) else lapply(one$aligned_chains, shares)
  lower <- Reduce(pmin, lapply(each, `[[`, "share"))
  upper <- Reduce(pmax, lapply(each, `[[`, "share"))
  tokens <- group_token_shares(one, groups)
  G <- ncol(groups$pairs)
  S <- length(fit$sentiments)
  out <- data.frame(
    topic = factor(rep(groups$names, each = S), levels = groups$names),
    sentiment = factor(rep(fit$sentiments, G), levels = fit$sentiments),
    estimate = as.vector(combined$share),
    lower = as.vector(lower),
    upper = as.vector(upper),
    token_share = as.vector(tokens),
    documents = rep(unname(combined$documents), each = S),
    pairs = rep(groups$labels, each = S),
    stringsAsFactors = FALSE
  )
  if (!is.null(groups$similarity)) out$similarity <- rep(groups$similarity, each = S)
  out
}

# The topics whose sentiment topic_sentiment() measures: `pairs`, an S x G
# matrix giving for each label the topic (number) of each group, `names`,
# `labels` and, in JST, `similarity`. In the reversed model the groups are the
# topics, every label holding all of them; in JST, one topic per label,
# matched to the first label's topics on their words outside the lexicon.
topic_groups <- function(fit) {
  S <- length(fit$sentiments)
  T <- length(fit$topics)
  if (!topics_per_label(fit)) {
    pairs <- matrix(seq_len(T), S, T, byrow = TRUE)
    return(list(pairs = pairs, names = fit$topics, labels = fit$topics, similarity = NULL))
  }
  keep <- !fit$vocabulary %in% fit$lexicon_terms$term
  if (!any(keep)) keep <- rep(TRUE, length(fit$vocabulary))
  words <- lapply(seq_len(S), function(l) {
    p <- matrix(fit$phi[keep, , l], ncol = T)
    sweep(p, 2L, pmax(colSums(p), .Machine$double.xmin), "/")
  })
  pairs <- matrix(seq_len(T), S, T, byrow = TRUE)
  similarity <- rep(1, T)
  for (l in seq_len(S)[-1L]) {
    sim <- hellinger_similarity(words[[1L]], words[[l]])
    pairs[l, ] <- as.integer(clue::solve_LSAP(sim, maximum = TRUE))
    similarity <- pmin(similarity, sim[cbind(seq_len(T), pairs[l, ])])
  }
  labels <- vapply(seq_len(T), function(g) {
    paste(paste(fit$sentiments, fit$topics[pairs[, g]], sep = "_"), collapse = ", ")
  }, character(1))
  list(pairs = pairs, names = fit$topics, labels = labels, similarity = similarity)
}

# D x G matrix of P(group | document): the joint P(topic, label | document)
# summed over the group's pairs (over every label in the reversed model, where
# each group holds one topic under all labels).
group_probabilities <- function(fit, groups) {
  joint <- fit_model(fit)$joint(fit$pi, fit$theta)
  D <- dim(joint)[1L]
  T <- dim(joint)[2L]
  S <- dim(joint)[3L]
  out <- matrix(0, D, ncol(groups$pairs))
  for (l in seq_len(S)) {
    out <- out + matrix(joint[, , l], D, T)[, groups$pairs[l, ], drop = FALSE]
  }
  out
}

# S x G matrix: each group's expected tokens under each label, as shares.
group_token_shares <- function(fit, groups) {
  tokens <- pair_tokens(fit)
  S <- length(fit$sentiments)
  out <- vapply(seq_len(ncol(groups$pairs)), function(g) {
    tokens[cbind(groups$pairs[, g], seq_len(S))]
  }, numeric(S))
  out <- matrix(out, nrow = S)
  sweep(out, 2L, pmax(colSums(out), .Machine$double.xmin), "/")
}
