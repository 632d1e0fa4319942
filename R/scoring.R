# Scoring new documents: what predict() reads of a fit (the scorer), the
# scoring of one block of documents, and chunked scoring of corpora too large
# to hold, from memory or from files, on the current future plan.
#
# Why this shape:
# - Every call scores each document on its own (the self-trained classifier,
#   the word scores and the fold-in are all row by row), so a corpus can be
#   cut into chunks anywhere and on any worker with the same numbers. The
#   scorer is computed once, in the calling process, and holds only what the
#   scoring needs (the classifier, or each chain's word distributions and
#   priors, the vocabulary and the text pipeline), so that workers get it
#   small and never see the fit's documents.
# - predict() without chunks is one chunk through the same code, so that a
#   chunked scoring is predict() by construction.
# - The caller reads the texts (a chunk at a time from files) and keeps only
#   the compact results: a few numbers per document. Workers tokenise and
#   score. At most as many chunks as there are workers are in flight.

# The scorer of a reading of a fit: everything scoring needs, with the call
# the reading resolved and the chain (or chains) it reads.
new_scorer <- function(reading, type, max_iter, tol, call) {
  fit <- reading$fit
  method <- reading$method
  chain <- reading$chain
  scorer <- list(
    type = type, method = method, vocabulary = fit$vocabulary,
    ignore_case = fit$settings[["ignore_case"]], pipeline = fit$pipeline,
    sentiments = fit$sentiments, topics = fit$topics, model = fit$model,
    term_label = lexicon_term_labels(fit), polar = polar_labels(fit),
    max_iter = max_iter, tol = tol
  )
  if (method %in% learned_calls) {
    scorer$classifier <- call_model(reading, chain)
    # To read the lexicon words of new texts that the fit does not know (R/neutral.R).
    scorer$lexicon_entries <- fit_lexicon_entries(fit)
    scorer$glob <- isTRUE(fit$settings[["glob"]])
    return(scorer)
  }
  chains <- if (reading$n > 1L && is.null(chain)) {
    read_chains(reading)
  } else {
    list(if (is.null(chain)) fit else read_chain(reading, chain))
  }
  scorer$chains <- lapply(chains, function(one) {
    if (method == "words") {
      list(
        words = word_given_label(one),
        weights = label_weights(label_probabilities(one), one$doc_length)
      )
    } else {
      # The priors the fit ended with, read once; the fold-in then finds
      # them as given (no prior update to read back).
      list(
        model = one$model, phi = one$phi, topics = one$topics, sentiments = one$sentiments,
        priors = fit_priors(one), settings = list(update_every = 0L, n_iter = 0L)
      )
    }
  })
  scorer
}

# The columns of the scorer's probabilities.
scorer_levels <- function(scorer) {
  if (scorer$type == "sentiment") {
    return(scorer$sentiments)
  }
  if (fit_model(scorer)$sentiment_first) {
    paste(rep(scorer$sentiments, each = length(scorer$topics)), scorer$topics, sep = "_")
  } else {
    scorer$topics
  }
}

# A fit-like list of the scorer's vocabulary, for match_terms().
scorer_terms <- function(scorer) {
  list(vocabulary = scorer$vocabulary, settings = list(ignore_case = scorer$ignore_case))
}

# The tokens of `dtm` (checked) over the vocabulary of `scorer` (or of any
# list with `vocabulary` and `ignore_case`), the unknown
# tokens per document and the matched column of each of its terms.
align_tokens <- function(scorer, dtm, call) {
  col <- match_terms(colnames(dtm), scorer_terms(scorer))
  m <- token_matrix(dtm)
  entry_col <- col[rep.int(seq_len(ncol(m)), diff(m@p))]
  known <- !is.na(entry_col)
  unknown <- as.integer(rowsum_by(m@x[!known], m@i[!known], nrow(m)))
  tokens <- with_scoring_memory(Matrix::sparseMatrix(
    i = m@i[known] + 1L, j = entry_col[known], x = m@x[known],
    dims = c(nrow(m), length(scorer$vocabulary)), repr = "C"
  ), call)
  list(tokens = tokens, unknown = unknown, col = col, total = sum(m@x))
}

