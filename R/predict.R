#' Sentiment and topics of new documents
#'
#' Calls the sentiment of new documents as [doc_sentiment()] calls the fit's
#' own (by default with the self-trained classifier learned on the fit's
#' documents), or estimates their label and topic mixtures with the fit's
#' word distributions held fixed, and gives them in the layout of
#' [doc_sentiment()] or [doc_topics()].
#'
#' The mixtures' estimate is a deterministic fold-in: starting from the prior means,
#' every document's mixtures are updated repeatedly from the expected number of
#' its tokens in each sentiment-topic pair (an EM fixed point, accelerated by
#' extrapolation), each update being the posterior mean under the fit's
#' priors, the formula the sampler uses for its own estimates. All documents
#' are handled at once by sparse matrix products; no random numbers are drawn,
#' so R's generator state is left as it was. The priors are those the fit
#' ended with: the prior that the sampler re-estimates (see `update_every` in
#' [jst()]) is read back from the fit's estimates, which it determines exactly
#' as long as some documents have no tokens under a label (JST) or a topic
#' (reversed); otherwise its scalar starting value in `fit$priors` is used.
#'
#' Terms of `newdata` are matched to the fit's vocabulary by name, as the
#' lexicon was matched: whatever the case unless the fit was made with
#' `ignore_case = FALSE` (an exact match first, so that "US" stays "US" when
#' the vocabulary has it). Tokens of terms the fit does not know are ignored;
#' a message reports their share. Documents left without tokens, or given
#' without any, get `NA`; a `newdata` none of whose terms the fit knows is
#' an error, and one whose row names match more of the fit's terms than its
#' column names do draws a warning (its terms may be rows: give `t(newdata)`).
#'
#' @param object A model fitted by [jst()] or [jst_reversed()].
#' @param newdata Documents to score: texts or any document-term matrix that
#'   [jst()] accepts, or texts in files: a connection such as `file(path)` or
#'   `gzfile(path)` (one document per line; a bare string is a text, not a
#'   path), or [text_files()] for several files or CSV. Texts are read by the fit's text pipeline (a fit of
#'   texts, or of a matrix from [text_dtm()], keeps it as `pipeline`); a fit
#'   of another matrix has none and refuses texts. `NULL` folds in the fit's own documents again (the sampler's
#'   estimates of them are given by [doc_sentiment()] and [doc_topics()]).
#' @param type `"sentiment"` for P(label | document) or `"topic"` (or
#'   `"topics"`, as [plot()][plot.velmora_fit] spells it) for the
#'   topic probabilities of [doc_topics()] (for JST, P(label, topic |
#'   document) of every label-topic pair).
#' @param method `"self_trained"` (the default for sentiment, as in every
#'   verb; see [doc_sentiment()]) for the classifier of `doc_sentiment()`'s
#'   default call, learned from the fit's own documents and applied to the
#'   new ones (sentiment only; with the label shares of `chain`, or of the
#'   chains combined, as its prior): it is recomputed from the fit, draws no
#'   random numbers, and on the fit's own documents gives exactly the
#'   probabilities of `doc_sentiment(fit)`. `"mixture"` (the default for
#'   topics) for the label (or topic) mixtures of the fold-in; `"words"` for
#'   the word-based label score of [doc_sentiment()] (naive Bayes posteriors:
#'   scores that can be as extreme as 1e-150, not calibrated probabilities),
#'   which needs no fold-in (sentiment only).
#' @param max_iter Largest number of fold-in updates of a document.
#' @param tol The fold-in stops when no document's probability of any
#'   sentiment-topic pair changes by more than `tol`.
#' @param chain For a fit of several chains, the chain to use. By default
#'   the probabilities of every chain's fold-in are averaged: the labels, or
#'   the topics, matched to chain 1's (see [topic_alignment()]).
#' @param text,doc_id For a data frame `newdata`, its columns of texts and of
#'   document ids, as in [jst()].
#' @param chunk_size Score `newdata` this many documents at a time (files:
#'   10,000 by default), each chunk read, tokenised and scored on its own, so
#'   that memory is bounded by the chunk and not by the corpus. Chunks go to
#'   the current [future][future::plan] plan (`future::plan(multisession)`,
#'   or a cluster through future.batchtools), as many at once as it has
#'   workers. Every document is scored on its own, so the result is the
#'   same, bit for bit, for every plan, worker count and chunk size. A chunk
#'   whose worker dies is scored again in this process, with a warning of
#'   class `velmora_warning_worker`. A line of a file that can't be read stops
#'   the scoring with an error of class `velmora_error_file` that names the
#'   file and line; the error's `partial` holds the documents scored before
#'   it (`scored` of them), and `text_files(skip = )` resumes after them.
#'   Progress is reported through progressr when asked for (see
#'   [progressr::with_progress()]).
#' @param ... Not used; a misspelt argument, such as `new_data`, is an error.
#' @return A data frame as from [doc_sentiment()] (or [doc_topics()]): one row
#'   per document of `newdata`, `document`, one column of probabilities per
#'   label (or topic), and the most likely label (or topic). Its attribute
#'   `"tokens"` is a data frame with the number of `known` and `unknown`
#'   tokens of each document. Documents read from files have numbers as ids
#'   (their line, counted on over the files), or the ids of a CSV column.
#'   A sentiment result also carries what [sentiment_by()] and
#'   [estimate_effect()] need to summarise it with the documents' metadata,
#'   without the texts (its attributes `"lexicon"`, the lexicon's call of
#'   each document, and `"scoring"`).
#' @seealso [perplexity()] for the fit to new documents.
#' @examples
#' set.seed(1)
#' train <- seq_len(2500)
#' fit <- jst(reviews_dtm[train, ], sentiment_lexicon, n_topics = 3,
#'   n_iter = 20, verbose = FALSE)
#' new <- predict(fit, reviews_dtm[-train, ])
#' head(new)
#' head(predict(fit, reviews_dtm[-train, ], type = "topic"))
#' @export
predict.velmora_fit <- function(object, newdata = NULL, type = c("sentiment", "topic"),
                                method = c("self_trained", "mixture", "words"),
                                max_iter = 500, tol = 1e-8, chain = NULL, ...,
                                text = "text", doc_id = "doc_id", chunk_size = NULL) {
  call <- sys.call()
  reading <- read_fit(object, "object", call, chain)
  input <- check_newdata_source(object, newdata, text, doc_id, call)
  check_dots(list(...), character(), "predict", call, hints = c(new_data = "newdata", chunk = "chunk_size"))
  type <- check_choice(type, c("sentiment", "topic"), "type", call, aliases = c(topics = "topic"))
  max_iter <- check_count(max_iter, "max_iter", min = 1, call = call)
  tol <- check_tolerance(tol, "tol", call)
  if (!is.null(chunk_size)) chunk_size <- check_count(chunk_size, "chunk_size", min = 1, call = call)
  # Topics come from the fold-in, the model's own mixture.
  reading <- choose_call(reading, method, !missing(method), needed = type == "sentiment",
    conditional = type == "topic")
  method <- reading$method
  if (method != "mixture" && type == "topic") {
    abort_input(sprintf(
      "`method = \"%s\"` scores sentiment labels only; use `type = \"sentiment\"`.", method
    ), call)
  }
  predict_with(reading, newdata, type, max_iter, tol, chunk_size, text, doc_id, call, input)
}

