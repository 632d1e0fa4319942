# Argument checks shared by the user-facing functions. Each check stops with a
# condition of class "velmora_error_input" whose message names the argument,
# so that callers (and tests) can tell bad input from failures further down.

abort_input <- function(message, call = NULL) {
  abort_velmora("velmora_error_input", message, call)
}

# Warnings carry the package's classes too, so that a caller can let some
# through and hold others back (`suppressWarnings(classes = )`).
warn_velmora <- function(class, message) {
  warning(structure(
    class = c(class, "velmora_warning", "warning", "condition"),
    list(message = message, call = NULL)
  ))
}

abort_velmora <- function(class, message, call = NULL, parent = NULL) {
  cond <- structure(
    class = c(class, "velmora_error", "error", "condition"),
    list(message = message, call = call, parent = parent)
  )
  stop(cond)
}

# The native library reports failures as conditions classed by their C++
# exception type. A refusal to size the tables (std::length_error, or
# std::bad_alloc when the allocation itself failed) becomes
# "velmora_error_memory"; any other native failure "velmora_error_native".
# R running out of memory for the result is "velmora_error_memory" too. The
# original condition is kept as `parent`. `what` and `fix` word the memory
# error for the work at hand.
with_native_errors <- function(expr, call = NULL, what = "this fit",
                               fix = "try fewer topics or labels, or a smaller corpus") {
  out_of_memory <- function(e) abort_memory(what, conditionMessage(e), fix, call, parent = e)
  tryCatch(expr, "C++Error" = function(e) {
    if (inherits(e, c("std::bad_alloc", "std::bad_array_new_length"))) {
      out_of_memory(e)
    }
    if (inherits(e, "std::length_error")) {
      abort_velmora("velmora_error_memory", conditionMessage(e), call, parent = e)
    }
    abort_velmora("velmora_error_native", conditionMessage(e), call, parent = e)
  }, error = function(e) {
    if (is_r_memory_error(e)) out_of_memory(e)
    stop(e)
  })
}

# The one refusal for memory the machine could not give: `what` needs it,
# `detail` says what failed, `fix` what to try.
abort_memory <- function(what, detail, fix, call = NULL, parent = NULL) {
  abort_velmora("velmora_error_memory", sprintf(
    "The machine could not give the memory %s needs (%s); %s.", what, detail, fix
  ), call, parent = parent)
}

# R's own allocation failures are plain errors, known only by their text (as
# R translates it), and so are those of the sparse matrix library CHOLMOD
# that Matrix reports (untranslated).
is_r_memory_error <- function(e) {
  texts <- c("cannot allocate vector of size %0.1f Gb", "vector memory exhausted (limit reached?)")
  prefixes <- sub(" *(%|\\().*$", "", c(texts, vapply(texts, gettext, "", domain = "R")))
  prefixes <- c(prefixes, "Cholmod error 'out of memory'")
  !inherits(e, "velmora_error") && any(startsWith(conditionMessage(e), prefixes))
}

# A short description of a value for "..., not <value>." messages.
describe_value <- function(x) {
  if (is.null(x)) {
    return("NULL")
  }
  # A factor is an integer vector underneath, which is not what the user gave.
  if (is.factor(x)) {
    return(sprintf("a factor of length %s", format_count(length(x))))
  }
  if (is.atomic(x) && length(x) == 1L && is.null(dim(x))) {
    if (is.na(x)) {
      return(if (is.logical(x)) "NA" else paste0("`", format(x), "`"))
    }
    if (is.character(x)) {
      # Bytes invalid in the string's encoding would make the message itself invalid.
      if (!validEnc(x)) x <- iconv(x, to = "UTF-8", sub = "byte")
      return(paste0("the string \"", x, "\""))
    }
    if (is.logical(x)) {
      return(if (x) "`TRUE`" else "`FALSE`")
    }
    if (is.numeric(x)) {
      return(format(x, digits = 15))
    }
  }
  if (is.atomic(x) && is.null(dim(x))) {
    type <- typeof(x)
    article <- if (grepl("^[aeiou]", type)) "an" else "a"
    return(sprintf("%s %s vector of length %s", article, type, format_count(length(x))))
  }
  sprintf("an object of class <%s>", paste(class(x), collapse = "/"))
}

