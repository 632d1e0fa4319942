# The model kinds, each described once. Fitting and every method look the
# description up from the fit (`fit_model(fit)`) instead of branching on the
# model's name, so a property of a model is written in one place:
#
# - `title` names the model in print-outs, `short` in plot legends;
# - `routine(...)` calls the native sampler; `num_iters(n_iter)` turns a number
#   of sweeps into the routine's iteration count (the JST routine runs one
#   sweep fewer than its count, the reversed routine exactly its count);
# - `default_priors(ave_length, n_labels, n_topics)` gives the derived scalar
#   priors (the only place they are written in R); the rows the priors fill,
#   and the range a prior must keep, are the same for both kinds
#   (`prior_rows()`, R/priors.R);
# - `convert(raw, documents, vocabulary, sentiments, topics)` turns the
#   routine's nested lists into the fit's arrays;
# - the estimate layout: `sentiment_first` says which variable the model draws
#   from the document first; the document-level mixture is then `pi`
#   (D x S) and the second level `theta` (D x T x S), or else `theta` (D x T)
#   and `pi` (D x S x T), as `layout` names them. `phi` is V x T x S in both
#   (`word_layout`);
# - `joint(pi, theta)` gives P(topic, label | document) as a D x T x S array,
#   from which every marginal follows (see the functions below);
# - `mixtures(counts, n_d, priors)` is the inverse: the posterior-mean
#   mixtures, in the fit's layout, of documents with expected token counts
#   `counts` (D x T x S) and `n_d` tokens, under the scalar priors; it is the
#   update of the fold-in.

model_kinds <- list(
  jst = list(
    name = "jst",
    short = "JST",
    class = "velmora_jst",
    title = "JST model (label, then topic given label)",
    routine = function(...) .Call(`_velmora_jstcpp`, ...),
    num_iters = function(n_iter) n_iter + 1L,
    default_priors = function(ave_length, n_labels, n_topics) {
      list(
        alpha = ave_length * 0.05 / (n_labels * n_topics), beta = 0.01,
        gamma = ave_length * 0.05 / n_labels
      )
    },
    convert = function(...) convert_jst(...),
    sentiment_first = TRUE,
    layout = list(pi = c("document", "sentiment"), theta = c("document", "topic", "sentiment")),
    joint = function(pi, theta) {
      n_topics <- dim(theta)[2L]
      theta * as.vector(pi[, rep(seq_len(ncol(pi)), each = n_topics), drop = FALSE])
    },
    # alpha may be the scalar or the T x S table of the re-estimated prior.
    mixtures = function(counts, n_d, priors) {
      n_labels <- dim(counts)[3L]
      n_topics <- dim(counts)[2L]
      n_docs <- dim(counts)[1L]
      alpha <- prior_table(priors$alpha, n_topics, n_labels)
      n_dl <- vapply(seq_len(n_labels), function(l) {
        rowSums(matrix(counts[, , l], n_docs))
      }, numeric(n_docs))
      n_dl <- matrix(n_dl, nrow = n_docs)
      pi <- (n_dl + priors$gamma) / (n_d + n_labels * priors$gamma)
      theta <- (counts + rep(alpha, each = n_docs)) /
        as.vector((n_dl + rep(colSums(alpha), each = n_docs))[,
          rep(seq_len(n_labels), each = n_topics), drop = FALSE])
      list(pi = pi, theta = theta)
    },
    # The prior of the document-level mixture (never re-estimated) and the
    # one the sampler re-estimates, per value of the first-drawn variable.
    document_prior = "gamma",
    refit_prior = "alpha"
  ),
  reversed = list(
    name = "reversed",
    short = "Reversed JST",
    class = "velmora_reversed",
    title = "Reversed JST model (topic, then label given topic)",
    routine = function(...) .Call(`_velmora_jstcppreversed`, ...),
    num_iters = function(n_iter) n_iter,
    default_priors = function(ave_length, n_labels, n_topics) {
      list(
        alpha = ave_length * 0.05 / n_topics, beta = 0.01,
        gamma = ave_length * 0.05 / (n_topics * n_labels)
      )
    },
    convert = function(...) convert_reversed(...),
    sentiment_first = FALSE,
    layout = list(pi = c("document", "sentiment", "topic"), theta = c("document", "topic")),
    joint = function(pi, theta) {
      # pi is D x S x T; the joint is laid out D x T x S.
      aperm(pi, c(1L, 3L, 2L)) * as.vector(theta)
    },
    # gamma may be the scalar or the S x T table of the re-estimated prior.
    mixtures = function(counts, n_d, priors) {
      n_labels <- dim(counts)[3L]
      n_topics <- dim(counts)[2L]
      n_docs <- dim(counts)[1L]
      gamma <- prior_table(priors$gamma, n_labels, n_topics)
      n_dz <- rowSums(counts, dims = 2L)
      theta <- (n_dz + priors$alpha) / (n_d + n_topics * priors$alpha)
      pi <- (counts + rep(t(gamma), each = n_docs)) /
        as.vector(n_dz + rep(colSums(gamma), each = n_docs))
      list(pi = aperm(pi, c(1L, 3L, 2L)), theta = theta)
    },
    document_prior = "alpha",
    refit_prior = "gamma"
  )
)

# The axes of the word distributions, `phi` and `term_scores`, in both kinds.
word_layout <- c("term", "topic", "sentiment")

model_description <- function(model) {
  kind <- model_kinds[[model]]
  if (is.null(kind)) {
    stop(sprintf("Unknown model kind \"%s\".", model), call. = FALSE)
  }
  kind
}

fit_model <- function(fit) model_description(fit$model)

# The fit's mixtures restricted to what the marginals need; `fit` may be a
# fitted model or the fold-in of new documents, which has the same elements.
document_level <- function(fit) if (fit_model(fit)$sentiment_first) fit$pi else fit$theta
second_level <- function(fit) if (fit_model(fit)$sentiment_first) fit$theta else fit$pi

# A model that draws the label first draws its topics given the label, so
# topic k of one label has nothing to do with topic k of another.
topics_per_label <- function(fit) fit_model(fit)$sentiment_first
