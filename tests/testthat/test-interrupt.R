# A real SIGINT sent to a child R process while jst() or jst_reversed() samples.
interrupt_fit <- function(fun, verbose) {
  interrupt_child(c(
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
  ), bar = verbose)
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

test_that("an interrupt stops every worker and returns NULL", {
  skip_on_cran()
  skip_on_os("windows")
  skip_if_not_installed("processx")
  res <- interrupt_child(c(
    "colnames(m) <- paste0('w', seq_len(ncol(m)))",
    "cat('START\\n')",
    "r <- withVisible(jst(m, NULL, n_topics = 20, n_iter = 1e6, chains = 2, workers = 2))",
    "cat('NULL', is.null(r$value), 'VISIBLE', r$visible, '\\n')",
    "again <- jst(m[1:30, ], NULL, n_topics = 2, n_iter = 2, chains = 2, workers = 2, verbose = FALSE)",
    "cat('AGAIN', length(again$chains), '\\n')"
  ), bar = FALSE)
  expect_identical(res$status, 0L)
  expect_match(res$out, "NULL TRUE VISIBLE FALSE")
  expect_match(res$out, "AGAIN 2")
  expect_match(res$err, "The fit was interrupted; no model is returned.", fixed = TRUE)
})
