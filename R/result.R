# Turns the engine's nested lists into the fitted-model object; the model's
# description (R/model.R) says how its lists become arrays (R/convert.R).
# `raw` is the list or an environment holding it as `raw` (see
# result_store()); `tokens` and `doc_length` may be given when the caller has
# them already.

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
  # A reference to the namespace travels with the fit: readRDS() of it in a
  # session without velmora attached then loads velmora, whose registered
  # methods (print(), predict(), ...) serve it, instead of leaving a bare list.
  attr(fit, "methods") <- topenv()
  fit
}