# Scores one block of documents given as a document-term matrix, or as
# checked texts (`text_input()`'s list) to read with the scorer's pipeline.
# Returns the compact result: the probabilities (a matrix without dimnames),
# the known and unknown tokens and the lexicon's call of each document, the
# tokens in all, and how many documents' fold-in did not converge.
score_block <- function(scorer, input, call = NULL, check = FALSE) {
  dtm <- if (is.list(input) && !is.null(input$texts)) {
    text_matrix(input, scorer$pipeline, all_terms = TRUE)
  } else {
    input
  }
  aligned <- align_tokens(scorer, dtm, call)
  if (check) check_known_terms(scorer_terms(scorer), dtm, aligned$col, call)
  tokens <- aligned$tokens
  stalled <- integer()
  # Row names that the marginals' matrices need; dropped in the result.
  rows <- as.character(seq_len(nrow(tokens)))
  probs <- with_scoring_memory(if (scorer$method %in% learned_calls) {
    call_scores(scorer$method, scorer$classifier, tokens, block_outside(scorer, dtm, aligned$col))
  } else {
    per_chain <- lapply(scorer$chains, function(one) {
      if (scorer$method == "words") {
        return(word_scores(one$words, one$weights, tokens, rows))
      }
      folded <- withCallingHandlers(
        fold_in(one, tokens, rows, scorer$max_iter, scorer$tol),
        velmora_warning_convergence = function(w) invokeRestart("muffleWarning")
      )
      stalled <<- union(stalled, folded$stalled)
      if (scorer$type == "sentiment") label_probabilities(folded) else topic_columns(folded)
    })
    average(per_chain)
  }, call)
  present <- presence(tokens)
  probs <- unname(as.matrix(probs))
  list(
    probs = probs, best = max.col(probs, ties.method = "first"),
    known = as.integer(Matrix::rowSums(tokens)),
    unknown = aligned$unknown, col = aligned$col, terms = colnames(dtm),
    lexicon = lexicon_calls(present, scorer$term_label, length(scorer$sentiments)),
    total = aligned$total, stalled = length(stalled)
  )
}

# The lexicon words of a block's documents that the fit's vocabulary does not
# have, per label (see R/neutral.R): the fit's own, kept from its texts, when
# the block is the fit's documents; else from the block's unknown terms.
block_outside <- function(scorer, dtm, col) {
  own <- scorer$own_outside
  if (!is.null(own)) {
    at <- match(rownames(dtm), rownames(own))
    return(if (anyNA(at)) NULL else own[at, , drop = FALSE])
  }
  if (!any(is.na(col))) return(NULL)
  outside_lexicon_counts(dtm[, is.na(col), drop = FALSE], scorer$lexicon_entries,
    scorer$sentiments, scorer$glob, !isFALSE(scorer$ignore_case))
}

# The data frame of predictions from the compact parts (`columns`, one
# vector of probabilities per level, and `best`, the index of each document's
# most likely level): NA for documents without known tokens, the known and
# unknown tokens of each document as attribute "tokens", the lexicon's call as
# attribute "lexicon" (what sentiment_by() and estimate_effect() read with the
# probabilities), and the call as attribute "method". Columns are taken as
# they are, without copies, so that a large scoring is held once.
scores_frame <- function(documents, columns, best, known, unknown, lexicon, scorer) {
  levels <- scorer_levels(scorer)
  n <- length(documents)
  # Documents without known tokens come marked NA by their chunk, so that
  # the columns are taken as they are, without a copy.
  out <- c(list(documents), columns, list(structure(best, levels = levels, class = "factor")))
  names(out) <- c("document", levels, scorer$type)
  out <- structure(out, class = "data.frame", row.names = c(NA_integer_, -n))
  attr(out, "tokens") <- structure(
    list(document = documents, known = known, unknown = unknown),
    class = "data.frame", row.names = c(NA_integer_, -n)
  )
  if (scorer$type == "sentiment") {
    attr(out, "lexicon") <- lexicon
    attr(out, "scoring") <- list(
      sentiments = scorer$sentiments, topics = scorer$topics, polar = scorer$polar,
      method = scorer$method, model = scorer$model
    )
    out <- sentiment_frame(out, scorer$method)
  }
  out
}

# The messages and checks of a whole scoring: the share of unknown tokens,
# and the refusal of documents none of whose terms the fit knows.
report_unknown <- function(unknown, total, any_known, terms, call) {
  if (!any_known) {
    abort_input(sprintf(paste(
      "`newdata` has no tokens of terms the fit knows. None of its %s is a term",
      "of the fit (named like %s)."
    ), count_noun(length(terms), "term"), quote_words(utils::head(terms, 3L))), call)
  }
  if (unknown > 0) {
    message(sprintf(
      "%s of the %s tokens of `newdata` (%s%%) are of terms the fit does not know; they are ignored.",
      format_count(unknown), format_count(total),
      format(round(100 * unknown / total, 1), nsmall = 1)
    ))
  }
}

warn_stalled <- function(stalled, max_iter) {
  if (stalled > 0L) {
    warn_velmora("velmora_warning_convergence", sprintf(
      "The fold-in of %s did not converge in %s updates; increase `max_iter`.",
      count_noun(stalled, "document"), format_count(max_iter)
    ))
  }
}

# ---------------------------------------------------------------------------
# Sources of documents, read a chunk at a time.

