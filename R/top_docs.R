#' Representative documents of each label and label-topic pair
#'
#' The documents that carry a label, a topic or a label-topic pair most, as
#' stm's `findThoughts()` and keyATM's `top_docs()` give them for topics: for
#' each label the documents of highest P(label | document), for each
#' label-topic pair those of highest P(label, topic | document), and, when the
#' labels share their topics (the reversed model), for each topic those of
#' highest P(topic | document).
#'
#' A fit of several chains averages each document's probabilities over the
#' chains, with every chain's topics matched to the first's. Short documents
#' have the most extreme mixtures, so `min_tokens` can keep them out.
#'
#' @param fit A model fitted by [jst()] or [jst_reversed()].
#' @param n Number of documents per label, topic or pair.
#' @param sentiments,topics The labels and topics to rank for (names or
#'   numbers); by default all.
#' @param min_tokens Only documents with at least this many tokens are ranked.
#' @param method How the label rows rank documents: by the document call of
#'   [doc_sentiment()], by default its self-trained call, as in every verb
#'   (`"self_trained"`, `"words"`), or by the model's own P(label | document),
#'   the label's share of the document's tokens (`"mixture"`). The pair rows
#'   split the mixture by topic whatever the method. A fit whose lexicon
#'   gives terms to fewer than two labels ranks by the mixture.
#' @param width The length of the text snippets, in characters.
#' @param only_stable For a fit of several chains, leave out the topic and
#'   pair rows of topics that are not stable (see [topic_alignment()]).
#' @return A data frame with one row per document and label, topic or pair:
#'   `sentiment` and `topic` (factors; `topic` is `NA` in the label rows,
#'   `sentiment` in the topic rows), `rank` (1 for the document that carries
#'   it most), `document`, `value` (the probability) and, when the fit keeps
#'   the documents' texts (`fit$texts`, for fits made from text), `snippet`:
#'   the start of the text, at most `width` characters, cut at a word. Equal
#'   values keep the documents' order. A fit of several chains adds `stable`
#'   before `snippet`: whether the row's topic is stable across the chains
#'   (`NA` in the label rows).
#' @examples
#' set.seed(1)
#' fit <- jst(reviews_dtm, sentiment_lexicon, n_topics = 3, n_iter = 20,
#'   verbose = FALSE)
#' top <- top_docs(fit, n = 3, min_tokens = 5)
#' top
#' # The texts, from the data the matrix was built from:
#' reviews$text[match(top$document[1:3], reviews$doc_id)]
#' @export
top_docs <- function(fit, n = 5, sentiments = NULL, topics = NULL, min_tokens = 1,
                     method = c("self_trained", "mixture", "words"), width = 120,
                     only_stable = FALSE) {
  call <- sys.call()
  reading <- read_fit(fit, call = call)
  only_stable <- check_only_stable(only_stable, fit, call)
  n <- check_count(n, "n", min = 1, call = call)
  sentiments <- pick_levels(sentiments, fit$sentiments, "sentiments", call)
  topics <- pick_levels(topics, fit$topics, "topics", call)
  min_tokens <- check_count(min_tokens, "min_tokens", min = 0, call = call)
  reading <- choose_call(reading, method, !missing(method), fallback = "ranking by the label mixture")
  width <- check_count(width, "width", min = 10, call = call)
  eligible <- eligible_documents(fit, min_tokens, call)
  ranked_documents(reading, n, sentiments, topics, eligible, width, call_matrix(reading), only_stable)
}

# The documents with at least `min_tokens` tokens, which are ranked.
eligible_documents <- function(fit, min_tokens, call) {
  eligible <- which(fit$doc_length >= min_tokens)
  if (length(eligible) == 0L) {
    abort_input(sprintf("No document has at least %s; lower `min_tokens`.", count_noun(min_tokens, "token")), call)
  }
  eligible
}

# The rows of top_docs(): the label rows from `labels` (documents x labels),
# then, for a model whose labels share their topics, the topic rows, then the
# pair rows. `labels = NULL` gives the pair rows alone (what view_topics()
# shows).
ranked_documents <- function(reading, n, sentiments, topics, eligible, width, labels = NULL,
                             only_stable = FALSE) {
  fit <- reading$fit
  # Summed chain by chain, so that one chain's mixtures are held at a time.
  joint <- 0
  shared <- 0
  topic_rows <- !is.null(labels) && !topics_per_label(fit)
  for (k in seq_len(reading$n)) {
    one <- read_chain(reading, k)
    joint <- joint + joint_probabilities(one) / reading$n
    if (topic_rows) shared <- shared + topic_probabilities(one) / reading$n
  }
  rows <- list(
    if (!is.null(labels)) ranked_rows(labels[, sentiments, drop = FALSE], eligible, n, sentiments, NA),
    if (topic_rows) ranked_rows(shared[, topics, drop = FALSE], eligible, n, NA, topics),
    ranked_rows(matrix(joint[, topics, sentiments, drop = FALSE], nrow = length(fit$documents)),
      eligible, n, rep(sentiments, each = length(topics)), rep(topics, length(sentiments)))
  )
  out <- do.call(rbind, rows)
  out$document <- fit$documents[out$document]
  out$sentiment <- factor(out$sentiment, levels = fit$sentiments)
  out$topic <- factor(out$topic, levels = fit$topics)
  stable <- pair_stability(fit)
  if (!is.null(stable)) out$stable <- stable_column(stable, out$sentiment, out$topic)
  out <- keep_stable(out, only_stable)
  texts <- fit[["texts"]]
  if (!is.null(texts)) {
    out$snippet <- snippet(unname(texts[out$document]), width)
  }
  rownames(out) <- NULL
  out
}

# The n largest values of each column of `values` among the rows `eligible`,
# found by a partial sort: linear in the documents, whatever n.
ranked_rows <- function(values, eligible, n, sentiment, topic) {
  sentiment <- rep_len(sentiment, ncol(values))
  topic <- rep_len(topic, ncol(values))
  n <- min(n, length(eligible))
  rows <- lapply(seq_len(ncol(values)), function(j) {
    top <- eligible[top_index(values[eligible, j], n)]
    data.frame(
      sentiment = sentiment[j], topic = topic[j], rank = seq_len(n), document = top,
      value = unname(values[top, j]), stringsAsFactors = FALSE
    )
  })
  do.call(rbind, rows)
}

# Positions of the n largest values of x, largest first, ties in order.
top_index <- function(x, n) {
  N <- length(x)
  if (n >= N) {
    return(order(x, decreasing = TRUE, method = "radix"))
  }
  cut <- sort(x, partial = N - n + 1L)[N - n + 1L]
  candidates <- which(x >= cut)
  candidates[order(x[candidates], decreasing = TRUE, method = "radix")][seq_len(n)]
}

# The start of each text, whitespace squeezed, at most `width` characters
# (cut at the last space when there is one in the second half), with "..."
# when cut.
snippet <- function(text, width) {
  text <- gsub("[[:space:]]+", " ", trimws(as.character(text)))
  long <- !is.na(text) & nchar(text) > width
  cut <- substr(text[long], 1L, width - 3L)
  space <- regexpr(" [^ ]*$", cut)
  at_word <- space > (width - 3L) / 2
  cut[at_word] <- substr(cut[at_word], 1L, space[at_word] - 1L)
  text[long] <- paste0(cut, "...")
  text
}