# predict() of a reading, its arguments checked: `newdata` (NULL: the fit's
# own documents) scored by the reading's call, a chunk at a time when
# `chunk_size` is given.
predict_with <- function(reading, newdata, type, max_iter, tol, chunk_size, text, doc_id, call,
                         input = NULL) {
  scorer <- new_scorer(reading, type, max_iter, tol, call)
  if (is.null(newdata)) {
    newdata <- read_tokens(reading)
    dimnames(newdata) <- list(reading$fit$documents, reading$fit$vocabulary)
    # The fit's own texts bring the lexicon words their vocabulary dropped.
    scorer$own_outside <- fit_outside_lexicon(reading$fit)
  }
  score_newdata(scorer, newdata, chunk_size, text, doc_id, call, input)
}

# `newdata` as predict() takes it: text needs the fit's text pipeline, and
# a bare string is a text (a file is given as a connection or text_files()).
# Returns the texts read (text_input()'s list), or NULL.
check_newdata_source <- function(fit, newdata, text, doc_id, call) {
  if (is.null(newdata)) return(NULL)
  input <- if (!is_file_source(newdata)) text_input(newdata, text, doc_id, "newdata", call)
  is_text <- is_file_source(newdata) || !is.null(input)
  if (is_text && !inherits(fit$pipeline, "velmora_pipeline")) {
    abort_input(paste(
      "`newdata` is text, but the fit was made from a matrix and has no text pipeline;",
      "give `newdata` as a matrix with the fit's terms as columns, or fit texts or a",
      "matrix from `text_dtm()`."
    ), call)
  }
  if (is_text) check_pipeline(fit$pipeline, call, "object$pipeline")
  input
}

