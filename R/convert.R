# The only place where the routine's nested lists become the fit's arrays.

# The routine's result as an environment holding the list as `raw`, from
# which the conversion takes each vector once and drops it: the estimates are
# then never held twice over, only one vector of them. An argument is still
# referenced by its caller, so a list given directly is converted the same way
# but released only when the caller lets go of it.
result_store <- function(raw) {
  if (is.environment(raw)) raw else list2env(list(raw = raw), parent = emptyenv())
}

unexpected_size <- function() {
  stop("The sampler returned an estimate of unexpected size.", call. = FALSE)
}

# Element `piece` of the result must be a list of `outer` lists of `inner`
# vectors (or of `outer` vectors when `inner` is NULL).
check_nesting <- function(store, piece, outer, inner = NULL) {
  x <- store$raw[[piece]]
  if (!is.list(x) || length(x) != outer ||
    (!is.null(inner) && !all(vapply(x, function(y) is.list(y) && length(y) == inner, TRUE)))) {
    unexpected_size()
  }
}

# An array with `dimnames` whose k-th block of consecutive values (first
# dimension fastest) is element `index[k]` of the store's element `piece`,
# flattened (outer index slowest) unless `flatten` is FALSE, passed through
# `transform` when given, each of which must then hold `size` values. The
# piece leaves the store first and is then held only here, so that each
# element can be dropped in place once copied: dropping it from a list still
# held elsewhere would copy that list every time, quadratic in the number of
# blocks.
block_array <- function(dimnames, store, piece, size, index = NULL, transform = NULL,
                        flatten = TRUE) {
  blocks <- store$raw[[piece]]
  store$raw[[piece]] <- NULL
  if (flatten && length(blocks) && is.list(blocks[[1L]])) blocks <- do.call(c, blocks)
  if (is.null(index)) index <- seq_along(blocks)
  dims <- lengths(dimnames, use.names = FALSE)
  out <- numeric(prod(dims))
  if (length(out) != length(index) * size) {
    unexpected_size()
  }
  for (k in seq_along(index)) {
    v <- blocks[[index[k]]]
    blocks[index[k]] <- list(NULL)
    if (!is.null(transform)) v <- transform(v)
    if (length(v) != size) {
      unexpected_size()
    }
    out[seq.int((k - 1) * size + 1, length.out = size)] <- v
  }
  dim(out) <- dims
  dimnames(out) <- dimnames
  out
}

# The routine returns bare nested lists (outermost index first, no names);
# they become arrays whose first dimension is the document or the term. `raw`
# is the list or a store of it (see result_store()); each array is filled
# vector by vector as the vectors are taken from the store.
# JST: pi [D][S] -> D x S; theta [S][T][D] -> D x T x S; phi [S][T][V] -> V x T x S.
convert_jst <- function(raw, documents, vocabulary, sentiments, topics) {
  store <- result_store(raw)
  n_docs <- length(documents)
  n_terms <- length(vocabulary)
  n_labels <- length(sentiments)
  n_topics <- length(topics)
  check_nesting(store, "pi", n_docs)
  for (piece in c("theta", "phi", "phi.termScores")) check_nesting(store, piece, n_labels, n_topics)
  # D short rows, gathered at once.
  pi <- unlist(store$raw$pi, use.names = FALSE)
  store$raw$pi <- NULL
  if (length(pi) != n_docs * n_labels) {
    unexpected_size()
  }
  pi <- matrix(pi, nrow = n_docs, ncol = n_labels, byrow = TRUE,
    dimnames = list(document = documents, sentiment = sentiments)
  )
  # Block k of a D x T x S or V x T x S array is [[label]][[topic]], the
  # flattened order.
  word_names <- list(term = vocabulary, topic = topics, sentiment = sentiments)
  list(
    pi = pi,
    theta = block_array(list(document = documents, topic = topics, sentiment = sentiments),
      store, "theta", n_docs),
    phi = block_array(word_names, store, "phi", n_terms),
    term_scores = block_array(word_names, store, "phi.termScores", n_terms)
  )
}

# Reversed: pi [T][D][S] -> D x S x T; theta [T][D] -> D x T; phi [T][S][V]
# -> V x T x S.
convert_reversed <- function(raw, documents, vocabulary, sentiments, topics) {
  store <- result_store(raw)
  n_docs <- length(documents)
  n_terms <- length(vocabulary)
  n_labels <- length(sentiments)
  n_topics <- length(topics)
  check_nesting(store, "pi", n_topics, n_docs)
  check_nesting(store, "theta", n_topics)
  for (piece in c("phi", "phi.termScores")) check_nesting(store, piece, n_topics, n_labels)
  # Block k of a V x T x S array is [[topic]][[label]]: topic fastest.
  k <- seq_len(n_labels * n_topics) - 1L
  by_topic_label <- (k %% n_topics) * n_labels + k %/% n_topics + 1L
  word_names <- list(term = vocabulary, topic = topics, sentiment = sentiments)
  list(
    # Block z is topic z's D x S slice, from its D vectors of S labels; the
    # topic's list is dropped as soon as it is copied.
    pi = block_array(list(document = documents, sentiment = sentiments, topic = topics),
      store, "pi", n_docs * n_labels, flatten = FALSE, transform = function(by_document) {
        if (!all(lengths(by_document, use.names = FALSE) == n_labels)) {
          unexpected_size()
        }
        v <- as.double(unlist(by_document, use.names = FALSE))
        dim(v) <- c(n_labels, n_docs)
        t(v)
      }),
    theta = block_array(list(document = documents, topic = topics), store, "theta", n_docs),
    phi = block_array(word_names, store, "phi", n_terms, by_topic_label),
    term_scores = block_array(word_names, store, "phi.termScores", n_terms, by_topic_label)
  )
}
