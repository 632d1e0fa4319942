# Group shares corrected by hand-coded texts.
#
# Why this shape:
# - The call's probabilities f are known for every document; a sample of
#   documents drawn with known inclusion probabilities (weights w = 1 / pi)
#   carries the true labels y. A group's share is the mean of lambda * f over
#   all its documents plus the weighted mean of the residuals y - lambda * f
#   over its coded documents (a design-based difference estimator, as in
#   prediction-powered inference and design-based supervised learning). It
#   rests on the draw of the sample, not on the call, so its interval holds
#   whatever the call's errors, in every group, however they differ.
# - The residual mean is the ratio (Hajek) mean within the group, not a total
#   divided by the group's size: given the group's number of coded texts, it
#   is the plain mean of a random sample of the group, which keeps the
#   interval right when a group happens to get few of a random sample.
# - lambda (power tuning, as in PPI++) is one slope for every group and label,
#   the pooled within-group regression of y on f over the coded texts, kept in
#   [0, 1]: 1 is the plain correction, 0 the coded texts alone. A poor call
#   then costs nothing against coding alone; a good one narrows the interval.
# - Variances are those of the stratified design, linearised for every
#   combination of groups at once, so that a group's difference from all
#   documents carries the covariance of its own term with the overall share.
#   The documents are taken as a sample of the population they come from (as
#   prediction-powered inference and design-based supervised learning take
#   them): the call's mean over a group varies too, and with the coded texts'
#   residuals, and the design has no finite-population correction. For the
#   share among the fit's own documents this is conservative, the more so the
#   larger the coded share of a group (`finite = TRUE` gives that share's own
#   variance, exact for it).
# - A group with few coded texts may show no error at all by chance. Each
#   group's residual variance is therefore kept at least `floor_count / n`
#   (the "rule of three": after n texts without an error, rates up to 3 / n
#   are still likely), and the quantile is Student's with Satterthwaite's
#   degrees of freedom. A group with fewer than `coded_minimum` coded texts
#   keeps the call's share, with an interval of every value it could take,
#   and widens every difference by its part of the share over all documents.

# The fewest coded texts a group's corrected share is given with.
coded_minimum <- 2L
# Pseudo-errors per group in the variance floor.
floor_count <- 2.5

