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
# - Real groups are seldom alike: groups of different sources or domains use
#   different words, which the self-trained call partly learns as sentiment,
#   so its errors differ by group and the EM, which reads every difference of
#   the posteriors as one of prevalence, magnifies them (on tweets of four
#   sources and sentences of four sources, 16 and 33 points off against 8 and
#   12 for the mean calibrated posterior). So the default is the mean of the
#   calibrated posteriors ("pcc", probabilistic classify-and-count: Bella et
#   al. 2010), with the EM ("em") and adjusted classify-and-count ("acc") for
#   groups that do differ by prevalence alone.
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

prevalence_estimators <- c("pcc", "em", "acc", "cc")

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
# likelihood to the lexicon's calls, given as `anchors` (units x labels: how
# many documents of each unit, a document or a cell of alike documents, the
# lexicon gives each label, with their weights), from the parameters `start`
# (log slope, then a for every label but the first). Returns the slope, kept
# within [0.05, 50] (1 when the anchors give fewer than two labels), and the
# parameters, to start the next fit from.
calibration_slope <- function(log_p, anchors, start = NULL) {
  K <- ncol(log_p)
  if (K < 2L || sum(colSums(anchors) > 0) < 2L) return(list(slope = 1, par = NULL))
  use <- rowSums(anchors) > 0
  l <- log_p[use, , drop = FALSE]
  A <- anchors[use, , drop = FALSE]
  n <- rowSums(A)
  A_l <- sum(A * l)
  A_k <- colSums(A)
  loss <- function(par) {
    z <- exp(par[1L]) * l + rep(c(0, par[-1L]), each = nrow(l))
    -(sum(A * z) - sum(n * log_sum_exp_rows(z)))
  }
  gradient <- function(par) {
    b <- exp(par[1L])
    z <- b * l + rep(c(0, par[-1L]), each = nrow(l))
    s <- n * softmax_rows(z)
    c(-(A_l - sum(s * l)) * b, -(A_k - colSums(s))[-1L])
  }
  if (is.null(start)) start <- rep(0, K)
  fitted <- stats::optim(start, loss, gradient, method = "L-BFGS-B",
    lower = c(log(0.05), rep(-20, K - 1L)), upper = c(log(50), rep(20, K - 1L)))
  list(slope = exp(fitted$par[1L]), par = fitted$par)
}

# The anchors of documents with weights `w`: units x labels counts.
anchor_counts <- function(anchor, K, w) {
  out <- matrix(0, length(anchor), K)
  use <- !is.na(anchor)
  out[cbind(which(use), anchor[use])] <- w[use]
  out
}

# Prevalence of each label in each group: `q` (documents x labels) calibrated
# posteriors, `groups` the groups x documents indicator matrix (every
# document in one group), `w` the documents' weights, `start` the groups'
# shares to start the EM from (by default the shares over all documents).
# Returns the G x K matrix of estimates and the K shares over all documents.
group_prevalence <- function(q, groups, w, estimator, start = NULL, max_iter = 1000L, tol = 1e-8) {
  K <- ncol(q)
  G <- nrow(groups)
  group_sums <- function(x) as.matrix(groups %*% x)
  size <- as.vector(group_sums(w))
  overall <- colSums(w * q) / sum(w)
  if (estimator == "pcc") {
    return(list(groups = group_sums(w * q) / size, overall = overall))
  }
  called <- matrix(0, nrow(q), K)
  called[cbind(seq_len(nrow(q)), max.col(q, ties.method = "first"))] <- 1
  cc <- group_sums(w * called) / size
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
    groups_est <- matrix(t(apply(cc, 1L, solve_share)), G)
    return(list(groups = groups_est, overall = solve_share(colSums(w * called) / sum(w))))
  }
  # EM of Saerens et al. (2002) in every group at once, from the corpus prior.
  prior <- pmax(overall, 1e-12)
  ratio <- sweep(q, 2L, prior, "/")
  index <- groups@i + 1L
  share <- if (is.null(start)) matrix(prior, G, K, byrow = TRUE) else start
  for (i in seq_len(max_iter)) {
    r <- ratio * share[index, , drop = FALSE]
    r <- r / rowSums(r)
    new <- group_sums(w * r) / size
    done <- max(abs(new - share)) < tol
    share <- new
    if (done) break
  }
  list(groups = share, overall = overall)
}

