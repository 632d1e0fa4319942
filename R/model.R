# The model kinds, each described once. Fitting and every method look the
# description up from the fit (`fit_model(fit)`) instead of branching on the
# model's name, so a property of a model is written in one place:
#
# - `routine(...)` calls the native sampler; `num_iters(n_iter)` turns a number
#   of sweeps into the routine's iteration count (the JST routine runs one
#   sweep fewer than its count, the reversed routine exactly its count);
# - `default_priors(ave_length, S, T)` gives the derived scalar priors (the
#   only place they are written in R); the rows the priors fill, and the range
#   a prior must keep, are the same for both kinds (`prior_rows()` below);
# - `convert(raw, documents, vocabulary, sentiments, topics)` turns the
#   routine's nested lists into the fit's arrays;
# - the estimate layout: `sentiment_first` says which variable the model draws
#   from the document first; the document-level mixture is then `pi`
#   (D x S) and the second level `theta` (D x T x S), or else `theta` (D x T)
#   and `pi` (D x S x T), as `layout` names them. `phi` is V x T x S in both;
# - `joint(pi, theta)` gives P(topic, label | document) as a D x T x S array,
#   from which every marginal follows (see the functions below);
# - `mixtures(counts, n_d, priors)` is the inverse: the posterior-mean
#   mixtures, in the fit's layout, of documents with expected token counts
#   `counts` (D x T x S) and `n_d` tokens, under the scalar priors; it is the
#   update of the fold-in.

model_kinds <- list(
  jst = list(
    name = "jst",
    class = "velmora_jst",
    title = "JST model (label, then topic given label)",
    routine = function(...) .Call(`_velmora_jstcpp`, ...),
    num_iters = function(n_iter) n_iter + 1L,
    default_priors = function(ave_length, S, T) {
      list(alpha = ave_length * 0.05 / (S * T), beta = 0.01, gamma = ave_length * 0.05 / S)
    },
    convert = function(...) convert_jst(...),
    sentiment_first = TRUE,
    layout = list(pi = c("document", "sentiment"), theta = c("document", "topic", "sentiment")),
    joint = function(pi, theta) {
      T <- dim(theta)[2L]
      theta * as.vector(pi[, rep(seq_len(ncol(pi)), each = T), drop = FALSE])
    },
    # alpha may be the scalar or the T x S table of the re-estimated prior.
    mixtures = function(counts, n_d, priors) {
      S <- dim(counts)[3L]
      T <- dim(counts)[2L]
      D <- dim(counts)[1L]
      alpha <- prior_table(priors$alpha, T, S)
      n_dl <- vapply(seq_len(S), function(l) rowSums(matrix(counts[, , l], D)), numeric(D))
      n_dl <- matrix(n_dl, nrow = D)
      pi <- (n_dl + priors$gamma) / (n_d + S * priors$gamma)
      theta <- (counts + rep(alpha, each = D)) /
        as.vector((n_dl + rep(colSums(alpha), each = D))[, rep(seq_len(S), each = T), drop = FALSE])
      list(pi = pi, theta = theta)
    },
    # The prior of the document-level mixture (never re-estimated) and the
    # one the sampler re-estimates, per value of the first-drawn variable.
    document_prior = "gamma",
    refit_prior = "alpha"
  ),
  reversed = list(
    name = "reversed",
    class = "velmora_reversed",
    title = "Reversed JST model (topic, then label given topic)",
    routine = function(...) .Call(`_velmora_jstcppreversed`, ...),
    num_iters = function(n_iter) n_iter,
    default_priors = function(ave_length, S, T) {
      list(alpha = ave_length * 0.05 / T, beta = 0.01, gamma = ave_length * 0.05 / (T * S))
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
      S <- dim(counts)[3L]
      T <- dim(counts)[2L]
      D <- dim(counts)[1L]
      gamma <- prior_table(priors$gamma, S, T)
      n_dz <- rowSums(counts, dims = 2L)
      theta <- (n_dz + priors$alpha) / (n_d + T * priors$alpha)
      pi <- (counts + rep(t(gamma), each = D)) / as.vector(n_dz + rep(colSums(gamma), each = D))
      list(pi = aperm(pi, c(1L, 3L, 2L)), theta = theta)
    },
    document_prior = "alpha",
    refit_prior = "gamma"
  )
)