# Corrected shares of `G` groups and their differences from all documents.
# `f`: documents x labels probabilities (each row a call); `group`: the
# group (1..G) of every document; `coded`: the coded texts, a list with `doc`
# (index into the rows of `f`, NA for a coded text outside them), `label`
# (column of `f`), `weight` and `stratum`; `tuning`: estimate lambda or keep
# it at 1. Returns G x labels matrices (estimate, lower, upper, difference,
# difference_lower, difference_upper), the coded texts per group and lambda.
corrected_shares <- function(f, group, G, coded, level = 0.95, tuning = TRUE, finite = FALSE) {
  K <- ncol(f)
  size <- tabulate(group, G)
  fbar <- rowsum_groups(f, group, G) / size
  fbar <- matrix(fbar, G, K)
  # Groups of fewer than coded_minimum coded texts can't be corrected: their
  # texts are left out, their shares are the call's, and their intervals
  # take every value they could.
  n_all <- tabulate(group[coded$doc[!is.na(coded$doc)]], G)
  thin <- n_all < coded_minimum
  inside <- !is.na(coded$doc)
  inside[inside] <- !thin[group[coded$doc[inside]]]
  doc <- coded$doc[inside]
  w <- coded$weight[inside]
  g <- group[doc]
  y <- matrix(0, length(doc), K)
  y[cbind(seq_along(doc), coded$label[inside])] <- 1
  fc <- f[doc, , drop = FALSE]
  W <- rowsum_groups(w, g, G)
  wmean <- function(x) matrix(rowsum_groups(w * x, g, G), G) / W
  lambda <- 1
  if (tuning) {
    # Pooled within-group slope of y on f: centring within the groups keeps
    # the groups' levels out of it.
    fd <- fc - wmean(fc)[g, , drop = FALSE]
    yd <- y - wmean(y)[g, , drop = FALSE]
    denominator <- sum(w * fd^2)
    lambda <- if (denominator > 1e-12) min(1, max(0, sum(w * fd * yd) / denominator)) else 0
  }
  e <- y - lambda * fc
  ebar <- wmean(e)
  ebar[thin, ] <- 0
  estimate <- lambda * fbar + ebar
  estimate[thin, ] <- fbar[thin, ]
  overall <- colSums(size * estimate) / sum(size)
  dev <- e - ebar[g, , drop = FALSE]
  # Linearised terms: coded text i adds u_i to the share of its group, and
  # u_i * (1[g] - N_g(i) / N) to the difference of group g.
  u <- w * dev / W[g]
  strata <- coded$stratum
  n_coded <- tabulate(g, G)
  share_var <- diff_var <- matrix(0, G, K)
  for (k in seq_len(K)) {
    v <- design_variances(u[, k], g, G, size / sum(size), coded$stratum[inside], strata,
      coded$weight, finite)
    share_var[, k] <- v$share
    diff_var[, k] <- v$difference
  }
  # The floor: each group's share variance at least floor_count pseudo-errors
  # of size 1 among its coded texts.
  fpc <- if (finite) pmax(0, 1 - n_coded / size) else rep(1, G)
  floor_var <- fpc * floor_count / pmax(n_coded, 1)^2
  extra <- share_var
  extra[] <- pmax(0, floor_var - share_var)
  extra[thin, ] <- 0
  if (!finite) {
    # The documents themselves a sample of the population they come from:
    # lambda * mean(f) varies too, and with the coded texts' residuals (they
    # are among the documents): var = (2 lambda cov(f, y) - lambda^2 var(f)) / N_g
    # beside the residuals' own term.
    f_var <- matrix(rowsum_groups(f^2, group, G), G) / size - fbar^2
    f_var <- f_var * size / pmax(size - 1, 1)
    fy <- matrix(rowsum_groups(w * (fc - wmean(fc)[g, , drop = FALSE]) * (y - wmean(y)[g, , drop = FALSE]), g, G), G) / W
    fy <- fy * n_coded / pmax(n_coded - 1, 1)
    fy[n_coded < 2L, ] <- 0
    extra <- extra + pmax(0, 2 * lambda * fy - lambda^2 * f_var) / size
  }
  share_adj <- share_var + extra
  # Difference of g: coefficients 1[g] - N_g / N on the groups' shares.
  p <- size / sum(size)
  diff_adj <- diff_var + vapply(seq_len(K), function(k) {
    ((1 - p)^2 - p^2) * extra[, k] + sum(p^2 * extra[, k])
  }, numeric(G))
  # Satterthwaite's degrees of freedom of each combination of the groups'
  # terms.
  df_one <- pmax(n_coded - 1, 1)
  share_df <- matrix(df_one, G, K)
  # For the difference of g the coefficients are 1[j = g] - p_j: sums over
  # j of p_j^2 terms, with g's own term swapped, in one pass for every g.
  diff_df <- vapply(seq_len(K), function(k) {
    a <- share_adj[, k]
    total <- sum(p^2 * a) + ((1 - p)^2 - p^2) * a
    squares <- sum(p^4 * a^2 / df_one) + ((1 - p)^4 - p^4) * a^2 / df_one
    total^2 / pmax(squares, 1e-300)
  }, numeric(G))
  q <- 1 - (1 - level) / 2
  half <- stats::qt(q, share_df) * sqrt(share_adj)
  diff_half <- stats::qt(q, pmax(diff_df, 1)) * sqrt(diff_adj)
  difference <- sweep(estimate, 2L, overall, "-")
  lower <- pmax(estimate - half, 0)
  upper <- pmin(estimate + half, 1)
  lower[thin, ] <- 0
  upper[thin, ] <- 1
  diff_lower <- difference - diff_half
  diff_upper <- difference + diff_half
  if (any(thin)) {
    # A thin group's true share may be anything in [0, 1]: its part of the
    # share over all documents moves every difference by as much.
    pt <- p * thin
    diff_lower <- sweep(diff_lower, 2L, colSums(pt * (1 - fbar)), "-")
    diff_upper <- sweep(diff_upper, 2L, colSums(pt * fbar), "+")
    for (j in which(thin)) {
      others <- seq_len(G) != j
      diff_lower[j, ] <- -colSums(p[others] * upper[others, , drop = FALSE])
      diff_upper[j, ] <- (1 - p[j]) - colSums(p[others] * lower[others, , drop = FALSE])
    }
  }
  list(
    estimate = estimate, lower = lower, upper = upper,
    difference = difference, difference_lower = pmax(diff_lower, -1),
    difference_upper = pmin(diff_upper, 1), overall = overall,
    n_coded = n_all, thin = thin, lambda = lambda, se = sqrt(share_adj), difference_se = sqrt(diff_adj)
  )
}

