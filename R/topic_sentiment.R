#' The sentiment of each topic
#'
#' Which topics carry which sentiment: for each topic, the share of its
#' documents that carry each label.
#'
#' @section The measure:
#' A topic's share of label `l` is the share of the documents mainly about
#' the topic that [doc_sentiment()] calls `l`: each document counts once, in
#' its most likely topic, and a long document no more than a short one, so
#' the share is one of documents, as a corpus's positive share is
#' (`weight = "main"`). With `weight = "share"` each document counts in
#' every topic by its share of it, P(topic | document):
#' \deqn{s_{zl} = \sum_d P(z \mid d)\, [c_d = l] / \sum_d P(z \mid d).}{s_zl =
#' sum_d P(z | d) [c_d = l] / sum_d P(z | d).}
#' That suits long documents about several topics; but the prior flattens
#' the mixture of a short document (a tweet of eight tokens keeps much of its
#' prior's even spread), so its call then spills into every topic and pulls
#' each share towards the corpus's. The calls are those of
#' `doc_sentiment(fit, method = method)`; documents without tokens are left
#' out.
#'
#' The topics differ between the model kinds. In the reversed model the
#' labels sit within the topics, which all labels share: each topic is one
#' row. In the JST model the labels come first and each label has its own
#' topics, so "topic1" under "positive" and "topic1" under "negative" are
#' unrelated. A topic is then a group of label-topic pairs: each topic of the
#' first label, joined by every pair of the other labels whose words outside
#' the lexicon are most like its own (1 - Hellinger distance, as for chains,
#' see [topic_alignment()]; the lexicon sends its words to one label, so
#' they would only blur the match). A label may split a topic of the first
#' label in two or merge two, so a group holds any number of pairs of a
#' label, none included. P(group | document) is the sum of the document's
#' P(label, topic | document) over the group's pairs.
#'
#' `token_share` is the model's own view: the share of the topic's tokens
#' that the fit puts under each label (P(label | topic) in the reversed
#' model; the share of the group's tokens in each of its pairs in JST). Most
#' tokens are not opinion words, so it sits much nearer an even split than
#' the share of documents.
#'
#' How far to trust it: the share is only as good as the documents' calls
#' and as the topics' hold on what they stand for. On mixed corpora of four
#' domains (one topic per domain, see [velmora_benchmarks]) the
#' shares were 5 to 46 points off their domains' true shares: the call,
#' learned over the whole corpus, takes words of a domain that is mostly
#' positive or mostly negative as opinion, and the topics follow the domains
#' only in part. None of the other measures tried there (`token_share`,
#' counting lexicon words within topics, the calibrated prevalence estimators
#' of [sentiment_by()] per topic, a call learned anew within each topic) was
#' closer on both mixes for both model kinds. Read the shares with the
#' chains' range and [topic_alignment()].
#'
#' For a fit of several chains the topics are those of the aligned chains
#' (see [topic_alignment()]): `estimate` is the mean of the chains' shares,
#' each chain's documents weighted by its own topic probabilities, and
#' `lower` and `upper` are the smallest and largest share among the chains.
#' For one chain they equal `estimate`. A topic that is no
#' document's most likely topic has no share (`NA`).
#'
#' @param fit A model fitted by [jst()] or [jst_reversed()].
#' @param method How the documents are called: `"self_trained"` (the
#'   default), `"mixture"` or `"words"` (see [doc_sentiment()]).
#' @param weight How a document counts in the topics: `"main"`, wholly in its
#'   most likely topic, or `"share"`, in each by P(topic | document).
#' @param only_stable For a fit of several chains, keep only the stable
#'   topics (see [topic_alignment()]).
#' @return A data frame with one row per topic and label: `topic` (in JST the
#'   first label's topic that names the group), `sentiment`, `estimate`
#'   (for several chains the mean of their shares), `lower` and `upper` (the
#'   range of the chains' shares; `NA` for a fit of one chain, which has no
#'   range), `token_share`, `documents` (the topic's documents:
#'   their number, or the sum of P(topic | document)) and `pairs` (the label-topic pairs of
#'   the topic, such as `"neutral_topic1, positive_topic3"`). In JST it has
#'   also `similarity`, the lowest similarity of the group's pairs to the
#'   first label's topic (1 - Hellinger distance). A fit of several chains
#'   adds `stable`: whether the topic is stable across the chains (see
#'   [topic_alignment()]; in JST, whether all the group's pairs are).
#' @seealso [doc_sentiment()], [top_words()], [sentiment_by()].
#' @examples
#' set.seed(1)
#' fit <- jst_reversed(reviews_dtm, sentiment_lexicon, n_topics = 3,
#'   n_iter = 30, verbose = FALSE)
#' topic_sentiment(fit)
#' @export
topic_sentiment <- function(fit, method = c("self_trained", "mixture", "words"),
                            weight = c("main", "share"), only_stable = FALSE) {
  call <- sys.call()
  reading <- read_fit(fit, call = call)
  only_stable <- check_only_stable(only_stable, fit, call)
  method <- check_choice(method, call_methods, "method", call)
  weight <- check_choice(weight, c("main", "share"), "weight", call)
  # The call is the one asked for, or the default: never the fallback.
  calls <- sentiment_of(choose_call(reading, method, chosen = TRUE))$sentiment
  one <- read_topics(reading)
  groups <- topic_groups(one)
  used <- !is.na(calls)
  called <- outer(as.integer(calls[used]), seq_along(fit$sentiments), "==") + 0
  # Documents x groups weights, and the shares they give: labels x groups.
  shares <- function(f) {
    w <- group_probabilities(f, groups)[used, , drop = FALSE]
    if (weight == "main") {
      main <- max.col(w, ties.method = "first")
      w <- outer(main, seq_len(ncol(w)), "==") + 0
    }
    sums <- colSums(w)
    share <- t(crossprod(w, called) / sums)
    share[, sums == 0] <- NA
    list(share = share, documents = sums)
  }
  combined <- shares(one)
  each <- if (is.null(one$aligned_chains)) list(combined) else lapply(one$aligned_chains, shares)
  # The mean of the chains' shares, so that it lies within their range; the
  # combined mixture alone would pick other main topics than every chain.
  estimate <- Reduce(`+`, lapply(each, `[[`, "share")) / length(each)
  # One chain has no range; its share alone would read as an interval of
  # width 0.
  lower <- if (length(each) > 1L) Reduce(pmin, lapply(each, `[[`, "share")) else NA_real_ * estimate
  upper <- if (length(each) > 1L) Reduce(pmax, lapply(each, `[[`, "share")) else NA_real_ * estimate
  tokens <- group_token_shares(one, groups)
  G <- length(groups$members)
  S <- length(fit$sentiments)
  out <- data.frame(
    topic = factor(rep(groups$names, each = S), levels = groups$names),
    sentiment = factor(rep(fit$sentiments, G), levels = fit$sentiments),
    estimate = as.vector(estimate),
    lower = as.vector(lower),
    upper = as.vector(upper),
    token_share = as.vector(tokens),
    documents = rep(unname(combined$documents), each = S),
    pairs = rep(groups$labels, each = S),
    stringsAsFactors = FALSE
  )
  if (!is.null(groups$similarity)) out$similarity <- rep(groups$similarity, each = S)
  stable <- pair_stability(fit)
  if (!is.null(stable)) {
    # A group is stable when all its label-topic pairs are.
    each <- vapply(groups$members, function(m) all(stable[m]), logical(1))
    out$stable <- rep(each, each = S)
  }
  keep_stable(out, only_stable)
}

