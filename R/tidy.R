#' Tidy a fitted model
#'
#' Methods for the `tidy()`, `augment()` and `glance()` generics of the
#' generics package (the ones broom and tidytext use), re-exported by velmora
#' so that neither broom nor tidytext is needed.
#'
#' - `tidy()` gives one estimate as a long data frame, one row per cell,
#'   with the value in a column named after the estimate (as tidytext does
#'   for `"beta"` and `"gamma"` of topic models).
#' - `augment()` adds each document's label probabilities and most likely
#'   label (from [doc_sentiment()], by default its self-trained call, as in
#'   every verb; the attribute `"method"` of the result names it) to the
#'   user's data, matching the fit's
#'   document names against a column of document ids. The rows of `data` keep
#'   their order; the new columns start with a dot (`.sentiment`,
#'   `.prob_positive`, ...) so that they do not collide with the user's
#'   columns.
#' - `glance()` gives one row of settings and fit statistics.
#'
#' @param x A model fitted by [jst()] or [jst_reversed()].
#' @param matrix The estimate: `"phi"` (P(term | topic, label)), `"theta"`,
#'   `"pi"` (see the Result section of [jst()] for their layouts in each
#'   model) or `"term_scores"`; `"beta"` and `"gamma"`, the names that
#'   tidytext, topicmodels and stm use for the word and the document-topic
#'   distributions, give `"phi"` and `"theta"` (with the value column named
#'   as asked).
#' @param chain For a fit of several chains, the chain to read; by default
#'   `tidy()` stacks every chain with a first column `chain`, as
#'   [as.data.frame()][as.data.frame.velmora_fit] does.
#' @param data A data frame with one row per document, a quanteda dfm (its
#'   `docvars()`, with its document names as `doc_id`), or `NULL` for a data
#'   frame of the fit's documents alone. Without a column of ids, and with
#'   `id` left at its default, its row names are read as the ids when they
#'   are; otherwise (such as the `docvars()` of a quanteda dfm) its rows must
#'   be the fit's documents in order, as in [sentiment_by()].
#' @param method For `augment()`, the call of [doc_sentiment()] to add:
#'   `"self_trained"`, `"mixture"` or `"words"`.
#' @param id For `augment()`, the column of `data` that holds the document
#'   ids, matched against the fit's documents as in [sentiment_by()]: the
#'   default `"doc_id"` (the name that quanteda, tm and readtext give it) may
#'   be absent from data whose row names are the ids, or from data with no
#'   ids at all whose rows are the fit's documents in order; `NULL` says that
#'   they are.
#' @param by Deprecated: the old name of `id`. `by` means a grouping in
#'   velmora's verbs ([sentiment_by()]).
#' @param ... Not used; `tidy()` and `augment()` refuse a misspelt argument
#'   (such as `what` for `matrix`).
#' @return `tidy()`: a data frame with columns `document` or `term`
#'   (character), `sentiment` and `topic` (factors in the model's order) as
#'   the estimate has them, and the value, named as `matrix` is; the same as
#'   [as.data.frame()][as.data.frame.velmora_fit] gives. `augment()`: `data` with the columns `.sentiment` (the
#'   most likely label, a factor) and `.prob_<label>` for each label added;
#'   rows whose id is not a document of the fit get `NA`, with a warning.
#'   `glance()`: a one-row data frame: the model, the corpus sizes, the
#'   settings, the priors, the lexicon matches, and the `logLik` and
#'   `perplexity` of the fit's estimates (for several chains, the mean over
#'   the chains), and, for several chains, `topic_alignment` (the lowest
#'   similarity of a topic to its match in chain 1, see [topic_alignment()])
#'   and `unaligned_topics` (how many topics are below its threshold); both
#'   are `NA` for one chain.
#' @seealso [doc_sentiment()], [top_words()], [sentiment_by()].
#' @examples
#' set.seed(1)
#' fit <- jst(reviews_dtm, sentiment_lexicon, n_topics = 3, n_iter = 20,
#'   verbose = FALSE)
#' head(tidy(fit))
#' head(tidy(fit, matrix = "pi"))
#' scored <- augment(fit, reviews)
#' head(scored[c("doc_id", "sentiment", ".sentiment", ".prob_positive")])
#' table(human = scored$sentiment, model = scored$.sentiment)
#' glance(fit)
#' @name tidy.velmora_fit
NULL

#' @importFrom generics tidy
#' @export
generics::tidy

#' @importFrom generics augment
#' @export
generics::augment

#' @importFrom generics glance
#' @export
generics::glance

#' @rdname tidy.velmora_fit
#' @method tidy velmora_fit
#' @export
tidy.velmora_fit <- function(x, matrix = c("phi", "theta", "pi", "term_scores"),
                             chain = NULL, ...) {
  call <- sys.call()
  check_fit(x, "x", call)
  check_dots(list(...), character(), "tidy", call, hints = c(what = "matrix"))
  if (identical(matrix, c("phi", "theta", "pi", "term_scores"))) matrix <- "phi"
  estimate_table(x, matrix, "matrix", chain, call)
}

