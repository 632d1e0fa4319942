# The fit keeps its token counts for the likelihood, the fold-in of its own
# documents and the coherence, as 32-bit integers in compressed-column form: 8
# bytes per stored entry, two thirds of a dgCMatrix. They are the integer part
# of every entry of `dtm`, entries below one dropped; the dimnames are the
# fit's `documents` and `vocabulary`. When no entry is dropped, the row
# indices and column pointers are the matrix's own, shared rather than copied.
compact_tokens <- function(dtm) {
  x <- as.integer(dtm@x)
  if (length(x) == 0L || min(x) >= 1L) {
    return(list(i = dtm@i, p = dtm@p, x = x, dim = dim(dtm)))
  }
  m <- Matrix::drop0(methods::new("dgCMatrix",
    i = dtm@i, p = dtm@p, x = trunc(dtm@x), Dim = dim(dtm)
  ))
  list(i = m@i, p = m@p, x = as.integer(m@x), dim = dim(m))
}

# The counts as tokens, as a dgCMatrix without dimnames.
token_matrix <- function(dtm) fit_tokens(list(tokens = compact_tokens(dtm)))

# Tokens per document, summed over blocks of columns of about 2^20 entries (or
# as many as there are documents, the size of the sums themselves): a
# dgCMatrix of all the counts at once would be a double copy of them.
token_row_sums <- function(tokens) {
  n_docs <- tokens$dim[1L]
  n_terms <- tokens$dim[2L]
  p <- tokens$p
  ends <- p[-1L]
  per_block <- max(2^20, n_docs)
  sums <- numeric(n_docs)
  first <- 1L
  while (first <= n_terms) {
    # The last column that ends within the block, and at least `first`.
    last <- max(first, findInterval(p[first] + per_block, ends))
    entries <- seq.int(p[first] + 1, length.out = p[last + 1L] - p[first])
    counts <- methods::new("dgCMatrix",
      i = tokens$i[entries], p = p[first:(last + 1L)] - p[first],
      x = as.double(tokens$x[entries]), Dim = c(n_docs, last - first + 1L)
    )
    sums <- sums + Matrix::rowSums(counts)
    first <- last + 1L
  }
  as.integer(sums)
}

# The kept counts as a dgCMatrix (documents x terms, without dimnames).
fit_tokens <- function(fit) {
  t <- fit$tokens
  methods::new("dgCMatrix", i = t$i, p = t$p, x = as.double(t$x), Dim = t$dim)
}