is_whole_number <- function(x) {
  is.numeric(x) && length(x) == 1L && is.null(dim(x)) && !is.na(x) &&
    is.finite(x) && x == trunc(x)
}

# `workers`. Its default, the `mc.cores` option, may be a string of digits,
# as it is for parallel::mclapply(), which reads it with as.integer().
check_workers <- function(workers, call = NULL) {
  if (is.character(workers) && length(workers) == 1L && grepl("^[0-9]+$", workers) &&
    identical(workers, getOption("mc.cores"))) {
    workers <- as.integer(workers)
  }
  check_count(workers, "workers", min = 1, call = call)
}

# A whole number in [min, max]; returns it as an integer.
check_count <- function(x, arg, min = 0, max = .Machine$integer.max, call = NULL) {
  if (!is_whole_number(x) || x < min || x > max) {
    what <- if (min >= 1) "a positive whole number" else "a whole number of 0 or more"
    if (max < .Machine$integer.max) {
      what <- paste(what, "no larger than", format(max, scientific = FALSE))
    }
    abort_input(sprintf("`%s` must be %s, not %s.", arg, what, describe_value(x)), call)
  }
  as.integer(x)
}

# A prior setting: NULL or 0 asks for the derived default (returned as NULL).
check_prior <- function(x, arg, call = NULL) {
  check_number(x, arg, min = 0, allow_null = TRUE, call = call,
    what = "NULL, 0 or a positive number")
  if (is.null(x) || x == 0) NULL else as.double(x)
}

# Scalar checks in the manner of ggplot2's standalone checkers: each takes the
# value, the argument's name as the message shows it, and the call the error
# reports; it returns the value, or stops with a "velmora_error_input" whose
# message says what the argument must be ("`level` must be a number between 0
# and 1, not 2."). `what` words that in place of the phrase made from the
# bounds, where the argument's meaning says it better.

# A finite number in [min, max]; `open` (one flag for both bounds, or one
# for each) leaves a bound out; `allow_null` lets NULL through.
check_number <- function(x, arg, min = -Inf, max = Inf, open = FALSE, allow_null = FALSE,
                         what = NULL, call = NULL) {
  if (allow_null && is.null(x)) {
    return(x)
  }
  open <- rep_len(open, 2L)
  ok <- is.numeric(x) && length(x) == 1L && is.null(dim(x)) && !is.na(x) && is.finite(x) &&
    (if (open[1L]) x > min else x >= min) && (if (open[2L]) x < max else x <= max)
  if (!ok) {
    if (is.null(what)) {
      what <- number_phrase(min, max, open)
      if (allow_null) what <- paste("NULL or", what)
    }
    abort_input(sprintf("`%s` must be %s, not %s.", arg, what, describe_value(x)), call)
  }
  x
}

# "a number between 0 and 1", "a number of 0 or more", "a positive number", ...
number_phrase <- function(min, max, open) {
  lo <- format(min, scientific = FALSE)
  hi <- format(max, scientific = FALSE)
  if (is.finite(min) && is.finite(max)) {
    return(sprintf(c("a number from %s to %s", "a number from %s to less than %s",
      "a number above %s and at most %s", "a number between %s and %s")[1L + open[2L] + 2L * open[1L]],
      lo, hi))
  }
  if (is.finite(min)) {
    if (open[1L]) return(if (min == 0) "a positive number" else sprintf("a number above %s", lo))
    return(sprintf("a number of %s or more", lo))
  }
  if (is.finite(max)) {
    return(sprintf(if (open[2L]) "a number below %s" else "a number of at most %s", hi))
  }
  "a finite number"
}

# One string, not NA; `allow_empty = FALSE` refuses "".
check_string <- function(x, arg, allow_empty = TRUE, allow_null = FALSE, what = "a string",
                         call = NULL) {
  if (allow_null && is.null(x)) {
    return(x)
  }
  if (!is.character(x) || length(x) != 1L || !is.null(dim(x)) || is.na(x) ||
    (!allow_empty && !nzchar(x))) {
    abort_input(sprintf("`%s` must be %s, not %s.", arg, what, describe_value(x)), call)
  }
  # Printing, escaping and writing a string read its characters.
  check_encoding(x, sprintf("`%s` has characters", arg), call)
  x
}

# A confidence level, between 0 and 1.
check_level <- function(level, call = NULL) {
  check_number(level, "level", 0, 1, open = TRUE, call = call)
}