#' Texts in files, for scoring a chunk at a time
#'
#' Describes files of texts for [predict()][predict.velmora_fit] (and
#' [doc_sentiment()] of new texts) to read a chunk at a time, so that a
#' corpus far larger than memory can be scored. Nothing is read until then.
#'
#' With `format = "lines"` every line is a document; its id (`document` in
#' the result) is its number, counted on over the files in the order given.
#' With `format = "csv"` every record of a CSV file with a header is a
#' document: `text` names the column of texts and `doc_id` the column of
#' ids (by default the records are numbered, as lines are). Files ending in
#' `.gz`, `.bz2` or `.xz` are read decompressed. A single file of lines can
#' also be given to `predict()` as a connection, such as `file(path)` or
#' `gzfile(path)`.
#'
#' @param paths Paths of the files, read one after another.
#' @param format `"lines"` (one document per line) or `"csv"`.
#' @param text,doc_id For `"csv"`, the names of the columns of texts and of
#'   document ids (`NULL`: number the records).
#' @param skip Lines (or records) of the first file to leave out, with their
#'   numbers: to resume a scoring that stopped at a line (the error says
#'   which), `skip` the lines already scored.
#' @param encoding The files' encoding; texts are read as UTF-8.
#' @return An object of class `velmora_text_files`.
#' @seealso [predict()][predict.velmora_fit], whose `chunk_size` sets how many
#'   documents are read at once.
#' @examples
#' path <- tempfile(fileext = ".txt")
#' writeLines(c("Great food, friendly staff.", "Not good at all."), path)
#' set.seed(1)
#' fit <- jst(reviews, sentiment_lexicon, n_topics = 3, n_iter = 20, verbose = FALSE)
#' predict(fit, text_files(path), chunk_size = 1)
#' @export
text_files <- function(paths, format = c("lines", "csv"), text = "text", doc_id = NULL,
                       skip = 0, encoding = "UTF-8") {
  call <- sys.call()
  if (!is.character(paths) || length(paths) == 0L || anyNA(paths) || any(!nzchar(paths))) {
    abort_input(sprintf("`paths` must be paths of files, not %s.", describe_value(paths)), call)
  }
  format <- check_choice(format, c("lines", "csv"), "format", call)
  missing_files <- paths[!file.exists(paths) | dir.exists(paths)]
  if (length(missing_files) > 0L) {
    abort_velmora(c("velmora_error_file", "velmora_error_input"), sprintf(
      "`paths` names %s that can't be read: %s.",
      if (length(missing_files) == 1L) "a file" else "files", quote_words(missing_files, 3L)
    ), call)
  }
  for (name in c("text", "doc_id")) {
    value <- get(name)
    if (!is.null(value) && (!is.character(value) || length(value) != 1L || is.na(value) || !nzchar(value))) {
      abort_input(sprintf("`%s` must be a column name, not %s.", name, describe_value(value)), call)
    }
  }
  if (is.null(text)) abort_input("`text` must be a column name, not NULL.", call)
  skip <- check_count(skip, "skip", call = call)
  if (!is.character(encoding) || length(encoding) != 1L || is.na(encoding) ||
    !encoding %in% c("UTF-8", iconvlist())) {
    abort_input(sprintf("`encoding` must be the name of an encoding, not %s.", describe_value(encoding)), call)
  }
  structure(list(
    paths = normalizePath(paths), format = format, text = text, doc_id = doc_id,
    skip = skip, encoding = encoding
  ), class = "velmora_text_files")
}

#' @export
print.velmora_text_files <- function(x, ...) {
  call <- sys.call()
  check_dots(list(...), character(), "print", call)
  check_text_files(x, "x", call)
  cat(sprintf("# texts in %s (%s)%s\n", count_noun(length(x$paths), "file"),
    if (x$format == "lines") "one per line" else sprintf("CSV, texts in `%s`", x$text),
    if (x$skip > 0) sprintf(", the first %s skipped", count_noun(x$skip, "line")) else ""))
  cat(paste0("  ", x$paths, "\n"), sep = "")
  invisible(x)
}

# A text_files() description as made, else an error naming `arg`.
check_text_files <- function(x, arg, call) {
  ok <- is.list(x) && is.character(x$paths) && length(x$paths) > 0L && !anyNA(x$paths) &&
    identical(length(x$format), 1L) && x$format %in% c("lines", "csv") &&
    is.character(x$text) && length(x$text) == 1L && !is.na(x$text) &&
    (is.null(x$doc_id) || (is.character(x$doc_id) && length(x$doc_id) == 1L && !is.na(x$doc_id))) &&
    is_whole_number(x$skip) && x$skip >= 0 &&
    is.character(x$encoding) && length(x$encoding) == 1L && !is.na(x$encoding)
  if (!ok) {
    abort_input(sprintf(
      "`%s` is a damaged description of text files; make it again with `text_files()`.", arg
    ), call)
  }
  invisible(x)
}

# Whether `newdata` is read from files rather than held.
is_file_source <- function(x) inherits(x, c("velmora_text_files", "connection"))