#' @rdname tidy.velmora_fit
#' @method augment velmora_fit
#' @export
augment.velmora_fit <- function(x, data = NULL, id = "doc_id",
                                method = c("self_trained", "mixture", "words"), ..., by = NULL) {
  call <- sys.call()
  reading <- read_fit(x, "x", call)
  check_dots(list(...), character(), "augment", call)
  default_id <- missing(id)
  if (!is.null(by)) {
    if (!default_id) {
      abort_input("`by` is the old name of `id`; give `id` alone.", call)
    }
    warn_velmora(c("velmora_warning_deprecated", "deprecatedWarning"),
      "`by` of augment() is deprecated: it names the id column, which is `id` now, as in sentiment_by().")
    id <- by
    default_id <- FALSE
  }
  check_string(id, "id", allow_empty = FALSE, allow_null = TRUE,
    what = "the name of a column of `data`, or NULL", call = call)
  scores <- sentiment_of(choose_call(reading, method, !missing(method)))
  data <- dfm_data(data)
  if (is.null(data)) {
    data <- stats::setNames(data.frame(x$documents, stringsAsFactors = FALSE),
      if (is.null(id)) "doc_id" else id)
    id <- names(data)
  }
  # The user's rows are kept, those of no document of the fit too.
  row <- document_rows(x, data, id, default_id, call, unknown = "warn", duplicates = TRUE)
  for (label in x$sentiments) {
    data[[paste0(".prob_", label)]] <- scores[[label]][row]
  }
  data$.sentiment <- scores$sentiment[row]
  attr(data, "method") <- attr(scores, "method")
  data
}

#' @rdname tidy.velmora_fit
#' @method glance velmora_fit
#' @export
glance.velmora_fit <- function(x, ...) {
  check_fit(x, "x", sys.call())
  check_dots(list(...), character(), "glance", sys.call())
  s <- x$settings
  n <- n_chains(x)
  # Several chains: the mean of the chains' statistics, and how well their
  # topics align (the lowest matched similarity, and the topics below the
  # threshold of topic_alignment()).
  if (n > 1L) {
    ll <- vapply(x$chains, `[[`, numeric(1), "log_lik")
    log_lik <- mean(ll)
    perplexity <- mean(exp(-ll / fit_nobs(x)))
    aligned <- alignment_summary(fit_alignment(x)$alignment)
    alignment <- min(aligned$similarity)
    unaligned <- sum(!aligned$aligned)
  } else {
    log_lik <- fit_log_lik(x)
    perplexity <- perplexity_value(x)
    alignment <- NA_real_
    unaligned <- NA_integer_
  }
  data.frame(
    model = x$model,
    n_documents = length(x$documents),
    n_terms = length(x$vocabulary),
    n_tokens = fit_nobs(x),
    n_sentiments = length(x$sentiments),
    n_topics = length(x$topics),
    n_iter = s$n_iter,
    chains = n_chains(x),
    alpha = x$priors$alpha,
    beta = x$priors$beta,
    gamma = x$priors$gamma,
    lexicon_entries = nrow(x$lexicon),
    lexicon_terms = nrow(x$lexicon_terms),
    logLik = log_lik,
    perplexity = perplexity,
    topic_alignment = alignment,
    unaligned_topics = unaligned,
    stringsAsFactors = FALSE
  )
}

#' Estimates of a fit as a long data frame
#'
#' The same data frame as [tidy()][tidy.velmora_fit] gives, under base R's
#' verb.
#'
#' @param x A model fitted by [jst()] or [jst_reversed()].
#' @param row.names,optional Not used.
#' @param what The estimate to convert: `"pi"`, `"theta"`, `"phi"` or
#'   `"term_scores"` (see [jst()] for their layouts); `"beta"` and `"gamma"`,
#'   the names that tidytext, topicmodels and stm give the word and the
#'   document-topic distributions, are `"phi"` and `"theta"`.
#' @param chain For a fit of several chains, the chain to convert; by default
#'   all of them, stacked, with a first column `chain`.
#' @param ... Not used.
#' @return A data frame with one column per dimension of the estimate, in the
#'   order `document` or `term` (character), `sentiment`, `topic` (factors in
#'   the model's order), then the value, in a column named as `what` is; one
#'   row per cell, the first dimension of the estimate running fastest.
#' @examples
#' set.seed(1)
#' fit <- jst(reviews_dtm, sentiment_lexicon, n_topics = 3, n_iter = 20,
#'   verbose = FALSE)
#' head(as.data.frame(fit))
#' head(as.data.frame(fit, what = "phi"))
#' @export
as.data.frame.velmora_fit <- function(x, row.names = NULL, optional = FALSE,
                                      what = c("pi", "theta", "phi", "term_scores"),
                                      chain = NULL, ...) {
  call <- sys.call()
  check_fit(x, "x", call)
  check_dots(list(...), character(), "as.data.frame", call, hints = c(matrix = "what"))
  if (identical(what, c("pi", "theta", "phi", "term_scores"))) what <- "pi"
  estimate_table(x, what, "what", chain, call)
}

# The ecosystem's names of the estimates.
estimate_aliases <- c(beta = "phi", gamma = "theta")

# The long data frame of one estimate that tidy() and as.data.frame() give.
estimate_table <- function(x, what, arg, chain, call) {
  what <- check_choice(what, c(estimate_names, names(estimate_aliases)), arg, call)
  part <- if (what %in% names(estimate_aliases)) estimate_aliases[[what]] else what
  out <- if (is.null(chain) && n_chains(x) > 1L) {
    parts <- lapply(seq_len(n_chains(x)), function(k) {
      cbind(chain = k, estimate_frame(chain_estimates(x, k)[[part]]))
    })
    do.call(rbind, parts)
  } else {
    estimate_frame(chain_fit(x, if (is.null(chain)) 1L else chain, call)[[part]])
  }
  # Ids first, then the label and topic, then the value named as asked.
  keys <- intersect(c("chain", "document", "term", "sentiment", "topic"), names(out))
  out <- out[c(keys, "value")]
  names(out)[ncol(out)] <- what
  rownames(out) <- NULL
  out
}
estimate_frame <- function(values) {
  out <- as.data.frame.table(as.table(values), responseName = "value", stringsAsFactors = TRUE)
  for (id in intersect(names(out), c("document", "term"))) {
    out[[id]] <- as.character(out[[id]])
  }
  out
}