check_flag <- function(x, arg, call = NULL) {
  if (!is.logical(x) || length(x) != 1L || is.na(x)) {
    abort_input(sprintf("`%s` must be `TRUE` or `FALSE`, not %s.", arg, describe_value(x)), call)
  }
  x
}

# One string out of `choices`; a full `choices` vector (the default) picks the
# first, as match.arg() does. `aliases` maps other spellings of a choice to it
# (`c(topics = "topic")`), accepted as well.
check_choice <- function(x, choices, arg, call = NULL, aliases = character()) {
  if (identical(x, choices)) {
    return(choices[1L])
  }
  if (is.character(x) && length(x) == 1L && !is.na(x) && x %in% names(aliases)) {
    x <- aliases[[x]]
  }
  if (!is.character(x) || length(x) != 1L || is.na(x) || !x %in% choices) {
    abort_input(sprintf(
      "`%s` must be one of %s, not %s.", arg, quote_words(choices), describe_value(x)
    ), call)
  }
  x
}

# Sentiment labels: distinct, non-empty strings. "document" and "sentiment" are
# taken by the columns of doc_sentiment().
check_sentiments <- function(x, call = NULL) {
  if (!is.character(x) || length(x) < 1L || !is.null(dim(x))) {
    abort_input(sprintf(
      "`sentiments` must be a character vector of labels, not %s.", describe_value(x)
    ), call)
  }
  if (anyNA(x) || any(!nzchar(x))) {
    abort_input("`sentiments` can't contain missing or empty labels.", call)
  }
  if (anyDuplicated(x)) {
    abort_input(sprintf(
      "`sentiments` must have distinct labels; %s is repeated.",
      quote_words(unique(x[duplicated(x)]))
    ), call)
  }
  reserved <- intersect(x, c("document", "sentiment"))
  if (length(reserved) > 0L) {
    abort_input(sprintf(
      "`sentiments` can't use the reserved label %s.", quote_words(reserved)
    ), call)
  }
  x
}

# "a", "b", "c" and 2 more
quote_words <- function(x, max = 5L) {
  shown <- paste0("\"", escape_controls(utils::head(x, max)), "\"", collapse = ", ")
  if (length(x) > max) {
    shown <- sprintf("%s and %s more", shown, format_count(length(x) - max))
  }
  shown
}

# A fit is plain data that can be saved, loaded and edited; before a verb
# reads it, its parts are checked against each other (names, lengths, the
# estimate layout of its model, the kept tokens and, for several chains, each
# chain's estimates and their averages), so that a damaged fit gets a clear
# error instead of a failure deep inside the verb. The parts are looked up by
# their exact names: `$` would take `lexicon_terms` for a missing `lexicon`.
# Of the values, only the estimates are read: one that is not finite would
# spoil every result made from it.
check_fit <- function(x, arg = "fit", call = NULL) {
  if (!inherits(x, "velmora_fit") || !is.list(x)) {
    abort_input(sprintf(
      "`%s` must be a model fitted by `jst()` or `jst_reversed()`, not %s.",
      arg, describe_value(x)
    ), call)
  }
  damaged <- function(problem) {
    abort_input(sprintf("`%s` is not a complete fitted model: %s.", arg, problem), call)
  }
  kind <- check_fit_kind(x, damaged)
  sizes <- check_fit_names(x, damaged)
  check_fit_tokens(x, sizes, damaged)
  layout <- estimate_layout(kind, sizes)
  check_fit_estimates(x, layout, "%s", damaged)
  check_fit_dimnames(x, kind, "%s", damaged)
  check_fit_settings(x, damaged)
  check_fit_outside(x, damaged)
  if ("chains" %in% names(x) || "combined" %in% names(x)) {
    check_fit_chains(x, layout, sizes, damaged)
    for (k in seq_along(x[["chains"]])) {
      check_fit_dimnames(c(x[["chains"]][[k]][estimate_names], x[c("documents", "vocabulary", "sentiments", "topics")]),
        kind, sprintf("chains[[%d]]$%%s", k), damaged)
    }
  }
  x
}

