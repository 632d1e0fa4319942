#' Likelihood and perplexity of a fit
#'
#' `logLik()` is the log-likelihood of the fit's document-term matrix under its
#' point estimates, each cell counted by its integer part as the sampler counts
#' it: \eqn{\sum_d \sum_w n_{dw} \log \sum_{l,z} P(l, z \mid d)\,
#' \phi_{lzw}}{sum_d sum_w n_dw log sum_(l,z) P(l, z | d) phi_lzw}, where
#' \eqn{P(l, z \mid d)}{P(l, z | d)} is \eqn{\pi_{dl} \theta_{dlz}}{pi_dl
#' theta_dlz} for JST and \eqn{\theta_{dz} \pi_{dzl}}{theta_dz pi_dzl} for the
#' reversed model. `nobs()` is the number of tokens. `perplexity()` is
#' \eqn{\exp(-\log L / N)}{exp(-log L / N)} over the \eqn{N} tokens; lower is
#' better.
#'
#' With `newdata`, `perplexity()` measures held-out documents: their mixtures
#' are first estimated by the fold-in of [predict.velmora_fit()] with the
#' fit's word distributions held fixed, and only tokens of terms the fit knows
#' count. Documents should be held out before the fit, for instance by a
#' seeded split of the rows.
#'
#' `AIC()` and `BIC()` are refused. The estimates are posterior means of one
#' Gibbs run, not maximum-likelihood estimates, and with a parameter per
#' document and label-topic pair and per term and pair (`df` below: about
#' 204,000 for 3,000 documents, 20,000 terms and 3 labels of 3 topics), the
#' penalty swamps any difference in fit: compare settings by the perplexity of held-out
#' documents instead (see [compare_settings()]).
#'
#' `perplexity()` is also the name of functions of topicmodels and seededlda.
#' With either attached as well, whichever was attached last, each package's
#' `perplexity()` keeps working on its own models: velmora's hands theirs on
#' to their function, and velmora's method is registered with their generic.
#'
#' The fit keeps its token counts (8 bytes per nonzero entry of the matrix), so
#' the matrix need not be given again. The computation runs over the nonzero
#' entries one sentiment-topic pair at a time, in memory proportional to the
#' entries plus the document mixtures.
#'
#' @param object A model fitted by [jst()] or [jst_reversed()].
#' @param newdata Held-out documents, any document-term matrix that [jst()]
#'   accepts; `NULL` for the fit's own documents.
#' @param chain For a fit of several chains (see `chains` in [jst()]), the
#'   chain to measure; by default every chain, giving one value per chain.
#' @param ... For `perplexity()`, passed on to [predict.velmora_fit()]
#'   (`max_iter`, `tol`) for the fold-in of `newdata`; not used by the others,
#'   which refuse any argument there. For a model of topicmodels or seededlda,
#'   passed on to their `perplexity()`.
#' @param k Not used: `AIC()` and `BIC()` are refused (see Details).
#' @return `logLik()`: an object of class `"logLik"` with attributes `nobs`
#'   (tokens) and `df`, the number of free parameters of the point estimates:
#'   \eqn{D(ST - 1) + ST(V - 1)} for \eqn{D} documents, \eqn{S} labels,
#'   \eqn{T} topics and \eqn{V} terms (the document mixtures over the
#'   label-topic pairs and the pairs' word distributions, each summing to one),
#'   the same for both models. It describes the size of the model, not a basis
#'   for `AIC()` or `BIC()` (see Details). `nobs()`: the number of tokens.
#'   `perplexity()`: a number, or one per chain.
#' @examples
#' set.seed(1)
#' train <- seq_len(2500)
#' fit <- jst(reviews_dtm[train, ], sentiment_lexicon, n_topics = 3,
#'   n_iter = 20, verbose = FALSE)
#' logLik(fit)
#' nobs(fit)
#' perplexity(fit)
#' perplexity(fit, reviews_dtm[-train, ])
#' @export
logLik.velmora_fit <- function(object, chain = NULL, ...) {
  call <- sys.call()
  reading <- read_fit(object, "object", call, chain)
  check_dots(list(...), character(), "logLik", call)
  if (reading$n > 1L) {
    return(per_chain(object, chain, call, log_lik_value))
  }
  log_lik_value(object)
}