# The variances of the linearised terms under stratified sampling without
# replacement: within each stratum, n / (n - 1) times the sum of squares
# about the stratum's mean (times its finite-population correction 1 - n / N,
# N / n being its weight, when `finite`). Coded text i (of group g_i, among
# the coded texts inside the groups) adds u_i to its group's share and
# u_i (1[g = g_i] - p_{g_i}) to the difference of every group g; the coded
# texts outside count in their strata with 0. The sums of squares of every
# group's terms come from sums within (stratum, group), so that many groups
# (a long series) cost no texts x groups matrix.
design_variances <- function(u, g, G, p, stratum_in, strata, weight, finite = TRUE) {
  share <- difference <- numeric(G)
  v <- u * p[g]
  for (h in unique(strata)) {
    n_h <- sum(strata == h)
    fpc <- if (finite) max(0, 1 - mean(1 / weight[strata == h])) else 1
    scale <- fpc * (if (n_h > 1L) n_h / (n_h - 1) else 1)
    centre <- if (n_h > 1L) 1 / n_h else 0
    rows <- which(stratum_in == h)
    S <- rowsum_groups(u[rows], g[rows], G)
    Q <- rowsum_groups(u[rows]^2, g[rows], G)
    P <- rowsum_groups(u[rows] * v[rows], g[rows], G)
    sv <- sum(v[rows])
    ss_share <- Q - centre * S^2
    ss_v <- sum(v[rows]^2) - centre * sv^2
    share <- share + scale * ss_share
    difference <- difference + scale * (ss_share + ss_v - 2 * (P - centre * S * sv))
  }
  list(share = share, difference = difference)
}

# Refusals of hand-coded texts carry their own class beside the input class.
abort_coded <- function(message, call, class = "velmora_error_coded") {
  abort_velmora(unique(c(class, "velmora_error_coded", "velmora_error_input")), message, call)
}

