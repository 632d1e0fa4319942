# A corpus drawn from the JST generative process: S = 2 labels and T = 3
# topics, each (label, topic) pair owning 12 of V = 120 words, and a lexicon
# of the first three owned words of each pair. Every document leans to one
# label (its planted label, `label`), drawn with probability 0.75.
planted_corpus <- function(D = 300, n_tokens = 20, seed = 2026) {
  set.seed(seed)
  S <- 2
  n_topics <- 3
  V <- 120
  vocab <- sprintf("w%03d", seq_len(V))
  owned <- split(seq_len(S * n_topics * 12), rep(seq_len(S * n_topics), each = 12))
  phi <- array(0, c(V, n_topics, S))
  for (l in seq_len(S)) {
    for (z in seq_len(n_topics)) {
      weight <- rep(0.05, V)
      weight[owned[[(l - 1) * n_topics + z]]] <- 5
      phi[, z, l] <- weight / sum(weight)
    }
  }
  label <- sample.int(S, D, replace = TRUE)
  counts <- matrix(0, D, V, dimnames = list(sprintf("d%03d", seq_len(D)), vocab))
  for (d in seq_len(D)) {
    pi_d <- ifelse(seq_len(S) == label[d], 0.75, 0.25 / (S - 1))
    theta_d <- stats::rgamma(n_topics, 0.5)
    for (n in seq_len(n_tokens)) {
      l <- sample.int(S, 1, prob = pi_d)
      z <- sample.int(n_topics, 1, prob = theta_d)
      w <- sample.int(V, 1, prob = phi[, z, l])
      counts[d, w] <- counts[d, w] + 1
    }
  }
  lexicon <- data.frame(
    word = vocab[unlist(lapply(owned, `[`, 1:3))],
    sentiment = rep(c("positive", "negative"), each = 3 * n_topics),
    stringsAsFactors = FALSE
  )
  list(
    dtm = methods::as(methods::as(counts, "CsparseMatrix"), "generalMatrix"),
    lexicon = lexicon, label = c("positive", "negative")[label]
  )
}

# Fits both models once to the first 200 documents of the planted corpus and
# keeps the other 100 as held-out documents.
planted_fits <- local({
  cache <- NULL
  function() {
    if (is.null(cache)) {
      corpus <- planted_corpus()
      train <- seq_len(200)
      fits <- lapply(models, function(fun) {
        set.seed(11)
        fun(corpus$dtm[train, ], corpus$lexicon,
          n_topics = 3, sentiments = c("positive", "negative"), n_iter = 150,
          verbose = FALSE
        )
      })
      cache <<- list(corpus = corpus, train = train, fits = fits)
    }
    cache
  }
})