# The fit's parts all there, and a `model` that names the kind of its class.
check_fit_kind <- function(x, damaged) {
  missing_parts <- setdiff(fit_parts, names(x))
  if (length(missing_parts) > 0L) {
    damaged(sprintf("it has no %s", paste0("`", missing_parts, "`", collapse = ", ")))
  }
  kind <- if (is.character(x[["model"]]) && length(x[["model"]]) == 1L) {
    model_kinds[[x[["model"]]]]
  }
  if (is.null(kind) || !inherits(x, kind$class)) {
    damaged("its `model` must name the kind of its class")
  }
  kind
}

# The names along each axis of the estimates, and so their sizes.
check_fit_names <- function(x, damaged) {
  for (part in c("documents", "vocabulary", "sentiments", "topics")) {
    v <- x[[part]]
    if (!is.character(v) || length(v) < 1L || anyNA(v) || anyDuplicated(v)) {
      damaged(sprintf("its `%s` must be distinct names", part))
    }
  }
  c(document = length(x[["documents"]]), term = length(x[["vocabulary"]]),
    sentiment = length(x[["sentiments"]]), topic = length(x[["topics"]]))
}

# The documents' lengths and the kept token counts.
check_fit_tokens <- function(x, sizes, damaged) {
  n_docs <- sizes[["document"]]
  doc_length <- x[["doc_length"]]
  if (!is.numeric(doc_length) || length(doc_length) != n_docs || anyNA(doc_length) ||
    !all(is.finite(doc_length)) || any(doc_length < 0)) {
    damaged(sprintf("its `doc_length` must hold %d document lengths of 0 or more", n_docs))
  }
  if (!is_token_list(x[["tokens"]], n_docs, sizes[["term"]])) {
    damaged(sprintf(
      "its `tokens` must be the counts of its %s x %s matrix (`i`, `p`, `x`, `dim`)",
      format_count(n_docs), format_count(sizes[["term"]])
    ))
  }
  # The verbs rebuild the sparse matrix from the parts (which must be in
  # order) and sum its counts as integers, which must stay counts.
  # Matrix checks the order (in C, without copying the parts).
  t <- x[["tokens"]]
  ordered <- tryCatch({
    methods::new("ngCMatrix", i = t$i, p = t$p, Dim = as.integer(t$dim))
    TRUE
  }, error = function(e) FALSE)
  if (!ordered) {
    damaged("its `tokens` must be in column order: `p` increasing, and `i` increasing within each column")
  }
  # sum() of integers adds in 64 bits (and gives a double beyond the range).
  if (length(t$x) > 0L && (min(t$x) < 1L || sum(t$x) > .Machine$integer.max)) {
    damaged(sprintf("its `tokens$x` must be counts of 1 or more, %s in all at most",
      format_count(.Machine$integer.max)))
  }
}

# The extents of every estimate, from the model's layout of its mixtures
# (R/model.R) and the word distributions' `word_layout`.
estimate_layout <- function(kind, sizes) {
  axes <- c(kind$layout, list(phi = word_layout, term_scores = word_layout))
  lapply(axes[estimate_names], function(a) unname(sizes[a]))
}

# Each estimate an array of its extents with finite values; `where` says how
# the message names a part, "%s" standing for its name.
check_fit_estimates <- function(estimates, layout, where, damaged) {
  for (part in names(layout)) {
    v <- estimates[[part]]
    if (!is.numeric(v) || !identical(as.numeric(dim(v)), as.numeric(layout[[part]]))) {
      damaged(sprintf(
        "its `%s` must be a numeric array of %s", sprintf(where, part),
        paste(layout[[part]], collapse = " x ")
      ))
    }
    if (!is.finite(sum(v))) {
      damaged(sprintf("its `%s` has values that are not finite numbers", sprintf(where, part)))
    }
  }
}

# The names along each axis of an estimate, where it has them, are the fit's
# own: the verbs take labels and topics from the fit's names and the values
# by position, so names that disagree would put values under other labels.
check_fit_dimnames <- function(x, kind, where, damaged) {
  axes <- c(kind$layout, list(phi = word_layout, term_scores = word_layout))[estimate_names]
  names_of <- c(document = "documents", term = "vocabulary", sentiment = "sentiments", topic = "topics")
  for (part in names(axes)) {
    dn <- dimnames(x[[part]])
    for (k in seq_along(dn)) {
      own <- x[[names_of[[axes[[part]][k]]]]]
      if (!is.null(dn[[k]]) && !identical(as.character(dn[[k]]), own)) {
        damaged(sprintf("the names along its `%s`'s %s axis must be its `%s`", sprintf(where, part),
          axes[[part]][k], names_of[[axes[[part]][k]]]))
      }
    }
  }
}

