# Random fit configurations for comparing two builds of the library (see
# tools/compare-builds.R): a small Zipf-like corpus with some empty documents
# and fractional counts, a lexicon with repeated words, and run settings that
# include the iteration edge values. Sourced by both sides of the comparison.

random_corpus <- function(D, V, tokens_per_doc, fractional = 0, empty = 0) {
  weights <- 1 / seq_len(V)^1.1
  rows <- integer(0)
  cols <- integer(0)
  for (d in seq_len(D)) {
    if (stats::runif(1) < empty) next
    n <- stats::rpois(1, tokens_per_doc)
    if (n == 0) next
    w <- sample.int(V, n, replace = TRUE, prob = weights)
    rows <- c(rows, rep(d, n))
    cols <- c(cols, w)
  }
  m <- Matrix::sparseMatrix(i = rows, j = cols, x = 1, dims = c(D, V))
  m <- methods::as(m, "CsparseMatrix")
  if (fractional > 0 && length(m@x) > 0) {
    frac <- stats::runif(length(m@x)) < fractional
    m@x[frac] <- m@x[frac] + sample(c(0.5, 0.25, 0.7, -0.5), sum(frac), replace = TRUE)
  }
  m
}

random_config <- function(i, base_seed = 20261222L) {
  set.seed(base_seed + i)
  D <- sample(c(1L, 2L, 5L, 17L, 40L, 90L), 1)
  V <- sample(c(1L, 3L, 12L, 50L, 120L), 1)
  S <- sample(1:5, 1)
  Tn <- sample(c(1:9, 15L), 1)
  m <- random_corpus(D, V, tokens_per_doc = sample(c(3, 12, 40), 1),
                     fractional = sample(c(0, 0, 0.3), 1), empty = sample(c(0, 0.1), 1))
  n_lex <- sample(0:min(V, 15L), 1)
  words <- sample.int(V, n_lex, replace = TRUE) - 1L
  labels <- sample.int(S, n_lex, replace = TRUE) - 1L
  prior <- function() if (stats::runif(1) < 0.6) 0 else signif(stats::rexp(1, 2), 3)
  list(
    model = sample(c("jst", "reversed"), 1),
    m = m, words = words, labels = labels, S = S, Tn = Tn,
    numIters = sample(c(-1L, 0L, 1L, 2L, 3L, 8L, 25L), 1),
    updateStep = sample(c(-1L, 0L, 1L, 2L, 5L), 1),
    alpha = prior(), beta = prior(), gamma = prior(),
    seed = base_seed + 1000L + i
  )
}

# Runs one configuration through the installed velmora; returns the result,
# the generator state afterwards and any warnings, with the progress bar
# kept off the console.
run_config <- function(cfg) {
  routine <- if (cfg$model == "jst") "_velmora_jstcpp" else "_velmora_jstcppreversed"
  set.seed(cfg$seed)
  warnings <- character(0)
  out <- NULL
  utils::capture.output(type = "message", {
    out <- tryCatch(
      withCallingHandlers(
        .Call(routine, cfg$m, cfg$words, cfg$labels, cfg$S, cfg$Tn, cfg$numIters,
              cfg$updateStep, cfg$alpha, cfg$beta, cfg$gamma, PACKAGE = "velmora"),
        warning = function(w) {
          warnings <<- c(warnings, conditionMessage(w))
          invokeRestart("muffleWarning")
        }
      ),
      error = function(e) structure(conditionMessage(e), class = "fit_error")
    )
  })
  # earlier builds gave the reversed pi flat (one vector per topic, label
  # fastest); compare it in the routine's nested form [topic][document][label]
  if (cfg$model == "reversed" && is.list(out) && length(out) == 4 && length(out$pi) &&
      !is.list(out$pi[[1]])) {
    D <- nrow(cfg$m)
    S <- cfg$S
    out$pi <- lapply(out$pi, function(v) lapply(seq_len(D), function(d) v[(d - 1) * S + seq_len(S)]))
  }
  list(result = out, seed = .Random.seed, warnings = warnings)
}

# TRUE when every number of a result list is finite: only those results are
# bound to stay bit for bit (the non-finite ones are where the mends apply).
all_finite <- function(result) {
  x <- unlist(result)
  is.numeric(x) && all(is.finite(x)) || length(x) == 0
}