# A reader of `newdata` that gives it `size` documents at a time: a list
# with `next_chunk()` (NULL at the end; else the documents' ids and their
# texts, as checked input, or a document-term matrix), `done()` (the
# documents given so far), `close()` and `total` (documents, or NA when
# they are not known before reading).
chunk_reader <- function(newdata, size, text, doc_id, call, input = NULL) {
  if (inherits(newdata, "connection")) {
    return(connection_reader(newdata, size, call))
  }
  if (inherits(newdata, "velmora_text_files")) {
    check_text_files(newdata, "newdata", call)
    return(files_reader(newdata, size, call))
  }
  if (is.null(input)) input <- text_input(newdata, text, doc_id, "newdata", call)
  if (is.null(input)) {
    dtm <- as_dtm(newdata, "newdata", call, tokens = FALSE)
    n <- nrow(dtm)
    ids <- rownames(dtm)
    return(slice_reader(n, size, ids, function(rows) dtm[rows, , drop = FALSE], dtm = dtm))
  }
  ids <- names(input$texts)
  slice_reader(length(ids), size, ids, function(rows) {
    part <- list(texts = input$texts[rows], tokens = NULL)
    if (!is.null(input$tokens)) {
      # The tokens object's tokens of these documents (which run in order),
      # renumbered.
      doc <- input$tokens$doc
      first <- findInterval(rows[1L] - 0.5, doc) + 1L
      last <- findInterval(rows[length(rows)] + 0.5, doc)
      keep <- seq_len(max(0L, last - first + 1L)) + first - 1L
      part$tokens <- list(tokens = input$tokens$tokens[keep], doc = doc[keep] - rows[1L] + 1L)
    }
    part
  })
}

slice_reader <- function(n, size, ids, take, dtm = NULL) {
  at <- 0L
  list(
    total = n, dtm = dtm, ids = ids,
    next_chunk = function() {
      if (at >= n) return(NULL)
      rows <- seq.int(at + 1L, min(n, at + size))
      at <<- max(rows)
      list(ids = ids[rows], input = take(rows), first = rows[1L], where = NULL)
    },
    done = function() at,
    close = function() invisible()
  )
}

# The name of the file behind a connection, for messages.
connection_name <- function(con) {
  tryCatch(summary(con)$description, error = function(e) "the connection")
}

# Lines of one connection, `size` at a time, numbered from `first`. Lines
# that can't be read (a broken compressed stream, an embedded nul, text not
# valid in the encoding) stop the scoring with an error naming the file and
# the line.
connection_reader <- function(con, size, call, first = 1L, encoding = "UTF-8",
                              own = !isOpen(con), count = TRUE) {
  name <- connection_name(con)
  if (own) {
    tryCatch(open(con, "rt", encoding = encoding), error = function(e) {
      read_error(name, first, conditionMessage(e), call)
    })
  }
  at <- first - 1L
  finished <- FALSE
  # A file opened here can be counted first; any other connection is read as
  # it comes.
  path <- tryCatch(summary(con), error = function(e) list())
  total <- if (count && own && identical(path$class, "file") && file.exists(name)) {
    count_lines(name)
  } else {
    NA_real_
  }
  list(
    total = total, name = name,
    next_chunk = function() {
      if (finished) return(NULL)
      lines <- read_lines(con, size, name, at + 1L, call)
      if (length(lines) == 0L) {
        finished <<- TRUE
        return(NULL)
      }
      ids <- seq.int(at + 1L, length.out = length(lines))
      at <<- at + length(lines)
      list(ids = ids, texts = lines, first = ids[1L], where = name)
    },
    skip_chunk = function(n) {
      lines <- read_lines(con, n, name, at + 1L, call)
      at <<- at + length(lines)
      length(lines)
    },
    done = function() at,
    close = function() if (own) try(close(con), silent = TRUE)
  )
}

read_lines <- function(con, n, name, first, call) {
  lines <- withCallingHandlers(
    tryCatch(readLines(con, n = n, encoding = "UTF-8"), error = function(e) {
      read_error(name, first, conditionMessage(e), call)
    }),
    warning = function(w) {
      text <- conditionMessage(w)
      # A last line without its end of line is a line.
      if (startsWith(text, "incomplete final line")) invokeRestart("muffleWarning")
      line <- suppressWarnings(as.integer(sub("^line ([0-9]+).*$", "\\1", text)))
      read_error(name, if (is.na(line)) first else first + line - 1L, text, call)
    }
  )
  bad <- which(!validUTF8(lines))
  if (length(bad) > 0L) {
    read_error(name, first + bad[1L] - 1L, "the text is not valid UTF-8; convert the file with `iconv`", call)
  }
  lines
}

read_error <- function(name, line, why, call) {
  abort_velmora(c("velmora_error_file", "velmora_error_input"), sprintf(
    "Line %s of \"%s\" can't be read: %s.", format_count(line), name, sub("\\.$", "", why)
  ), call)
}

# The files of text_files(), one after another: their lines (or CSV records)
# numbered on over the files, the skipped ones counted.
files_reader <- function(source, size, call) {
  file <- 0L
  current <- NULL
  at <- source$skip
  open_next <- function() {
    if (!is.null(current)) current$close()
    current <<- NULL
    file <<- file + 1L
    if (file > length(source$paths)) return(FALSE)
    path <- source$paths[file]
    con <- if (grepl("\\.(gz|bz2|xz)$", path)) gzfile(path) else file(path)
    current <<- if (source$format == "lines") {
      connection_reader(con, size, call, encoding = source$encoding, count = FALSE)
    } else {
      csv_reader(con, size, source, call)
    }
    if (file == 1L && source$skip > 0L) skip_records(current, source$skip)
    TRUE
  }
  started <- FALSE
  total <- if (source$format == "lines") {
    max(0, sum(vapply(source$paths, count_lines, 0)) - source$skip)
  } else {
    NA_real_
  }
  list(
    total = total,
    next_chunk = function() {
      if (!started) {
        started <<- TRUE
        if (!open_next()) return(NULL)
      }
      repeat {
        if (is.null(current)) return(NULL)
        chunk <- current$next_chunk()
        if (!is.null(chunk)) break
        if (!open_next()) return(NULL)
      }
      n <- length(chunk$texts)
      chunk$ids <- if (is.null(chunk$doc_ids)) seq.int(at + 1L, length.out = n) else chunk$doc_ids
      at <<- at + n
      chunk
    },
    done = function() at - source$skip,
    close = function() if (!is.null(current)) current$close()
  )
}

