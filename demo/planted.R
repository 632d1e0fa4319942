# Fits JST to a corpus drawn from the JST generative process itself, with a
# small planted lexicon, and prints the top words of each sentiment-topic
# pair next to the pair's planted seed words.
library(velmora)

set.seed(2026)
S <- 2; T <- 3; V <- 300; D <- 400
vocab <- sprintf("w%03d", seq_len(V))
# Each (label, topic) pair owns 20 words it strongly prefers; the first four
# owned words of each label go into the lexicon.
owned <- split(seq_len(S * T * 20), rep(seq_len(S * T), each = 20))
phi <- array(0, c(V, T, S))
for (l in seq_len(S)) for (z in seq_len(T)) {
  weight <- rep(0.02, V)
  weight[owned[[(l - 1) * T + z]]] <- 5
  phi[, z, l] <- weight / sum(weight)
}
rdirichlet <- function(a) { x <- rgamma(length(a), a); x / sum(x) }
counts <- matrix(0L, D, V, dimnames = list(NULL, vocab))
for (d in seq_len(D)) {
  pi_d <- rdirichlet(rep(0.3, S))
  theta_d <- sapply(seq_len(S), function(l) rdirichlet(rep(0.3, T)))
  for (n in seq_len(60)) {
    l <- sample.int(S, 1, prob = pi_d)
    z <- sample.int(T, 1, prob = theta_d[, l])
    w <- sample.int(V, 1, prob = phi[, z, l])
    counts[d, w] <- counts[d, w] + 1L
  }
}
dtm <- Matrix::Matrix(counts, sparse = TRUE)
lexicon_words <- unlist(lapply(seq_len(S), function(l) {
  unlist(lapply(seq_len(T), function(z) owned[[(l - 1) * T + z]][1:4]))
}))
lexicon_labels <- rep(seq_len(S) - 1L, each = 4 * T)

fit <- .Call("_velmora_jstcpp", dtm, lexicon_words - 1L, lexicon_labels,
             as.integer(S), as.integer(T), 301L, 50L, 0, 0, 0, PACKAGE = "velmora")

planted_pair <- function(w) which(vapply(owned, function(o) w %in% o, TRUE))
for (l in seq_len(S)) for (z in seq_len(T)) {
  top <- order(fit$phi[[l]][[z]], decreasing = TRUE)[1:10]
  pairs <- vapply(top, function(w) { p <- planted_pair(w); if (length(p)) p else NA_integer_ }, 0L)
  best <- as.integer(names(which.max(table(pairs))))
  cat(sprintf("label %d, topic %d: %s  (%d of 10 from planted pair: label %d, topic %d)\n",
              l, z, paste(vocab[top], collapse = " "), sum(pairs == best, na.rm = TRUE),
              (best - 1) %/% T + 1, (best - 1) %% T + 1))
}
