# Group prevalence: what share of a group's documents carries each label,
# estimated from a document call whose errors are not known.
#
# Why this shape:
# - A mean of hard calls carries the classifier's bias into every group, and
#   squeezes the groups' differences towards its own overall rate. The EM of
#   Saerens, Latinne and Decaestecker (2002) re-estimates a group's class
#   prior from posteriors made under the corpus's prior; it undoes both, as
#   long as the posteriors are calibrated and the labels' documents look alike
#   in every group (prior shift).
# - The call's posteriors are not calibrated: their spread is set by the
#   standardisation of its evidence, not by its error rate. With no labels,
#   their temperature is fitted to the one outside call there is, the
#   lexicon's own (the label with most lexicon terms in the document, where
#   one label has most): a softmax of `slope` times the log posteriors, plus
#   a constant per label, fitted to those calls by maximum likelihood. Only
#   the slope is kept. The constants would carry the lexicon's balance, which
#   is as biased as the call's.
# - The level over all documents is not identified without labels. The
#   estimates' mean level is the calibrated call's own; the groups'
#   differences from it are the part to trust, and are given with their own
#   intervals.
# - Intervals resample the documents within each group (a percentile
#   bootstrap), refit the slope on every resample, and with several chains
#   take each resample's call from the chains in turn (the method of
#   composition), so that they carry sampling, calibration and between-chain
#   uncertainty together.

prevalence_estimators <- c("em", "acc", "pcc", "cc")

# P(label | document) for every label in `probs` (documents x labels) that
# the call ever gives a positive probability to; the other labels get 0.
prevalence_labels <- function(probs) which(colSums(probs > 0) > 0L)

# The lexicon's call of each document: the index (into `sentiments`) of the
# label with most lexicon terms present, NA where none or a tie. `present` is
# the documents' term presence, `term_label` the label index of every term.
lexicon_calls <- function(present, term_label, n_labels) {
  in_lexicon <- which(!is.na(term_label))
  if (length(in_lexicon) == 0L) return(rep(NA_integer_, nrow(present)))
  marks <- Matrix::sparseMatrix(
    i = in_lexicon, j = term_label[in_lexicon], x = 1, dims = c(ncol(present), n_labels)
  )
  counts <- as.matrix(present %*% marks)
  best <- max.col(counts, ties.method = "first")
  top <- counts[cbind(seq_len(nrow(counts)), best)]
  ties <- rowSums(counts == top) > 1L
  best[ties | top == 0] <- NA_integer_
  best
}

# The slope of the calibration: softmax(slope * log_p + a) fitted by maximum
# likelihood to the calls `anchor` (label indices into the columns of log_p,
# NA for none), each document with its weight. Kept within [0.05, 50]; 1 when
# the anchors give fewer than two labels.
calibration_slope <- function(log_p, anchor, weights = NULL) {
  use <- !is.na(anchor)
  if (is.null(weights)) weights <- rep(1, nrow(log_p))
  use <- use & weights > 0
  K <- ncol(log_p)
  if (K < 2L || length(unique(anchor[use])) < 2L) return(1)
  l <- log_p[use, , drop = FALSE]
  w <- weights[use]
  at <- cbind(seq_len(nrow(l)), anchor[use])
  one_hot <- matrix(0, nrow(l), K)
  one_hot[at] <- 1
  loss <- function(par) {
    z <- exp(par[1L]) * l + rep(c(0, par[-1L]), each = nrow(l))
    -sum(w * (z[at] - log_sum_exp_rows(z)))
  }
  gradient <- function(par) {
    b <- exp(par[1L])
    z <- b * l + rep(c(0, par[-1L]), each = nrow(l))
    s <- softmax_rows(z)
    d_b <- -sum(w * (l[at] - rowSums(s * l))) * b
    d_a <- -colSums(w * (one_hot - s))[-1L]
    c(d_b, d_a)
  }
  fitted <- stats::optim(rep(0, K), loss, gradient, method = "L-BFGS-B",
    lower = c(log(0.05), rep(-20, K - 1L)), upper = c(log(50), rep(20, K - 1L)))
  exp(fitted$par[1L])
}

log_sum_exp_rows <- function(z) {
  m <- row_max(z)
  m + log(rowSums(exp(z - m)))
}

# Log posteriors, floored so that a label the call rules out stays finite.
log_posteriors <- function(probs) log(pmax(probs, 1e-300))

