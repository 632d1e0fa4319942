# Simulated review-like corpora for the benchmarks: a Zipf-Mandelbrot
# vocabulary, documents of varying length that mix a few of 20 latent themes
# (each theme re-weights the vocabulary, so the overall frequencies stay
# Zipf-like), and a lexicon of mid-frequency words. Everything is drawn from
# a fixed seed, so every run and every machine sees the same matrices.

zipf_corpus <- function(n_docs, n_words, mean_length, seed = 1L, n_themes = 20L) {
  old <- if (exists(".Random.seed", globalenv())) get(".Random.seed", globalenv())
  on.exit(if (!is.null(old)) assign(".Random.seed", old, globalenv()))
  set.seed(seed)
  background <- 1 / (seq_len(n_words) + 2.7)^1.07
  background <- background / sum(background)
  # Document lengths vary as in reviews: a long right tail, never empty.
  lengths <- 1L + stats::rnbinom(n_docs, size = 2, mu = mean_length - 1)
  mix <- matrix(stats::rgamma(n_themes * n_docs, shape = 0.1), n_themes) + 1e-12
  per_theme <- matrix(0L, n_themes, n_docs)
  for (d in seq_len(n_docs)) {
    per_theme[, d] <- stats::rmultinom(1L, lengths[d], mix[, d])
  }
  doc <- vector("list", n_themes)
  word <- vector("list", n_themes)
  for (k in seq_len(n_themes)) {
    prob <- 0.6 * background + 0.4 * background[sample.int(n_words)]
    doc[[k]] <- rep.int(seq_len(n_docs), per_theme[k, ])
    word[[k]] <- sample.int(n_words, length(doc[[k]]), replace = TRUE, prob = prob)
  }
  m <- Matrix::sparseMatrix(
    i = unlist(doc), j = unlist(word), x = 1, dims = c(n_docs, n_words),
    dimnames = list(sprintf("d%07d", seq_len(n_docs)), sprintf("w%05d", seq_len(n_words)))
  )
  # 300 lexicon words among the 50th to 3,000th most frequent.
  picked <- colnames(m)[sample(50:min(3000L, n_words), min(300L, n_words %/% 3))]
  half <- length(picked) %/% 2
  list(
    dtm = m,
    lexicon = list(positive = picked[seq_len(half)], negative = picked[-seq_len(half)]),
    tokens = sum(m@x)
  )
}
