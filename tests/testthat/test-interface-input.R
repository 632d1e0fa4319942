test_that("every input class gives the fit of the equivalent dgCMatrix", {
  skip_if_not_installed("slam")
  skip_if_not_installed("tm")
  m <- toy_dtm()
  base <- toy_counts()
  stm <- slam::as.simple_triplet_matrix(base)
  # The same triplets in a scrambled order, with an explicit zero entry.
  scrambled <- stm
  o <- rev(seq_along(stm$v))
  scrambled$i <- c(stm$i[o], 1L)
  scrambled$j <- c(stm$j[o], 8L)
  scrambled$v <- c(stm$v[o], 0)
  inputs <- list(
    dgTMatrix = methods::as(m, "TsparseMatrix"),
    dgRMatrix = methods::as(m, "RsparseMatrix"),
    dgeMatrix = methods::as(m, "unpackedMatrix"),
    double_matrix = base,
    integer_matrix = `storage.mode<-`(base, "integer"),
    simple_triplet_matrix = stm,
    scrambled_triplets = scrambled,
    tm_dtm = tm::as.DocumentTermMatrix(stm, weighting = tm::weightTf),
    tm_tdm = tm::as.TermDocumentMatrix(t(stm), weighting = tm::weightTf),
    dfm_like = as_test_dfm(m)
  )
  for (name in names(models)) {
    reference <- fit_toy(models[[name]], x = m)
    for (input in names(inputs)) {
      fit <- fit_toy(models[[name]], x = inputs[[input]])
      expect_identical(estimates(fit), estimates(reference), label = paste(name, input))
      expect_identical(fit$doc_length, reference$doc_length, label = paste(name, input))
    }
  }
})

test_that("the coercion gives a plain dgCMatrix with the input's names", {
  x <- velmora:::as_dtm(as_test_dfm(toy_dtm()))
  expect_identical(class(x), structure("dgCMatrix", package = "Matrix"))
  expect_identical(dimnames(x), dimnames(toy_counts()))
  expect_equal(as.matrix(x), toy_counts())
})

test_that("a symmetric or triangular sparse matrix is expanded, not read as stored", {
  # Both store only one triangle; the engine must see every cell.
  square <- matrix(c(2, 1, 0, 1, 3, 1, 0, 1, 1), 3, dimnames = list(NULL, c("a", "b", "c")))
  sym <- Matrix::forceSymmetric(methods::as(square, "CsparseMatrix"))
  expect_equal(as.matrix(velmora:::as_dtm(sym)), square, ignore_attr = TRUE)
  upper <- square
  upper[lower.tri(upper)] <- 0
  tri <- methods::as(methods::as(upper, "CsparseMatrix"), "triangularMatrix")
  expect_s4_class(tri, "dtCMatrix")
  expect_equal(as.matrix(velmora:::as_dtm(tri)), upper, ignore_attr = TRUE)
})

test_that("logical matrices count TRUE as one token", {
  presence <- toy_counts() > 0
  expect_equal(
    as.matrix(velmora:::as_dtm(methods::as(presence, "CsparseMatrix"))),
    presence * 1
  )
  expect_equal(as.matrix(velmora:::as_dtm(presence)), presence * 1)
})

test_that("documents without names are numbered and terms keep their names", {
  m <- toy_counts()
  rownames(m) <- NULL
  fit <- fit_toy(x = m)
  expect_identical(fit$documents, paste0("doc", 1:6))
  expect_identical(rownames(fit$pi), paste0("doc", 1:6))
  expect_identical(fit$vocabulary, colnames(toy_counts()))
})

test_that("a TermDocumentMatrix is read with terms as columns", {
  skip_if_not_installed("tm")
  stm <- slam::as.simple_triplet_matrix(toy_counts())
  tdm <- tm::as.TermDocumentMatrix(t(stm), weighting = tm::weightTf)
  x <- velmora:::as_dtm(tdm)
  expect_identical(dimnames(x), dimnames(toy_counts()))
  expect_equal(as.matrix(x), toy_counts())
})

test_that("malformed matrices are refused with a message naming `x`", {
  m <- toy_counts()
  no_terms <- unname(m)
  dup_terms <- m
  colnames(dup_terms)[2] <- "good"
  empty_term <- m
  colnames(empty_term)[3] <- ""
  negative <- m
  negative[3, 2] <- -1
  missing <- m
  missing[2, 5] <- NA
  not_number <- m
  not_number[2, 5] <- NaN
  infinite <- m
  infinite[1, 1] <- Inf
  chars <- matrix("1", 2, 2, dimnames = list(NULL, c("a", "b")))
  cases <- list(
    list(no_terms, "`x` must have terms as column names."),
    list(dup_terms, "`x` must have distinct term names; \"good\" is repeated."),
    list(empty_term, "`x` can't have missing or empty term names."),
    list(negative, "`x` can't contain negative values; found -1 for term \"great\" in document \"review3\"."),
    list(methods::as(negative, "CsparseMatrix"), "`x` can't contain negative values; found -1 for term \"great\""),
    list(missing, "`x` can't contain missing values; found NA for term \"awful\" in document \"review2\"."),
    list(not_number, "`x` can't contain NaN"),
    list(infinite, "`x` can't contain infinite values; found Inf for term \"good\""),
    list(chars, "`x` must hold numeric counts, not character values."),
    list(m[0, ], "`x` must have at least one document (row)."),
    list(m[, 0], "`x` must have at least one term (column)."),
    list(m * 0, "`x` must contain at least one token"),
    list(m * 0.5 * (m < 2), "`x` must contain at least one token"),
    list(as.data.frame(m), "`x` must be a document-term matrix"),
    list(list(1, 2), "`x` must be a document-term matrix"),
    list(1:3, "`x` must be a document-term matrix")
  )
  for (case in cases) {
    expect_error(
      suppressWarnings(fit_toy(x = case[[1]])),
      regexp = case[[2]], fixed = TRUE, class = "velmora_error_input"
    )
  }
})

test_that("a slam matrix with non-numeric values is refused", {
  skip_if_not_installed("slam")
  stm <- slam::as.simple_triplet_matrix(toy_counts())
  stm$v <- as.character(stm$v)
  expect_error(fit_toy(x = stm), "`x` must hold numeric counts", class = "velmora_error_input")
})

test_that("fractional counts warn that only their integer parts are tokens", {
  m <- toy_counts()
  m[1, 1] <- 2.5
  expect_warning(fit <- fit_toy(x = m), "only their integer parts count as tokens")
  expect_identical(unname(fit$doc_length[1]), 2L + 1L + 3L)
})

test_that("errors are raised from the user's call", {
  err <- tryCatch(jst(toy_counts()[0, ], toy_lexicon()), error = identity)
  expect_identical(err$call[[1]], quote(jst))
})
