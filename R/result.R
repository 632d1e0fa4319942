# Turns the engine's nested lists into the fitted-model object. The engine
# returns bare nested lists (outermost index first, no names); here they become
# arrays whose first dimension is the document or the term.

new_velmora_fit <- function(raw, model, dtm, lex, sentiments, settings, priors, call) {
  if (length(raw) == 0L) {
    message("The fit was interrupted; no model is returned.")
    return(invisible(NULL))
  }
  documents <- rownames(dtm)
  vocabulary <- colnames(dtm)
  topics <- paste0("topic", seq_len(settings$n_topics))
  estimates <- if (model == "jst") {
    convert_jst(raw, documents, vocabulary, sentiments, topics)
  } else {
    convert_reversed(raw, documents, vocabulary, sentiments, topics)
  }
  tokens <- dtm
  tokens@x <- trunc(tokens@x)
  fit <- c(estimates, list(
    documents = documents,
    vocabulary = vocabulary,
    sentiments = sentiments,
    topics = topics,
    doc_length = stats::setNames(as.integer(Matrix::rowSums(tokens)), documents),
    lexicon = lex$entries,
    lexicon_terms = lex$terms,
    settings = settings,
    priors = priors,
    call = call,
    version = utils::packageVersion("velmora")
  ))
  class(fit) <- c(if (model == "jst") "velmora_jst" else "velmora_reversed", "velmora_fit")
  fit
}

flatten <- function(x, n) {
  v <- unlist(x, use.names = FALSE)
  if (length(v) != n) {
    stop("The sampler returned an estimate of unexpected size.", call. = FALSE)
  }
  v
}

# pi [D][S] -> D x S; theta [S][T][D] -> D x T x S; phi [S][T][V] -> V x T x S.
convert_jst <- function(raw, documents, vocabulary, sentiments, topics) {
  D <- length(documents)
  V <- length(vocabulary)
  S <- length(sentiments)
  K <- length(topics)
  list(
    pi = matrix(flatten(raw$pi, D * S),
      nrow = D, ncol = S, byrow = TRUE,
      dimnames = list(document = documents, sentiment = sentiments)
    ),
    theta = array(flatten(raw$theta, D * K * S),
      dim = c(D, K, S),
      dimnames = list(document = documents, topic = topics, sentiment = sentiments)
    ),
    phi = array(flatten(raw$phi, V * K * S),
      dim = c(V, K, S),
      dimnames = list(term = vocabulary, topic = topics, sentiment = sentiments)
    ),
    term_scores = array(flatten(raw$phi.termScores, V * K * S),
      dim = c(V, K, S),
      dimnames = list(term = vocabulary, topic = topics, sentiment = sentiments)
    )
  )
}

# pi [T][D][S] -> D x S x T; theta [T][D] -> D x T; phi [T][S][V] -> V x T x S.
convert_reversed <- function(raw, documents, vocabulary, sentiments, topics) {
  D <- length(documents)
  V <- length(vocabulary)
  S <- length(sentiments)
  K <- length(topics)
  word_array <- function(v) {
    a <- array(v, dim = c(V, S, K))
    array(aperm(a, c(1L, 3L, 2L)),
      dim = c(V, K, S),
      dimnames = list(term = vocabulary, topic = topics, sentiment = sentiments)
    )
  }
  pi <- array(flatten(raw$pi, D * S * K), dim = c(S, D, K))
  list(
    pi = array(aperm(pi, c(2L, 1L, 3L)),
      dim = c(D, S, K),
      dimnames = list(document = documents, sentiment = sentiments, topic = topics)
    ),
    theta = matrix(flatten(raw$theta, D * K),
      nrow = D, ncol = K,
      dimnames = list(document = documents, topic = topics)
    ),
    phi = word_array(flatten(raw$phi, V * K * S)),
    term_scores = word_array(flatten(raw$phi.termScores, V * K * S))
  )
}