# The topics whose sentiment topic_sentiment() measures: `members`, one
# two-column matrix (label, topic) per group of the label-topic pairs it
# holds, `names`, `labels` and, in JST, `similarity`. In the reversed model
# the groups are the topics, each under every label; in JST, the first
# label's topics, each joined by the pairs of the other labels that resemble
# it most on their words outside the lexicon. A pair joins its most similar
# topic rather than a one-to-one match, because a label may split one of the
# first label's topics in two, or merge two.
topic_groups <- function(fit) {
  S <- length(fit$sentiments)
  n_topics <- length(fit$topics)
  if (!topics_per_label(fit)) {
    members <- lapply(seq_len(n_topics), function(z) cbind(seq_len(S), z))
    return(list(members = members, names = fit$topics, labels = fit$topics, similarity = NULL))
  }
  keep <- !fit$vocabulary %in% fit$lexicon_terms$term
  if (!any(keep)) keep <- rep(TRUE, length(fit$vocabulary))
  words <- lapply(seq_len(S), function(l) {
    p <- matrix(fit$phi[keep, , l], ncol = n_topics)
    sweep(p, 2L, pmax(colSums(p), .Machine$double.xmin), "/")
  })
  members <- lapply(seq_len(n_topics), function(z) cbind(1L, z))
  similarity <- rep(1, n_topics)
  for (l in seq_len(S)[-1L]) {
    sim <- hellinger_similarity(words[[1L]], words[[l]])
    joins <- max.col(t(sim), ties.method = "first")
    for (z in seq_len(n_topics)) {
      g <- joins[z]
      members[[g]] <- rbind(members[[g]], c(l, z))
      similarity[g] <- min(similarity[g], sim[g, z])
    }
  }
  labels <- vapply(members, function(m) {
    paste(paste(fit$sentiments[m[, 1L]], fit$topics[m[, 2L]], sep = "_"), collapse = ", ")
  }, character(1))
  list(members = members, names = fit$topics, labels = labels, similarity = similarity)
}

# D x G matrix of P(group | document): the joint P(topic, label | document)
# summed over the group's pairs.
group_probabilities <- function(fit, groups) {
  joint <- fit_model(fit)$joint(fit$pi, fit$theta)
  D <- dim(joint)[1L]
  n_topics <- dim(joint)[2L]
  flat <- matrix(joint, D)
  # matrix(): vapply() gives a vector for one document.
  matrix(vapply(groups$members, function(m) {
    rowSums(flat[, (m[, 1L] - 1L) * n_topics + m[, 2L], drop = FALSE])
  }, numeric(D)), nrow = D)
}

# S x G matrix: each group's expected tokens under each label, as shares.
group_token_shares <- function(fit, groups) {
  tokens <- pair_tokens(fit)
  S <- length(fit$sentiments)
  out <- vapply(groups$members, function(m) {
    vapply(seq_len(S), function(l) sum(tokens[cbind(m[m[, 1L] == l, 2L], l)]), numeric(1))
  }, numeric(S))
  out <- matrix(out, nrow = S)
  sweep(out, 2L, pmax(colSums(out), .Machine$double.xmin), "/")
}
