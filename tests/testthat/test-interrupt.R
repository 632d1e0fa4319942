# A real SIGINT sent to a child R process in the middle of a long fit.
interrupt_child <- function(routine) {
  script <- tempfile(fileext = ".R")
  writeLines(c(
    sprintf(".libPaths(c(%s, .libPaths()))", deparse(dirname(find.package("velmora")))),
    "library(velmora)",
    "set.seed(1)",
    "m <- Matrix::rsparsematrix(3000, 400, 0.05, rand.x = function(n) rpois(n, 3) + 1)",
    "small <- m[1:30, ]",
    "cat('START\\n')",
    sprintf("r <- .Call('%s', m, integer(0), integer(0), 3L, 20L, 1000000L, 0L, 0, 0, 0, PACKAGE = 'velmora')", routine),
    "cat('LENGTH', length(r), 'NAMES', is.null(names(r)), '\\n')",
    sprintf("r2 <- .Call('%s', small, integer(0), integer(0), 2L, 2L, 3L, 1L, 0, 0, 0, PACKAGE = 'velmora')", routine),
    "cat('SECOND', length(r2), paste(names(r2), collapse = ','), '\\n')"
  ), script)
  p <- processx::process$new(file.path(R.home("bin"), "Rscript"), script,
                             stdout = "|", stderr = "|")
  on.exit(p$kill(), add = TRUE)
  err <- ""
  deadline <- Sys.time() + 60
  # Wait until the progress bar's header shows the sampler has started.
  while (!grepl("[----|", err, fixed = TRUE) && Sys.time() < deadline && p$is_alive()) {
    p$poll_io(1000)
    err <- paste0(err, p$read_error())
  }
  Sys.sleep(1)
  p$signal(tools::SIGINT)
  p$wait(60000)
  list(out = p$read_all_output(), err = paste0(err, p$read_all_error()),
       status = p$get_exit_status())
}

test_that("a user interrupt ends the fit with a message and an empty list, and the next fit works", {
  skip_on_cran()
  skip_if_not_installed("processx")
  for (routine in c("_velmora_jstcpp", "_velmora_jstcppreversed")) {
    res <- interrupt_child(routine)
    expect_identical(res$status, 0L)
    expect_match(res$out, "Process aborted at iteration [0-9]+\n")
    expect_match(res$out, "LENGTH 0 NAMES TRUE")
    expect_match(res$out, "SECOND 4 pi,theta,phi,phi.termScores")
    expect_false(grepl("Error", res$err))
  }
})
