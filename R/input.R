# The one coercion point for document-term matrices: whatever the user passes
# becomes a plain dgCMatrix (documents x terms) with dimnames, so the sampler
# and every method downstream see a single class.

# `tokens = FALSE` accepts a matrix without tokens (new documents to score,
# which then get NA); a fit needs at least one.
as_dtm <- function(x, arg = "x", call = NULL, tokens = TRUE) {
  check_weighting(x, arg, call)
  if (inherits(x, "TermDocumentMatrix")) {
    m <- triplet_to_dgc(x, transpose = TRUE, arg = arg, call = call)
  } else if (inherits(x, "simple_triplet_matrix")) {
    m <- triplet_to_dgc(x, transpose = FALSE, arg = arg, call = call)
  } else if (methods::is(x, "Matrix")) {
    m <- matrix_to_dgc(x, arg = arg, call = call)
  } else if (is.matrix(x)) {
    if (!is.numeric(x) && !is.logical(x)) {
      abort_input(sprintf(
        "`%s` must hold numeric counts, not %s values.", arg, typeof(x)
      ), call)
    }
    # A table (from table() or xtabs()) or another classed matrix has no
    # sparse conversion of its own; its counts are what count.
    x <- unclass(x)
    storage.mode(x) <- "double"
    m <- matrix_to_dgc(methods::as(x, "CsparseMatrix"), arg = arg, call = call)
  } else {
    hint <- if (is.data.frame(x)) {
      paste(
        " For counts in a data frame of one row per document and term, make a sparse",
        "matrix first, such as with `tidytext::cast_sparse()` or `Matrix::sparseMatrix()`."
      )
    }
    abort_input(paste0(sprintf(paste(
      "`%s` must be a document-term matrix (a Matrix sparse matrix, a quanteda dfm,",
      "a tm DocumentTermMatrix or TermDocumentMatrix, a slam simple_triplet_matrix",
      "or a numeric matrix) or texts (see `text_dtm()`), not %s."
    ), arg, describe_value(x)), hint), call)
  }
  if (m@Dim[1] < 1L) {
    abort_input(sprintf("`%s` must have at least one document (row).", arg), call)
  }
  if (m@Dim[2] < 1L) {
    abort_input(sprintf("`%s` must have at least one term (column).", arg), call)
  }
  m <- set_dtm_dimnames(m, arg = arg, call = call)
  check_dtm_values(m, arg = arg, call = call, tokens = tokens)
}

# tm and quanteda record how a matrix was weighted. The model counts tokens,
# so a tf-idf or proportional weighting would be cut down to its integer parts
# and fit to nonsense; term counts and presence (0/1) are what it can read.
check_weighting <- function(x, arg, call) {
  weighting <- NULL
  if (inherits(x, c("DocumentTermMatrix", "TermDocumentMatrix"))) {
    w <- attr(x, "weighting")
    if (length(w) >= 2L && !w[2L] %in% c("tf", "bin") && !grepl("^SMART [nb]nn$", w[1L])) {
      weighting <- sprintf("by %s; give it the matrix weighted by tm's `weightTf`", w[1L])
    }
  } else if (methods::is(x, "Matrix") && methods::.hasSlot(x, "meta")) {
    # quanteda's dfm keeps its weighting in the `meta` slot.
    object <- if (is.list(x@meta)) x@meta$object
    scheme <- function(w) if (is.list(w) && is.character(w$scheme) && length(w$scheme) == 1L) w$scheme
    tf <- if (is.list(object)) scheme(object$weight_tf)
    df <- if (is.list(object)) scheme(object$weight_df)
    # dfm_smooth() adds its `smooth` to every cell, so that every document
    # holds every term.
    smooth <- if (is.list(object)) object$smooth
    if (!is.null(tf) && !tf %in% c("count", "boolean")) {
      weighting <- sprintf("by the term weight \"%s\"", tf)
    } else if (!is.null(df) && df != "unary") {
      weighting <- sprintf("by the document weight \"%s\"", df)
    } else if (is.numeric(smooth) && length(smooth) == 1L && !identical(as.numeric(smooth), 0)) {
      weighting <- sprintf("by smoothing (%s added to every cell)", format(smooth))
    }
    if (!is.null(weighting)) {
      weighting <- paste0(weighting, "; give it the dfm before `dfm_weight()`, `dfm_tfidf()` or `dfm_smooth()`")
    }
  }
  if (!is.null(weighting)) {
    abort_input(sprintf(
      "`%s` must hold term counts, but it is weighted %s.", arg, weighting
    ), call)
  }
}

