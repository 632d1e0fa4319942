# A plain-R version of both samplers, written loop by loop in the same order of
# arithmetic as the native code, so that a native fit can be checked against it
# to the last bit on tiny corpora. R's sum() and cumsum() accumulate in long
# double, so every sum here is an explicit loop.

ref_digamma <- function(x) {
  if (x <= 0) return(0)
  if (x <= 1e-5) return(-0.5772156649 - 1 / x)
  y <- x
  v <- 0
  while (y < 8.5) {
    v <- v - 1 / y
    y <- y + 1
  }
  r <- 1 / y
  v <- v + log(y) - 0.5 * r
  r <- r * r
  v - r * (0.08333333333 - r * (0.0083333333333 - r * 0.003968253968))
}

# counts: K x N integer matrix; alpha: K starting values.
ref_polya_fit <- function(counts, alpha) {
  K <- nrow(counts)
  N <- ncol(counts)
  if (K == 0) return(alpha)
  total <- numeric(N)
  for (n in seq_len(N)) for (k in seq_len(K)) total[n] <- total[n] + counts[k, n]
  for (iter in 1:100000) {
    p <- alpha
    a <- 0
    for (k in seq_len(K)) a <- a + p[k]
    s2 <- 0
    for (n in seq_len(N)) s2 <- s2 + ref_digamma(total[n] + a)
    den <- s2 - N * ref_digamma(a)
    converged <- TRUE
    for (k in seq_len(K)) {
      s1 <- 0
      for (n in seq_len(N)) s1 <- s1 + ref_digamma(counts[k, n] + p[k])
      alpha[k] <- p[k] * (s1 - N * ref_digamma(p[k])) / den
      d <- abs(alpha[k] - p[k])
      if (!is.na(d) && d > 1e-6) converged <- FALSE
    }
    if (converged) break
  }
  alpha
}

ref_draw <- function() {
  repeat {
    u <- runif(1)
    if (u > 0 && u < 1) return(u)
  }
}

# Stored entries in storage order: data frame of (d, w, k), 1-based d and w.
ref_entries <- function(m) {
  m <- methods::as(m, "CsparseMatrix")
  d <- m@i + 1L
  w <- rep(seq_len(ncol(m)), diff(m@p))
  data.frame(d = d, w = w, k = trunc(m@x))
}

ref_doc_length <- function(m) {
  m <- methods::as(m, "CsparseMatrix")
  s <- numeric(nrow(m))
  e <- data.frame(d = m@i + 1L, x = m@x)
  for (i in seq_len(nrow(e))) s[e$d[i]] <- s[e$d[i]] + e$x[i]
  trunc(s)
}

ref_word_prior <- function(beta, S, Tn, V, lex) {
  weight <- matrix(1, S, V)
  for (w in names(lex)) {
    for (l in 1:S) weight[l, as.integer(w)] <- if (l - 1 == lex[[w]]) 0.9 else 0.1 / (S - 1)
  }
  b <- array(beta, c(S, Tn, V))
  bsum <- matrix(0, S, Tn)
  for (l in 1:S) for (z in 1:Tn) for (w in seq_len(V)) {
    b[l, z, w] <- b[l, z, w] * weight[l, w]
    bsum[l, z] <- bsum[l, z] + b[l, z, w]
  }
  list(b = b, bsum = bsum)
}

# Lexicon as a named list word (1-based, as character) -> label (0-based);
# the first pair for a word wins.
ref_lexicon <- function(words, labels) {
  lex <- list()
  for (k in seq_along(words)) {
    key <- as.character(words[k] + 1L)
    if (is.null(lex[[key]])) lex[[key]] <- labels[k]
  }
  lex
}

ref_cell <- function(p, S, Tn) {
  prev <- 0
  for (l in 1:S) for (z in 1:Tn) {
    if (l > 1 || z > 1) p[l, z] <- p[l, z] + prev
    prev <- p[l, z]
  }
  c <- ref_draw() * p[S, Tn]
  for (l in 1:S) for (z in 1:Tn) if (p[l, z] > c) return(c(l, z))
  c(S, Tn)
}