# The coded texts of `coded` (a data frame with `doc_id` and `sentiment`, and
# optionally the `weight` and `stratum` of the design it was drawn with) as
# indices into the fit's documents and labels. Without `weight`, the texts
# are taken as a simple random sample of the fit's documents with tokens.
check_coded <- function(coded, fit, call, arg = "coded") {
  if (!is.data.frame(coded)) {
    abort_coded(sprintf(
      "`%s` must be a data frame of coded texts with columns `doc_id` and `sentiment`, not %s.",
      arg, describe_value(coded)
    ), call)
  }
  absent <- setdiff(c("doc_id", "sentiment"), names(coded))
  if (length(absent) > 0L) {
    abort_coded(sprintf(
      "`%s` must have the columns `doc_id` and `sentiment`; it has no %s.", arg,
      paste0("`", absent, "`", collapse = " or ")
    ), call)
  }
  ids <- coded$doc_id
  labels <- coded$sentiment
  if (!is.atomic(ids) || !is.null(dim(ids)) || !(is.character(labels) || is.factor(labels) ||
    is.logical(labels)) || !is.null(dim(labels))) {
    abort_coded(sprintf(
      "`%s$doc_id` must be document ids and `%s$sentiment` the labels given, as text.", arg, arg
    ), call)
  }
  if (nrow(coded) == 0L) abort_coded(sprintf("`%s` has no coded text.", arg), call)
  ids <- as.character(ids)
  labels <- as.character(labels)
  if (anyNA(ids)) {
    abort_coded(sprintf("`%s$doc_id` has %s.", arg, count_noun(sum(is.na(ids)), "missing id")), call)
  }
  uncoded <- is.na(labels) | !nzchar(trimws(labels))
  if (all(uncoded)) {
    abort_coded(sprintf(
      "`%s` has no coded text yet: its column `sentiment` is empty. Fill it in with the fit's labels (%s).",
      arg, quote_words(fit$sentiments)
    ), call, "velmora_error_coded_missing")
  }
  if (any(uncoded)) {
    abort_coded(sprintf(paste(
      "`%s` has %s without a label in `sentiment` (such as %s); code them with the",
      "fit's labels, or drop those rows (dropping some of a drawn sample is not random, so code them if you can)."
    ), arg, count_noun(sum(uncoded), "row"), quote_words(ids[uncoded], 3L)), call, "velmora_error_coded_missing")
  }
  labels <- trimws(labels)
  label <- match(labels, fit$sentiments)
  if (anyNA(label)) {
    abort_coded(sprintf(
      "`%s$sentiment` has %s that %s not the fit's: %s. Use the fit's labels, %s.", arg,
      count_noun(length(unique(labels[is.na(label)])), "label"),
      if (length(unique(labels[is.na(label)])) == 1L) "is" else "are",
      quote_words(unique(labels[is.na(label)]), 3L), quote_words(fit$sentiments)
    ), call, "velmora_error_coded_labels")
  }
  doc <- match(ids, fit$documents)
  if (anyNA(doc)) {
    abort_coded(sprintf(
      "`%s$doc_id` has %s that %s no document of the fit (%s); its documents are named like %s.", arg,
      count_noun(sum(is.na(doc)), "id"), if (sum(is.na(doc)) == 1L) "is" else "are",
      quote_words(unique(ids[is.na(doc)]), 3L), quote_words(utils::head(fit$documents, 2L))
    ), call, "velmora_error_coded_ids")
  }
  if (anyDuplicated(doc)) {
    abort_coded(sprintf(
      "`%s` codes the document %s more than once; give one row per document.", arg,
      quote_words(unique(ids[duplicated(doc)]), 3L)
    ), call, "velmora_error_coded_ids")
  }
  population <- sum(!empty_documents(fit))
  weight <- coded[["weight"]]
  if (is.null(weight)) {
    weight <- rep(population / length(doc), length(doc))
  } else if (!is.numeric(weight) || !is.null(dim(weight)) || anyNA(weight) || any(!is.finite(weight)) ||
    any(weight < 1 - 1e-8)) {
    abort_coded(sprintf(
      "`%s$weight` must be the texts' sampling weights (one over the chance of being drawn, 1 or more), not %s.",
      arg, describe_value(weight)
    ), call)
  }
  stratum <- coded[["stratum"]]
  if (is.null(stratum)) {
    stratum <- rep("all", length(doc))
  } else if (!is.atomic(stratum) || !is.null(dim(stratum)) || anyNA(stratum)) {
    abort_coded(sprintf("`%s$stratum` must name every text's stratum, with no missing value.", arg), call)
  }
  list(doc = doc, label = label, weight = as.double(weight), stratum = as.character(stratum),
    n = length(doc), designed = !is.null(coded[["weight"]]))
}

# Warns of groups with fewer coded texts than a corrected share needs.
warn_coded_groups <- function(n_coded, names) {
  short <- which(n_coded < coded_minimum)
  if (length(short) == 0L) return(invisible())
  shown <- sprintf("%s (%d)", names[short], n_coded[short])
  warn_velmora("velmora_warning_coded_groups", sprintf(paste(
    "%s fewer than %d coded texts: %s. %s the call's own, uncorrected, with intervals",
    "spanning every value, and every group's difference widens by %s part of the share over all",
    "documents. Code at least %d texts of each group (about 30 for a useful interval): draw them",
    "stratified by the grouping with `validation_sample(fit, n, by = ...)`, or group more coarsely."
  ), if (length(short) == 1L) "A group has" else paste(length(short), "groups have"), coded_minimum,
  paste(utils::head(shown, 5L), collapse = ", "), if (length(short) == 1L) "Its share is" else "Their shares are",
  if (length(short) == 1L) "its" else "their", coded_minimum))
}

