# Turns the engine's nested lists into the fitted-model object; the model's
# description (R/model.R) says how its lists become arrays.

new_velmora_fit <- function(raw, model, dtm, lex, sentiments, settings, priors, call) {
  if (length(raw) == 0L) {
    message("The fit was interrupted; no model is returned.")
    return(invisible(NULL))
  }
  documents <- rownames(dtm)
  vocabulary <- colnames(dtm)
  topics <- paste0("topic", seq_len(settings$n_topics))
  kind <- model_description(model)
  estimates <- kind$convert(raw, documents, vocabulary, sentiments, topics)
  tokens <- compact_tokens(dtm)
  fit <- c(estimates, list(
    documents = documents,
    vocabulary = vocabulary,
    sentiments = sentiments,
    topics = topics,
    doc_length = stats::setNames(token_row_sums(tokens), documents),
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

# Tokens per document.
token_row_sums <- function(tokens) {
  as.integer(Matrix::rowSums(fit_tokens(list(tokens = tokens))))
}

# The kept counts as a dgCMatrix (documents x terms, without dimnames).
fit_tokens <- function(fit) {
  t <- fit$tokens
  methods::new("dgCMatrix", i = t$i, p = t$p, x = as.double(t$x), Dim = t$dim)
}
