# A fit of several chains read as one: chain 1's fit plus every chain's
# estimates, what can be averaged without matching topics, and the chain that
# a topic-level result reads.

# The fit of several chains: chain 1's fit, so that every method reads it as
# a one-chain fit, plus `chains` (each chain's estimates, log-likelihood and
# sampling time) and `combined` (what can be averaged over chains without
# matching topics).
combine_chains <- function(fits, seconds) {
  fit <- fits[[1L]]
  # The log-likelihoods are kept so that print() need not recompute them.
  fit$chains <- lapply(seq_along(fits), function(k) {
    c(fits[[k]][estimate_names], list(
      log_lik = as.numeric(logLik(fits[[k]])), seconds = seconds[[k]]
    ))
  })
  names(fit$chains) <- paste0("chain", seq_along(fits))
  fit$settings$chains <- length(fits)
  fit$combined <- list(
    sentiment = average(lapply(fits, label_probabilities)),
    words = average(lapply(fits, word_given_label))
  )
  fit
}

estimate_names <- c("pi", "theta", "phi", "term_scores")

average <- function(xs) Reduce(`+`, xs) / length(xs)

n_chains <- function(fit) if (is.null(fit$chains)) 1L else length(fit$chains)

# The fit of chain `chain` alone, as a one-chain fit.
chain_fit <- function(fit, chain = 1L, call = NULL) {
  n <- n_chains(fit)
  chain <- check_chain(chain, n, call)
  if (n == 1L) {
    return(fit)
  }
  one <- fit
  one[estimate_names] <- fit$chains[[chain]][estimate_names]
  one$chains <- NULL
  one$combined <- NULL
  one$settings$chains <- NULL
  one
}

# For results that depend on topics: the fit of the chain asked for, or of
# chain 1, saying so, when a fit of several chains is read without `chain`.
topic_level_fit <- function(fit, chain, call = NULL) {
  n <- n_chains(fit)
  if (is.null(chain)) {
    if (n > 1L) {
      message(sprintf(
        "Topics are not matched across chains; showing chain 1 of %d (see `chain`).", n
      ))
    }
    chain <- 1L
  }
  chain_fit(fit, chain, call)
}

# What a plot of a fit of several chains shows, for its title.
chain_note <- function(fit, chain, averaged) {
  n <- n_chains(fit)
  if (n == 1L) {
    return("")
  }
  if (is.null(chain) && averaged) {
    return(sprintf(", averaged over %d chains", n))
  }
  sprintf(", chain %d of %d", if (is.null(chain)) 1L else as.integer(chain), n)
}

# `measure` (logLik or perplexity) of one chain of `fit`, or of each chain as
# a named vector; a log-likelihood keeps its class and attributes.
per_chain <- function(fit, chain, call, measure, ...) {
  n <- n_chains(fit)
  chains <- if (is.null(chain)) seq_len(n) else check_chain(chain, n, call)
  values <- lapply(chains, function(k) measure(chain_fit(fit, k), ...))
  out <- vapply(values, as.numeric, numeric(1))
  if (is.null(chain)) names(out) <- names(fit$chains)
  attributes(out) <- c(attributes(out), attributes(values[[1L]])[c("nobs", "df", "class")])
  out
}
