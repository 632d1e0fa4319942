# The values by which the verbs that rank words (top_words(), terms(),
# coherence(), the word plots) order the words of each label-topic pair.

# The rankings a verb's `by` may name.
word_rankings <- c("probability", "term_score", "frex", "lift")

# V x T x S array of the values of ranking `by` for the fit `fit` (a one-chain
# fit, or the combined view of several chains), laid out as `phi`.
word_values <- function(fit, by, frex_weight = 0.5) {
  switch(by,
    probability = fit$phi,
    term_score = fit$term_scores,
    frex = frex_values(fit$phi, frex_weight),
    lift = lift_values(fit$phi, word_frequencies(fit))
  )
}

# FREX (Bischof and Airoldi 2012, as stm computes it without its shrinkage):
# the weighted harmonic mean of a word's rank within the pair by probability
# and by exclusivity, each as its empirical distribution function over the
# vocabulary (rank / V, ties averaged). Exclusivity is the word's probability
# in the pair over its sum across all label-topic pairs. Ranks, not values,
# are averaged, so a word must be both frequent and exclusive to rank high.
frex_values <- function(phi, weight) {
  dims <- dim(phi)
  V <- dims[1L]
  p <- matrix(phi, V)
  exclusivity <- p / pmax(rowSums(p), .Machine$double.xmin)
  ecdf_cols <- function(m) apply(m, 2L, rank, ties.method = "average") / V
  frex <- 1 / (weight / ecdf_cols(p) + (1 - weight) / ecdf_cols(exclusivity))
  array(frex, dims, dimnames(phi))
}

# Lift (Taddy 2012; stm's "lift"): the word's probability in the pair over its
# share of the corpus's tokens. A term without tokens has no lift (NA) and
# ranks last.
lift_values <- function(phi, frequency) {
  lift <- phi / frequency
  lift[frequency == 0] <- NA
  lift
}

# Each term's share of the fit's tokens.
word_frequencies <- function(fit) {
  counts <- Matrix::colSums(fit_tokens(fit))
  counts / max(sum(counts), 1)
}

# `frex_weight`: a number from 0 to 1, the weight of frequency in FREX.
check_frex_weight <- function(x, call) {
  if (!is.numeric(x) || length(x) != 1L || is.na(x) || x < 0 || x > 1) {
    abort_input(sprintf(
      "`frex_weight` must be a number from 0 to 1, not %s.", describe_value(x)
    ), call)
  }
  as.double(x)
}

# Positions of the n highest values of `v`, highest first; ties keep the
# vocabulary order and NA ranks last.
top_positions <- function(v, n) {
  order(v, decreasing = TRUE, method = "radix", na.last = TRUE)[seq_len(n)]
}

# How plots name a ranking and its values.
ranking_title <- c(probability = "probability", term_score = "term score", frex = "FREX", lift = "lift")
ranking_axis <- c(
  probability = "P(word | label, topic)", term_score = "term score", frex = "FREX",
  lift = "lift: P(word | label, topic) / P(word)"
)