# Reads and drops the first `n` records of a reader.
skip_records <- function(reader, n) {
  while (n > 0L) {
    chunk <- reader$skip_chunk(min(n, 100000L))
    if (chunk == 0L) break
    n <- n - chunk
  }
}

# Records of a CSV file with a header, `size` at a time.
csv_reader <- function(con, size, source, call) {
  name <- connection_name(con)
  tryCatch(open(con, "rt", encoding = source$encoding), error = function(e) {
    read_error(name, 1L, conditionMessage(e), call)
  })
  header <- tryCatch(
    names(utils::read.csv(text = read_lines(con, 1L, name, 1L, call), check.names = FALSE)),
    error = function(e) read_error(name, 1L, conditionMessage(e), call)
  )
  for (column in c(source$text, source$doc_id)) {
    if (!column %in% header) {
      close(con)
      abort_velmora(c("velmora_error_file", "velmora_error_input"), sprintf(
        "\"%s\" has no column \"%s\"; its columns are %s.", name, column, quote_words(header, 5L)
      ), call)
    }
  }
  classes <- rep("NULL", length(header))
  classes[header %in% c(source$text, source$doc_id)] <- "character"
  at <- 0L
  finished <- FALSE
  read_records <- function(n) {
    if (finished) return(NULL)
    records <- withCallingHandlers(
      tryCatch(
        utils::read.csv(con, header = FALSE, nrows = n, col.names = header, colClasses = classes,
          check.names = FALSE, na.strings = character(), encoding = "UTF-8", quote = "\""),
        error = function(e) {
          if (grepl("no lines available", conditionMessage(e), fixed = TRUE)) return(NULL)
          abort_velmora(c("velmora_error_file", "velmora_error_input"), sprintf(
            "Record %s of \"%s\" can't be read: %s.", format_count(at + 1L), name,
            sub("\\.$", "", conditionMessage(e))
          ), call)
        }
      ),
      warning = function(w) {
        abort_velmora(c("velmora_error_file", "velmora_error_input"), sprintf(
          "Record %s of \"%s\" can't be read: %s.", format_count(at + 1L), name,
          sub("\\.$", "", conditionMessage(w))
        ), call)
      }
    )
    if (is.null(records) || nrow(records) == 0L) {
      finished <<- TRUE
      return(NULL)
    }
    records
  }
  list(
    name = name,
    next_chunk = function() {
      records <- read_records(size)
      if (is.null(records)) return(NULL)
      texts <- records[[source$text]]
      bad <- which(!validUTF8(texts))
      if (length(bad) > 0L) {
        abort_velmora(c("velmora_error_file", "velmora_error_input"), sprintf(
          "Record %s of \"%s\" can't be read: the text is not valid UTF-8; convert the file with `iconv`.",
          format_count(at + bad[1L]), name
        ), call)
      }
      first <- at + 1L
      at <<- at + length(texts)
      list(
        texts = texts, first = first, where = name,
        doc_ids = if (!is.null(source$doc_id)) records[[source$doc_id]]
      )
    },
    skip_chunk = function(n) {
      records <- read_records(n)
      if (is.null(records)) return(0L)
      at <<- at + nrow(records)
      nrow(records)
    },
    done = function() at,
    close = function() try(close(con), silent = TRUE)
  )
}

# ---------------------------------------------------------------------------
# The scoring of a whole `newdata`, a chunk at a time.

