# A corpus with planted covariate effects, drawn from the JST generative
# process (S = 2 labels, T topics, each label-topic pair owning 12 words, and
# 12 words owned by none; the lexicon is the first `n_lexicon` owned words of
# each pair). Each document has a group, A or B, and a covariate `noise` that
# plays no part. Of a document's tokens, a share `base` (group A) or
# `base + effect` (group B) are positive; label and topic are drawn apart for
# each token, and group B documents move `topic_shift` of their topic mixture
# to topic 1.
planted_effect_corpus <- function(D = 600, n_tokens = 40, seed = 7, base = 0.35, effect = 0.3,
                                  topic_shift = 0.3, T = 3, n_lexicon = 3) {
  set.seed(seed)
  S <- 2
  V <- S * T * 12 + 12
  vocab <- sprintf("w%03d", seq_len(V))
  owned <- split(seq_len(S * T * 12), rep(seq_len(S * T), each = 12))
  phi <- array(0, c(V, T, S))
  for (l in seq_len(S)) {
    for (z in seq_len(T)) {
      weight <- rep(0.001, V)
      weight[owned[[(l - 1) * T + z]]] <- 5
      phi[, z, l] <- weight / sum(weight)
    }
  }
  group <- sample(c("A", "B"), D, replace = TRUE)
  share <- ifelse(group == "B", base + effect, base)
  label_tokens <- matrix(0, D, S)
  counts <- matrix(0, D, V, dimnames = list(sprintf("d%03d", seq_len(D)), vocab))
  for (d in seq_len(D)) {
    theta <- stats::rgamma(T, 0.3)
    theta <- theta / sum(theta)
    if (group[d] == "B") theta <- theta * (1 - topic_shift) + c(topic_shift, rep(0, T - 1))
    l <- sample.int(S, n_tokens, replace = TRUE, prob = c(share[d], 1 - share[d]))
    z <- sample.int(T, n_tokens, replace = TRUE, prob = theta)
    label_tokens[d, ] <- tabulate(l, S)
    for (n in seq_len(n_tokens)) {
      w <- sample.int(V, 1, prob = phi[, z[n], l[n]])
      counts[d, w] <- counts[d, w] + 1
    }
  }
  lexicon <- data.frame(
    word = vocab[unlist(lapply(owned, `[`, seq_len(n_lexicon)))],
    sentiment = rep(c("positive", "negative"), each = n_lexicon * T),
    stringsAsFactors = FALSE
  )
  list(
    dtm = methods::as(methods::as(counts, "CsparseMatrix"), "generalMatrix"),
    lexicon = lexicon,
    data = data.frame(
      doc_id = rownames(counts), group = group, noise = stats::rnorm(D),
      stringsAsFactors = FALSE
    ),
    positive_share = label_tokens[, 1] / n_tokens,
    planted_words = lapply(owned, function(i) vocab[i])
  )
}

# Both models fitted with two chains to the planted-effect corpus, once.
planted_effect_fits <- local({
  cache <- NULL
  function() {
    if (is.null(cache)) {
      corpus <- planted_effect_corpus(T = 2, n_lexicon = 9)
      fits <- lapply(models, function(fun) {
        set.seed(5)
        # The shrinkage the effect tests expect counts the label prior only,
        # which holds for a word prior small against the counts: at the
        # default 0.05 (120 terms) the mixture's effect comes out 0.013 to
        # 0.021 above it, against 0.003 to 0.012 at 0.01.
        fun(corpus$dtm, corpus$lexicon, n_topics = 2, sentiments = c("positive", "negative"),
          n_iter = 100, chains = 2, verbose = FALSE, beta = 0.01)
      })
      cache <<- list(corpus = corpus, fits = fits)
    }
    cache
  }
})