# With count_kept = TRUE the result carries the number of re-fitted prior rows
# that kept their old values as its attribute "kept_rows"; with keep_prior =
# TRUE the re-estimated prior (JST alpha_lz, S x T; reversed gamma_zl, T x S)
# as its attribute "refit_prior".
ref_fit <- function(model = c("jst", "reversed"), m, words, labels, S, Tn, numIters,
                    updateStep, alpha, beta, gamma, count_kept = FALSE,
                    keep_prior = FALSE) {
  model <- match.arg(model)
  m <- methods::as(m, "CsparseMatrix")
  D <- nrow(m)
  V <- ncol(m)
  entries <- ref_entries(m)
  docLength <- ref_doc_length(m)
  total <- 0
  for (d in seq_len(D)) total <- total + docLength[d]
  ave <- total / D
  lex <- ref_lexicon(words, labels)

  wp <- ref_word_prior(if (beta <= 0) 0.01 else beta, S, Tn, V, lex)
  if (model == "jst") {
    if (alpha <= 0) alpha <- (ave * 0.05) / (S * Tn)
    if (gamma <= 0) gamma <- (ave * 0.05) / S
    a <- matrix(alpha, S, Tn)       # alpha_lz
    asum <- numeric(S)
    for (l in 1:S) for (z in 1:Tn) asum[l] <- asum[l] + alpha
    g <- matrix(gamma, D, S)        # gamma_dl
    gsum <- numeric(D)
    for (d in seq_len(D)) for (l in 1:S) gsum[d] <- gsum[d] + gamma
  } else {
    if (alpha <= 0) alpha <- (ave * 0.05) / Tn
    if (gamma <= 0) gamma <- (ave * 0.05) / (Tn * S)
    a <- matrix(alpha, D, Tn)       # alpha_dz
    asum <- numeric(D)
    for (d in seq_len(D)) for (z in 1:Tn) asum[d] <- asum[d] + alpha
    g <- matrix(gamma, Tn, S)       # gamma_zl
    gsum <- numeric(Tn)
    for (z in 1:Tn) for (l in 1:S) gsum[z] <- gsum[z] + gamma
  }

  nd <- integer(D)
  ndl <- matrix(0L, D, S)
  ndz <- matrix(0L, D, Tn)
  ndlz <- array(0L, c(D, S, Tn))
  nlzw <- array(0L, c(S, Tn, V))
  nlz <- matrix(0L, S, Tn)
  zs <- lapply(docLength, function(n) integer(n))
  ls <- zs
  move <- function(d, l, z, w, by) {
    nd[d] <<- nd[d] + by
    ndl[d, l] <<- ndl[d, l] + by
    ndz[d, z] <<- ndz[d, z] + by
    ndlz[d, l, z] <<- ndlz[d, l, z] + by
    nlzw[l, z, w] <<- nlzw[l, z, w] + by
    nlz[l, z] <<- nlz[l, z] + by
  }

  pos <- integer(D)
  for (e in seq_len(nrow(entries))) {
    d <- entries$d[e]
    w <- entries$w[e]
    lab <- lex[[as.character(w)]]
    for (i in seq_len(entries$k[e])) {
      l <- if (is.null(lab)) floor(S * ref_draw()) + 1 else lab + 1
      z <- floor(Tn * ref_draw()) + 1
      pos[d] <- pos[d] + 1L
      zs[[d]][pos[d]] <- z
      ls[[d]][pos[d]] <- l
      move(d, l, z, w, 1L)
    }
  }

  weights <- function(d, w) {
    p <- matrix(0, S, Tn)
    for (l in 1:S) for (z in 1:Tn) {
      p[l, z] <- if (model == "jst") {
        (nlzw[l, z, w] + wp$b[l, z, w]) / (nlz[l, z] + wp$bsum[l, z]) *
          (ndlz[d, l, z] + a[l, z]) / (ndl[d, l] + asum[l]) *
          (ndl[d, l] + g[d, l]) / (nd[d] + gsum[d])
      } else {
        (nlzw[l, z, w] + wp$b[l, z, w]) / (nlz[l, z] + wp$bsum[l, z]) *
          (ndlz[d, l, z] + g[z, l]) / (ndz[d, z] + gsum[z]) *
          (ndz[d, z] + a[d, z]) / (nd[d] + asum[d])
      }
    }
    p
  }

  # A re-fitted row with a value or a sum that is not finite keeps its old values.
  kept <- 0
  update <- function() {
    if (model == "jst") {
      for (l in 1:S) {
        fit <- ref_polya_fit(matrix(ndlz[, l, ], Tn, D, byrow = TRUE), a[l, ])
        s <- 0
        for (z in 1:Tn) s <- s + fit[z]
        if (all(is.finite(fit)) && is.finite(s)) {
          a[l, ] <<- fit
          asum[l] <<- s
        } else {
          kept <<- kept + 1
        }
      }
    } else {
      for (z in 1:Tn) {
        fit <- ref_polya_fit(matrix(ndlz[, , z], S, D, byrow = TRUE), g[z, ])
        s <- 0
        for (l in 1:S) s <- s + fit[l]
        if (all(is.finite(fit)) && is.finite(s)) {
          g[z, ] <<- fit
          gsum[z] <<- s
        } else {
          kept <<- kept + 1
        }
      }
    }
  }

  sweeps <- if (model == "jst") numIters - 1 else numIters
  for (iter in seq_len(max(sweeps, 0))) {
    pos <- integer(D)
    for (e in seq_len(nrow(entries))) {
      d <- entries$d[e]
      w <- entries$w[e]
      for (i in seq_len(entries$k[e])) {
        pos[d] <- pos[d] + 1L
        move(d, ls[[d]][pos[d]], zs[[d]][pos[d]], w, -1L)
        cell <- ref_cell(weights(d, w), S, Tn)
        ls[[d]][pos[d]] <- cell[1]
        zs[[d]][pos[d]] <- cell[2]
        move(d, cell[1], cell[2], w, 1L)
      }
    }
    if (updateStep > 0 && iter %% updateStep == 0) update()
  }

  phi <- array(0, c(S, Tn, V))
  for (l in 1:S) for (z in 1:Tn) for (w in seq_len(V))
    phi[l, z, w] <- (nlzw[l, z, w] + wp$b[l, z, w]) / (nlz[l, z] + wp$bsum[l, z])

  if (model == "jst") {
    pi <- lapply(seq_len(D), function(d) {
      vapply(1:S, function(l) (ndl[d, l] + g[d, l]) / (nd[d] + gsum[d]), 0)
    })
    theta <- lapply(1:S, function(l) lapply(1:Tn, function(z) {
      vapply(seq_len(D), function(d) (ndlz[d, l, z] + a[l, z]) / (ndl[d, l] + asum[l]), 0)
    }))
    geo <- rep(1, V)
    for (l in 1:S) for (z in 1:Tn) for (w in seq_len(V)) geo[w] <- geo[w] * phi[l, z, w]
    for (w in seq_len(V)) geo[w] <- ref_geo_mean(geo[w], phi[, , w], S * Tn)
    scores <- lapply(1:S, function(l) lapply(1:Tn, function(z) {
      vapply(seq_len(V), function(w) phi[l, z, w] * log(phi[l, z, w] / geo[w]), 0)
    }))
    phi_out <- lapply(1:S, function(l) lapply(1:Tn, function(z) phi[l, z, ]))
  } else {
    pi <- lapply(1:Tn, function(z) lapply(seq_len(D), function(d) {
      vapply(1:S, function(l) (ndlz[d, l, z] + g[z, l]) / (ndz[d, z] + gsum[z]), 0)
    }))
    theta <- lapply(1:Tn, function(z) {
      vapply(seq_len(D), function(d) (ndz[d, z] + a[d, z]) / (nd[d] + asum[d]), 0)
    })
    scores <- lapply(1:Tn, function(z) lapply(1:S, function(l) {
      vapply(seq_len(V), function(w) {
        prod <- 1
        for (ll in 1:S) prod <- prod * phi[ll, z, w]
        phi[l, z, w] * log(phi[l, z, w] / ref_geo_mean(prod, phi[, z, w], S))
      }, 0)
    }))
    phi_out <- lapply(1:Tn, function(z) lapply(1:S, function(l) phi[l, z, ]))
  }
  out <- list(pi = pi, theta = theta, phi = phi_out, phi.termScores = scores)
  if (count_kept) attr(out, "kept_rows") <- kept
  if (keep_prior) attr(out, "refit_prior") <- if (model == "jst") a else g
  out
}

