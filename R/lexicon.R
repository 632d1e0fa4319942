# Sentiment lexicons: any accepted form is first reduced to a table of entries
# (word, sentiment), then matched against the vocabulary of the corpus.

word_columns <- c("word", "term", "words", "terms", "feature", "pattern", "token")
label_columns <- c(
  "sentiment", "label", "labels", "polarity", "class", "category", "value", "score"
)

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

# The word and label (or score) columns of a lexicon data frame: found by name,
# else the first column and the next one.
lexicon_columns <- function(lexicon, call, arg = "lexicon") {
  cols <- tolower(names(lexicon))
  word_col <- match(word_columns, cols)
  word_col <- if (any(!is.na(word_col))) word_col[!is.na(word_col)][1] else 1L
  label_col <- match(label_columns, cols)
  label_col <- label_col[!is.na(label_col) & label_col != word_col]
  label_col <- if (length(label_col) > 0L) label_col[1] else setdiff(seq_along(cols), word_col)[1]
  if (ncol(lexicon) < 2L || is.na(label_col)) {
    abort_input(sprintf(
      "`%s` must have a column of words and a column of sentiment labels.", arg
    ), call)
  }
  words <- lexicon[[word_col]]
  if (!is.character(words) && !is.factor(words)) {
    abort_input(sprintf(
      "The word column `%s` of `%s` must be character, not %s.",
      names(lexicon)[word_col], arg, typeof(words)
    ), call)
  }
  list(words = as.character(words), labels = lexicon[[label_col]], label_name = names(lexicon)[label_col])
}

lexicon_from_frame <- function(lexicon, call) {
  cols <- lexicon_columns(lexicon, call)
  labels <- cols$labels
  if (is.numeric(labels)) {
    return(scored_entries(cols$words, labels, 0, cols$label_name, "lexicon", call))
  }
  if (!is.character(labels) && !is.factor(labels)) {
    abort_input(sprintf(
      "The sentiment column `%s` of `lexicon` must be character or numeric scores, not %s.",
      cols$label_name, typeof(labels)
    ), call)
  }
  check_lexicon_entries(lexicon_frame(cols$words, as.character(labels)), call)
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
    lexicon_frame(as.character(unlist(words)), rep(as.character(labels), lengths(words))), call
  )
}

# Numeric scores (AFINN style): the sign gives the label; scores within
# `threshold` of 0 carry no polarity and are left out.
scored_entries <- function(words, scores, threshold, column, arg, call) {
  if (anyNA(scores) || any(!is.finite(scores))) {
    abort_input(sprintf(
      "The score column `%s` of `%s` can't contain missing or infinite values.", column, arg
    ), call)
  }
  keep <- abs(scores) > threshold
  check_lexicon_entries(lexicon_frame(
    words[keep], ifelse(scores[keep] > 0, "positive", "negative")
  ), call)
}

#' A lexicon from numeric word scores
#'
#' Turns a lexicon of scored words, such as AFINN (words scored from -5 to
#' 5), into the labelled form that [jst()] and [jst_reversed()] take: words
#' scored above `threshold` are "positive", words below `-threshold`
#' "negative", and the others are left out as neutral. A data frame with a
#' numeric score column can also be given to [jst()] directly, which is the
#' same as `polarity_lexicon(x, threshold = 0)`.
#'
#' @param x A data frame with a word column and a numeric score column (named
#'   as for `lexicon` in [jst()], or `value` or `score`), or a named numeric
#'   vector of scores.
#' @param threshold Scores with an absolute value of at most `threshold`
#'   count as neutral and are left out.
#' @return A data frame with columns `word` and `sentiment` ("positive" or
#'   "negative"), in the order of `x`.
#' @examples
#' afinn_like <- data.frame(
#'   word = c("superb", "good", "okay", "bad", "awful"),
#'   value = c(5, 3, 1, -3, -5)
#' )
#' polarity_lexicon(afinn_like)
#' polarity_lexicon(afinn_like, threshold = 1)
#' polarity_lexicon(c(love = 3, hate = -3))
#' @export
polarity_lexicon <- function(x, threshold = 0) {
  call <- sys.call()
  check_number(threshold, "threshold", min = 0, call = call)
  if (is.numeric(x) && is.null(dim(x)) && !is.null(names(x))) {
    x <- data.frame(word = names(x), value = unname(x), stringsAsFactors = FALSE)
  }
  if (!is.data.frame(x)) {
    abort_input(sprintf(
      "`x` must be a data frame (word, score) or a named numeric vector, not %s.",
      describe_value(x)
    ), call)
  }
  cols <- lexicon_columns(x, call, arg = "x")
  if (!is.numeric(cols$labels)) {
    abort_input(sprintf(
      "The score column `%s` of `x` must be numeric, not %s.", cols$label_name, typeof(cols$labels)
    ), call)
  }
  scored_entries(cols$words, cols$labels, threshold, cols$label_name, "x", call)
}

