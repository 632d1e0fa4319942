# Small numeric helpers that several files use: row-wise maxima, softmax and
# log-sum-exp, log posteriors kept finite, term presence, and the
# standardisation of evidence by its spread over documents.

# The largest value of each row of a matrix, without apply()'s per-row calls.
row_max <- function(m) do.call(pmax, lapply(seq_len(ncol(m)), function(j) m[, j]))

# Each row of scores turned into probabilities, stable for large scores.
softmax_rows <- function(score) {
  e <- exp(score - row_max(score))
  e / rowSums(e)
}

# Log probabilities that sum to one in probability.
log_normalise <- function(log_p) log_p - max(log_p) - log(sum(exp(log_p - max(log_p))))

# A sparse count matrix as 0/1 presence.
presence <- function(tokens) {
  present <- Matrix::drop0(tokens)
  present@x <- rep(1, length(present@x))
  present
}

# Evidence centred within each document and divided by `by`, its spread over
# the training documents; for two labels this divides the difference between
# the labels by its standard deviation.
standardise <- function(evidence, by) {
  centred <- evidence - rowMeans(evidence)
  if (!is.finite(by) || by == 0) centred else centred / by
}

# The spread over documents of evidence centred within each document.
spread <- function(evidence) {
  K <- ncol(evidence)
  centred <- evidence - rowMeans(evidence)
  sqrt(K / (K - 1) * sum(apply(centred, 2L, stats::var)))
}

# log(rowSums(exp(z))), stable for large values.
log_sum_exp_rows <- function(z) {
  m <- row_max(z)
  m + log(rowSums(exp(z - m)))
}

# Log posteriors, floored so that a label the call rules out stays finite.
log_posteriors <- function(probs) log(pmax(probs, 1e-300))