is_number <- function(v) is.numeric(v) && length(v) == 1L && !is.na(v)

# The settings, priors and lexicon tables that the verbs read.
check_fit_settings <- function(x, damaged) {
  settings <- x[["settings"]]
  if (!is.list(settings) || !is_number(settings[["n_iter"]]) ||
    !is_number(settings[["update_every"]])) {
    damaged("its `settings` must be a list with `n_iter` and `update_every`")
  }
  priors <- x[["priors"]]
  if (!is.list(priors) || !all(vapply(priors[c("alpha", "beta", "gamma")], is_number, TRUE))) {
    damaged("its `priors` must be a list of the numbers `alpha`, `beta` and `gamma`")
  }
  if (!is.data.frame(x[["lexicon"]]) || !is.data.frame(x[["lexicon_terms"]])) {
    damaged("its `lexicon` and `lexicon_terms` must be data frames")
  }
}

# Several chains: each chain's estimates, and their averages.
check_fit_chains <- function(x, layout, sizes, damaged) {
  chains <- x[["chains"]]
  if (!is.list(chains) || length(chains) < 1L) {
    damaged(sprintf(
      "its `chains` must hold the estimates of one or more chains, not %s",
      if (is.list(chains)) sprintf("a list of %d", length(chains)) else describe_value(chains)
    ))
  }
  for (k in seq_along(chains)) {
    # Chain 1's estimates are the fit's own, which it need not hold again.
    needs <- c(if (k > 1L) estimate_names, "log_lik", "seconds")
    if (!is.list(chains[[k]]) || !all(needs %in% names(chains[[k]]))) {
      damaged(sprintf("its `chains[[%d]]` must hold %s`log_lik` and `seconds`", k,
        if (k > 1L) paste0(paste0("`", estimate_names, "`", collapse = ", "), ", ") else ""))
    }
    held <- if (k > 1L) layout else layout[intersect(names(layout), names(chains[[k]]))]
    check_fit_estimates(chains[[k]], held, sprintf("chains[[%d]]$%%s", k), damaged)
    if (!is_number(chains[[k]][["log_lik"]]) || !is_number(chains[[k]][["seconds"]])) {
      damaged(sprintf("its `chains[[%d]]$log_lik` and `$seconds` must be numbers", k))
    }
  }
  n_docs <- sizes[["document"]]
  n_terms <- sizes[["term"]]
  n_labels <- sizes[["sentiment"]]
  combined <- x[["combined"]]
  dims <- function(v) if (is.numeric(v)) as.numeric(dim(v))
  if (!is.list(combined) ||
    !identical(dims(combined[["sentiment"]]), as.numeric(c(n_docs, n_labels))) ||
    !identical(dims(combined[["words"]]), as.numeric(c(n_terms, n_labels))) ||
    !is.finite(sum(combined[["sentiment"]])) || !is.finite(sum(combined[["words"]]))) {
    damaged(sprintf(
      "its `combined` must hold the chains' averages `sentiment` (%d x %d) and `words` (%d x %d)",
      n_docs, n_labels, n_terms, n_labels
    ))
  }
}

# The parts every fit has (a fit of several chains also has `chains` and
# `combined`).
fit_parts <- c(
  "pi", "theta", "phi", "term_scores", "documents", "vocabulary", "sentiments", "topics",
  "doc_length", "tokens", "lexicon", "lexicon_terms", "settings", "priors", "model"
)

# The compressed-column token counts of a D x V matrix (see compact_tokens()).
is_token_list <- function(t, D, V) {
  is.list(t) && all(c("i", "p", "x", "dim") %in% names(t)) &&
    is.numeric(t[["dim"]]) && identical(as.numeric(t[["dim"]]), as.numeric(c(D, V))) &&
    is.integer(t[["i"]]) && is.integer(t[["p"]]) && is.integer(t[["x"]]) &&
    length(t[["p"]]) == V + 1L && length(t[["i"]]) == length(t[["x"]]) &&
    t[["p"]][1L] == 0L && t[["p"]][V + 1L] == length(t[["x"]]) &&
    !anyNA(t[["x"]]) && (length(t[["i"]]) == 0L || (min(t[["i"]]) >= 0L && max(t[["i"]]) < D))
}