check_lexicon_entries <- function(entries, call) {
  if (anyNA(entries$word)) {
    abort_input("`lexicon` can't contain missing words.", call)
  }
  check_encoding(entries$word, "`lexicon` has words", call)
  if (anyNA(entries$sentiment)) {
    abort_input("`lexicon` can't contain missing sentiment labels.", call)
  }
  entries
}

is_glob <- function(word) grepl("[*?]", word)

# Entries that read like dictionary patterns ("good*", "*ful", "colo?r"), as
# opposed to censored words ("f**k", "d*mn", "bull****") whose stars stand
# inside the word or in runs.
looks_like_pattern <- function(word) {
  grepl("?", word, fixed = TRUE) | grepl("^[*]?[^*]+[*]?$", word) & is_glob(word)
}

# "*" matches any run of characters and "?" one character; everything else is
# literal. utils::glob2rx() escapes ".", "(", "[" and "{" but leaves "+", "|",
# "^", "$", "\\" and the closing brackets active, so those are escaped first.
glob_to_regex <- function(pattern) {
  utils::glob2rx(gsub("([])}^$+|\\\\([{])", "\\\\\\1", pattern, perl = TRUE))
}

# For each entry, the vocabulary positions it matches: literal entries through
# one hashed lookup, patterns (with `glob`) one by one.
lexicon_hits <- function(words, vocabulary, glob, ignore_case) {
  key <- if (ignore_case) tolower else identity
  vocab_key <- key(vocabulary)
  if (anyDuplicated(vocab_key)) {
    # Several terms fold to one key ("Good", "good"): an entry matches them all.
    groups <- split(seq_along(vocabulary), factor(vocab_key, levels = unique(vocab_key)))
    hits <- unname(groups[match(key(words), names(groups))])
    hits[vapply(hits, is.null, logical(1))] <- list(integer())
  } else {
    hits <- lapply(match(key(words), vocab_key), function(idx) idx[!is.na(idx)])
  }
  patterns <- if (glob) which(is_glob(words)) else integer()
  prefixes <- patterns[is_ascii_prefix(words[patterns])]
  hits[prefixes] <- prefix_hits(words[prefixes], vocabulary, ignore_case)
  others <- setdiff(patterns, prefixes)
  hits[others] <- lapply(words[others], function(word) {
    grep(glob_to_regex(word), vocabulary, perl = TRUE, ignore.case = ignore_case)
  })
  hits
}

# "abandon*": ASCII characters, then one star at the end, the form of most
# dictionary patterns.
is_ascii_prefix <- function(words) {
  grepl("^[^*?]+[*]$", words) & !grepl("[^\\x01-\\x7f]", words, perl = TRUE)
}

