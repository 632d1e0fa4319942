# Sampler speed: nanoseconds per token per sweep for both models on a
# simulated corpus, next to the lda package's collapsed Gibbs sampler when it
# is installed (same corpus, K = S * T topics, so the same number of cells).
#   Rscript bench/run.R [documents] [words] [sweeps]
library(velmora)
args <- as.integer(commandArgs(TRUE))
D <- if (length(args) >= 1) args[1] else 2000L
V <- if (length(args) >= 2) args[2] else 5000L
sweeps <- if (length(args) >= 3) args[3] else 50L

set.seed(1)
m <- Matrix::rsparsematrix(D, V, 0.01, rand.x = function(n) rpois(n, 1) + 1)
colnames(m) <- sprintf("w%05d", seq_len(V))
tokens <- sum(m@x)
lexicon <- list(positive = colnames(m)[seq(1, 100, 2)], negative = colnames(m)[seq(2, 100, 2)])
cat(sprintf("corpus: %d documents, %d words, %d tokens; %d sweeps\n", D, V, tokens, sweeps))

per_token <- function(seconds) 1e9 * seconds / (tokens * sweeps)
for (topics in c(5L, 10L)) {
  for (model in c("jst", "jst_reversed")) {
    fun <- get(model, asNamespace("velmora"))
    set.seed(1)
    t <- system.time(fun(m, lexicon, n_topics = topics, n_iter = sweeps, update_every = 10,
                         verbose = FALSE))[["elapsed"]]
    cat(sprintf("%-13s S = 3, T = %2d: %6.2f s, %6.1f ns per token and sweep\n",
                model, topics, t, per_token(t)))
  }
  if (requireNamespace("lda", quietly = TRUE)) {
    docs <- lapply(seq_len(D), function(d) {
      row <- m[d, ]
      w <- which(row > 0)
      rbind(as.integer(rep(w - 1L, row[w])), 1L)
    })
    t <- system.time(lda::lda.collapsed.gibbs.sampler(docs, 3L * topics, colnames(m), sweeps,
                                                      alpha = 0.1, eta = 0.01))[["elapsed"]]
    cat(sprintf("%-13s K = %2d:        %6.2f s, %6.1f ns per token and sweep\n",
                "lda", 3L * topics, t, per_token(t)))
  }
}
