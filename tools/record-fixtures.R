# Records the fits that tests/testthat/test-native-recorded.R compares against:
# a small table of cases (both models, several S and T, re-estimation, a
# lexicon with repeated words, fractional counts, empty documents and the
# iteration edge values), each with its result and R's generator state
# afterwards. Running it replaces the record with the installed build's
# results: do so only when a routine's result changes on purpose (a new
# layout), after checking that the values themselves are the old ones.
#
#   Rscript tools/record-fixtures.R [LIB]
args <- commandArgs(trailingOnly = TRUE)
if (length(args)) .libPaths(c(args[1], .libPaths()))
suppressMessages(library(velmora))
source("tools/fit-configs.R")

set.seed(7)
corpus <- random_corpus(D = 14, V = 30, tokens_per_doc = 20, fractional = 0.2)
corpus[c(4, 11), ] <- 0  # two empty documents
corpus <- Matrix::drop0(corpus)
corpus@x[c(3, 9)] <- c(2.5, 0.5)  # fractional counts, one of them below a token
tied <- Matrix::sparseMatrix(i = c(1, 1, 2, 2, 3, 3), j = c(1, 2, 1, 2, 1, 2), x = 2,
                             dims = c(3, 2))  # documents and words that cannot be told apart

# words 0, 3 and 5 repeat with other labels: the first pair wins
lex_words <- c(0L, 3L, 5L, 7L, 0L, 3L, 12L, 5L)
lex_labels <- c(1L, 2L, 0L, 1L, 2L, 0L, 2L, 1L)

case <- function(model, S, Tn, numIters, updateStep, m = corpus, lexicon = TRUE,
                 alpha = 0, beta = 0, gamma = 0) {
  words <- if (lexicon) lex_words[lex_labels < S] else integer(0)
  labels <- if (lexicon) lex_labels[lex_labels < S] else integer(0)
  list(model = model, m = m, words = words, labels = labels, S = S, Tn = Tn,
       numIters = numIters, updateStep = updateStep, alpha = alpha, beta = beta, gamma = gamma)
}
cases <- list(
  case("jst", 3L, 4L, 30L, 5L),
  case("jst", 2L, 7L, 12L, 3L, beta = 0.05, gamma = 0.8),
  case("jst", 1L, 1L, 5L, 1L),
  case("jst", 3L, 1L, 0L, 1L),
  case("jst", 3L, 2L, 1L, 0L),
  case("jst", 2L, 3L, 2L, 1L, lexicon = FALSE),
  case("jst", 5L, 4L, 15L, 0L, alpha = 0.2),
  case("jst", 2L, 2L, 10L, 0L, m = tied, lexicon = FALSE),
  case("reversed", 3L, 4L, 30L, 5L),
  case("reversed", 2L, 7L, 12L, 3L, alpha = 0.4, beta = 0.02),
  case("reversed", 1L, 1L, 5L, 1L),
  case("reversed", 3L, 5L, 0L, 1L),
  case("reversed", 3L, 2L, 1L, 1L),
  case("reversed", 4L, 3L, 9L, 0L, lexicon = FALSE, gamma = 0.3),
  case("reversed", 2L, 2L, 10L, 0L, m = tied, lexicon = FALSE)
)
for (i in seq_along(cases)) {
  cases[[i]]$seed <- 100L + i
  run <- run_config(cases[[i]])
  if (length(run$warnings) || inherits(run$result, "fit_error") || !all_finite(run$result))
    stop("case ", i, " is degenerate; the record is for fits whose results are all finite")
  cases[[i]]$result <- run$result
  cases[[i]]$seed_after <- run$seed
}
out <- "tests/testthat/fixtures/recorded-fits.rds"
saveRDS(cases, out, compress = "xz")
cat("recorded", length(cases), "fits with", find.package("velmora"), "into", out,
    sprintf("(%.0f kB)\n", file.size(out) / 1024))