# The terms that begin with each pattern's prefix, as the pattern's regular
# expression finds them, but from one lookup per prefix length instead of a
# scan of the vocabulary per pattern. ASCII terms are compared with the prefix
# directly (case folds alike in both then); other terms, few in most
# vocabularies, go through the regular expression.
prefix_hits <- function(patterns, vocabulary, ignore_case) {
  stems <- substr(patterns, 1L, nchar(patterns) - 1L)
  ascii <- !grepl("[^\\x01-\\x7f]", vocabulary, perl = TRUE)
  simple <- which(ascii)
  keys <- vocabulary[simple]
  if (ignore_case) {
    # ASCII case alone, whatever the locale, as the regular expression folds it.
    keys <- chartr(paste(LETTERS, collapse = ""), paste(letters, collapse = ""), keys)
    stems <- chartr(paste(LETTERS, collapse = ""), paste(letters, collapse = ""), stems)
  }
  hits <- vector("list", length(patterns))
  for (n in unique(nchar(stems))) {
    k <- which(nchar(stems) == n)
    heads <- substr(keys, 1L, n)
    # Levels in order of appearance: sorting them in the locale would cost more
    # than all the rest.
    groups <- split(simple, factor(heads, levels = unique(heads)))
    hits[k] <- lapply(unname(groups[stems[k]]), function(idx) if (is.null(idx)) integer() else idx)
  }
  rest <- which(!ascii)
  if (length(rest) > 0L) {
    hits <- lapply(seq_along(patterns), function(k) {
      more <- grep(glob_to_regex(patterns[k]), vocabulary[rest], perl = TRUE, ignore.case = ignore_case)
      sort(c(hits[[k]], rest[more]))
    })
  }
  hits
}

# Matches lexicon entries against the vocabulary. The first entry that matches a
# term decides its label, as in the sampler. The negated forms of the entries
# ("not_good", see negated_entries()) are matched after them, and those that
# match a term follow the given entries in the table. Returns the entries with
# how many terms each matched, the matched terms, and the 0-based vectors for
# the engine.
match_lexicon <- function(entries, vocabulary, sentiments, glob, ignore_case = TRUE,
                          call = NULL) {
  unknown <- setdiff(unique(entries$sentiment), sentiments)
  if (length(unknown) > 0L) {
    abort_input(sprintf(
      "`lexicon` has labels that are not in `sentiments` (%s): %s.",
      quote_words(sentiments), quote_words(unknown)
    ), call)
  }
  n_given <- nrow(entries)
  entries <- rbind(entries, negated_entries(entries, vocabulary))
  hits <- lexicon_hits(entries$word, vocabulary, glob, ignore_case)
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
  given <- seq_len(nrow(entries)) <= n_given
  shown <- given | n_terms > 0L
  table <- data.frame(entries, matched = n_terms > 0L, n_terms = n_terms, stringsAsFactors = FALSE)
  table <- table[shown, , drop = FALSE]
  rownames(table) <- NULL
  # The given entries come first; the rest are their negations.
  attr(table, "n_given") <- n_given
  list(
    entries = table,
    terms = terms,
    n_given = n_given,
    n_negated = sum(!given[shown]),
    n_conflicts = n_conflicts,
    glob = glob,
    ignore_case = ignore_case,
    stemmed = stem_mismatch(entries$word[given & n_terms == 0L], vocabulary, sum(given & n_terms > 0L)),
    words = as.integer(term_idx[first] - 1L),
    labels = as.integer(match(term_label[first], sentiments) - 1L)
  )
}

# Porter-style stemmers turn a final "y" into "i" and strip "ing" and "ed", so
# a stemmed English vocabulary has more words ending in "i" than in "y" and
# hardly any ending in "ing" or "ed".
looks_stemmed <- function(words) {
  words <- words[grepl("^[a-z]{4,}$", words)]
  if (length(words) < 50L) {
    return(FALSE)
  }
  mean(grepl("i$", words)) > mean(grepl("y$", words)) &&
    mean(grepl("(ing|ed)$", words)) < 0.02
}

# When the vocabulary looks stemmed and the lexicon does not, the unmatched
# entries that match once shortened the way a stemmer would ("happy" as
# "happi", "loving" as "love"); NULL when there is nothing to report.
stem_mismatch <- function(unmatched, vocabulary, n_matched) {
  if (length(unmatched) == 0L || !looks_stemmed(vocabulary) || looks_stemmed(unmatched)) {
    return(NULL)
  }
  n <- nchar(unmatched)
  shortened <- list(
    sub("y$", "i", unmatched), sub("(ing|ed|es|s|ly)$", "", unmatched),
    sub("(ing|ed)$", "e", unmatched),
    substr(unmatched, 1L, n - 1L), substr(unmatched, 1L, n - 2L), substr(unmatched, 1L, n - 3L)
  )
  stem <- rep(NA_character_, length(unmatched))
  for (form in shortened) {
    found <- is.na(stem) & form != unmatched & nchar(form) >= 3L & form %in% vocabulary
    stem[found] <- form[found]
  }
  found <- !is.na(stem)
  if (sum(found) <= n_matched) {
    return(NULL)
  }
  data.frame(entry = unmatched[found], term = stem[found], stringsAsFactors = FALSE)
}

