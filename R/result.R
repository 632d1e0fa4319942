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
    model = kind$name,
    version = utils::packageVersion("velmora")
  ))
  class(fit) <- c(kind$class, "velmora_fit")
  fit
}
