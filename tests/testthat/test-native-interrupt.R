# A real SIGINT sent to a child R process in the middle of a long fit.
test_that("a user interrupt ends the fit with a message and an empty list, and the next fit works", {
  skip_on_cran()
  skip_if_not_installed("processx")
  for (routine in native_routines) {
    res <- interrupt_child(c(
      sprintf("r <- .Call('%s', m, integer(0), integer(0), 3L, 20L, 1000000L, 0L, 0, 0, 0, PACKAGE = 'velmora')", routine),
      "cat('LENGTH', length(r), 'NAMES', is.null(names(r)), '\\n')",
      sprintf("r2 <- .Call('%s', m[1:30, ], integer(0), integer(0), 2L, 2L, 3L, 1L, 0, 0, 0, PACKAGE = 'velmora')", routine),
      "cat('SECOND', length(r2), paste(names(r2), collapse = ','), '\\n')"
    ))
    expect_identical(res$status, 0L)
    expect_match(res$out, "Process aborted at iteration [0-9]+\n")
    expect_match(res$out, "LENGTH 0 NAMES TRUE")
    expect_match(res$out, "SECOND 4 pi,theta,phi,phi.termScores")
    expect_false(grepl("Error", res$err))
  }
})