# A second-level prior as a table of B values (the second-drawn variable) by
# A (the first-drawn one): a scalar fills it.
prior_table <- function(prior, B, A) {
  if (length(prior) == 1L) matrix(prior, B, A) else prior
}

# The priors a fit ended with. The sampler re-estimates the second-level
# prior (JST: the topic prior of each label; reversed: the label prior of each
# topic) but returns only its estimates, so the table is read back from them:
# every estimate is (count + prior) / (total + prior sum) with whole counts. A
# document without tokens under value a of the first-drawn variable shows the
# prior's shares for a; one with a few tokens there shows its scale, the one
# value that makes all of a's implied counts whole. When that cannot be read
# (for instance when every document has tokens under a), the scalar starting
# value stands.
fit_priors <- function(fit) {
  priors <- fit$priors
  s <- fit$settings
  if (s$update_every == 0L || s$n_iter < s$update_every) {
    return(priors)
  }
  kind <- fit_model(fit)
  table <- read_refit_prior(
    document_level(fit), second_level(fit), fit$doc_length, priors[[kind$document_prior]]
  )
  if (!is.null(table)) {
    priors[[kind$refit_prior]] <- table
  }
  priors
}

# outer: D x A mixture with the scalar prior `outer_prior`; inner: D x B x A.
# Returns the B x A prior table of `inner`, or NULL.
read_refit_prior <- function(outer, inner, n_d, outer_prior) {
  A <- ncol(outer)
  B <- dim(inner)[2L]
  n_outer <- outer * (as.vector(n_d) + A * outer_prior) - outer_prior
  if (!all(is.finite(n_outer)) || max(abs(n_outer - round(n_outer))) > 1e-6) {
    return(NULL)
  }
  n_outer <- round(n_outer)
  table <- matrix(0, B, A)
  for (a in seq_len(A)) {
    n <- n_outer[, a]
    p <- matrix(inner[, , a], ncol = B)
    used <- n > 0
    if (!any(used)) {
      return(NULL)
    }
    prior <- if (any(!used)) {
      prior_from_empty(p[which(!used)[1L], ], p[used, , drop = FALSE], n[used])
    } else {
      prior_from_minima(p, n)
    }
    if (is.null(prior)) {
      return(NULL)
    }
    table[, a] <- prior
  }
  table
}

# The prior row g (sum G) is right when every implied count p (n + G) - g of
# the documents is a whole number of 0 or more.
implies_whole_counts <- function(g, p, n) {
  implied <- p * (n + sum(g)) - matrix(g, nrow(p), ncol(p), byrow = TRUE)
  all(is.finite(implied)) && all(abs(implied - round(implied)) <= 1e-6 * pmax(1, n)) &&
    all(round(implied) >= 0)
}

# With a document without tokens there, whose mixture is the prior's shares:
# in a short document the value furthest below its share has no tokens, so
# p (n + G) = G share there.
prior_from_empty <- function(share, p, n) {
  gap <- matrix(share, nrow(p), ncol(p), byrow = TRUE) - p
  for (k in utils::head(order(n), 20L)) {
    b <- which.max(gap[k, ])
    G <- n[k] * p[k, b] / gap[k, b]
    if (is.finite(G) && G > 0 && implies_whole_counts(G * share, p, n)) {
      return(G * share)
    }
  }
  NULL
}

