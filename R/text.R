# From raw text to the document-term matrix jst() reads: one pipeline, written
# in base R over the whole corpus at once (a few vectorised regular expressions
# and one sparse matrix), so that 10^5 to 10^6 documents need no loop over
# documents and no text package.
#
# quanteda stays in Suggests, although it is the field's standard and seededlda
# and LSX build on it: it is not packaged by the usual Linux distributions, so
# as an import it would be compiled from source (with its C++ dependencies)
# before `make demo` or `make test` could run on a fresh machine, and the
# pipeline needs nothing from it. Its corpus, tokens and dfm objects are read
# without it.

#' Texts as a document-term matrix, the way the fits read them
#'
#' `text_dtm()` turns raw texts into the document-term matrix that [jst()] and
#' [jst_reversed()] build for themselves when they are given text, and
#' `text_pipeline()` holds its settings. Use them to see or keep the matrix a
#' fit reads, to change a setting, or to stay on the matrix route: a fit of
#' `text_dtm(x)` is the fit of `x` itself, and it keeps the pipeline too, so
#' that [predict()][predict.velmora_fit] can read new texts the same way.
#'
#' @section The pipeline:
#' 1. Case is folded to lower case; curly apostrophes become straight ones;
#'    URLs (`http://...`, `https://...`, `www....`) are dropped.
#' 2. Tokens are runs of letters, digits and underscores, joined by inner
#'    apostrophes and hyphens ("don't", "well-made"), with a leading `#` or
#'    `@` kept (hashtags, handles); the clause marks `.` `,` `;` `:` `!` `?`
#'    and `…` are tokens for the next step. Numbers ("3", "4.5", "1,000") are
#'    dropped, as are symbols, emoji and other punctuation, which match no
#'    token.
#' 3. **Negation.** A negator marks the terms after it as `not_<term>`, up to
#'    the next clause boundary or `window` marked terms (3 by default),
#'    whichever comes first. The negators are [negators] ("not", "no",
#'    "never", "nor", "none", "nobody", "nothing", "neither", "nowhere",
#'    "cannot", "without", "hardly", "barely", "scarcely", the contractions
#'    without their apostrophe such as "dont" and "isnt"), every token ending
#'    in "n't" ("don't", "isn't") and the "n't" that some tokenisers split off
#'    ("does n't"). A clause boundary is a clause mark or one of the
#'    [contrast_words] ("but", "however", "although", "though", "whereas",
#'    "except", "nevertheless", "nonetheless"), and any of `clause_words`
#'    (none by default; [clause_openers] holds "who", "which", "that",
#'    "because", "if", ...). Stop words inside the scope are neither marked
#'    nor counted in the window; a negator inside the scope starts a scope of
#'    its own, so "not without merit" marks "merit" once. Marking comes before
#'    the clause marks are dropped, because the scope needs them. The window
#'    of 3 was fixed beforehand (VADER looks three words back); on labelled
#'    corpora, a scope with no word limit, one that ends at the words that
#'    open a clause, both, a window of 1, and dropping the terms before "but"
#'    were each tried by a rule written down first, and none held on the
#'    corpora held out to confirm it (see [velmora_benchmarks]). Amplifiers are not marked: the self-trained call of
#'    [doc_sentiment()] counts terms by presence, so a stronger count would
#'    carry nothing there.
#' 4. The clause marks are dropped, and so are English stop words (the
#'    Snowball list that quanteda's `stopwords("en")` gives), except the
#'    negators and the contrast words, which stay as terms unless
#'    `drop_negators = TRUE`. With `drop_mentions = TRUE`, @mentions (tokens
#'    starting with `@`) are dropped as stop words are, before the negation
#'    is marked, so that they are neither marked nor counted in its window.
#'    In tweets they keep the handles and the bare "not", "no", "but" and
#'    "don't" out of the topics' top words (on airline tweets, a quarter of
#'    the top words are handles). Both are off by default: on the 14 corpora
#'    of [velmora_benchmarks], dropping the bare negators cost up to 1.7
#'    points of accuracy (the bundled sentences), and dropping @mentions,
#'    within 0.4 points everywhere, made the topics' NPMI coherence higher on
#'    the airline tweets but lower on the four other corpora of tweets.
#' 5. Terms in fewer than `min_docfreq` documents are dropped. By default
#'    `min_docfreq` is `max(1, min(5, ceiling(D / 1000)))` for \eqn{D}
#'    documents: 1 up to 1,000 documents, 2 up to 2,000, and so on to 5 from
#'    4,001 documents. A term in one or two documents of a large corpus
#'    teaches the self-trained call of [doc_sentiment()] nothing beyond those
#'    documents (its weight is learned from their own calls) and costs the
#'    model \eqn{T S} estimates; in a small corpus every term is needed.
#'
#' A marked term counts for the opposite label of its word in the fit's lexicon
#' (see the Lexicon section of [jst()]): with the default pipeline, "not good"
#' is evidence against "positive".
#'
#' @section Inputs:
#' `x` may be a character vector (its names are the document ids, else
#' "doc1", "doc2", ...), a quanteda corpus (texts and document names) or
#' tokens object (its tokens are read again as the tokeniser's input, so a
#' tokens object from which punctuation was removed has no clause boundaries
#' left), a tm corpus (`VCorpus`, `PCorpus` or `SimpleCorpus`; the lines of a
#' document are joined), or a data frame with a column of texts named by
#' `text` and a column of document ids named by `doc_id` (as in tidytext's
#' `unnest_tokens()`; without a `doc_id` column the documents are "doc1",
#' "doc2", ...). Texts must be character (not factors), without missing
#' values; ids must be distinct. quanteda and tm are not needed to read their
#' objects.
#'
#' @param x Texts: see the Inputs section.
#' @param text,doc_id For a data frame `x`, the names of its column of texts
#'   and of its column of document ids.
#' @param pipeline The settings, from `text_pipeline()`; the pipeline of a fit
#'   (`fit$pipeline`) also fixes the columns to the fit's vocabulary.
#' @param negation Mark the terms in the scope of a negator (see the pipeline).
#' @param window The largest number of terms a negator marks; `Inf` marks
#'   up to the clause boundary.
#' @param clause_words Words that end a negator's scope as a clause mark
#'   does, such as [clause_openers].
#' @param min_docfreq The least number of documents a term must be in; `NULL`
#'   follows the rule in step 5.
#' @param stopwords The stop words; negators and contrast words among them are
#'   kept.
#' @param drop_mentions Drop @mentions (tokens that start with `@`), as stop
#'   words are dropped (see step 4).
#' @param drop_negators Drop the negators and the contrast words themselves
#'   once the terms in their scope are marked (see step 4).
#' @return `text_dtm()`: a sparse matrix (dgCMatrix) of term counts with the
#'   document ids as row names and the terms as column names, in the order
#'   the terms first occur, with attribute `"pipeline"`: the `text_pipeline()`
#'   it used, with `min_docfreq` resolved and its `vocabulary`.
#'   `text_pipeline()`: a `velmora_pipeline`, a list of the settings.
#' @examples
#' x <- c(a = "Not good at all, but the ending is great.",
#'        b = "I didn't like it; it isn't funny.")
#' m <- text_dtm(x)
#' colnames(m)
#' as.matrix(m)
#'
#' # a data frame, by its columns of texts and ids
#' m <- text_dtm(reviews, text = "text", doc_id = "doc_id")
#' head(grep("^not_", colnames(m), value = TRUE))
#' attr(m, "pipeline")
#' @export
text_dtm <- function(x, text = "text", doc_id = "doc_id", pipeline = text_pipeline()) {
  call <- sys.call()
  pipeline <- check_pipeline(pipeline, call)
  input <- text_input(x, text, doc_id, "x", call)
  if (is.null(input)) {
    abort_input(sprintf(paste(
      "`x` must be texts (a character vector, a quanteda corpus or tokens object, a tm",
      "corpus or a data frame with a text column), not %s."
    ), describe_value(x)), call)
  }
  with_text_memory(text_matrix(input, pipeline), call)
}