# The fold-in of `newdata` (NULL: the fit's own documents) with the fit's
# `phi` added, so that the likelihood can read it; the aligned tokens; and the
# unknown tokens per document.
fold_in_newdata <- function(fit, newdata, call, max_iter = 500, tol = 1e-8) {
  max_iter <- check_count(max_iter, "max_iter", min = 1, call = call)
  tol <- check_tolerance(tol, "tol", call)
  aligned <- new_tokens(fit, newdata, call)
  folded <- with_scoring_memory(fold_in(fit, aligned$tokens, aligned$documents, max_iter, tol), call)
  list(fit = c(folded, list(phi = fit$phi)), tokens = aligned$tokens, unknown = aligned$unknown)
}

# The tokens of `newdata` over the fit's vocabulary (documents x terms, columns
# in the fit's order) and the number of tokens per document whose term the fit
# does not know; NULL gives the fit's own documents.
new_tokens <- function(fit, newdata, call) {
  if (is.null(newdata)) {
    return(list(
      tokens = fit_tokens(fit), documents = fit$documents,
      unknown = integer(length(fit$documents))
    ))
  }
  dtm <- as_dtm(newdata_input(fit, newdata, "text", "doc_id", call), "newdata", call, tokens = FALSE)
  documents <- rownames(dtm)
  # The fit's vocabulary and case rule, as the chunked scorer aligns tokens.
  terms <- list(vocabulary = fit$vocabulary, ignore_case = fit$settings[["ignore_case"]])
  aligned <- align_tokens(terms, dtm, call)
  tokens <- aligned$tokens
  unknown <- aligned$unknown
  total <- aligned$total
  check_known_terms(fit, dtm, aligned$col, call)
  if (sum(unknown) > 0) {
    message(sprintf(
      "%s of the %s tokens of `newdata` (%s%%) are of terms the fit does not know; they are ignored.",
      format_count(sum(unknown)), format_count(total),
      format(round(100 * sum(unknown) / total, 1), nsmall = 1)
    ))
  }
  list(tokens = tokens, documents = documents, unknown = unknown)
}

# The fit's column of each term of new documents, matched as the lexicon was
# matched to the fit's vocabulary: by default whatever the case ("Great" is
# "great"), an exact match first; NA for a term the fit does not know.
match_terms <- function(terms, fit) {
  col <- match(terms, fit$vocabulary)
  ignore_case <- fit$settings[["ignore_case"]]
  if (!isFALSE(ignore_case) && anyNA(col)) {
    missing <- is.na(col)
    col[missing] <- match(tolower(terms[missing]), tolower(fit$vocabulary))
  }
  col
}

# New documents none of whose terms the fit knows have nothing to score
# (documents without tokens of known terms get NA). A matrix with terms as
# rows names its rows like the vocabulary: refused too when none of its
# columns is known, and questioned when its rows match more terms than its
# columns do.
check_known_terms <- function(fit, dtm, col, call) {
  by_rows <- sum(!is.na(match_terms(rownames(dtm), fit)))
  by_columns <- sum(!is.na(col))
  turned <- by_rows > by_columns
  hint <- if (turned) {
    sprintf(paste(
      " Its row names match %s of the fit's terms: if its rows are terms, give",
      "`t(newdata)`."
    ), format_count(by_rows))
  } else {
    ""
  }
  if (by_columns == 0L) {
    abort_input(sprintf(paste(
      "`newdata` has no tokens of terms the fit knows. None of its %s is a term",
      "of the fit (named like %s).%s"
    ), count_noun(ncol(dtm), "column"), quote_words(utils::head(fit$vocabulary, 3L)), hint), call)
  }
  if (turned) {
    warn_velmora("velmora_warning_data", sprintf(
      "`newdata` may have its terms as rows: only %s of its %s match terms of the fit.%s",
      format_count(by_columns), count_noun(ncol(dtm), "column"), hint
    ))
  }
}

# Scoring many new documents runs sparse products whose memory R or CHOLMOD
# may not get; that is the classed memory error, as for a fit.
with_scoring_memory <- function(expr, call) {
  with_native_errors(expr, call,
    what = "the scoring of `newdata`", fix = "score its documents in smaller batches"
  )
}

# Sums of `x` grouped by the 0-based index `i` in 0..n-1.
rowsum_by <- function(x, i, n) {
  out <- numeric(n)
  if (length(x) > 0L) {
    s <- rowsum(as.double(x), i + 1L, reorder = TRUE)
    out[as.integer(rownames(s))] <- s[, 1L]
  }
  out
}

# The stored entries of a terms x documents matrix (the transposed token
# counts), which run document by document: the matrix, the number of entries
# of each document, and each entry's term and count.
document_entries <- function(by_document) {
  list(
    matrix = by_document, per_document = diff(by_document@p),
    j = by_document@i + 1L, x = by_document@x
  )
}