# Without one: when each value has no tokens in some document, its prior is
# the least p (n + G) over the documents, and G is their sum, a fixed point.
prior_from_minima <- function(p, n) {
  G <- 0
  for (i in seq_len(1000L)) {
    g <- apply(p * (n + G), 2L, min)
    done <- abs(sum(g) - G) <= 1e-14 * max(1, G)
    G <- sum(g)
    if (done) break
  }
  if (G > 0 && implies_whole_counts(g, p, n)) g else NULL
}

# The rows that the fit fills from each scalar prior and sums once each. The
# topic prior `alpha` fills rows over the T topics (JST: one per label;
# reversed: one per document), the label prior `gamma` rows over the S labels
# (JST: one per document; reversed: one per topic), and the word prior `beta`
# rows over the V terms (one per label and topic, both models), where a
# lexicon term gets a share of `beta`: 0.9 under its label and 0.1 / (S - 1)
# under each other. `share` is the smallest fraction of the prior in a cell.
prior_rows <- function(n_sentiments, n_topics, n_terms, lexicon) {
  list(
    alpha = list(length = n_topics, what = "topics", share = 1),
    beta = list(
      length = n_terms, what = "terms",
      share = if (!lexicon) 1 else if (n_sentiments == 1L) 0.9 else min(0.9, 0.1 / (n_sentiments - 1))
    ),
    gamma = list(length = n_sentiments, what = "labels", share = 1)
  )
}

# A row sum that overflows, or a cell or sum that is not a normal double,
# spoils every estimate made from it (rows of zeros, infinite scores), so such
# priors are refused before any work.
check_prior_range <- function(priors, n_sentiments, n_topics, n_terms, lexicon, call = NULL) {
  rows <- prior_rows(n_sentiments, n_topics, n_terms, lexicon)
  for (arg in names(rows)) {
    row <- rows[[arg]]
    value <- priors[[arg]]
    if (!is.finite(value * row$length) || value * row$share < .Machine$double.xmin) {
      share <- if (row$share < 1) {
        sprintf(" (a lexicon term gets %s of it)", format(row$share, digits = 3))
      } else {
        ""
      }
      abort_input(sprintf(paste(
        "`%s` must lie between %s and %s for this fit, not %s: the prior of each of",
        "the %s %s%s and their sum must be finite normal numbers."
      ), arg, format_bound(.Machine$double.xmin / row$share, up = TRUE),
      format_bound(.Machine$double.xmax / row$length, up = FALSE),
      format(value, digits = 6), format_count(row$length), row$what, share), call)
    }
  }
  invisible(priors)
}

# Three significant digits, rounded inwards so that the bound itself passes.
format_bound <- function(x, up) {
  unit <- 10^(floor(log10(x)) - 2)
  format((if (up) ceiling(x / unit) else floor(x / unit)) * unit, digits = 3)
}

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

# D x S matrix of P(label | document), or P(label | document, topic).
label_probabilities <- function(fit, topic = NULL) {
  mixture(
    fit_model(fit)$sentiment_first, document_level(fit), second_level(fit), topic,
    fit$documents, fit$sentiments
  )
}

# D x T matrix of P(topic | document), or P(topic | document, label).
topic_probabilities <- function(fit, sentiment = NULL) {
  mixture(
    !fit_model(fit)$sentiment_first, document_level(fit), second_level(fit), sentiment,
    fit$documents, fit$topics
  )
}

# D x T x S array of P(topic, label | document).
joint_probabilities <- function(fit) {
  j <- fit_model(fit)$joint(fit$pi, fit$theta)
  dimnames(j) <- list(document = fit$documents, topic = fit$topics, sentiment = fit$sentiments)
  j
}

# T x S matrix of the expected number of tokens of each topic-label pair: the
# document mixtures weighted by the documents' lengths.
pair_tokens <- function(fit) {
  j <- joint_probabilities(fit)
  matrix(crossprod(fit$doc_length, matrix(j, nrow = dim(j)[1L])),
    nrow = length(fit$topics), dimnames = list(topic = fit$topics, sentiment = fit$sentiments)
  )
}