# Geometric mean from the running product of `cells` (in the native order:
# labels outer, topics inner, which is R's column-major order of phi[l, z]
# transposed, hence t()); below the smallest normal double the product has
# lost its digits, and the mean of the logs in the same order is used.
ref_geo_mean <- function(product, cells, n) {
  if (!is.na(product) && product >= .Machine$double.xmin) return(product^(1 / n))
  s <- 0
  for (x in as.vector(t(as.matrix(cells)))) s <- s + log(x)
  exp(s / n)
}

# Number of uniforms the initial assignment consumes.
ref_initial_draws <- function(m, words) {
  e <- ref_entries(m)
  in_lex <- e$w %in% (words + 1L)
  sum(e$k * ifelse(in_lex, 1, 2))
}

# The registered routine of each model.
native_routines <- c(jst = "_velmora_jstcpp", reversed = "_velmora_jstcppreversed")

fit_native <- function(model, m, words = integer(0), labels = integer(0), S = 2L, Tn = 2L,
                       numIters = 5L, updateStep = 0L, alpha = 0, beta = 0, gamma = 0) {
  quiet_fit(.Call(native_routines[[model]], m, words, labels, S, Tn, numIters, updateStep, alpha, beta, gamma,
                  PACKAGE = "velmora"))
}

# The progress bar goes to the error console; keep test output readable.
quiet_fit <- function(expr) {
  out <- NULL
  utils::capture.output(out <- expr, type = "message")
  out
}

tiny_corpus <- function() {
  Matrix::sparseMatrix(
    i = c(1, 1, 2, 2, 2, 3, 3, 4, 1, 3, 5, 5),
    j = c(1, 4, 2, 3, 7, 1, 8, 5, 9, 10, 2, 6),
    x = c(3, 1, 2, 2.7, 1, 1, 4, 2, 1, 2, 1.5, 1.5),
    dims = c(6, 10)
  )
}