# The groups x documents indicator matrix of the groups 1..G.
group_indicator <- function(group, G) {
  Matrix::sparseMatrix(i = group, j = seq_along(group), x = 1, dims = c(G, length(group)))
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
prevalence <- function(calls, group, G, anchor, labels, estimator = "pcc", n_boot = 200L) {
  a <- match(anchor, labels)
  K <- length(labels)
  ones <- rep(1, length(group))
  log_ps <- lapply(calls, function(probs) log_posteriors(probs[, labels, drop = FALSE]))
  # One estimate from units (documents, or cells of alike documents) with
  # their log posteriors, groups indicator, weights and anchor counts.
  estimate_once <- function(log_p, groups, w, anchors, start = NULL) {
    fit <- if (estimator == "cc") list(slope = 1) else calibration_slope(log_p, anchors, start$par)
    out <- group_prevalence(softmax_rows(fit$slope * log_p), groups, w, estimator, start$groups)
    out$slope <- fit$slope
    out$par <- fit$par
    out
  }
  groups <- group_indicator(group, G)
  per_chain <- lapply(log_ps, estimate_once, groups = groups, w = ones, anchors = anchor_counts(a, K, ones))
  point <- Reduce(`+`, lapply(per_chain, `[[`, "groups")) / length(calls)
  overall <- Reduce(`+`, lapply(per_chain, `[[`, "overall")) / length(calls)
  out <- list(
    estimate = point, overall = overall, difference = sweep(point, 2L, overall, "-"),
    slope = vapply(per_chain, `[[`, numeric(1), "slope"), draws = NULL, difference_draws = NULL
  )
  if (n_boot == 0L) return(out)
  # Resamples reweight documents; documents of a group whose calibrated
  # log-odds agree to 0.05 make one cell, so that a resample costs a pass
  # over the documents and then work on the cells alone.
  cells <- lapply(seq_along(log_ps), function(k) {
    document_cells(log_ps[[k]], group, G, a, K, 0.05 / per_chain[[k]]$slope)
  })
  members <- split(seq_along(group), group)
  draws <- array(NA_real_, c(n_boot, G, K))
  diffs <- draws
  tick <- progress_steps(n_boot, "bootstrap")
  for (b in seq_len(n_boot)) {
    tick()
    # Documents resampled within each group, so that every group keeps its size.
    drawn <- lapply(members, function(m) m[sample.int(length(m), length(m), replace = TRUE)])
    w <- tabulate(unlist(drawn, use.names = FALSE), length(group))
    chain <- (b - 1L) %% length(calls) + 1L
    cell <- cells[[chain]]
    cell_w <- as.vector(cell$members %*% w)
    anchors <- matrix(as.vector(cell$anchors %*% w), ncol = K)
    # Each resample's fits start from the chain's own, which they are near.
    one <- estimate_once(cell$log_p, cell$groups, cell_w, anchors, per_chain[[chain]])
    draws[b, , ] <- one$groups
    diffs[b, , ] <- sweep(one$groups, 2L, one$overall, "-")
  }
  out$draws <- draws
  out$difference_draws <- diffs
  out
}

# Cells of the documents of each group whose log posteriors, relative to the
# first label's, agree after rounding to `width`: the cells x documents
# indicator, the (cells x labels) x documents indicator of the documents'
# anchors, each cell's mean log posteriors and its groups indicator.
document_cells <- function(log_p, group, G, anchor, K, width) {
  relative <- log_p[, -1L, drop = FALSE] - log_p[, 1L]
  key <- do.call(paste, c(list(group), lapply(seq_len(ncol(relative)), function(j) round(relative[, j] / width))))
  cell <- match(key, unique(key))
  n_cells <- max(cell)
  members <- Matrix::sparseMatrix(i = cell, j = seq_along(cell), x = 1, dims = c(n_cells, length(cell)))
  size <- as.vector(members %*% rep(1, length(cell)))
  cell_group <- group[match(seq_len(n_cells), cell)]
  use <- !is.na(anchor)
  anchors <- Matrix::sparseMatrix(
    i = cell[use] + (anchor[use] - 1L) * n_cells, j = which(use), x = 1,
    dims = c(n_cells * K, length(cell))
  )
  list(
    members = members, anchors = anchors, log_p = as.matrix(members %*% log_p) / size,
    groups = group_indicator(cell_group, G)
  )
}