# The call's calibrated probabilities of the documents `docs` for every label
# of the fit, as prevalence reads them (the mean over the chains, or one
# chain): any call made without the coded texts serves the correction.
coded_predictions <- function(reading, docs, hard) {
  probs <- sentiment_outcomes(reading, docs)
  if (!is.null(reading$chain)) probs <- probs[reading$chain]
  f <- Reduce(`+`, probs) / length(probs)
  if (hard) {
    called <- matrix(0, nrow(f), ncol(f))
    called[cbind(seq_len(nrow(f)), max.col(f, ties.method = "first"))] <- 1
    f <- called
  }
  f
}

# The prevalence part of sentiment_by() corrected by coded texts: every label
# of the fit, with intervals of the design.
coded_prevalence_part <- function(reading, keep, group, G, estimator, coded, level, names_g, call) {
  fit <- reading$fit
  docs <- which(keep)
  f <- coded_predictions(reading, docs, estimator == "cc")
  in_groups <- list(doc = match(coded$doc, docs), label = coded$label, weight = coded$weight,
    stratum = coded$stratum)
  n_coded <- tabulate(group[in_groups$doc[!is.na(in_groups$doc)]], G)
  warn_coded_groups(n_coded, names_g)
  est <- corrected_shares(f, group, G, in_groups, level)
  frame <- data.frame(
    measure = factor("prevalence", levels = by_measures),
    sentiment = factor(fit$sentiments, levels = fit$sentiments),
    topic = factor(NA, levels = fit$topics)
  )
  list(
    frame = frame, estimate = est$estimate, draws = NULL, difference = est$difference,
    bounds = est[c("lower", "upper", "difference_lower", "difference_upper")],
    interval = "design", n_coded = est$n_coded, thin = est$thin, lambda = est$lambda, n_texts = coded$n
  )
}

# `coded` in sentiment_by(): it corrects prevalence, series unsmoothed, from
# the calibrated posteriors ("pcc") or the calls ("cc").
check_coded_by <- function(coded, fit, measure, estimator, smooth, call) {
  if (!"prevalence" %in% measure) {
    abort_input("`coded` corrects prevalence; give `measure = \"prevalence\"` with it.", call)
  }
  if (!estimator %in% c("pcc", "cc")) {
    abort_input(sprintf(paste(
      "`estimator = \"%s\"` can't be corrected by `coded`; the correction starts from the",
      "documents' calibrated posteriors (\"pcc\") or their calls (\"cc\")."
    ), estimator), call)
  }
  if (smooth != "none") {
    abort_input("`smooth` can't be used with `coded`: the corrected shares of a series are not smoothed.", call)
  }
  check_coded(coded, fit, call)
}

# One label per group for messages: its grouping values joined.
group_names <- function(keys) {
  if (ncol(keys) == 0L) return(rep("all documents", max(1L, nrow(keys))))
  do.call(paste, c(lapply(keys, as.character), sep = " / "))
}

# The columns a corrected result adds: the estimator of each row and the
# coded texts of its group.
coded_columns <- function(out, part, groups, present) {
  n_full <- rep(NA_integer_, nrow(groups$keys))
  n_full[present] <- part$n_coded
  prevalence <- out$measure == "prevalence"
  thin <- rep(FALSE, nrow(groups$keys))
  thin[present] <- part$thin
  out$estimator <- ifelse(prevalence, ifelse(thin[out$.group], "uncorrected", "dsl"), NA_character_)
  out$n_coded <- ifelse(prevalence, n_full[out$.group], NA_integer_)
  out$n_coded[prevalence & is.na(out$n_coded)] <- 0L
  out
}

# What a corrected result says of its correction.
coded_summary <- function(part, estimator) {
  list(n = part$n_texts, lambda = part$lambda, prediction = estimator)
}

coded_header <- function(coded, method) {
  sprintf(paste0(
    "# prevalence: corrected by %s (estimator \"dsl\", design-based) from the %s of ",
    "doc_sentiment(method = \"%s\"), power tuning %.2f; intervals hold under the sampling of the coded texts"
  ), count_noun(coded$n, "coded text"),
  if (identical(coded$prediction, "cc")) "calls" else "calibrated posteriors", method, coded$lambda)
}

