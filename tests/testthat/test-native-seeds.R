top_n <- function(x, N) .Call("_velmora_topNwordSeeds", x, N, PACKAGE = "velmora")

# Descending value, later position first among equal values, NA and NaN last:
# what R's own order() gives with both keys decreasing.
ref_top_n <- function(x, N) {
  as.double(order(x, seq_along(x), decreasing = TRUE)[seq_len(N)])
}

test_that("positions of the largest values come largest first, ties to the later position", {
  cases <- list(
    list(x = c(0.5, 2, 2, 1), N = 3L, want = c(3, 2, 4)),
    list(x = c(5, 5, 5, 5), N = 4L, want = c(4, 3, 2, 1)),
    list(x = c(1, 2, 3), N = 1L, want = 3),
    list(x = 7, N = 1L, want = 1),
    # negatives after zero and after every positive value
    list(x = c(-1, 0, 3, -0.5, 2), N = 5L, want = c(3, 5, 2, 4, 1)),
    list(x = c(-3, -1e-300, -Inf, 1e-300), N = 4L, want = c(4, 2, 1, 3)),
    # -0.0 and 0.0 are equal, so only the position decides
    list(x = c(0, -0, 0), N = 3L, want = c(3, 2, 1)),
    list(x = c(-0, 0), N = 2L, want = c(2, 1)),
    list(x = c(0, -0), N = 2L, want = c(2, 1)),
    list(x = c(Inf, 1, Inf, -Inf), N = 4L, want = c(3, 1, 2, 4))
  )
  for (cs in cases) {
    got <- top_n(cs$x, cs$N)
    expect_identical(got, cs$want, info = deparse(cs$x))
  }
})

test_that("the result is a bare double vector and x is left as it was", {
  x <- c(b = 0.5, a = 2, c = 2, d = 1)
  before <- x
  got <- top_n(x, 3L)
  expect_identical(got, c(3, 2, 4))
  expect_null(attributes(got))
  expect_identical(x, before)
})

test_that("N = 0 gives an empty vector whatever x holds", {
  for (x in list(numeric(0), c(1, 2), c(NA, NaN), -Inf)) {
    expect_identical(top_n(x, 0L), numeric(0))
  }
})

test_that("N = length(x) gives a permutation in R's decreasing order", {
  set.seed(20)
  pool <- c(-2, -1, -0, 0, 1, 2, 3.5, Inf, -Inf)
  for (n in c(1, 2, 10, 200)) {
    x <- sample(pool, n, replace = TRUE)
    got <- top_n(x, n)
    expect_identical(sort(got), as.double(seq_len(n)))
    expect_identical(got, ref_top_n(x, n))
  }
  # many scores, few wanted
  x <- round(stats::rnorm(1e5), 2)
  expect_identical(top_n(x, 25L), ref_top_n(x, 25L))
})

test_that("NA and NaN rank after every number, later position first among them", {
  x <- c(NA, 1, NaN, -Inf, NA_real_)
  expect_identical(top_n(x, 5L), c(2, 4, 5, 3, 1))
  expect_identical(top_n(x, 2L), c(2, 4))
  expect_identical(top_n(c(NaN, NA, NaN), 2L), c(3, 2))
  set.seed(21)
  x <- sample(c(-1, 0, 1, NA, NaN, -Inf), 300, replace = TRUE)
  expect_identical(top_n(x, 300L), ref_top_n(x, 300L))
  expect_identical(top_n(x, 40L), ref_top_n(x, 40L))
})

test_that("x and N are coerced the way R coerces them", {
  expect_identical(top_n(c(1L, 3L, 2L), 2L), c(2, 3))
  expect_identical(top_n(c(TRUE, FALSE, NA, TRUE), 4L), c(4, 1, 2, 3))
  expect_identical(top_n(c(0.5, 2, 2, 1), 3.9), c(3, 2, 4))
  expect_identical(top_n(c(0.5, 2, 2, 1), TRUE), 3)
})

test_that("more positions than scores is an error", {
  e <- expect_error(top_n(c(1, 2, 3), 4L))
  expect_identical(conditionMessage(e), "`N` must be at most length(x) (3), not 4.")
  expect_identical(class(e), c("std::invalid_argument", "C++Error", "error", "condition"))
  e <- expect_error(top_n(numeric(0), 1L))
  expect_identical(conditionMessage(e), "`N` must be at most length(x) (0), not 1.")
  e <- expect_error(top_n(c(NA, 1), 1e6))
  expect_identical(conditionMessage(e), "`N` must be at most length(x) (2), not 1000000.")
})

test_that("a negative N fails in R's allocation", {
  for (N in list(-1L, -5, NA_integer_, NA_real_)) {
    expect_error(top_n(c(1, 2), N), "negative length vectors are not allowed", fixed = TRUE)
  }
})

test_that("a negative N releases the converted scores", {
  # The allocation error has to unwind through the wrapper; jumping over it
  # would keep each converted vector (here a 16 MB double copy of an integer
  # vector) alive for the rest of the session.
  used_mb <- function() sum(gc()[, 2])
  x <- seq_len(2e6)
  before <- used_mb()
  for (i in 1:5) expect_error(top_n(x, -1L), "negative length")
  expect_lt(used_mb() - before, 20)
})

test_that("conversion failures report R's types and extents", {
  cases <- list(
    list(x = c(1, 2), N = 1:2, msg = "Expecting a single value: [extent=2]."),
    list(x = c(1, 2), N = NULL, msg = "Expecting a single value: [extent=0]."),
    list(x = c(1, 2), N = "1", msg = "Not compatible with requested type: [type=character; target=integer]."),
    list(x = "a", N = 1L, msg = "Not compatible with requested type: [type=character; target=double]."),
    list(x = list(1, 2), N = 1L, msg = "Not compatible with requested type: [type=list; target=double]."),
    # x is converted before N
    list(x = c("a", "b"), N = 1:3, msg = "Not compatible with requested type: [type=character; target=double].")
  )
  for (cs in cases) {
    e <- expect_error(top_n(cs$x, cs$N))
    expect_identical(conditionMessage(e), cs$msg)
    expect_identical(class(e)[2], "C++Error")
  }
  expect_error(.Call("_velmora_topNwordSeeds", c(1, 2), PACKAGE = "velmora"))
})