#' @rdname text_dtm
#' @export
text_pipeline <- function(negation = TRUE, window = 3, clause_words = character(),
                          min_docfreq = NULL, stopwords = english_stopwords,
                          drop_mentions = FALSE, drop_negators = FALSE) {
  call <- sys.call()
  negation <- check_flag(negation, "negation", call)
  drop_mentions <- check_flag(drop_mentions, "drop_mentions", call)
  drop_negators <- check_flag(drop_negators, "drop_negators", call)
  if (!identical(window, Inf)) window <- check_count(window, "window", min = 1, call = call)
  if (!is.character(clause_words) || anyNA(clause_words)) {
    abort_input(sprintf(
      "`clause_words` must be a character vector without missing values, not %s.",
      describe_value(clause_words)
    ), call)
  }
  if (!is.null(min_docfreq)) min_docfreq <- check_count(min_docfreq, "min_docfreq", min = 1, call = call)
  if (!is.character(stopwords) || anyNA(stopwords)) {
    abort_input(sprintf(
      "`stopwords` must be a character vector without missing values, not %s.",
      describe_value(stopwords)
    ), call)
  }
  structure(list(
    negation = negation, window = window, clause_words = tolower(clause_words),
    min_docfreq = min_docfreq,
    stopwords = tolower(stopwords), drop_mentions = drop_mentions, drop_negators = drop_negators,
    vocabulary = NULL
  ), class = "velmora_pipeline")
}

