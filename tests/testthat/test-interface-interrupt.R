# A real SIGINT sent to a child R process while jst() or jst_reversed() samples.
interrupt_fit <- function(fun, verbose) {
  script <- tempfile(fileext = ".R")
  writeLines(c(
    sprintf(".libPaths(c(%s, .libPaths()))", deparse(dirname(find.package("velmora")))),
    "library(velmora)",
    "set.seed(1)",
    "m <- Matrix::rsparsematrix(3000, 400, 0.05, rand.x = function(n) rpois(n, 3) + 1)",
    "colnames(m) <- paste0('w', seq_len(ncol(m)))",
    "lex <- list(positive = c('w1', 'w2'), negative = c('w3', 'w4'))",
    "cat('START\\n')",
    sprintf(
      "r <- withVisible(%s(m, lex, n_topics = 20, n_iter = 1e6, verbose = %s))",
      fun, verbose
    ),
    "cat('NULL', is.null(r$value), 'VISIBLE', r$visible, '\\n')",
    sprintf("again <- %s(m[1:30, ], lex, n_topics = 2, n_iter = 2, verbose = FALSE)", fun),
    "cat('AGAIN', class(again)[1], '\\n')",
    "message('MESSAGES STILL SHOWN')"
  ), script)
  p <- processx::process$new(file.path(R.home("bin"), "Rscript"), script,
    stdout = "|", stderr = "|"
  )
  on.exit(p$kill(), add = TRUE)
  out <- ""
  err <- ""
  started <- function() {
    if (verbose) grepl("[----|", err, fixed = TRUE) else grepl("START", out, fixed = TRUE)
  }
  deadline <- Sys.time() + 60
  while (!started() && Sys.time() < deadline && p$is_alive()) {
    p$poll_io(1000)
    out <- paste0(out, p$read_output())
    err <- paste0(err, p$read_error())
  }
  # Without the bar there is no sign that sampling has begun; the set-up
  # before it takes well under a second.
  Sys.sleep(if (verbose) 1 else 3)
  p$signal(tools::SIGINT)
  p$wait(60000)
  list(
    out = paste0(out, p$read_all_output()), err = paste0(err, p$read_all_error()),
    status = p$get_exit_status()
  )
}

test_that("an interrupted fit returns NULL invisibly with a message", {
  skip_on_cran()
  skip_if_not_installed("processx")
  for (fun in c("jst", "jst_reversed")) {
    for (verbose in c(TRUE, FALSE)) {
      res <- interrupt_fit(fun, verbose)
      label <- paste(fun, verbose)
      expect_identical(res$status, 0L, label = label)
      expect_match(res$out, "Process aborted at iteration [0-9]+\n", label = label)
      expect_match(res$out, "NULL TRUE VISIBLE FALSE", label = label)
      expect_match(res$out, "AGAIN velmora_", label = label)
      expect_match(res$err, "The fit was interrupted; no model is returned.", fixed = TRUE, label = label)
      expect_match(res$err, "MESSAGES STILL SHOWN", fixed = TRUE, label = label)
      expect_false(grepl("Error", res$err), label = label)
    }
  }
})
