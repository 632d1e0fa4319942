# Turns the engine's nested lists into the fitted-model object; the model's
# description (R/model.R) says how its lists become arrays. `raw` is the list
# or an environment holding it as `raw` (see result_store()); `tokens` and
# `doc_length` may be given when the caller has them already.

new_velmora_fit <- function(raw, model, dtm, lex, sentiments, settings, priors, call,
                            tokens = compact_tokens(dtm), doc_length = token_row_sums(tokens)) {
  store <- result_store(raw)
  if (length(store$raw) == 0L) {
    message("The fit was interrupted; no model is returned.")
    return(invisible(NULL))
  }
  documents <- rownames(dtm)
  vocabulary <- colnames(dtm)
  topics <- paste0("topic", seq_len(settings$n_topics))
  kind <- model_description(model)
  estimates <- kind$convert(store, documents, vocabulary, sentiments, topics)
  fit <- c(estimates, list(
    documents = documents,
    vocabulary = vocabulary,
    sentiments = sentiments,
    topics = topics,
    doc_length = stats::setNames(doc_length, documents),
    tokens = tokens,
    lexicon = lex$entries,
    lexicon_terms = lex$terms,
    settings = settings,
    priors = priors,
    call = call,
    model = kind$name,
    version = utils::packageVersion("velmora")
  ))
  class(fit) <- c(kind$class, "velmora_fit")
  fit
}

# The fit keeps its token counts for the likelihood, the fold-in of its own
# documents and the coherence, as 32-bit integers in compressed-column form: 8
# bytes per stored entry, two thirds of a dgCMatrix. They are the integer part
# of every entry of `dtm`, entries below one dropped; the dimnames are the
# fit's `documents` and `vocabulary`. When no entry is dropped, the row
# indices and column pointers are the matrix's own, shared rather than copied.
compact_tokens <- function(dtm) {
  x <- as.integer(dtm@x)
  if (length(x) == 0L || min(x) >= 1L) {
    return(list(i = dtm@i, p = dtm@p, x = x, dim = dim(dtm)))
  }
  m <- Matrix::drop0(methods::new("dgCMatrix",
    i = dtm@i, p = dtm@p, x = trunc(dtm@x), Dim = dim(dtm)
  ))
  list(i = m@i, p = m@p, x = as.integer(m@x), dim = dim(m))
}

# The counts as tokens, as a dgCMatrix without dimnames.
token_matrix <- function(dtm) fit_tokens(list(tokens = compact_tokens(dtm)))

# Tokens per document, summed over blocks of columns of about 2^20 entries (or
# as many as there are documents, the size of the sums themselves): a
# dgCMatrix of all the counts at once would be a double copy of them.
token_row_sums <- function(tokens) {
  n_docs <- tokens$dim[1L]
  n_terms <- tokens$dim[2L]
  p <- tokens$p
  ends <- p[-1L]
  per_block <- max(2^20, n_docs)
  sums <- numeric(n_docs)
  first <- 1L
  while (first <= n_terms) {
    # The last column that ends within the block, and at least `first`.
    last <- max(first, findInterval(p[first] + per_block, ends))
    entries <- seq.int(p[first] + 1, length.out = p[last + 1L] - p[first])
    counts <- methods::new("dgCMatrix",
      i = tokens$i[entries], p = p[first:(last + 1L)] - p[first],
      x = as.double(tokens$x[entries]), Dim = c(n_docs, last - first + 1L)
    )
    sums <- sums + Matrix::rowSums(counts)
    first <- last + 1L
  }
  as.integer(sums)
}

# The kept counts as a dgCMatrix (documents x terms, without dimnames).
fit_tokens <- function(fit) {
  t <- fit$tokens
  methods::new("dgCMatrix", i = t$i, p = t$p, x = as.double(t$x), Dim = t$dim)
}
