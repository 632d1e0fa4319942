call_with <- function(routine = "_velmora_jstcpp", ...) {
  args <- list(tiny_corpus(), integer(0), integer(0), 2L, 2L, 2L, 0L, 0, 0, 0)
  changes <- list(...)
  for (k in names(changes)) args[as.integer(k)] <- list(changes[[k]])
  quiet_fit(do.call(.Call, c(list(routine), args, PACKAGE = "velmora")))
}

test_that("only the three routines are registered, with their argument counts", {
  routines <- getDLLRegisteredRoutines("velmora")$.Call
  expect_setequal(names(routines), c("_velmora_jstcpp", "_velmora_jstcppreversed",
                                     "_velmora_topNwordSeeds"))
  expect_identical(unname(vapply(routines, `[[`, 0L, "numParameters")[
    c("_velmora_jstcpp", "_velmora_jstcppreversed", "_velmora_topNwordSeeds")]), c(10L, 10L, 2L))
  m <- tiny_corpus()
  expect_error(.Call("_velmora_jstcpp", m, integer(0), integer(0), 2L, 2L, 2L, 0L, 0, 0,
                     PACKAGE = "velmora"), "10")
  expect_error(.Call("modeljst", PACKAGE = "velmora"))
})

test_that("scalars are coerced the way R coerces them", {
  m <- tiny_corpus()
  set.seed(1)
  coerced <- call_with("_velmora_jstcpp", `6` = 3.7, `7` = TRUE, `8` = 1L, `4` = 2)
  set.seed(1)
  plain <- call_with("_velmora_jstcpp", `6` = 3L, `7` = 1L, `8` = 1, `4` = 2L)
  expect_identical(coerced, plain)
})

test_that("conversion failures report R's types and extents", {
  cases <- list(
    list(pos = "5", value = 1:2, msg = "Expecting a single value: [extent=2]."),
    list(pos = "5", value = NULL, msg = "Expecting a single value: [extent=0]."),
    list(pos = "5", value = c("a", "b"), msg = "Expecting a single value: [extent=2]."),
    list(pos = "5", value = "a", msg = "Not compatible with requested type: [type=character; target=integer]."),
    list(pos = "8", value = "a", msg = "Not compatible with requested type: [type=character; target=double]."),
    list(pos = "2", value = "a", msg = "Not compatible with requested type: [type=character; target=integer]."),
    list(pos = "1", value = matrix(1, 2, 2), msg = "Not an S4 object."),
    list(pos = "1", value = Matrix::Matrix(matrix(c(1, 2, 3, 4), 2), sparse = FALSE),
         msg = "dgeMatrix is not supported.")
  )
  for (routine in c("_velmora_jstcpp", "_velmora_jstcppreversed")) {
    for (cs in cases) {
      args <- stats::setNames(list(cs$value), cs$pos)
      e <- expect_error(do.call(call_with, c(list(routine), args)))
      expect_identical(conditionMessage(e), cs$msg)
    }
  }
})

test_that("the first failing conversion is reported: matrix, lexicon, then scalars from the last", {
  e <- expect_error(call_with(`4` = "bad", `8` = 1:3))
  expect_match(conditionMessage(e), "extent=3", fixed = TRUE)
  e <- expect_error(call_with(`3` = "bad", `10` = 1:3))
  expect_match(conditionMessage(e), "type=character; target=integer", fixed = TRUE)
  e <- expect_error(call_with(`1` = matrix(1), `2` = "bad"))
  expect_identical(conditionMessage(e), "Not an S4 object.")
  e <- expect_error(call_with(`5` = 1:2, `9` = "x"))
  expect_match(conditionMessage(e), "target=double", fixed = TRUE)
})

test_that("errors are R conditions of class C++Error whose call is the .Call expression", {
  e <- tryCatch(.Call("_velmora_jstcpp", tiny_corpus(), integer(0), integer(0), 2L, 1:2,
                      2L, 0L, 0, 0, 0, PACKAGE = "velmora"), error = identity)
  expect_identical(class(e), c("Rcpp::not_compatible", "C++Error", "error", "condition"))
  expect_identical(conditionCall(e)[[1]], as.name(".Call"))
  expect_identical(conditionCall(e)[[2]], "_velmora_jstcpp")

  wrapper <- function(m) .Call("_velmora_jstcppreversed", m, 99L, 0L, 2L, 2L, 2L, 0L, 0, 0, 0,
                               PACKAGE = "velmora")
  e <- tryCatch(wrapper(tiny_corpus()), error = identity)
  expect_identical(class(e), c("std::invalid_argument", "C++Error", "error", "condition"))
  expect_identical(deparse(conditionCall(e)[[3]]), "m")
})

