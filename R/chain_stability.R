#' How much the chains of a fit agree
#'
#' Compares the chains of a fit made with `chains = 2` or more (see [jst()])
#' on what means the same in every chain: each document's sentiment labels.
#' Topics are not compared, because chains number them differently.
#'
#' @param fit A model fitted by [jst()] or [jst_reversed()] with several
#'   chains.
#' @return A list of class `velmora_stability` with
#'   * `agreement`: a chains x chains matrix, the share of documents on whose
#'     most likely label each pair of chains agrees;
#'   * `documents`: a data frame with one row per document: `document`,
#'     `sentiment` (the most likely label of the averaged probabilities),
#'     `agreement` (the share of chains whose own most likely label is that
#'     one) and `spread` (the largest difference between two chains in the
#'     document's probability of any label);
#'   * `log_lik`: the log-likelihood of each chain (see
#'     [logLik.velmora_fit()]);
#'   * `seconds`: the sampling time of each chain.
#' @examples
#' set.seed(1)
#' fit <- jst(reviews_dtm, sentiment_lexicon, n_topics = 3, n_iter = 20,
#'   chains = 2, verbose = FALSE)
#' stab <- chain_stability(fit)
#' stab$agreement
#' summary(stab$documents$spread)
#' @export
chain_stability <- function(fit) {
  call <- sys.call()
  check_fit(fit, call = call)
  if (n_chains(fit) < 2L) {
    abort_input(
      "`fit` has one chain; fit it with `chains = 2` or more to compare chains.", call
    )
  }
  stability_of(fit)
}

# chain_stability() of a checked fit of several chains.
stability_of <- function(fit) {
  n <- n_chains(fit)
  probs <- lapply(seq_len(n), function(k) label_probabilities(chain_fit(fit, k)))
  best <- vapply(probs, max.col, integer(length(fit$documents)), ties.method = "first")
  best <- matrix(best, ncol = n)
  agreement <- matrix(1, n, n, dimnames = list(names(fit$chains), names(fit$chains)))
  for (i in seq_len(n)) {
    for (j in seq_len(n)) {
      agreement[i, j] <- mean(best[, i] == best[, j])
    }
  }
  combined <- max.col(fit$combined$sentiment, ties.method = "first")
  highest <- Reduce(pmax, probs)
  lowest <- Reduce(pmin, probs)
  documents <- data.frame(
    document = fit$documents,
    sentiment = factor(fit$sentiments[combined], levels = fit$sentiments),
    agreement = rowMeans(best == combined),
    spread = apply(highest - lowest, 1L, max),
    stringsAsFactors = FALSE
  )
  structure(list(
    agreement = agreement,
    documents = documents,
    log_lik = vapply(fit$chains, `[[`, numeric(1), "log_lik"),
    seconds = vapply(fit$chains, `[[`, numeric(1), "seconds")
  ), class = "velmora_stability")
}

#' @export
print.velmora_stability <- function(x, ...) {
  check_stability(x, "x", sys.call())
  cat(stability_lines(x), sep = "\n")
  cat("\nPairwise agreement on the most likely label:\n")
  print(round(x$agreement, 3))
  invisible(x)
}

# What printing reads of a comparison of chains.
check_stability <- function(x, arg, call) {
  check_result(x, arg, "chain_stability",
    parts = list(agreement = "matrix", documents = "frame", log_lik = "numbers"), call = call
  )
  check_result(x$documents, paste0(arg, "$documents"), "chain_stability",
    parts = list(spread = "numbers"), call = call
  )
}

# Mean agreement over the pairs of distinct chains.
mean_agreement <- function(agreement) {
  mean(agreement[upper.tri(agreement)])
}

stability_lines <- function(stability) {
  a <- stability$agreement
  pairs <- a[upper.tri(a)]
  spread <- stats::quantile(stability$documents$spread, c(0.5, 0.9), names = FALSE)
  c(
    sprintf(
      "Chains agree on the most likely label of %.1f%% of documents (pairs: %.1f%% to %.1f%%)",
      100 * mean(pairs), 100 * min(pairs), 100 * max(pairs)
    ),
    sprintf(
      "Largest difference between chains in a document's P(label): median %.3f, 90%% below %.3f",
      spread[1L], spread[2L]
    ),
    sprintf("Log-likelihood per chain: %s",
      paste(format(round(stability$log_lik, 1), nsmall = 1, big.mark = ",", trim = TRUE),
        collapse = ", "))
  )
}
