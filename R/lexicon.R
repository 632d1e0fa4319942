# Sentiment lexicons: any accepted form is first reduced to a table of entries
# (word, sentiment), then matched against the vocabulary of the corpus.

word_columns <- c("word", "term", "words", "terms", "feature", "pattern", "token")
label_columns <- c("sentiment", "label", "labels", "polarity", "class", "category")

# Returns data.frame(word, sentiment) with character columns, in entry order.
as_lexicon_entries <- function(lexicon, call = NULL) {
  if (is.null(lexicon)) {
    return(lexicon_frame(character(), character()))
  }
  if (inherits(lexicon, "dictionary2")) {
    # quanteda dictionaries convert to a (possibly nested) named list; copy
    # the elements out so that no S4 list is left.
    lexicon <- as.list(lexicon)
    lexicon <- stats::setNames(lapply(seq_along(lexicon), function(k) lexicon[[k]]), names(lexicon))
  }
  if (is.data.frame(lexicon)) {
    return(lexicon_from_frame(lexicon, call))
  }
  if (is.list(lexicon)) {
    return(lexicon_from_list(lexicon, call))
  }
  abort_input(sprintf(paste(
    "`lexicon` must be a data frame (word, sentiment), a named list of character",
    "vectors or a quanteda dictionary, not %s."
  ), describe_value(lexicon)), call)
}

lexicon_frame <- function(word, sentiment) {
  data.frame(word = word, sentiment = sentiment, stringsAsFactors = FALSE)
}

lexicon_from_frame <- function(lexicon, call) {
  cols <- tolower(names(lexicon))
  word_col <- match(word_columns, cols)
  word_col <- if (any(!is.na(word_col))) word_col[!is.na(word_col)][1] else 1L
  label_col <- match(label_columns, cols)
  label_col <- label_col[!is.na(label_col) & label_col != word_col]
  label_col <- if (length(label_col) > 0L) label_col[1] else setdiff(seq_along(cols), word_col)[1]
  if (ncol(lexicon) < 2L || is.na(label_col)) {
    abort_input(
      "`lexicon` must have a column of words and a column of sentiment labels.", call
    )
  }
  words <- lexicon[[word_col]]
  labels <- lexicon[[label_col]]
  if (!is.character(words) && !is.factor(words)) {
    abort_input(sprintf(
      "The word column `%s` of `lexicon` must be character, not %s.",
      names(lexicon)[word_col], typeof(words)
    ), call)
  }
  if (!is.character(labels) && !is.factor(labels)) {
    abort_input(sprintf(
      "The sentiment column `%s` of `lexicon` must be character, not %s.",
      names(lexicon)[label_col], typeof(labels)
    ), call)
  }
  check_lexicon_entries(lexicon_frame(as.character(words), as.character(labels)), call)
}

lexicon_from_list <- function(lexicon, call) {
  labels <- names(lexicon)
  if (length(lexicon) > 0L && (is.null(labels) || anyNA(labels) || any(!nzchar(labels)))) {
    abort_input(
      "`lexicon` given as a list must name every element with its sentiment label.", call
    )
  }
  words <- lapply(seq_along(lexicon), function(k) {
    # Nested keys (as in hierarchical dictionaries) belong to their top label.
    w <- unlist(lexicon[[k]], use.names = FALSE)
    if (is.factor(w)) {
      w <- as.character(w)
    }
    if (!is.null(w) && !is.character(w)) {
      abort_input(sprintf(
        "Element \"%s\" of `lexicon` must be a character vector of words, not %s.",
        labels[k], describe_value(w)
      ), call)
    }
    as.character(w)
  })
  check_lexicon_entries(
    lexicon_frame(unlist(words), rep(as.character(labels), lengths(words))), call
  )
}

check_lexicon_entries <- function(entries, call) {
  if (anyNA(entries$word)) {
    abort_input("`lexicon` can't contain missing words.", call)
  }
  if (anyNA(entries$sentiment)) {
    abort_input("`lexicon` can't contain missing sentiment labels.", call)
  }
  entries
}

is_glob <- function(word) grepl("[*?]", word)

# "*" matches any run of characters and "?" one character; everything else is
# literal (utils::glob2rx() leaves "+", "|" and braces active).
glob_to_regex <- function(pattern) {
  escaped <- gsub("([][.\\\\|(){}^$+])", "\\\\\\1", pattern, perl = TRUE)
  escaped <- gsub("*", ".*", escaped, fixed = TRUE)
  escaped <- gsub("?", ".", escaped, fixed = TRUE)
  paste0("^", escaped, "$")
}

# Matches lexicon entries against the vocabulary. The first entry that matches a
# term decides its label, as in the sampler. Returns the entries with how many
# terms each matched, the matched terms, and the 0-based vectors for the engine.
match_lexicon <- function(entries, vocabulary, sentiments, glob, call = NULL) {
  unknown <- setdiff(unique(entries$sentiment), sentiments)
  if (length(unknown) > 0L) {
    abort_input(sprintf(
      "`lexicon` has labels that are not in `sentiments` (%s): %s.",
      quote_words(sentiments), quote_words(unknown)
    ), call)
  }
  # Literal entries are matched in one pass; patterns one by one.
  literal <- match(entries$word, vocabulary)
  hits <- lapply(literal, function(idx) idx[!is.na(idx)])
  patterns <- if (glob) which(is_glob(entries$word)) else integer()
  hits[patterns] <- lapply(entries$word[patterns], function(word) {
    grep(glob_to_regex(word), vocabulary, perl = TRUE)
  })
  n_terms <- lengths(hits)
  term_idx <- as.integer(unlist(hits))
  term_label <- rep(entries$sentiment, n_terms)
  term_entry <- rep(entries$word, n_terms)
  first <- !duplicated(term_idx)
  pairs <- unique(data.frame(idx = term_idx, label = term_label))
  n_conflicts <- length(unique(pairs$idx[duplicated(pairs$idx)]))
  terms <- data.frame(
    term = vocabulary[term_idx[first]],
    sentiment = term_label[first],
    entry = term_entry[first],
    stringsAsFactors = FALSE
  )
  list(
    entries = data.frame(
      entries,
      matched = n_terms > 0L, n_terms = n_terms, stringsAsFactors = FALSE
    ),
    terms = terms,
    n_conflicts = n_conflicts,
    words = as.integer(term_idx[first] - 1L),
    labels = as.integer(match(term_label[first], sentiments) - 1L)
  )
}

report_lexicon <- function(lex, given, verbose) {
  n_entries <- nrow(lex$entries)
  n_terms <- nrow(lex$terms)
  if (given && n_terms == 0L) {
    warning(sprintf(
      "None of the %d lexicon entries matched a term of `x`; the fit has no lexicon guidance.",
      n_entries
    ), call. = FALSE)
    return(invisible())
  }
  if (!verbose) {
    return(invisible())
  }
  if (!given) {
    message("No lexicon given: the sentiment labels are not guided.")
    return(invisible())
  }
  counts <- table(factor(lex$terms$sentiment, levels = unique(lex$terms$sentiment)))
  message(sprintf(
    "Lexicon: %d of %d entries matched %d terms of the vocabulary (%s).",
    sum(lex$entries$matched), n_entries, n_terms,
    paste(names(counts), counts, sep = ": ", collapse = ", ")
  ))
  if (lex$n_conflicts > 0L) {
    message(sprintf(
      "%d %s listed under more than one label; the first entry decides.",
      lex$n_conflicts, if (lex$n_conflicts == 1L) "term is" else "terms are"
    ))
  }
  invisible()
}