# slam's triplet form, which tm's matrices share; a TermDocumentMatrix holds
# terms as rows and is turned round here.
triplet_to_dgc <- function(x, transpose, arg, call) {
  parts <- check_triplets(x, arg, call)
  i <- parts$i
  j <- parts$j
  dims <- c(parts$nrow, parts$ncol)
  dn <- parts$dimnames
  if (transpose) {
    tmp <- i
    i <- j
    j <- tmp
    dims <- rev(dims)
    dn <- rev(dn)
  }
  m <- Matrix::sparseMatrix(
    i = as.integer(i), j = as.integer(j), x = as.double(parts$v),
    dims = as.integer(dims), repr = "C"
  )
  dimnames(m) <- unname(lapply(dn, function(d) if (is.null(d)) NULL else as.character(d)))
  m
}

# The parts of a triplet matrix, checked against each other: entries i, j, v of
# one length, indices that are whole numbers within nrow and ncol, and
# dimnames that fit. Returns the parts with dimnames as a list of two.
check_triplets <- function(x, arg, call) {
  invalid <- function(problem) {
    abort_input(sprintf("`%s` is not a valid <%s>: %s.", arg, class(x)[1], problem), call)
  }
  if (!is.list(x)) {
    invalid(sprintf("it is %s, not a list of triplets", describe_value(unclass(x))))
  }
  parts <- unclass(x)
  for (size in c("nrow", "ncol")) {
    n <- parts[[size]]
    if (!is_whole_number(n) || n < 0 || n > .Machine$integer.max) {
      invalid(sprintf("`%s` must be a whole number of 0 or more, not %s", size, describe_value(n)))
    }
  }
  if (!is.numeric(parts$v) && !is.logical(parts$v)) {
    abort_input(sprintf(
      "`%s` must hold numeric counts, not %s values.", arg, typeof(parts$v)
    ), call)
  }
  n <- length(parts$v)
  for (index in c("i", "j")) {
    k <- parts[[index]]
    limit <- parts[[if (index == "i") "nrow" else "ncol"]]
    if (!is.numeric(k) || !is.null(dim(k)) || length(k) != n) {
      invalid(sprintf(
        "`%s` must be a numeric vector as long as `v` (%d), not %s", index, n, describe_value(k)
      ))
    }
    bad <- which(is.na(k) | k != trunc(k) | k < 1 | k > limit)
    if (length(bad) > 0L) {
      invalid(sprintf(
        "`%s` must hold whole numbers from 1 to %s; entry %d is %s",
        index, format_count(limit), bad[1], format(k[bad[1]], digits = 15)
      ))
    }
  }
  dn <- parts$dimnames
  if (is.null(dn)) {
    dn <- list(NULL, NULL)
  }
  if (!is.list(dn) || length(dn) != 2L) {
    invalid("`dimnames` must be NULL or a list of two")
  }
  for (k in 1:2) {
    if (!is.null(dn[[k]]) && (!is.atomic(dn[[k]]) || length(dn[[k]]) != c(parts$nrow, parts$ncol)[k])) {
      invalid(sprintf(
        "its %s names must be NULL or one per %s", c("row", "column")[k], c("row", "column")[k]
      ))
    }
  }
  parts$dimnames <- dn
  parts
}

# Any Matrix object (including subclasses such as quanteda's dfm) to a fresh
# dgCMatrix: general, double, compressed by column, with no extra slots.
matrix_to_dgc <- function(x, arg, call) {
  # A hand-edited object whose slots disagree would otherwise fail deep inside
  # the Matrix package, or not at all.
  valid <- tryCatch(methods::validObject(x, test = TRUE), error = conditionMessage)
  if (!isTRUE(valid)) {
    abort_input(sprintf("`%s` is not a valid <%s>: %s", arg, class(x)[1], valid), call)
  }
  # A plain dgCMatrix needs no conversion; each step of the chain would copy.
  m <- if (identical(class(x), structure("dgCMatrix", package = "Matrix"))) x else tryCatch(
    methods::as(methods::as(methods::as(x, "CsparseMatrix"), "generalMatrix"), "dMatrix"),
    error = function(e) {
      abort_input(sprintf(
        "`%s` must hold numeric counts; a <%s> can't be converted: %s",
        arg, class(x)[1], conditionMessage(e)
      ), call)
    }
  )
  m <- methods::new("dgCMatrix",
    i = m@i, p = m@p, x = as.double(m@x), Dim = m@Dim,
    Dimnames = unname(m@Dimnames)
  )
  # Dropping zeros copies the matrix, so it is done only when there are some.
  # The least entry tells without a temporary as long as the matrix; with a
  # missing or negative entry the value check refuses the matrix anyway.
  v <- m@x
  if (length(v) > 0L && !anyNA(v) && min(v) == 0) Matrix::drop0(m) else m
}