# Scores `newdata` with `scorer`: in one block when it is held and
# `chunk_size` is NULL (as predict() always did), else `chunk_size`
# documents at a time, on the current future plan. Returns the data frame of
# scores_frame().
score_newdata <- function(scorer, newdata, chunk_size, text, doc_id, call, input = NULL) {
  files <- is_file_source(newdata)
  whole <- is.null(chunk_size) && !files
  size <- if (whole) .Machine$integer.max else if (is.null(chunk_size)) 10000L else chunk_size
  reader <- chunk_reader(newdata, size, text, doc_id, call, input)
  on.exit(reader$close())
  if (!is.null(reader$dtm)) {
    # A matrix is held whole: its terms are checked at once, as they are
    # without chunks.
    check_known_terms(scorer_terms(scorer), reader$dtm,
      match_terms(colnames(reader$dtm), scorer_terms(scorer)), call)
  }
  check_each <- whole && is.null(reader$dtm)
  engine <- chunk_engine()
  tick <- progress_steps(reader$total, "scoring")
  parts <- list()
  holder <- environment()
  pending <- list()
  lost <- character()
  why <- NULL
  count <- 0L
  # When the number of documents is known, the scores go straight into
  # vectors of the corpus's length (no second copy when they are gathered).
  acc <- if (!is.na(reader$total) && reader$total > 0L) {
    new_accumulator(reader$total, length(scorer_levels(scorer)), reader$ids)
  }
  keep <- function(job, value) {
    job$input <- NULL
    m <- length(job$ids)
    if (!is.null(acc)) {
      if (count + m > length(acc$known)) acc <<- grow_accumulator(acc, count + m)
      pos <- count + seq_len(m)
      for (j in seq_along(value$columns)) acc$columns[[j]][pos] <<- value$columns[[j]]
      for (name in c("best", "known", "unknown", "lexicon")) acc[[name]][pos] <<- value[[name]]
      if (is.null(reader$ids)) acc$ids[pos] <<- job$ids
      value$columns <- NULL
      value$best <- value$known <- value$unknown <- value$lexicon <- NULL
      parts[[length(parts) + 1L]] <<- value
    } else {
      parts[[length(parts) + 1L]] <<- c(value, list(ids = job$ids))
    }
    count <<- count + m
    tick(amount = length(job$ids), message = sprintf("%s documents", format_count(count)))
  }
  collect <- function(job) {
    value <- if (!is.null(job$future)) tryCatch(engine$value(job$future), FutureError = function(e) {
      lost <<- c(lost, chunk_label(job))
      if (is.null(why)) why <<- first_line(conditionMessage(e))
      NULL
    })
    if (is.null(value)) value <- score_chunk(scorer, job, call)
    keep(job, value)
  }
  failed <- function(e) {
    # What was scored is kept: the chunks in flight are finished first, and
    # the condition carries the scores so far and where they stop.
    for (job in pending) try(collect(job), silent = TRUE)
    pending <<- list()
    e$partial <- if (is.null(acc)) assemble_scores(holder, scorer) else accumulated_scores(holder, scorer)
    e$scored <- count
    stop(e)
  }
  k <- 0L
  withCallingHandlers({
    repeat {
      chunk <- reader$next_chunk()
      if (is.null(chunk)) break
      k <- k + 1L
      job <- list(
        index = k, ids = chunk$ids, first = chunk$first, where = chunk$where,
        input = if (!is.null(chunk$input)) chunk$input else chunk$texts,
        held = !is.null(chunk$input), check = check_each, faults = chunk_faults()
      )
      if (is.null(engine$start)) {
        keep(job, score_chunk(scorer, job, call))
        next
      }
      while (length(pending) >= engine$in_flight) {
        collect(pending[[1L]])
        pending[[1L]] <- NULL
      }
      # A chunk that the plan could not take (its worker is gone) is scored
      # here when its turn comes.
      job$future <- tryCatch(engine$start(scorer, job), FutureError = function(e) {
        if (is.null(why)) why <<- first_line(conditionMessage(e))
        lost <<- c(lost, chunk_label(job))
        NULL
      })
      pending[[length(pending) + 1L]] <- job
    }
    while (length(pending) > 0L) {
      collect(pending[[1L]])
      pending[[1L]] <- NULL
    }
  }, velmora_error = function(e) if (is.null(e$partial)) failed(e))
  if (length(lost) > 0L) {
    warn_velmora("velmora_warning_worker", sprintf(paste(
      "A worker died or could not be reached (future reported: %s) before %s %s was scored;",
      "%s scored again in this process, with the same result.%s"
    ), sub("\\. .*$", "", why), if (length(lost) == 1L) "chunk" else "chunks", describe_chunks(lost),
    if (length(lost) == 1L) "it was" else "they were", future_reset_hint()))
  }
  # The chunks' checks and counts go first: their scores are then gathered.
  any_known <- any(vapply(parts, `[[`, TRUE, "any_known"))
  total <- sum(vapply(parts, `[[`, 0, "total"))
  stalled <- sum(vapply(parts, `[[`, 0L, "stalled"))
  out <- if (is.null(acc)) assemble_scores(holder, scorer) else accumulated_scores(holder, scorer)
  tokens <- attr(out, "tokens")
  if (!check_each) {
    if (!any_known && is.null(reader$dtm)) {
      abort_input(sprintf(paste(
        "`newdata` has no tokens of terms the fit knows; the fit's terms are named like %s."
      ), quote_words(utils::head(scorer$vocabulary, 3L))), call)
    }
  }
  unknown <- sum(as.numeric(tokens$unknown))
  if (unknown > 0) {
    message(sprintf(
      "%s of the %s tokens of `newdata` (%s%%) are of terms the fit does not know; they are ignored.",
      format_count(unknown), format_count(total),
      format(round(100 * unknown / total, 1), nsmall = 1)
    ))
  }
  warn_stalled(stalled, scorer$max_iter)
  if (!whole && anyDuplicated(out$document)) {
    abort_input(sprintf(
      "`newdata` must have distinct document ids; %s is repeated.",
      quote_words(unique(out$document[duplicated(out$document)]), 3L)
    ), call)
  }
  out
}