# The sentiment effects corrected by coded texts (design-based supervised
# learning): every document's outcome is its call's probabilities f plus, for
# a coded text, its weight times its residual y - f; the regression of these
# on the covariates is unbiased for the regression of the true labels under
# the design, and its sandwich (HC1) standard errors carry the sampling of the
# coded texts. Every coefficient needs coded texts where its column is not 0.
coded_effect <- function(calls, docs, coded, X, qx, R_inv, n_sims, level, labels, call) {
  f <- Reduce(`+`, calls) / length(calls)
  n <- nrow(X)
  p <- ncol(X)
  K <- ncol(f)
  at <- match(coded$doc, docs)
  use <- which(!is.na(at))
  rows <- at[use]
  support <- colSums(X[rows, , drop = FALSE] != 0)
  short <- which(support < coded_minimum)
  if (length(short) > 0L) {
    abort_coded(sprintf(paste(
      "%s of `formula` %s too few coded texts among the documents where %s not 0: %s.",
      "Each needs at least %d (and about 30 for a useful interval); code texts of those",
      "documents (`validation_sample(fit, n, by = ...)`) or merge the levels."
    ), if (length(short) == 1L) "A coefficient" else paste(length(short), "coefficients"),
    if (length(short) == 1L) "has" else "have", if (length(short) == 1L) "it is" else "they are",
    paste(sprintf("%s (%d)", labels[colnames(X)[short]], support[short]), collapse = ", "),
    coded_minimum), call, "velmora_error_coded_groups")
  }
  y <- matrix(0, length(use), K)
  y[cbind(seq_along(use), coded$label[use])] <- 1
  pseudo <- f
  pseudo[rows, ] <- f[rows, , drop = FALSE] + coded$weight[use] * (y - f[rows, , drop = FALSE])
  beta <- matrix(qr.coef(qx, pseudo), p)
  resid <- qr.resid(qx, pseudo)
  bread <- tcrossprod(R_inv)
  # The floor, as for the shares: as if each coded text of the smallest
  # column it sits in carried floor_count / (that column's coded texts)
  # pseudo-errors of size 1, so that a label never coded still gets an
  # interval of the size its absence in the sample allows.
  Xc <- X[rows, , drop = FALSE]
  smallest <- apply(Xc != 0, 1L, function(nz) min(support[nz]))
  floor_meat <- crossprod(Xc * (coded$weight[use] * sqrt(floor_count / smallest)))
  floor_var <- diag(bread %*% floor_meat %*% bread)
  z <- stats::qnorm(1 - (1 - level) / 2)
  draws <- array(0, c(n_sims, p, K))
  se <- matrix(0, p, K)
  for (k in seq_len(K)) {
    meat <- crossprod(X * resid[, k])
    V <- bread %*% meat %*% bread * n / (n - p)
    V <- (V + t(V)) / 2
    diag(V) <- diag(V) + pmax(0, floor_var - diag(V))
    se[, k] <- sqrt(pmax(diag(V), 0))
    e <- eigen(V, symmetric = TRUE)
    root <- e$vectors %*% (sqrt(pmax(e$values, 0)) * t(e$vectors))
    draws[, , k] <- t(beta[, k] + root %*% matrix(stats::rnorm(p * n_sims), p))
  }
  list(estimates = beta, se = se, draws = draws, z = z, n_used = length(use))
}

# The coefficients table with the corrected sentiment rows: normal intervals
# of the sandwich standard errors, and the estimator of every row.
coded_effect_table <- function(table, corrected, kinds) {
  rows <- table$kind == "sentiment"
  table$estimate[rows] <- as.vector(corrected$estimates)
  table$std.error[rows] <- as.vector(corrected$se)
  table$conf.low[rows] <- table$estimate[rows] - corrected$z * table$std.error[rows]
  table$conf.high[rows] <- table$estimate[rows] + corrected$z * table$std.error[rows]
  table$statistic[rows] <- table$estimate[rows] / table$std.error[rows]
  table$p.value[rows] <- 2 * stats::pnorm(-abs(table$statistic[rows]))
  table$estimator <- ifelse(rows, "dsl", "composition")
  table
}