# V x S matrix of P(word | label) = sum over z of P(z | label) phi[, z, label].
word_given_label <- function(fit) {
  w <- pair_tokens(fit)
  w <- sweep(w, 2L, colSums(w), "/")
  out <- vapply(seq_along(fit$sentiments), function(l) {
    drop(matrix(fit$phi[, , l], ncol = length(fit$topics)) %*% w[, l])
  }, numeric(length(fit$vocabulary)))
  matrix(out, ncol = length(fit$sentiments),
    dimnames = list(term = fit$vocabulary, sentiment = fit$sentiments)
  )
}

# V x T matrix of P(word | topic) = sum over l of P(l | topic) phi[, topic, l].
word_given_topic <- function(fit) {
  w <- pair_tokens(fit)
  w <- w / rowSums(w)
  out <- vapply(seq_along(fit$topics), function(z) {
    drop(matrix(fit$phi[, z, ], ncol = length(fit$sentiments)) %*% w[z, ])
  }, numeric(length(fit$vocabulary)))
  matrix(out, ncol = length(fit$topics),
    dimnames = list(term = fit$vocabulary, topic = fit$topics)
  )
}

# P(a | document), or P(a | document, b = given), for the variable a (with
# values `levels`) of a model whose document-level mixture is `outer` and
# second-level mixture `inner`: when the model draws a first, outer is
# P(a | d), D x A, and inner P(b | d, a), D x B x A; when it draws b first,
# outer is P(b | d), D x B, and inner P(a | d, b), D x A x B.
mixture <- function(a_first, outer, inner, given, documents, levels) {
  if (a_first) {
    if (is.null(given)) {
      return(outer)
    }
    joint <- outer * middle_slice(inner, given)
  } else {
    if (!is.null(given)) {
      return(named_matrix(inner[, , given], documents, levels))
    }
    joint <- matrix(0, length(documents), length(levels))
    for (b in colnames(outer)) {
      joint <- joint + outer[, b] * matrix(inner[, , b], nrow = length(documents))
    }
  }
  normalise_rows(named_matrix(joint, documents, levels))
}

# a[, j, ] as a matrix, whatever the extents of the other dimensions.
middle_slice <- function(a, j) {
  matrix(a[, j, ], nrow = dim(a)[1L])
}

named_matrix <- function(x, rows, cols) {
  matrix(x, nrow = length(rows), ncol = length(cols), dimnames = list(rows, cols))
}

normalise_rows <- function(m) {
  m / rowSums(m)
}

# The routine's result as an environment holding the list as `raw`, from
# which the conversion takes each vector once and drops it: the estimates are
# then never held twice over, only one vector of them. An argument is still
# referenced by its caller, so a list given directly is converted the same way
# but released only when the caller lets go of it.
result_store <- function(raw) {
  if (is.environment(raw)) raw else list2env(list(raw = raw), parent = emptyenv())
}

unexpected_size <- function() {
  stop("The sampler returned an estimate of unexpected size.", call. = FALSE)
}

# Element `piece` of the result must be a list of `outer` lists of `inner`
# vectors (or of `outer` vectors when `inner` is NULL).
check_nesting <- function(store, piece, outer, inner = NULL) {
  x <- store$raw[[piece]]
  if (!is.list(x) || length(x) != outer ||
    (!is.null(inner) && !all(vapply(x, function(y) is.list(y) && length(y) == inner, TRUE)))) {
    unexpected_size()
  }
}

