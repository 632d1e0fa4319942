# Document metadata matched to the fit's documents. Every verb that reads a
# data frame of metadata (sentiment_by(), estimate_effect(), augment()) finds
# the document of each row here, by the first of these that `data` has:
# 1. a column of ids, named by `id` ("doc_id" by default, the name quanteda,
#    tm and readtext give it);
# 2. without that column (and with `id` left at its default), row names that
#    are ids: row names other than R's automatic numbers, some of which are
#    documents of the fit;
# 3. without either, rows that are the fit's documents in order, as
#    quanteda's docvars() are: one row per document, and no other column of
#    ids (which would say that the rows may be in another order); `id = NULL`
#    says outright that they are.
# Rows whose id is not a document of the fit are refused, or, for a verb that
# adds columns to the user's own rows (`unknown = "warn"`, augment()), matched
# to none with a warning. A verb that reads each document's value from its row
# refuses a document given twice (`duplicates = FALSE`). Every refusal of the
# match is of class "velmora_error_data_ids".

# The document (index into the fit's documents) of each row of `data`; NA for
# a row matched to none. `default_id`: whether `id` is the caller's default.
document_rows <- function(fit, data, id, default_id, call, unknown = c("refuse", "warn"),
                          duplicates = FALSE) {
  unknown <- match.arg(unknown)
  D <- length(fit$documents)
  if (!is.data.frame(data)) {
    abort_input(sprintf("`data` must be a data frame or NULL, not %s.", describe_value(data)), call)
  }
  if (!is.null(id)) check_string(id, "id", allow_empty = FALSE, call = call,
    what = "the name of a column of `data`, or NULL")
  if (is.null(id)) {
    return(rows_in_order(fit, data, "doc_id", call))
  }
  if (id %in% names(data)) {
    ids <- data[[id]]
    if (!is.atomic(ids) || !is.null(dim(ids))) {
      abort_input(sprintf("The id column `%s` of `data` must be a vector.", id), call)
    }
    return(match_ids(fit, as.character(ids), sprintf("`data$%s`", id), "an id", unknown, duplicates, call))
  }
  holders <- id_columns(fit, data)
  if (length(holders) > 0L) {
    abort_data_ids(sprintf(paste(
      "`data` has no column \"%s\", but its column \"%s\" holds document names, so its rows",
      "may be in another order than the fit's; use `id = \"%s\"`."
    ), id, holders[1L], holders[1L]), call)
  }
  if (!default_id) {
    abort_input(sprintf("`id` must name a column of `data`; \"%s\" is not one.", id), call)
  }
  if (ids_in_row_names(fit, data)) {
    return(match_ids(fit, rownames(data), "the row names of `data`", "a row name", unknown,
      duplicates, call))
  }
  rows_in_order(fit, data, id, call)
}

# Rows read as the fit's documents in order.
rows_in_order <- function(fit, data, id, call) {
  D <- length(fit$documents)
  if (nrow(data) != D) {
    abort_data_ids(sprintf(paste(
      "`data` has no column \"%s\" of document ids and %s for the fit's %s",
      "documents; give the ids (see `id`) or one row per document in order."
    ), id, count_noun(nrow(data), "row"), format_count(D)), call)
  }
  seq_len(D)
}

# Row names are ids when the user gave them (they are not R's automatic
# 1, 2, ...) and some of them name documents of the fit.
ids_in_row_names <- function(fit, data) {
  .row_names_info(data) > 0L && any(rownames(data) %in% fit$documents)
}

# The columns of `data` that hold some of the fit's document names.
id_columns <- function(fit, data) {
  holds <- vapply(data, function(col) {
    (is.character(col) || is.factor(col)) && any(as.character(col) %in% fit$documents)
  }, logical(1))
  names(data)[holds]
}

# The document of each of the ids `ids` (`where` names them in messages,
# `what` one of them).
match_ids <- function(fit, ids, where, what, unknown, duplicates, call) {
  doc <- match(ids, fit$documents)
  missing <- is.na(doc)
  if (unknown == "warn" && all(missing) && length(doc) > 0L) {
    abort_data_ids(sprintf(
      "No value of %s is a document of the fit; its documents are named like %s.",
      where, quote_words(utils::head(fit$documents, 2L))
    ), call)
  }
  if (any(missing)) {
    n <- sum(missing)
    shown <- quote_words(unique(ids[missing]), 3L)
    if (unknown == "refuse") {
      abort_data_ids(sprintf(paste(
        "%s of `data` %s %s that is not a document of the fit (%s); its documents are",
        "named like %s. Give the rows of the fit's documents only."
      ), count_noun(n, "row"), if (n == 1L) "has" else "have", what, shown,
      quote_words(utils::head(fit$documents, 2L))), call)
    }
    warn_velmora("velmora_warning_data", sprintf(
      "%s of `data` %s %s that is not a document of the fit (%s); %s new columns are NA.",
      count_noun(n, "row"), if (n == 1L) "has" else "have", what, shown,
      if (n == 1L) "its" else "their"
    ))
  }
  if (!duplicates) {
    twice <- unique(doc[duplicated(doc) & !is.na(doc)])
    if (length(twice) > 0L) {
      abort_data_ids(sprintf(
        "`data` has several rows for the document %s; give one row per document.",
        quote_words(fit$documents[twice], 3L)
      ), call)
    }
  }
  doc
}

abort_data_ids <- function(message, call) {
  abort_velmora(c("velmora_error_data_ids", "velmora_error_input"), message, call)
}

# A quanteda dfm stands for its document variables, with its document names
# as `doc_id` (as stm's and tidytext's augment() read a dfm).
dfm_data <- function(data) {
  if (!inherits(data, "dfm")) {
    return(data)
  }
  meta <- quanteda::docvars(data)
  if (!"doc_id" %in% names(meta)) {
    meta <- cbind(data.frame(doc_id = quanteda::docnames(data), stringsAsFactors = FALSE), meta)
  }
  rownames(meta) <- NULL
  meta
}