# How chunks run: in this process under the default sequential plan, else
# as futures of the current plan, as many at once as it has workers.
chunk_engine <- function() {
  if (!isNamespaceLoaded("future") || inherits(future::plan(), "sequential")) {
    return(list(start = NULL))
  }
  quiet <- function(expr) {
    withCallingHandlers(expr, warning = function(w) {
      text <- conditionMessage(w)
      if (startsWith(text, "[FUTURE INTERRUPTED]") || grepl("did not deliver a result", text, fixed = TRUE)) {
        invokeRestart("muffleWarning")
      }
    })
  }
  workers <- suppressWarnings(future::nbrOfWorkers())
  list(
    in_flight = as.integer(max(1, min(if (is.finite(workers)) workers else 64, 64))),
    start = function(scorer, job) {
      quiet(future::future(score_chunk(scorer, job),
        globals = list(score_chunk = score_chunk, scorer = scorer, job = job),
        packages = "velmora", seed = FALSE
      ))
    },
    value = function(f) quiet(future::value(f))
  )
}

# Scores one chunk (in a worker or here) into its compact result.
score_chunk <- function(scorer, job, call = NULL) {
  inject_chunk_fault(job)
  input <- job$input
  if (!job$held) {
    input <- check_texts(input, as.character(job$ids), "newdata", call)
  }
  out <- score_block(scorer, input, call, check = job$check)
  # The probabilities as one vector per level, so that the caller can gather
  # each level's column and free its pieces before the next.
  empty <- out$known == 0L
  out$columns <- lapply(seq_len(ncol(out$probs)), function(j) {
    p <- out$probs[, j]
    p[empty] <- NA
    p
  })
  out$probs <- NULL
  out$best[empty] <- NA_integer_
  out$any_known <- any(!is.na(out$col))
  out$col <- NULL
  out$terms <- NULL
  out
}

# The data frame of the scored chunks, in order. Each column is gathered
# from the chunks and then dropped from them, so that the scores are held
# about once over (and one column), not twice.
assemble_scores <- function(holder, scorer) {
  # Taken out of `holder` (the scoring's frame), so that this is their only
  # reference and dropping a column frees it.
  parts <- holder$parts
  holder$parts <- NULL
  n_levels <- length(scorer_levels(scorer))
  take <- function(name) {
    out <- unlist(lapply(parts, `[[`, name), use.names = FALSE)
    for (k in seq_along(parts)) parts[[k]][name] <<- list(NULL)
    out
  }
  if (length(parts) == 0L) {
    return(scores_frame(integer(), rep(list(numeric()), n_levels), integer(), integer(),
      integer(), integer(), scorer))
  }
  documents <- take("ids")
  best <- take("best")
  known <- take("known")
  unknown <- take("unknown")
  lexicon <- take("lexicon")
  columns <- lapply(seq_len(n_levels), function(j) {
    out <- unlist(lapply(parts, function(part) part$columns[[j]]), use.names = FALSE)
    for (k in seq_along(parts)) parts[[k]]$columns[j] <<- list(NULL)
    out
  })
  parts <- NULL
  scores_frame(documents, columns, best, known, unknown, lexicon, scorer)
}

chunk_label <- function(job) {
  ids <- job$ids
  if (length(ids) == 1L) sprintf("%d (document %s)", job$index, ids[1L])
  else sprintf("%d (documents %s to %s)", job$index, ids[1L], ids[length(ids)])
}

describe_chunks <- function(labels) {
  if (length(labels) > 4L) labels <- c(labels[1:3], sprintf("%d more", length(labels) - 3L))
  if (length(labels) == 1L) labels else paste(paste(labels[-length(labels)], collapse = ", "), "and", labels[length(labels)])
}

# Test-only faults, as for chains (R/workers.R): `velmora.test_kill_chunks`,
# chunk numbers whose worker kills itself (never this process).
chunk_faults <- function() {
  kill <- getOption("velmora.test_kill_chunks")
  if (is.null(kill)) NULL else list(kill = kill, caller = Sys.getpid())
}

inject_chunk_fault <- function(job) {
  faults <- job$faults
  if (!is.null(faults) && job$index %in% faults$kill && Sys.getpid() != faults$caller) {
    tools::pskill(Sys.getpid(), tools::SIGKILL)
    Sys.sleep(5)
  }
}

# doc_sentiment() of new documents: predict()'s sentiment.
doc_sentiment_new <- function(reading, topic, newdata, chunk_size, call) {
  if (!is.null(topic)) {
    abort_input("`topic` can't be given with `newdata`; new documents are called over all topics.", call)
  }
  if (is.null(newdata)) {
    abort_input("`chunk_size` needs `newdata`: the fit's own documents are called at once.", call)
  }
  input <- check_newdata_source(reading$fit, newdata, "text", "doc_id", call)
  if (!is.null(chunk_size)) chunk_size <- check_count(chunk_size, "chunk_size", min = 1, call = call)
  predict_with(reading, newdata, "sentiment", 500, 1e-8, chunk_size, "text", "doc_id", call, input)
}