# P(word | document) = sum over pairs k of joint[d, k] phi[w, k] at every stored
# entry, one pair at a time, so that the memory is that of the entries.
entry_probabilities <- function(joint, phi, entries) {
  p <- numeric(length(entries$j))
  for (k in seq_len(ncol(phi))) {
    p <- p + rep.int(joint[, k], entries$per_document) * phi[entries$j, k]
  }
  p
}

# The fold-in of documents with token counts `tokens` (documents x the fit's
# terms) under a single-chain fit: a list with the elements the marginals
# read (`model`, `pi`, `theta`, `documents`, `sentiments`, `topics`,
# `doc_length`), plus `iterations` (updates of the slowest document) and
# `converged`.
#
# Each document's fixed point is found on its own: plain EM updates creep
# along flat directions (how a document's tokens split between the topics of
# one label), so every round makes two updates, extrapolates along them with
# a step length of the document's own (SQUAREM, Varadhan and Roland 2008),
# and updates once more from there; a step that leaves the simplex falls back
# to the second update. A document leaves the loop once an update moves none
# of its pair probabilities by more than `tol`.
fold_in <- function(fit, tokens, documents, max_iter = 500, tol = 1e-8) {
  kind <- fit_model(fit)
  n_docs <- nrow(tokens)
  n_topics <- length(fit$topics)
  n_labels <- length(fit$sentiments)
  phi <- matrix(fit$phi, ncol = n_topics * n_labels)
  n_d <- Matrix::rowSums(tokens)
  priors <- fit_priors(fit)
  by_document <- Matrix::t(tokens)
  # One update of a block of documents, from their pair probabilities `joint`.
  update <- function(joint, block) {
    ratio <- block$matrix
    ratio@x <- block$x / entry_probabilities(joint, phi, block)
    counts <- joint * as.matrix(Matrix::crossprod(ratio, phi))
    mix <- kind$mixtures(array(counts, c(nrow(joint), n_topics, n_labels)), block$n_d, priors)
    list(joint = matrix(kind$joint(mix$pi, mix$theta), nrow = nrow(joint)), mix = mix)
  }
  mix <- kind$mixtures(array(0, c(n_docs, n_topics, n_labels)), n_d, priors)
  joint <- matrix(kind$joint(mix$pi, mix$theta), nrow = n_docs)
  active <- which(n_d > 0)
  iter <- 0L
  while (length(active) > 0L && iter < max_iter) {
    block <- document_entries(by_document[, active, drop = FALSE])
    block$n_d <- n_d[active]
    x0 <- joint[active, , drop = FALSE]
    x1 <- update(x0, block)$joint
    x2 <- update(x1, block)$joint
    r <- x1 - x0
    v <- x2 - x1 - r
    step <- -sqrt(rowSums(r^2) / rowSums(v^2))
    step[!is.finite(step)] <- -1
    step <- pmin(step, -1)
    x <- x0 - 2 * step * r + step^2 * v
    off <- rowSums(x < 0) > 0 | !is.finite(rowSums(x))
    x[off, ] <- x2[off, ]
    last <- update(x, block)
    iter <- iter + 3L
    joint[active, ] <- last$joint
    mix <- set_mixture_rows(mix, active, last$mix)
    done <- apply(abs(last$joint - x), 1L, max) <= tol
    active <- active[!done]
  }
  converged <- length(active) == 0L
  if (!converged) {
    warn_velmora("velmora_warning_convergence", sprintf(
      "The fold-in of %s did not converge in %s updates; increase `max_iter`.",
      count_noun(length(active), "document"), format_count(max_iter)
    ))
  }
  folded <- list(
    model = fit$model, pi = mix$pi, theta = mix$theta, documents = documents,
    sentiments = fit$sentiments, topics = fit$topics,
    doc_length = stats::setNames(as.integer(n_d), documents),
    iterations = iter, converged = converged, stalled = active
  )
  dims <- list(document = documents, sentiment = fit$sentiments, topic = fit$topics)
  dimnames(folded$pi) <- dims[kind$layout$pi]
  dimnames(folded$theta) <- dims[kind$layout$theta]
  folded
}

# Writes the document rows of a block's mixtures into the full ones.
set_mixture_rows <- function(mix, rows, block) {
  for (name in c("pi", "theta")) {
    if (length(dim(mix[[name]])) == 2L) {
      mix[[name]][rows, ] <- block[[name]]
    } else {
      mix[[name]][rows, , ] <- block[[name]]
    }
  }
  mix
}