#' Negators and contrast words of the text pipeline
#'
#' The words that start a negation's scope (`negators`), and the words that
#' end it as a clause boundary does (`contrast_words`; and `clause_openers`,
#' which [text_pipeline()] can take as `clause_words`), in [text_dtm()].
#' Negators and contrast words stay in the matrix as terms, although the
#' stop-word list holds most of them. Every token ending in "n't" is a
#' negator too.
#' @format Character vectors.
#' @seealso [text_dtm()]
#' @export
negators <- c(
  "not", "no", "never", "nor", "none", "nobody", "nothing", "neither", "nowhere",
  "cannot", "without", "hardly", "barely", "scarcely",
  # Contractions written without their apostrophe, as in many tweets.
  "dont", "doesnt", "didnt", "isnt", "wasnt", "arent", "werent", "cant", "couldnt",
  "wouldnt", "shouldnt", "wont", "havent", "hasnt", "hadnt", "aint", "mustnt", "neednt"
)

#' @rdname negators
#' @export
clause_openers <- c(
  "who", "whom", "whose", "which", "that", "what", "when", "where", "why", "how",
  "because", "since", "if", "unless", "while", "until", "as"
)

#' @rdname negators
#' @export
contrast_words <- c(
  "but", "however", "although", "though", "whereas", "except", "nevertheless", "nonetheless"
)