test_that("input the tables have no cells for is refused, naming the argument, position and value", {
  neg <- tiny_corpus()
  neg[2, 3] <- -1
  nan <- tiny_corpus()
  nan[1, 1] <- NaN
  inf <- tiny_corpus()
  inf[4, 5] <- Inf
  huge <- Matrix::sparseMatrix(i = c(1, 2), j = c(1, 1), x = c(2e9, 2e9), dims = c(2, 2))
  big_doc <- Matrix::sparseMatrix(i = c(1, 1), j = c(1, 2), x = c(2e9, 2e9), dims = c(1, 2))
  cases <- list(
    list(args = list(`2` = c(0L, 1L), `3` = 0L), msg = "`lexiconLabels` (argument 3) has 1 elements, fewer than the 2"),
    list(args = list(`2` = 10L, `3` = 0L), msg = "`lexiconWords` (argument 2) must hold column indices from 0 to 9; element 1 is 10."),
    list(args = list(`2` = c(1L, -1L), `3` = c(0L, 0L)), msg = "element 2 is -1."),
    list(args = list(`2` = NA_integer_, `3` = 0L), msg = "element 1 is NA."),
    list(args = list(`2` = 1L, `3` = 2L), msg = "`lexiconLabels` (argument 3) must hold labels from 0 to 1; element 1 is 2."),
    list(args = list(`2` = 1L, `3` = NA_integer_), msg = "element 1 is NA."),
    list(args = list(`2` = 1L, `3` = 1L, `4` = 1L), msg = "labels from 0 to 0; element 1 is 1."),
    list(args = list(`4` = 0L), msg = "`numSentiments` (argument 4) must be at least 1, not 0."),
    list(args = list(`4` = NA_integer_), msg = "`numSentiments` (argument 4) must be at least 1, not NA."),
    list(args = list(`5` = -3L), msg = "`numTopics` (argument 5) must be at least 1, not -3."),
    list(args = list(`4` = 65536L, `5` = 65536L), msg = "must fit a 32-bit integer"),
    list(args = list(`4` = 40000L, `5` = 40000L), msg = "GB for its tables"),
    list(args = list(`1` = neg), msg = "row 2, column 3 holds -1."),
    list(args = list(`1` = nan), msg = "row 1, column 1 holds NaN."),
    list(args = list(`1` = inf), msg = "row 4, column 5 holds inf."),
    list(args = list(`1` = huge), msg = "holds 4000000000 tokens"),
    list(args = list(`1` = big_doc), msg = "document 1 of the document-term matrix (argument 1) has 4000000000 tokens")
  )
  for (routine in c("_velmora_jstcpp", "_velmora_jstcppreversed")) {
    for (cs in cases) {
      e <- tryCatch(do.call(call_with, c(list(routine), cs$args)), error = identity)
      expect_s3_class(e, "C++Error")
      expect_true(grepl(cs$msg, conditionMessage(e), fixed = TRUE),
                  label = paste(routine, "reports:", cs$msg, "-- got:", conditionMessage(e)))
    }
  }
  # The session is still usable, and surplus labels are ignored.
  set.seed(1)
  expect_length(call_with(`2` = 1L, `3` = c(0L, 5L, NA)), 4)
})

test_that("matrices of 2^32 cells or more are taken, read in place or imported", {
  set.seed(3)
  D <- 100000
  V <- 50000  # 5e9 cells
  m <- Matrix::sparseMatrix(i = sample(D, 300), j = sample(V, 300, replace = TRUE), x = 2,
                            dims = c(D, V))
  triplet <- methods::as(m, "TsparseMatrix")
  for (x in list(m, triplet)) {
    set.seed(4)
    r <- quiet_fit(.Call("_velmora_jstcppreversed", x, integer(0), integer(0), 2L, 2L, 2L, 0L,
                         0, 0, 0, PACKAGE = "velmora"))
    expect_length(r$theta[[1]], D)
    expect_length(r$phi[[1]][[1]], V)
  }
  set.seed(4)
  a <- quiet_fit(.Call("_velmora_jstcpp", m, integer(0), integer(0), 2L, 2L, 2L, 0L, 0, 0, 0,
                       PACKAGE = "velmora"))
  set.seed(4)
  b <- quiet_fit(.Call("_velmora_jstcpp", triplet, integer(0), integer(0), 2L, 2L, 2L, 0L, 0, 0, 0,
                       PACKAGE = "velmora"))
  expect_identical(a, b)
})
