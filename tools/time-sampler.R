# Quick timing of the samplers against topicmodels' Gibbs sampler on one
# Zipf-like corpus: ns per token and sweep from the difference of a short and
# a long fit (set-up cancels), median of interleaved rounds. The full suite
# with every peer is bench/; this is for checking one change at a time.
#   Rscript tools/time-sampler.R [documents] [tokens per document] [words] [S] [T] [rounds]
# Peers are looked up in VELMORA_BENCH_LIB (default build/bench-lib);
# VELMORA_TIME_PEERS=0 times velmora alone.
args <- as.numeric(commandArgs(TRUE))
arg <- function(i, default) if (length(args) >= i) args[i] else default
D <- arg(1, 1e4); len <- arg(2, 150); V <- arg(3, 20000)
S <- as.integer(arg(4, 3)); Tn <- as.integer(arg(5, 10)); rounds <- arg(6, 3)
.libPaths(c(.libPaths(), Sys.getenv("VELMORA_BENCH_LIB", "build/bench-lib")))
suppressMessages(library(velmora))

set.seed(1)
n <- rpois(D, len)
w <- sample.int(V, sum(n), replace = TRUE, prob = 1 / seq_len(V)^1.07)
m <- Matrix::sparseMatrix(i = rep(seq_len(D), n), j = w, x = 1, dims = c(D, V))
m <- methods::as(m, "CsparseMatrix")
tokens <- sum(m@x)
cat(sprintf("%d documents, %d words, %.0f tokens, S = %d, T = %d\n", D, V, tokens, S, Tn))

fit <- function(routine, iters) {
  set.seed(1)
  utils::capture.output(type = "message", r <- .Call(routine, m, integer(0), integer(0), S, Tn,
                                                      as.integer(iters), 0L, 0, 0, 0, PACKAGE = "velmora"))
  invisible(r)
}
timers <- list(
  jst = function(sweeps) system.time(fit("_velmora_jstcpp", sweeps + 1))[["elapsed"]],
  reversed = function(sweeps) system.time(fit("_velmora_jstcppreversed", sweeps))[["elapsed"]]
)
if (Sys.getenv("VELMORA_TIME_PEERS", "1") != "0" && requireNamespace("topicmodels", quietly = TRUE)) {
  st <- slam::as.simple_triplet_matrix(m)
  st$dimnames <- list(NULL, paste0("w", seq_len(V)))
  class(st) <- c("DocumentTermMatrix", "simple_triplet_matrix")
  attr(st, "weighting") <- c("term frequency", "tf")
  keep <- slam::row_sums(st) > 0
  st <- st[keep, ]
  timers$topicmodels <- function(sweeps) system.time(topicmodels::LDA(
    st, k = S * Tn, method = "Gibbs",
    control = list(iter = sweeps, burnin = 0, thin = sweeps, seed = 1L)))[["elapsed"]]
}
short <- 2; long <- 12
res <- matrix(NA, rounds, length(timers), dimnames = list(NULL, names(timers)))
for (r in seq_len(rounds)) for (k in names(timers)) {
  res[r, k] <- 1e9 * (timers[[k]](long) - timers[[k]](short)) / ((long - short) * tokens)
}
med <- apply(res, 2, stats::median)
print(round(res, 1))
cat("median ns per token and sweep:", paste(names(med), round(med, 1), collapse = ", "), "\n")
if ("topicmodels" %in% names(med))
  cat("ratio to topicmodels:", paste(names(med), round(med / med[["topicmodels"]], 2), collapse = ", "), "\n")
