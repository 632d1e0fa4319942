# Priors: the second-level table the sampler re-estimated, read back from the
# estimates, and the range every scalar prior must keep.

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
