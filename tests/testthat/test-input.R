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
    table = as.table(base),
    xtabs = stats::xtabs(Freq ~ Var1 + Var2, as.data.frame(as.table(base))),
    classed_matrix = structure(base, class = c("my_counts", "matrix", "array")),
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
  dup_docs <- m
  rownames(dup_docs)[c(2, 5)] <- "review1"
  bad_slots <- toy_dtm()
  bad_slots@i[3] <- 9L
  cases <- list(
    list(dup_docs, "`x` must have distinct document names; \"review1\" is repeated."),
    list(bad_slots, "`x` is not a valid <dgCMatrix>: 'i' slot has elements not in {0,...,Dim[1]-1}"),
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
    list(as.data.frame(m), "make a sparse matrix first, such as with `tidytext::cast_sparse()`"),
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

test_that("a malformed triplet matrix is refused by its parts", {
  skip_if_not_installed("slam")
  stm <- slam::as.simple_triplet_matrix(toy_counts())
  edit <- function(...) {
    x <- unclass(stm)
    parts <- list(...)
    x[names(parts)] <- parts
    structure(x, class = class(stm))
  }
  prefix <- "`x` is not a valid <simple_triplet_matrix>: "
  n <- length(stm$v)
  cases <- list(
    list(edit(v = as.character(stm$v)), "`x` must hold numeric counts, not character values."),
    list(edit(i = replace(stm$i, 3, 7L)), "`i` must hold whole numbers from 1 to 6; entry 3 is 7."),
    list(edit(j = replace(stm$j, 1, 0L)), "`j` must hold whole numbers from 1 to 8; entry 1 is 0."),
    list(edit(i = replace(stm$i, 2, NA)), "`i` must hold whole numbers from 1 to 6; entry 2 is NA."),
    list(edit(j = replace(as.double(stm$j), 4, 1.5)), "`j` must hold whole numbers from 1 to 8; entry 4 is 1.5."),
    list(edit(i = stm$i[-1]), sprintf("`i` must be a numeric vector as long as `v` (%d), not an integer vector of length %d", n, n - 1)),
    list(edit(j = as.character(stm$j)), "`j` must be a numeric vector as long as `v`"),
    list(edit(nrow = -1), "`nrow` must be a whole number of 0 or more, not -1."),
    list(edit(ncol = NA), "`ncol` must be a whole number of 0 or more, not NA."),
    list(edit(dimnames = list(letters[1:5], NULL)), "its row names must be NULL or one per row."),
    list(edit(dimnames = "a"), "`dimnames` must be NULL or a list of two."),
    list(structure(1:3, class = "simple_triplet_matrix"), "it is an integer vector of length 3, not a list of triplets.")
  )
  for (k in seq_along(cases)) {
    expected <- if (k == 1) cases[[k]][[2]] else paste0(prefix, cases[[k]][[2]])
    expect_error(fit_toy(x = cases[[k]][[1]]), expected, fixed = TRUE, class = "velmora_error_input")
  }
  # A TermDocumentMatrix is checked before it is turned round.
  skip_if_not_installed("tm")
  tdm <- tm::as.TermDocumentMatrix(t(stm), weighting = tm::weightTf)
  tdm$i[1] <- 99L
  expect_error(fit_toy(x = tdm), "<TermDocumentMatrix>: `i` must hold whole numbers from 1 to 8; entry 1 is 99.",
    fixed = TRUE, class = "velmora_error_input"
  )
})

test_that("weighted tm matrices and dfms are refused; counts and presence are read", {
  skip_if_not_installed("slam")
  skip_if_not_installed("tm")
  stm <- slam::as.simple_triplet_matrix(toy_counts())
  dtm <- tm::as.DocumentTermMatrix(stm, weighting = tm::weightTf)
  expect_error(fit_toy(x = tm::weightTfIdf(dtm)),
    "`x` must hold term counts, but it is weighted by term frequency - inverse document frequency",
    fixed = TRUE, class = "velmora_error_input"
  )
  expect_error(fit_toy(x = t(tm::weightTfIdf(dtm))), "`x` must hold term counts",
    class = "velmora_error_input"
  )
  expect_error(fit_toy(x = tm::weightSMART(dtm, "ntc")), "weighted by SMART ntc",
    class = "velmora_error_input"
  )
  binary <- toy_counts() > 0
  for (counts in list(tm::weightBin(dtm), tm::weightSMART(dtm, "nnn"))) {
    expect_s3_class(fit_toy(x = counts), "velmora_fit")
  }
  expect_identical(estimates(fit_toy(x = tm::weightBin(dtm))), estimates(fit_toy(x = binary)))

  weighted <- methods::setClass("velmora_test_weighted_dfm",
    contains = "dgCMatrix", slots = c(meta = "list"), where = test_classes
  )
  dfm <- function(tf, df, smooth = 0) {
    meta <- list(object = list(weight_tf = list(scheme = tf), weight_df = list(scheme = df),
                               smooth = smooth))
    weighted(toy_dtm(), meta = meta)
  }
  expect_error(fit_toy(x = dfm("prop", "unary")), "weighted by the term weight \"prop\"",
    fixed = TRUE, class = "velmora_error_input"
  )
  expect_error(predict(fit_toy(), dfm("count", "inverse")),
    "`newdata` must hold term counts, but it is weighted by the document weight \"inverse\"",
    fixed = TRUE, class = "velmora_error_input"
  )
  # dfm_smooth() keeps the weights and records what it added to every cell
  expect_error(fit_toy(x = dfm("count", "unary", smooth = 1)),
    "`x` must hold term counts, but it is weighted by smoothing (1 added to every cell)",
    fixed = TRUE, class = "velmora_error_input"
  )
  expect_identical(estimates(fit_toy(x = dfm("count", "unary"))), estimates(fit_toy()))
})

test_that("a weighted quanteda dfm is refused", {
  skip_if_not_installed("quanteda")
  counts <- quanteda::as.dfm(toy_dtm())
  expect_identical(estimates(fit_toy(x = counts)), estimates(fit_toy()))
  expect_error(fit_toy(x = quanteda::dfm_tfidf(counts)), "weighted by the document weight",
    class = "velmora_error_input"
  )
  expect_error(fit_toy(x = quanteda::dfm_weight(counts, "prop")), "weighted by the term weight",
    class = "velmora_error_input"
  )
  expect_error(fit_toy(x = quanteda::dfm_smooth(counts)), "weighted by smoothing",
    class = "velmora_error_input"
  )
})

test_that("fractional counts warn that only their integer parts are tokens", {
  m <- toy_counts()
  m[1, 1] <- 2.5
  expect_warning(fit <- fit_toy(x = m), "only their integer parts count as tokens",
    class = "velmora_warning_counts"
  )
  expect_identical(unname(fit$doc_length[1]), 2L + 1L + 3L)
})

test_that("the fit keeps the whole part of every count of one or more as its tokens", {
  m <- toy_counts()
  fractional <- m
  fractional[1, 1] <- 2.5
  fractional[2, 3] <- 0.75
  stored_zero <- Matrix::Matrix(m, sparse = TRUE)
  stored_zero@x[2] <- 0
  cases <- list(whole = m, fractional = fractional, stored_zero = stored_zero)
  for (name in names(cases)) {
    x <- cases[[name]]
    fit <- suppressWarnings(fit_toy(x = Matrix::Matrix(x, sparse = TRUE)))
    expected <- Matrix::drop0(Matrix::Matrix(trunc(as.matrix(x)), sparse = TRUE))
    kept <- velmora:::fit_tokens(fit)
    expect_identical(kept@i, expected@i, label = name)
    expect_identical(kept@p, expected@p, label = name)
    expect_identical(kept@x, expected@x, label = name)
    expect_identical(unname(fit$doc_length), as.integer(Matrix::rowSums(expected)), label = name)
  }
})

test_that("errors are raised from the user's call", {
  err <- tryCatch(jst(toy_counts()[0, ], toy_lexicon()), error = identity)
  expect_identical(err$call[[1]], quote(jst))
})

test_that("documents without tokens warn once and get no label or topic", {
  m <- toy_counts()
  m[2, ] <- 0
  m[5, ] <- c(0.5, 0.5, 0, 0, 0, 0, 0, 0) # a row sum of 1, but no whole token
  for (name in names(models)) {
    warnings <- character()
    fit <- withCallingHandlers(fit_toy(models[[name]], x = m),
      velmora_warning_empty_documents = function(w) {
        warnings <<- c(warnings, conditionMessage(w))
        invokeRestart("muffleWarning")
      },
      warning = function(w) invokeRestart("muffleWarning")
    )
    expect_identical(warnings, paste(
      "2 of the 6 documents of `x` have no tokens; their most likely label and topic",
      "are NA in doc_sentiment() and doc_topics()."
    ), label = name)
    ds <- doc_sentiment(fit, method = "mixture")
    dt <- doc_topics(fit, sentiment = 1)
    expect_identical(which(is.na(ds$sentiment)), c(2L, 5L), label = name)
    expect_identical(which(is.na(dt$topic)), c(2L, 5L), label = name)
    expect_identical(levels(ds$sentiment), fit$sentiments)
    # The probabilities are kept: the prior's, uniform over labels and topics.
    expect_equal(unlist(ds[2, fit$sentiments], use.names = FALSE), rep(1 / 3, 3))
    expect_equal(unlist(dt[5, fit$topics], use.names = FALSE), rep(1 / 2, 2))
    expect_identical(sum(summary(fit)$sentiment_counts), 4L)
  }
  expect_silent(fit_toy())
})

test_that("native size refusals reach the user as memory errors from the fitting call", {
  # Tables for 10^6 topics over 10^5 terms need far more memory than any
  # machine has; the library refuses them before allocating.
  V <- 1e5
  x <- Matrix::sparseMatrix(i = 1:5, j = 1:5, x = 1, dims = c(5, V),
                            dimnames = list(NULL, paste0("w", seq_len(V))))
  errors <- list(
    jst = expect_error(jst(x, NULL, n_topics = 1e6, n_iter = 1, verbose = FALSE),
      class = "velmora_error_memory"
    ),
    jst_reversed = expect_error(jst_reversed(x, NULL, n_topics = 1e6, n_iter = 1, verbose = FALSE),
      class = "velmora_error_memory"
    )
  )
  for (name in names(errors)) {
    e <- errors[[name]]
    expect_s3_class(e, "velmora_error")
    expect_s3_class(e$parent, "std::length_error")
    expect_identical(conditionMessage(e), conditionMessage(e$parent))
    expect_identical(e$call[[1]], as.name(name))
  }
})

test_that("R running out of memory for the result is a memory error from the fitting call", {
  skip_on_cran()
  # About 240 MB of tables; the 72 MB "phi" can't be had under the limit.
  V <- 20000
  set.seed(2)
  big <- Matrix::sparseMatrix(i = rep(1:50, 40), j = sample(V, 2000), x = 1, dims = c(50, V),
                              dimnames = list(NULL, paste0("w", seq_len(V))))
  heap <- gc()[2, c(2, 4)]
  mem.maxVSize(ceiling(max(heap)) + 10)
  e <- tryCatch(jst(big, NULL, n_topics = 150, n_iter = 1, verbose = FALSE), error = identity)
  mem.maxVSize(Inf)
  expect_s3_class(e, "velmora_error_memory")
  expect_match(conditionMessage(e), "^The machine could not give the memory this fit needs \\(")
  expect_identical(e$call[[1]], as.name("jst"))
  expect_false(velmora:::is_r_memory_error(simpleError("subscript out of bounds")))
})

test_that("R running out of memory for the tokens of texts is a memory error from the call", {
  skip_on_cran()
  skip_if(nzchar(Sys.getenv("VELMORA_SANITIZE")), "allocations fail hard under AddressSanitizer")
  texts <- rep(paste(rep("good film", 2e4), collapse = " "), 20)
  heap <- gc()[2, c(2, 4)]
  mem.maxVSize(ceiling(max(heap)) + 10)
  e <- tryCatch(text_dtm(texts), error = identity)
  mem.maxVSize(Inf)
  expect_s3_class(e, "velmora_error_memory")
  expect_match(conditionMessage(e), "the memory the tokens of these texts needs", fixed = TRUE)
  expect_identical(e$call[[1]], as.name("text_dtm"))
})

test_that("other native failures keep their message under the package's classes", {
  native <- function(class, message) {
    structure(class = c(class, "C++Error", "error", "condition"),
              list(message = message, call = NULL))
  }
  e <- expect_error(velmora:::with_native_errors(stop(native("std::bad_alloc", "std::bad_alloc"))),
    "The machine could not give the memory this fit needs (std::bad_alloc)",
    fixed = TRUE, class = "velmora_error_memory"
  )
  e <- expect_error(velmora:::with_native_errors(stop(native("std::invalid_argument", "bad row"))),
    "^bad row$", class = "velmora_error_native"
  )
  expect_s3_class(e, "velmora_error")
})