# The log-likelihood of a one-chain fit's own tokens under its estimates.
fit_log_lik <- function(fit) token_log_likelihood(fit, fit_tokens(fit))

# ... as logLik() gives it, with the number of tokens and of free parameters.
log_lik_value <- function(fit) {
  D <- length(fit$documents)
  K <- length(fit$sentiments) * length(fit$topics)
  structure(fit_log_lik(fit),
    nobs = fit_nobs(fit),
    df = D * (K - 1) + K * (length(fit$vocabulary) - 1),
    class = "logLik"
  )
}

fit_nobs <- function(fit) sum(as.double(fit$doc_length))

#' @rdname logLik.velmora_fit
#' @export
nobs.velmora_fit <- function(object, ...) {
  check_fit(object, "object", sys.call())
  check_dots(list(...), character(), "nobs", sys.call())
  fit_nobs(object)
}

#' @rdname logLik.velmora_fit
#' @importFrom stats AIC
#' @export
AIC.velmora_fit <- function(object, ..., k = 2) {
  refuse_information_criterion("AIC", sys.call())
}

#' @rdname logLik.velmora_fit
#' @importFrom stats BIC
#' @export
BIC.velmora_fit <- function(object, ...) {
  refuse_information_criterion("BIC", sys.call())
}

refuse_information_criterion <- function(name, call) {
  abort_velmora("velmora_error_unsupported", sprintf(paste(
    "%s() is not offered for a velmora fit: its estimates are posterior means of a Gibbs",
    "run, not maximum-likelihood estimates, and a penalty per parameter (every document's",
    "mixture and every label-topic pair's word distribution; `attr(logLik(fit), \"df\")`)",
    "swamps any difference in fit. Compare settings by the perplexity of held-out",
    "documents: `perplexity(fit, newdata)` or `compare_settings()`."
  ), name), call)
}

#' @rdname logLik.velmora_fit
#' @export
perplexity <- function(object, newdata = NULL, ...) {
  UseMethod("perplexity")
}

#' @rdname logLik.velmora_fit
#' @export
perplexity.default <- function(object, newdata = NULL, ...) {
  args <- if (missing(newdata)) list(...) else c(list(newdata), list(...))
  forward_to_peer("perplexity", object, args, sys.call())
}

#' @rdname logLik.velmora_fit
#' @export
perplexity.velmora_fit <- function(object, newdata = NULL, chain = NULL, ...) {
  call <- sys.call()
  check_fit(object, "object", call)
  check_dots(list(...), c("max_iter", "tol"), "perplexity", call,
    hints = c(new_data = "newdata"))
  if (n_chains(object) > 1L) {
    dots <- list(...)
    return(per_chain(object, chain, call, function(one) {
      do.call(perplexity_value, c(list(one, newdata, call), dots))
    }))
  }
  if (!is.null(chain)) check_chain(chain, 1L, call)
  perplexity_value(object, newdata, call, ...)
}

# The perplexity of a one-chain fit: of its own tokens, or of `newdata`'s
# under the fold-in.
perplexity_value <- function(fit, newdata = NULL, call = NULL, ...) {
  if (is.null(newdata)) {
    return(exp(-fit_log_lik(fit) / fit_nobs(fit)))
  }
  folded <- fold_in_newdata(fit, newdata, call, ...)
  n <- sum(folded$tokens@x)
  if (n == 0) {
    abort_input("`newdata` has no tokens of terms the fit knows.", call)
  }
  exp(-with_scoring_memory(token_log_likelihood(folded$fit, folded$tokens), call) / n)
}

# sum over stored entries of n_dw log P(w | d) for the mixtures of `fit` (a
# single-chain fit or a fold-in with the fit's `phi`) and counts `tokens`
# whose rows are its documents.
token_log_likelihood <- function(fit, tokens) {
  joint <- matrix(joint_probabilities(fit), nrow = length(fit$documents))
  phi <- matrix(fit$phi, nrow = dim(fit$phi)[1L])
  entries <- document_entries(Matrix::t(tokens))
  sum(entries$x * log(entry_probabilities(joint, phi, entries)))
}