# The Snowball English list (as stopwords::stopwords("en") gives it).
english_stopwords <- c(
  "i", "me", "my", "myself", "we", "our", "ours", "ourselves", "you", "your", "yours",
  "yourself", "yourselves", "he", "him", "his", "himself", "she", "her", "hers", "herself",
  "it", "its", "itself", "they", "them", "their", "theirs", "themselves", "what", "which",
  "who", "whom", "this", "that", "these", "those", "am", "is", "are", "was", "were", "be",
  "been", "being", "have", "has", "had", "having", "do", "does", "did", "doing", "would",
  "should", "could", "ought", "i'm", "you're", "he's", "she's", "it's", "we're", "they're",
  "i've", "you've", "we've", "they've", "i'd", "you'd", "he'd", "she'd", "we'd", "they'd",
  "i'll", "you'll", "he'll", "she'll", "we'll", "they'll", "isn't", "aren't", "wasn't",
  "weren't", "hasn't", "haven't", "hadn't", "doesn't", "don't", "didn't", "won't",
  "wouldn't", "shan't", "shouldn't", "can't", "cannot", "couldn't", "mustn't", "let's",
  "that's", "who's", "what's", "here's", "there's", "when's", "where's", "why's", "how's",
  "a", "an", "the", "and", "but", "if", "or", "because", "as", "until", "while", "of", "at",
  "by", "for", "with", "about", "against", "between", "into", "through", "during", "before",
  "after", "above", "below", "to", "from", "up", "down", "in", "out", "on", "off", "over",
  "under", "again", "further", "then", "once", "here", "there", "when", "where", "why", "how",
  "all", "any", "both", "each", "few", "more", "most", "other", "some", "such", "no", "nor",
  "not", "only", "own", "same", "so", "than", "too", "very", "will"
)

negation_prefix <- "not_"

#' @export
print.velmora_pipeline <- function(x, ...) {
  check_pipeline(x, sys.call(), "x")
  cat("<velmora text pipeline>\n")
  scope <- if (is.finite(x$window)) sprintf("up to %d terms or a clause boundary", as.integer(x$window)) else "up to a clause boundary"
  cat(sprintf("  negation: %s", if (x$negation) paste("marked,", scope) else "not marked"), "\n")
  cat(sprintf("  stop words: %d", length(x$stopwords)), "\n")
  dropped <- c(if (isTRUE(x$drop_mentions)) "@mentions", if (isTRUE(x$drop_negators)) "bare negators and contrast words")
  if (length(dropped)) cat(sprintf("  also dropped: %s", paste(dropped, collapse = ", ")), "\n")
  cat(sprintf("  min_docfreq: %s", if (is.null(x$min_docfreq)) "max(1, min(5, ceiling(D / 1000)))" else x$min_docfreq), "\n")
  if (!is.null(x$vocabulary)) cat(sprintf("  vocabulary: %s terms", format_count(length(x$vocabulary))), "\n")
  invisible(x)
}

# The parts are checked as text_pipeline() made them: a pipeline is plain
# data that may have been edited.
check_pipeline <- function(pipeline, call, arg = "pipeline") {
  if (!inherits(pipeline, "velmora_pipeline") || !is.list(pipeline) ||
    !all(c("negation", "window", "stopwords") %in% names(pipeline))) {
    abort_input(sprintf(
      "`%s` must come from `text_pipeline()` or a fit's `$pipeline`, not %s.",
      arg, describe_value(pipeline)
    ), call)
  }
  check_result(pipeline, arg, "text_pipeline",
    parts = list(negation = "flag", stopwords = "strings", clause_words = "strings",
      min_docfreq = "count", vocabulary = "strings", drop_mentions = "flag", drop_negators = "flag"),
    # A pipeline made before the options to drop terms keeps them all.
    optional = c("clause_words", "min_docfreq", "vocabulary", "drop_mentions", "drop_negators"),
    call = call
  )
  window <- pipeline$window
  if (!identical(window, Inf) && !(is_whole_number(window) && window >= 1)) {
    abort_input(sprintf(
      "`%s` is not a complete result of text_pipeline(): its part `window` must be a positive whole number or `Inf`.",
      arg
    ), call)
  }
  pipeline
}