# Case folding, patterns and printing read the characters of a string, which a
# string invalid in its encoding (latin-1 bytes in a UTF-8 session) does not
# have.
check_encoding <- function(x, what, call = NULL) {
  bad <- which(!validEnc(x))
  if (length(bad) > 0L) {
    abort_input(sprintf(
      "%s that are not valid in their encoding (%s); convert them with `iconv()`.",
      what, quote_words(iconv(x[bad], to = "UTF-8", sub = "byte"), 3L)
    ), call)
  }
}

# A method's `...` that takes only `allowed` names: a misspelt argument
# (`new_data` for `newdata`) would otherwise be dropped without a word, and
# the method would answer for the fit's own documents or its default estimate.
# `hints` names the argument meant by a likely slip, for the verbs that have
# that argument.
check_dots <- function(dots, allowed, verb, call = NULL, hints = character()) {
  given <- names(dots)
  if (is.null(given)) given <- rep("", length(dots))
  bad <- given[!given %in% allowed | !nzchar(given)]
  if (length(bad) == 0L) {
    return(invisible())
  }
  if (!nzchar(bad[1L])) {
    abort_input(sprintf("`...` of %s() for a velmora fit takes no unnamed argument.", verb), call)
  }
  hint <- hints[bad[1L]]
  abort_input(sprintf(
    "`%s` is not an argument of %s() for a velmora fit%s.", bad[1L], verb,
    if (is.na(hint)) "" else sprintf("; did you mean `%s`?", hint)
  ), call)
}

# A vector of distinct whole numbers, each at least `min`; returned sorted.
check_counts <- function(x, arg, min, call = NULL) {
  ok <- is.numeric(x) && length(x) > 0L && is.null(dim(x)) && !anyNA(x) && all(is.finite(x)) &&
    all(x == trunc(x)) && all(x >= min) && all(x <= .Machine$integer.max - 1)
  if (!ok) {
    what <- if (min >= 1) "positive whole numbers" else "whole numbers of 0 or more"
    abort_input(sprintf("`%s` must be %s, not %s.", arg, what, describe_value(x)), call)
  }
  sort(unique(as.integer(x)))
}

check_chain <- function(chain, n, call = NULL) {
  if (!is_whole_number(chain) || chain < 1 || chain > n) {
    abort_input(sprintf(
      "`chain` must be a whole number from 1 to %d (the fit's chains), not %s.",
      n, describe_value(chain)
    ), call)
  }
  as.integer(chain)
}

# Resolves a topic or label given by name or number to its name; NULL stays.
pick_level <- function(x, levels, arg, call) {
  if (is.null(x)) {
    return(NULL)
  }
  if (is.character(x) && length(x) == 1L && x %in% levels) {
    return(x)
  }
  if (is_whole_number(x) && x >= 1 && x <= length(levels)) {
    return(levels[x])
  }
  abort_input(sprintf(
    "`%s` must be one of %s (or its number), not %s.",
    arg, quote_words(levels), describe_value(x)
  ), call)
}

# Several labels or topics by name or number; NULL gives `default`.
pick_levels <- function(x, default, arg, call, all = default) {
  if (is.null(x)) {
    return(default)
  }
  if (is.character(x) && length(x) > 0L && all(x %in% all)) {
    return(unique(x))
  }
  if (is.numeric(x) && length(x) > 0L && !anyNA(x) && all(x == trunc(x)) &&
    all(x >= 1 & x <= length(all))) {
    return(unique(all[x]))
  }
  abort_input(sprintf(
    "`%s` must name (or number) some of %s, not %s.",
    arg, quote_words(all), describe_value(x)
  ), call)
}

check_tolerance <- function(x, arg, call = NULL) {
  as.double(check_number(x, arg, min = 0, open = TRUE, call = call))
}

# Some of `choices`, without repeats.
check_some <- function(x, choices, arg, call = NULL) {
  if (!is.character(x) || length(x) == 0L || anyNA(x) || !all(x %in% choices)) {
    abort_input(sprintf(
      "`%s` must be some of %s, not %s.", arg, quote_words(choices), describe_value(x)
    ), call)
  }
  unique(x)
}