# Prevalence of each label in each group: `q` (documents x labels) calibrated
# posteriors, `group` an integer index 1..G (every document in a group), `w`
# the documents' weights. Returns the G x K matrix of estimates and the K
# shares over all documents.
group_prevalence <- function(q, group, G, w, estimator, max_iter = 1000L, tol = 1e-9) {
  K <- ncol(q)
  size <- rowsum_groups(w, group, G)
  overall <- colSums(w * q) / sum(w)
  mean_q <- rowsum_groups(w * q, group, G) / size
  if (estimator == "pcc") {
    return(list(groups = mean_q, overall = overall))
  }
  call <- max.col(q, ties.method = "first")
  called <- matrix(0, nrow(q), K)
  called[cbind(seq_len(nrow(q)), call)] <- 1
  cc <- rowsum_groups(w * called, group, G) / size
  if (estimator == "cc") {
    return(list(groups = cc, overall = colSums(w * called) / sum(w)))
  }
  if (estimator == "acc") {
    # confusion[j, k] = P(call j | label k) as the calibrated posteriors imply.
    confusion <- crossprod(called, w * q)
    confusion <- sweep(confusion, 2L, colSums(confusion), "/")
    solve_share <- function(target) {
      est <- tryCatch(qr.solve(confusion, target), error = function(e) target)
      est <- pmax(est, 0)
      if (sum(est) == 0) target else est / sum(est)
    }
    groups <- t(apply(cc, 1L, solve_share))
    if (K == 1L) groups <- t(groups)
    return(list(groups = groups, overall = solve_share(colSums(w * called) / sum(w))))
  }
  # EM of Saerens et al. (2002) in every group at once, from the corpus prior.
  prior <- pmax(overall, 1e-12)
  ratio <- sweep(q, 2L, prior, "/")
  share <- matrix(prior, G, K, byrow = TRUE)
  for (i in seq_len(max_iter)) {
    r <- ratio * share[group, , drop = FALSE]
    r <- r / rowSums(r)
    new <- rowsum_groups(w * r, group, G) / size
    done <- max(abs(new - share), na.rm = TRUE) < tol
    share <- new
    if (done) break
  }
  list(groups = share, overall = overall)
}

# Sums of the rows of `x` (or of a vector) within the groups 1..G.
rowsum_groups <- function(x, group, G) {
  x <- as.matrix(x)
  out <- matrix(0, G, ncol(x))
  s <- rowsum(x, group, reorder = TRUE)
  out[as.integer(rownames(s)), ] <- s
  if (ncol(out) == 1L) drop(out) else out
}

# Prevalence estimates, their bootstrap draws and the groups' differences
# from the share over all documents. `calls` is a list (one per chain) of
# documents x labels posteriors of the documents in `group` (1..G); `anchor`
# the lexicon call of each document (label index, NA for none); `labels` the
# columns to estimate. Resamples are drawn with R's generator; `draws` and
# `difference_draws` are resamples x groups x labels arrays (NULL without).
prevalence <- function(calls, group, G, anchor, labels, estimator = "em", n_boot = 200L) {
  a <- match(anchor, labels)
  estimate_once <- function(probs, w) {
    log_p <- log_posteriors(probs[, labels, drop = FALSE])
    slope <- if (estimator == "cc") 1 else calibration_slope(log_p, a, w)
    out <- group_prevalence(softmax_rows(slope * log_p), group, G, w, estimator)
    out$groups <- matrix(out$groups, G)
    out$slope <- slope
    out
  }
  ones <- rep(1, length(group))
  per_chain <- lapply(calls, estimate_once, w = ones)
  point <- Reduce(`+`, lapply(per_chain, `[[`, "groups")) / length(calls)
  overall <- Reduce(`+`, lapply(per_chain, `[[`, "overall")) / length(calls)
  out <- list(
    estimate = point, overall = overall, difference = sweep(point, 2L, overall, "-"),
    slope = vapply(per_chain, `[[`, numeric(1), "slope"), draws = NULL, difference_draws = NULL
  )
  if (n_boot == 0L) return(out)
  members <- split(seq_along(group), group)
  draws <- array(NA_real_, c(n_boot, G, length(labels)))
  diffs <- draws
  for (b in seq_len(n_boot)) {
    # Documents resampled within each group, so that every group keeps its size.
    w <- numeric(length(group))
    for (m in members) {
      w[m] <- stats::rmultinom(1L, length(m), rep(1, length(m)))
    }
    chain <- (b - 1L) %% length(calls) + 1L
    one <- estimate_once(calls[[chain]], w)
    draws[b, , ] <- one$groups
    diffs[b, , ] <- sweep(one$groups, 2L, one$overall, "-")
  }
  out$draws <- draws
  out$difference_draws <- diffs
  out
}
