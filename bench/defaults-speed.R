# ns per token and sweep of the sampler under the fit defaults and the settings they
# replaced, alternating their order each round; a 10^4-document Zipf corpus.
#   Rscript bench/defaults-speed.R
source("bench/corpus.R")
suppressMessages(library(velmora))
corpus <- zipf_corpus(1e4, 20000, 300)
cpu <- function(expr) { gc(FALSE); t <- proc.time(); force(expr); t <- proc.time() - t; t[["user.self"]] + t[["sys.self"]] }
settings <- list(before = list(beta = 0.01, update_every = 25), now = list())
res <- list()
for (round in 1:6) for (model in c("jst", "jst_reversed")) for (s in if (round %% 2) names(settings) else rev(names(settings))) {
  fun <- get(model)
  fit_n <- function(n) cpu(do.call(fun, c(list(corpus$dtm, corpus$lexicon, n_topics = 10, n_iter = n, verbose = FALSE), settings[[s]])))
  t1 <- fit_n(1); t2 <- fit_n(6)
  ns <- 1e9 * (t2 - t1) / (5 * corpus$tokens)
  res[[length(res) + 1]] <- data.frame(round = round, model = model, setting = s, ns = ns)
  cat(sprintf("round %d %-12s %-6s %.1f ns per token and sweep\n", round, model, s, ns))
}
res <- do.call(rbind, res)
print(aggregate(ns ~ model + setting, res, median))