# The texts and document ids of `x`, or NULL when `x` is not text (a matrix,
# whose route is as_dtm()). Refuses texts it cannot read.
text_input <- function(x, text = "text", doc_id = "doc_id", arg = "x", call = NULL) {
  if (inherits(x, "corpus") && is.character(x)) {
    ids <- names(x)
    texts <- as.vector(unclass(x))
    attributes(texts) <- NULL
    return(check_texts(texts, ids, arg, call))
  }
  if (inherits(x, "tokens") && is.list(x)) {
    return(tokens_input(x, arg, call))
  }
  if (inherits(x, c("VCorpus", "PCorpus", "SimpleCorpus"))) {
    return(tm_input(x, arg, call))
  }
  if (is.data.frame(x)) {
    return(frame_input(x, text, doc_id, arg, call))
  }
  if (is.character(x) && is.null(dim(x))) {
    return(check_texts(as.vector(x), names(x), arg, call))
  }
  if (is.factor(x) && is.null(dim(x))) {
    abort_input(sprintf(
      "`%s` must be a character vector of texts, not a factor; convert it with `as.character()`.",
      arg
    ), call)
  }
  NULL
}

# Texts and ids checked: character, no missing texts, ids distinct and given
# for every document or none.
check_texts <- function(texts, ids, arg, call) {
  if (!is.character(texts)) {
    abort_input(sprintf("The texts of `%s` must be character, not %s.", arg, describe_value(texts)), call)
  }
  if (length(texts) == 0L) {
    abort_input(sprintf("`%s` must have at least one document.", arg), call)
  }
  if (anyNA(texts)) {
    abort_input(sprintf(
      "`%s` can't contain missing texts; document %d is NA (use \"\" for an empty one).",
      arg, which(is.na(texts))[1]
    ), call)
  }
  check_encoding(texts, sprintf("`%s` has texts", arg), call)
  if (is.null(ids)) {
    ids <- paste0("doc", seq_along(texts))
  }
  ids <- as.character(ids)
  if (anyNA(ids) || any(!nzchar(ids))) {
    abort_input(sprintf("`%s` can't have missing or empty document ids.", arg), call)
  }
  check_encoding(ids, sprintf("`%s` has document ids", arg), call)
  if (anyDuplicated(ids)) {
    abort_input(sprintf(
      "`%s` must have distinct document ids; %s is repeated.",
      arg, quote_words(unique(ids[duplicated(ids)]))
    ), call)
  }
  list(texts = stats::setNames(texts, ids), tokens = NULL)
}

frame_input <- function(x, text, doc_id, arg, call) {
  for (name in c("text", "doc_id")) {
    check_string(get(name), name, what = "a column name", call = call)
  }
  if (!text %in% names(x)) {
    abort_input(sprintf(paste0(
      "`%s` has no text column \"%s\"; name the column of texts with `text =`.",
      " For counts in a data frame of one row per document and term, make a sparse",
      " matrix first, such as with `tidytext::cast_sparse()` or `Matrix::sparseMatrix()`."
    ), arg, text), call)
  }
  texts <- x[[text]]
  if (!is.character(texts)) {
    abort_input(sprintf(
      "The text column `%s` of `%s` must be character, not %s%s.", text, arg, describe_value(texts),
      if (is.factor(texts)) "; convert it with `as.character()`" else ""
    ), call)
  }
  ids <- if (doc_id %in% names(x)) {
    x[[doc_id]]
  } else if (!identical(doc_id, "doc_id")) {
    abort_input(sprintf(
      "`%s` has no document id column \"%s\"; name it with `doc_id =`.", arg, doc_id
    ), call)
  }
  if (!is.null(ids) && !is.character(ids) && !is.numeric(ids) && !is.factor(ids)) {
    abort_input(sprintf(
      "The document id column `%s` of `%s` must be character or numbers, not %s.",
      doc_id, arg, describe_value(ids)
    ), call)
  }
  check_texts(as.vector(texts), if (!is.null(ids)) as.character(ids), arg, call)
}