check_dtm_values <- function(m, arg, call, tokens = TRUE) {
  v <- m@x
  # The scan for the first bad entry builds several temporaries as long as the
  # matrix, so it runs only when a bad entry is known to exist.
  if (anyNA(v) || (length(v) > 0L && (min(v) < 0 || max(v) == Inf))) {
    k <- which(is.na(v) | !is.finite(v) | v < 0)[1]
    doc <- m@Dimnames[[1]][m@i[k] + 1L]
    term <- m@Dimnames[[2]][findInterval(k - 1L, m@p)]
    what <- if (is.nan(v[k])) {
      "NaN"
    } else if (is.na(v[k])) {
      "missing values"
    } else if (!is.finite(v[k])) {
      "infinite values"
    } else {
      "negative values"
    }
    abort_input(sprintf(
      "`%s` can't contain %s; found %s for term \"%s\" in document \"%s\".",
      arg, what, format(v[k]), term, doc
    ), call)
  }
  # No entry of 1 or more, hence no token (the entries are finite and >= 0).
  if (tokens && (length(v) == 0L || max(v) < 1)) {
    abort_input(sprintf(
      "`%s` must contain at least one token (a count of 1 or more).", arg
    ), call)
  }
  # The sampler counts tokens per document and in total in 32-bit integers.
  if (sum(trunc(Matrix::rowSums(m))) > .Machine$integer.max) {
    abort_input(sprintf(
      "`%s` holds more tokens than the sampler can count (%s).",
      arg, format(.Machine$integer.max, big.mark = ",")
    ), call)
  }
  if (any_in_blocks(v, function(b) any(b != trunc(b)))) {
    warn_velmora("velmora_warning_counts", sprintf(
      "`%s` has non-integer values; only their integer parts count as tokens.", arg
    ))
  }
  m
}

# `test(block)` over consecutive blocks of `v`, stopping at the first TRUE: a
# vectorised test of the whole of a matrix's entries would build temporaries as
# long as the matrix.
any_in_blocks <- function(v, test, block = 65536L) {
  n <- length(v)
  start <- 1
  while (start <= n) {
    end <- min(n, start + block - 1)
    if (test(v[start:end])) {
      return(TRUE)
    }
    start <- end + 1
  }
  FALSE
}

set_dtm_dimnames <- function(m, arg, call) {
  terms <- m@Dimnames[[2]]
  if (is.null(terms)) {
    abort_input(sprintf("`%s` must have terms as column names.", arg), call)
  }
  if (anyNA(terms) || any(!nzchar(terms))) {
    abort_input(sprintf("`%s` can't have missing or empty term names.", arg), call)
  }
  check_encoding(terms, sprintf("`%s` has term names", arg), call)
  if (anyDuplicated(terms)) {
    abort_input(sprintf(
      "`%s` must have distinct term names; %s is repeated.",
      arg, quote_words(unique(terms[duplicated(terms)]))
    ), call)
  }
  docs <- m@Dimnames[[1]]
  if (is.null(docs)) {
    docs <- paste0("doc", seq_len(m@Dim[1]))
  } else if (anyNA(docs)) {
    abort_input(sprintf("`%s` can't have missing document names.", arg), call)
  } else if (anyDuplicated(docs)) {
    abort_input(sprintf(
      "`%s` must have distinct document names; %s is repeated.",
      arg, quote_words(unique(docs[duplicated(docs)]))
    ), call)
  }
  check_encoding(docs, sprintf("`%s` has document names", arg), call)
  m@Dimnames <- list(docs, terms)
  m
}