# A share of a whole: from 0 to less than 1.
check_share <- function(x, arg, call = NULL) {
  check_number(x, arg, 0, 1, open = c(FALSE, TRUE), call = call)
}

# Settings passed on through `...`: each named, and each among `allowed`.
check_named_dots <- function(settings, allowed, call = NULL) {
  unknown <- setdiff(names(settings), allowed)
  if (length(settings) > 0L && (is.null(names(settings)) || length(unknown) > 0L)) {
    abort_input(sprintf(
      "`...` takes only named settings among %s%s.", quote_words(allowed, max = 7L),
      if (length(unknown) > 0L) sprintf(", not %s", quote_words(unknown)) else ""
    ), call)
  }
  settings
}

# A result of a verb that a method reads (printing, plotting). Results are
# plain data a user may edit, so a damaged one gets a clear error naming the
# argument instead of a failure inside the method. `parts` gives the kind of
# each part (a column of a data frame result) the method reads, `attrs` that
# of each attribute; a name in `optional` may be absent (NULL). A data frame
# needs rows unless `rows` is FALSE (printing a selection of none).
check_result <- function(x, arg, verb, parts = list(), attrs = list(), optional = character(),
                         rows = TRUE, call = NULL) {
  damaged <- function(problem) {
    abort_input(sprintf("`%s` is not a complete result of %s(): %s.", arg, verb, problem), call)
  }
  frame <- is.data.frame(x)
  if (!is.list(x)) damaged(sprintf("it is %s, not a list", describe_value(unclass(x))))
  if (frame) {
    n <- .row_names_info(x, 2L)
    if ((rows && n < 1L) || any(lengths(unclass(x)) != n)) {
      damaged(if (rows && n < 1L) "it has no rows" else "its columns must have one value per row")
    }
  }
  kinds <- list(
    numbers = list(is.numeric, "numbers"),
    whole = list(function(v) is.numeric(v) && !anyNA(v) && all(is.finite(v) & v == trunc(v)),
                 "whole numbers"),
    labels = list(function(v) (is.character(v) || is.factor(v)) && is.null(dim(v)), "labels"),
    count = list(function(v) is_whole_number(v) && v >= 0, "a whole number"),
    flag = list(function(v) is.logical(v) && length(v) == 1L && !is.na(v), "`TRUE` or `FALSE`"),
    share = list(function(v) is.numeric(v) && length(v) == 1L && !is.na(v) && v > 0 && v < 1,
                 "a number between 0 and 1"),
    string = list(function(v) is.character(v) && length(v) == 1L && !is.na(v), "a string"),
    strings = list(function(v) is.character(v) && !anyNA(v), "strings"),
    date = list(function(v) inherits(v, "Date"), "dates"),
    matrix = list(function(v) is.numeric(v) && is.matrix(v), "a numeric matrix"),
    list = list(is.list, "a list"),
    frame = list(function(v) is.data.frame(v) && .row_names_info(v, 2L) >= 1L &&
                   all(lengths(unclass(v)) == .row_names_info(v, 2L)), "a data frame with rows")
  )
  test <- function(v, name, kind, what) {
    if (is.null(v) && name %in% optional) return(invisible())
    if (is.null(v) || !kinds[[kind]][[1L]](v)) {
      damaged(sprintf("its %s `%s` must be %s", what, name, kinds[[kind]][[2L]]))
    }
  }
  for (name in names(parts)) test(x[[name]], name, parts[[name]], if (frame) "column" else "part")
  for (name in names(attrs)) test(attr(x, name, exact = TRUE), name, attrs[[name]], "attribute")
  x
}

# Evaluates `expr`, which passes the method's `...` (`dots`) on to `to`; a
# refusal there becomes a classed error naming `...`. The method's own inputs
# are checked before, so what fails here is one of the extras.
passing_dots <- function(expr, dots, to, call = NULL) {
  if (length(dots) == 0L) {
    return(expr)
  }
  tryCatch(expr, error = function(e) {
    abort_input(sprintf("`...` was passed on to %s, which refused it: %s", to, conditionMessage(e)),
      call)
  })
}

# The lexicon has no default: a fit without one says so with NULL.
abort_missing_lexicon <- function(call = NULL) {
  abort_input("`lexicon` is missing; give a lexicon, or NULL for a fit without one.", call)
}