# tm's corpora hold one document object per text (VCorpus, PCorpus) or the
# texts themselves (SimpleCorpus); their ids are in each document's metadata.
tm_input <- function(x, arg, call) {
  parts <- unclass(x)
  if (inherits(x, "SimpleCorpus")) {
    texts <- as.character(parts$content)
    # tm's own ids: the names of the texts, else their numbers.
    ids <- names(parts$content)
    if (is.null(ids)) ids <- as.character(seq_along(texts))
  } else {
    docs <- parts$content
    # A document whose lines hold NA is a missing text (paste() would make it "NA").
    texts <- vapply(docs, function(d) {
      lines <- as.character(unclass(d)$content)
      if (anyNA(lines)) NA_character_ else paste(lines, collapse = "\n")
    }, "")
    ids <- vapply(docs, function(d) {
      id <- unclass(d)$meta$id
      if (length(id) == 1L) as.character(id) else NA_character_
    }, "")
    if (all(is.na(ids))) ids <- NULL
  }
  check_texts(unname(texts), ids, arg, call)
}

# A quanteda tokens object is a list of integer codes into its `types`; its
# tokens, in order, are what the tokeniser reads again (each token on its own).
tokens_input <- function(x, arg, call) {
  types <- attr(x, "types")
  codes <- unclass(x)
  ids <- names(x)
  attributes(codes) <- NULL
  n <- lengths(codes)
  flat <- unlist(codes, use.names = FALSE)
  if (!is.character(types) || !is.numeric(flat)) {
    abort_input(sprintf("`%s` is not a valid quanteda tokens object.", arg), call)
  }
  keep <- flat > 0L
  tokens <- types[flat[keep]]
  doc <- rep.int(seq_along(codes), n)[keep]
  input <- check_texts(character(length(codes)), ids, arg, call)
  check_encoding(tokens, sprintf("`%s` has tokens", arg), call)
  # The texts a fit keeps: the tokens joined by spaces.
  joined <- character(length(codes))
  if (length(tokens) > 0L) {
    pasted <- vapply(split(tokens, factor(doc, levels = seq_along(codes))), paste, "", collapse = " ")
    joined[] <- pasted
  }
  input$texts[] <- joined
  input$tokens <- list(tokens = tokens, doc = doc)
  input
}

# tokenise() is in tokenise.R.

# Marks each term in the scope of a negator as not_<term>, and drops clause
# marks and stop words. Scopes are segments of the token stream that start at
# a negator and end at the next clause boundary, negator or document; within
# one, the first `window` terms (not stop words) are marked.
mark_and_filter <- function(tokens, doc, pipeline) {
  n <- length(tokens)
  if (n == 0L) return(list(tokens = tokens, doc = doc))
  clause_mark <- grepl("^[.,;:!?\u2026]", tokens, perl = TRUE)
  contrast <- tokens %in% contrast_words
  negator <- tokens %in% negators | endsWith(tokens, "n't")
  stop <- tokens %in% pipeline$stopwords & !negator & !contrast
  # Dropped @mentions are neither marked nor counted in a negator's window,
  # as stop words are.
  if (isTRUE(pipeline$drop_mentions)) stop <- stop | startsWith(tokens, "@")
  term <- !clause_mark & !contrast & !negator & !stop
  if (pipeline$negation) {
    new_doc <- c(TRUE, doc[-1L] != doc[-n])
    boundary <- new_doc | clause_mark | contrast | negator
    if (length(pipeline$clause_words) > 0L) boundary <- boundary | tokens %in% pipeline$clause_words
    starts <- which(boundary)
    segment_start <- starts[cumsum(boundary)]
    rank <- cumsum(term)
    rank <- rank - rank[segment_start]
    marked <- term & negator[segment_start] & rank <= pipeline$window
    tokens[marked] <- paste0(negation_prefix, tokens[marked])
  }
  # Once the scopes are marked, a bare negator or contrast word says nothing
  # that the marked terms do not; they may go.
  keep <- term
  if (!isTRUE(pipeline$drop_negators)) keep <- keep | negator | contrast
  list(tokens = tokens[keep], doc = doc[keep])
}

