# The result lists of both fitting routines, element by element, as a caller
# of .Call() reads them: nesting, lengths, type, and no attributes below the
# top-level names.

shape_fit <- function(routine, m, S, Tn) {
  labels <- c(1L, 0L) %% S
  set.seed(3)
  utils::capture.output(type = "message", r <- .Call(
    routine, m, c(0L, 5L), labels, S, Tn, 5L, 0L, 0, 0, 0, PACKAGE = "velmora"
  ))
  r
}

# TRUE when `x` is a bare list of `n` elements each satisfying `each`.
bare_list_of <- function(x, n, each) {
  is.list(x) && is.null(attributes(x)) && length(x) == n && all(vapply(x, each, TRUE))
}
bare_doubles <- function(n) function(x) is.double(x) && is.null(attributes(x)) && length(x) == n
lists_of <- function(n, each) function(x) bare_list_of(x, n, each)

# Expected nesting per element: [[outer]][[inner]] numeric vectors of `length`.
result_shapes <- function(model, D, S, Tn, V) {
  if (model == "jst") {
    list(pi = lists_of(D, bare_doubles(S)),
         theta = lists_of(S, lists_of(Tn, bare_doubles(D))),
         phi = lists_of(S, lists_of(Tn, bare_doubles(V))),
         phi.termScores = lists_of(S, lists_of(Tn, bare_doubles(V))))
  } else {
    list(pi = lists_of(Tn, lists_of(D, bare_doubles(S))),
         theta = lists_of(Tn, bare_doubles(D)),
         phi = lists_of(Tn, lists_of(S, bare_doubles(V))),
         phi.termScores = lists_of(Tn, lists_of(S, bare_doubles(V))))
  }
}

routines <- c(jst = "_velmora_jstcpp", reversed = "_velmora_jstcppreversed")

test_that("each element has its documented nesting, lengths and type, without attributes", {
  set.seed(11)
  cases <- list(
    list(D = 3L, S = 2L, Tn = 4L, V = 10L),  # D, S, T all different
    list(D = 0L, S = 2L, Tn = 4L, V = 10L),  # no rows: the document level is empty
    list(D = 5L, S = 1L, Tn = 1L, V = 7L)
  )
  for (model in names(routines)) for (cs in cases) {
    m <- Matrix::rsparsematrix(cs$D, cs$V, 0.6, rand.x = function(n) rpois(n, 3) + 1)
    r <- shape_fit(routines[[model]], m, cs$S, cs$Tn)
    label <- sprintf("%s D=%d S=%d T=%d V=%d", model, cs$D, cs$S, cs$Tn, cs$V)
    expect_identical(attributes(r), list(names = c("pi", "theta", "phi", "phi.termScores")),
                     label = label)
    shapes <- result_shapes(model, cs$D, cs$S, cs$Tn, cs$V)
    for (el in names(shapes)) {
      expect_true(shapes[[el]](r[[el]]), label = paste(label, el))
    }
  }
})

test_that("a matrix with no rows gives the reversed pi as one empty list per topic", {
  m <- Matrix::Matrix(0, 0, 10, sparse = TRUE)
  r <- shape_fit(routines[["reversed"]], m, 2L, 4L)
  expect_identical(r$pi, rep(list(list()), 4))
  expect_identical(r$theta, rep(list(numeric(0)), 4))
  r <- shape_fit(routines[["jst"]], m, 2L, 4L)
  expect_identical(r$pi, list())
})

test_that("an interrupted fit gives an empty list with no attributes", {
  skip_on_cran()
  skip_if_not_installed("processx")
  for (routine in routines) {
    res <- interrupt_child(c(
      sprintf(paste("r <- .Call('%s', m, integer(0), integer(0), 3L, 20L, 1000000L, 0L,",
                    "0, 0, 0, PACKAGE = 'velmora')"), routine),
      "cat('EMPTY', identical(r, list()), is.null(attributes(r)), '\\n')"
    ))
    expect_match(res$out, "EMPTY TRUE TRUE", fixed = TRUE, label = routine)
  }
})