# An array with `dimnames` whose k-th block of consecutive values (first
# dimension fastest) is element `index[k]` of the store's element `piece`,
# flattened (outer index slowest) unless `flatten` is FALSE, passed through
# `transform` when given, each of which must then hold `size` values. The
# piece leaves the store first and is then held only here, so that each
# element can be dropped in place once copied: dropping it from a list still
# held elsewhere would copy that list every time, quadratic in the number of
# blocks.
block_array <- function(dimnames, store, piece, size, index = NULL, transform = NULL,
                        flatten = TRUE) {
  blocks <- store$raw[[piece]]
  store$raw[[piece]] <- NULL
  if (flatten && length(blocks) && is.list(blocks[[1L]])) blocks <- do.call(c, blocks)
  if (is.null(index)) index <- seq_along(blocks)
  dims <- lengths(dimnames, use.names = FALSE)
  out <- numeric(prod(dims))
  if (length(out) != length(index) * size) {
    unexpected_size()
  }
  for (k in seq_along(index)) {
    v <- blocks[[index[k]]]
    blocks[index[k]] <- list(NULL)
    if (!is.null(transform)) v <- transform(v)
    if (length(v) != size) {
      unexpected_size()
    }
    out[seq.int((k - 1) * size + 1, length.out = size)] <- v
  }
  dim(out) <- dims
  dimnames(out) <- dimnames
  out
}

# The routine returns bare nested lists (outermost index first, no names);
# they become arrays whose first dimension is the document or the term. `raw`
# is the list or a store of it (see result_store()); each array is filled
# vector by vector as the vectors are taken from the store.
# JST: pi [D][S] -> D x S; theta [S][T][D] -> D x T x S; phi [S][T][V] -> V x T x S.
convert_jst <- function(raw, documents, vocabulary, sentiments, topics) {
  store <- result_store(raw)
  D <- length(documents)
  V <- length(vocabulary)
  S <- length(sentiments)
  K <- length(topics)
  check_nesting(store, "pi", D)
  for (piece in c("theta", "phi", "phi.termScores")) check_nesting(store, piece, S, K)
  # D short rows, gathered at once.
  pi <- unlist(store$raw$pi, use.names = FALSE)
  store$raw$pi <- NULL
  if (length(pi) != D * S) {
    unexpected_size()
  }
  pi <- matrix(pi, nrow = D, ncol = S, byrow = TRUE,
    dimnames = list(document = documents, sentiment = sentiments)
  )
  # Block k of a D x T x S or V x T x S array is [[label]][[topic]], the
  # flattened order.
  word_names <- list(term = vocabulary, topic = topics, sentiment = sentiments)
  list(
    pi = pi,
    theta = block_array(list(document = documents, topic = topics, sentiment = sentiments),
      store, "theta", D),
    phi = block_array(word_names, store, "phi", V),
    term_scores = block_array(word_names, store, "phi.termScores", V)
  )
}

# Reversed: pi [T][D][S] -> D x S x T; theta [T][D] -> D x T; phi [T][S][V]
# -> V x T x S.
convert_reversed <- function(raw, documents, vocabulary, sentiments, topics) {
  store <- result_store(raw)
  D <- length(documents)
  V <- length(vocabulary)
  S <- length(sentiments)
  K <- length(topics)
  check_nesting(store, "pi", K, D)
  check_nesting(store, "theta", K)
  for (piece in c("phi", "phi.termScores")) check_nesting(store, piece, K, S)
  # Block k of a V x T x S array is [[topic]][[label]]: topic fastest.
  k <- seq_len(S * K) - 1L
  by_topic_label <- (k %% K) * S + k %/% K + 1L
  word_names <- list(term = vocabulary, topic = topics, sentiment = sentiments)
  list(
    # Block z is topic z's D x S slice, from its D vectors of S labels; the
    # topic's list is dropped as soon as it is copied.
    pi = block_array(list(document = documents, sentiment = sentiments, topic = topics),
      store, "pi", D * S, flatten = FALSE, transform = function(by_document) {
        if (!all(lengths(by_document, use.names = FALSE) == S)) {
          unexpected_size()
        }
        v <- as.double(unlist(by_document, use.names = FALSE))
        dim(v) <- c(S, D)
        t(v)
      }),
    theta = block_array(list(document = documents, topic = topics), store, "theta", D),
    phi = block_array(word_names, store, "phi", V, by_topic_label),
    term_scores = block_array(word_names, store, "phi.termScores", V, by_topic_label)
  )
}