# The document-term matrix of checked `input` under `pipeline`, with the
# pipeline it used (min_docfreq resolved, the vocabulary) as attribute.
# A pipeline with a vocabulary gives exactly those columns; `all_terms`
# keeps every term instead (for predict(), which reports the unknown ones).
# With `dropped`, the terms that `min_docfreq` leaves out come along as the
# attribute "dropped" (for the call's polar evidence, see R/neutral.R).
text_matrix <- function(input, pipeline, all_terms = FALSE, dropped = FALSE) {
  texts <- input$texts
  D <- length(texts)
  if (is.null(input$tokens)) {
    stream <- tokenise(unname(texts))
  } else {
    # Each token of a tokens object is read as a text of its own.
    stream <- tokenise(input$tokens$tokens)
    stream$doc <- input$tokens$doc[stream$doc]
  }
  stream <- mark_and_filter(stream$tokens, stream$doc, pipeline)
  vocabulary <- pipeline$vocabulary
  if (is.null(vocabulary) || all_terms) {
    terms <- unique(stream$tokens)
    j <- match(stream$tokens, terms)
  } else {
    terms <- vocabulary
    j <- match(stream$tokens, terms)
    stream$doc <- stream$doc[!is.na(j)]
    j <- j[!is.na(j)]
  }
  m <- Matrix::sparseMatrix(
    i = stream$doc, j = j, x = 1, dims = c(D, length(terms)),
    dimnames = list(names(texts), terms), repr = "C"
  )
  if (is.null(vocabulary)) {
    min_docfreq <- pipeline$min_docfreq
    if (is.null(min_docfreq)) min_docfreq <- default_min_docfreq(D)
    docfreq <- diff(m@p)
    if (min_docfreq > 1L) {
      rare <- if (dropped) m[, docfreq < min_docfreq, drop = FALSE]
      m <- m[, docfreq >= min_docfreq, drop = FALSE]
      attr(m, "dropped") <- rare
    }
    pipeline$min_docfreq <- as.integer(min_docfreq)
    pipeline$vocabulary <- colnames(m)
  }
  attr(m, "pipeline") <- pipeline
  m
}

default_min_docfreq <- function(D) as.integer(pmax(1, pmin(5, ceiling(D / 1000))))

# `x` as a fit reads it: texts become the default pipeline's matrix, and the
# pipeline and the texts come along for the fit; a matrix made by text_dtm()
# brings its pipeline, any other matrix none.
fit_input <- function(x, text, doc_id, arg, call) {
  input <- text_input(x, text, doc_id, arg, call)
  if (is.null(input)) {
    pipeline <- attr(x, "pipeline", exact = TRUE)
    if (!inherits(pipeline, "velmora_pipeline")) pipeline <- NULL
    return(list(x = x, pipeline = pipeline, texts = NULL))
  }
  m <- with_text_memory(text_matrix(input, text_pipeline(), dropped = TRUE), call)
  dropped <- attr(m, "dropped")
  attr(m, "dropped") <- NULL
  list(x = m, pipeline = attr(m, "pipeline"), texts = input$texts, dropped = dropped)
}

# `newdata` for a fit: texts go through the fit's pipeline, keeping every
# term so that the tokens of terms the fit does not know can be counted.
newdata_input <- function(fit, newdata, text, doc_id, call, fit_arg = "fit") {
  input <- text_input(newdata, text, doc_id, "newdata", call)
  if (is.null(input)) {
    return(newdata)
  }
  if (!inherits(fit$pipeline, "velmora_pipeline")) {
    abort_input(paste(
      "`newdata` is text, but the fit was made from a matrix and has no text pipeline;",
      "give `newdata` as a matrix with the fit's terms as columns, or fit texts or a",
      "matrix from `text_dtm()`."
    ), call)
  }
  # The pipeline is plain data in the fit, which may have been edited.
  check_pipeline(fit$pipeline, call, paste0(fit_arg, "$pipeline"))
  with_text_memory(text_matrix(input, fit$pipeline, all_terms = TRUE), call)
}