# ---------------------------------------------------------------------------
# Summaries of scored documents: sentiment_by() and estimate_effect() read a
# sentiment scoring as they read a fit's own documents, through a small
# stand-in with what their prevalence and outcomes need (the documents, their
# known tokens, the call's probabilities and the lexicon's calls).

is_scored <- function(x) inherits(x, "velmora_scored")

# `fit` checked as a fit, or a scoring turned into its stand-in.
summary_source <- function(fit, call) {
  scoring <- if (is.data.frame(fit)) attr(fit, "scoring", exact = TRUE)
  if (is.null(scoring)) {
    check_fit(fit, call = call)
    return(fit)
  }
  tokens <- attr(fit, "tokens", exact = TRUE)
  lexicon <- attr(fit, "lexicon", exact = TRUE)
  labels <- scoring$sentiments
  n <- nrow(fit)
  intact <- is.character(labels) && all(c("document", labels) %in% names(fit)) &&
    is.data.frame(tokens) && nrow(tokens) == n && is.integer(tokens$known) &&
    is.integer(lexicon) && length(lexicon) == n &&
    all(lexicon[!is.na(lexicon)] %in% seq_along(labels))
  if (!intact) {
    abort_input(paste(
      "`fit` is a scoring of new documents whose columns or attributes were changed;",
      "summarise the data frame that `predict()` returned."
    ), call)
  }
  probs <- as.matrix(fit[labels])
  probs[is.na(probs)] <- 0
  dimnames(probs) <- list(NULL, labels)
  structure(list(
    documents = as.character(fit$document), doc_length = tokens$known, sentiments = labels,
    topics = as.character(scoring$topics), model = scoring$model, probs = probs, lexicon = lexicon,
    lexicon_terms = data.frame(sentiment = as.character(scoring$polar)),
    method = scoring$method
  ), class = "velmora_scored")
}

# The call a summary of scores reads: the one they were made with.
scored_method <- function(fit, method, chosen, measure, call) {
  other <- setdiff(measure, c("prevalence", "sentiment"))
  if (length(other) > 0L) {
    abort_input(sprintf(
      "%s needs the fit: a scoring of new documents has their sentiment only.",
      quote_words(other)
    ), call)
  }
  if (chosen && !identical(method, fit$method)) {
    abort_input(sprintf(
      "`method = \"%s\"` can't be read from scores made with `method = \"%s\"`; score again with it.",
      method, fit$method
    ), call)
  }
  fit$method
}


# Vectors for the scores of `n` documents (of `n_levels` levels), and for
# their ids unless they are known (`ids`).
new_accumulator <- function(n, n_levels, ids = NULL) {
  list(
    columns = lapply(seq_len(n_levels), function(j) rep(NA_real_, n)),
    best = rep(NA_integer_, n), known = integer(n), unknown = integer(n),
    lexicon = rep(NA_integer_, n), ids = if (is.null(ids)) integer(n)
  )
}

# More room, should a file give more lines than were counted (a line end
# that readLines() reads and a count of newlines does not).
grow_accumulator <- function(acc, n) {
  n <- max(n, 2 * length(acc$known))
  longer <- function(x, fill) c(x, rep(fill, n - length(x)))
  acc$columns <- lapply(acc$columns, longer, NA_real_)
  for (name in c("best", "lexicon")) acc[[name]] <- longer(acc[[name]], NA_integer_)
  for (name in c("known", "unknown")) acc[[name]] <- longer(acc[[name]], 0L)
  if (!is.null(acc$ids)) acc$ids <- longer(acc$ids, 0L)
  acc
}

# The data frame of scores gathered in the accumulator of `holder` (the
# scoring's frame), cut to the documents scored.
accumulated_scores <- function(holder, scorer) {
  acc <- holder$acc
  holder$acc <- NULL
  n <- holder$count
  ids <- if (is.null(acc$ids)) holder$reader$ids else acc$ids
  if (length(acc$known) != n) {
    cut <- function(x) x[seq_len(n)]
    acc$columns <- lapply(acc$columns, cut)
    for (name in c("best", "known", "unknown", "lexicon")) acc[[name]] <- cut(acc[[name]])
  }
  if (length(ids) != n) ids <- ids[seq_len(n)]
  columns <- acc$columns
  best <- acc$best
  known <- acc$known
  unknown <- acc$unknown
  lexicon <- acc$lexicon
  acc <- NULL
  scores_frame(ids, columns, best, known, unknown, lexicon, scorer)
}

# The lines of a file, counted as newlines (and a last line without one),
# reading 16 MB at a time; NA for a compressed file.
count_lines <- function(path) {
  if (grepl("\\.(gz|bz2|xz)$", path)) return(NA_real_)
  con <- file(path, "rb")
  on.exit(close(con))
  n <- 0
  last <- NULL
  repeat {
    bytes <- readBin(con, "raw", 2^24)
    if (length(bytes) == 0L) break
    n <- n + sum(bytes == as.raw(10L))
    last <- bytes[length(bytes)]
  }
  if (!is.null(last) && last != as.raw(10L)) n <- n + 1
  n
}