# "406 of 6,780 entries matched 406 terms; their negations ("not_<word>",
# under the opposite label) matched 69 more": the matches of a lexicon's
# table of entries (`entries`, the given ones first) and its matched terms,
# in the fit's message and its print alike.
lexicon_matches <- function(entries, terms) {
  n_given <- attr(entries, "n_given", exact = TRUE)
  if (is.null(n_given)) n_given <- nrow(entries)
  given <- seq_len(nrow(entries)) <= n_given
  negated <- terms$entry %in% entries$word[!given]
  paste0(
    sprintf("%s of %s entries matched %s", format_count(sum(entries$matched[given])),
      format_count(n_given), count_noun(sum(!negated), "term")),
    if (any(negated)) {
      sprintf("; their negations (\"not_<word>\", under the opposite label) matched %s more",
        format_count(sum(negated)))
    } else ""
  )
}

report_lexicon <- function(lex, given, verbose) {
  n_terms <- nrow(lex$terms)
  if (given) {
    warn_lexicon(lex)
  }
  if (given && n_terms == 0L) {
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
    "Lexicon: %s%s: %s.", lexicon_matches(lex$entries, lex$terms),
    if (lex$n_negated > 0L) paste(";", count_noun(n_terms, "term"), "in all") else "",
    paste(format_count(as.vector(counts)), names(counts), collapse = ", ")
  ))
  if (lex$n_conflicts > 0L) {
    message(sprintf(
      "%s %s listed under more than one label; the first entry decides.",
      format_count(lex$n_conflicts), if (lex$n_conflicts == 1L) "term is" else "terms are"
    ))
  }
  invisible()
}

# The warnings about a lexicon that probably does not match as the user meant.
warn_lexicon <- function(lex) {
  entries <- lex$entries
  if (!lex$glob) {
    patterns <- entries$word[!entries$matched & looks_like_pattern(entries$word)]
    if (length(patterns) > 0L) {
      one <- length(patterns) == 1L
      warn_velmora("velmora_warning_lexicon", sprintf(
        "%s like %s (%s) but %s matched literally; use `glob = TRUE` to match %s as %s.",
        if (one) "1 lexicon entry looks" else paste(format_count(length(patterns)), "lexicon entries look"),
        if (one) "a glob pattern" else "glob patterns",
        quote_words(patterns, 3L), if (one) "is" else "are",
        if (one) "it" else "them", if (one) "a pattern" else "patterns"
      ))
    }
  }
  if (!is.null(lex$stemmed)) {
    examples <- utils::head(lex$stemmed[!duplicated(lex$stemmed$term), ], 3L)
    warn_velmora("velmora_warning_lexicon", sprintf(paste(
      "The vocabulary of `x` looks stemmed but the lexicon does not: %s of %s entries",
      "matched, and %s more match only in a shortened form (%s). Stem the lexicon",
      "as `x` was stemmed (for example with SnowballC::wordStem()), or fit an unstemmed matrix."
    ),
    format_count(sum(entries$matched[seq_len(lex$n_given)])), format_count(lex$n_given),
    format_count(nrow(lex$stemmed)),
    paste0("\"", examples$entry, "\" as \"", examples$term, "\"", collapse = ", ")
    ))
  }
  if (nrow(lex$terms) == 0L) {
    case <- if (lex$ignore_case) {
      "matching ignores case"
    } else {
      "matching is case-sensitive; try `ignore_case = TRUE`"
    }
    warn_velmora("velmora_warning_lexicon", sprintf(
      "None of the %s lexicon entries matched a term of `x` (%s); the fit has no lexicon guidance.",
      format_count(nrow(entries)), case
    ))
  }
}
