# Forked workers started after processx has run a child in the same R process
# can be left unreaped, and parallel then reports at exit that it cannot
# terminate them; so the tests that fork (test-chains.R,
# test-compare_settings.R) sort before every file that calls this helper.
# Runs `body` (lines of R code) in a child Rscript that has velmora loaded and
# a 3000 x 400 count matrix `m`, sends SIGINT once the child shows it is
# sampling, and returns its output. `bar = TRUE` waits for the progress bar's
# header; otherwise the child must print START just before it samples.
interrupt_child <- function(body, bar = TRUE) {
  script <- tempfile(fileext = ".R")
  writeLines(c(
    sprintf(".libPaths(c(%s, .libPaths()))", deparse(dirname(find.package("velmora")))),
    "library(velmora)",
    "set.seed(1)",
    "m <- Matrix::rsparsematrix(3000, 400, 0.05, rand.x = function(n) rpois(n, 3) + 1)",
    body
  ), script)
  on.exit(unlink(script), add = TRUE)
  p <- processx::process$new(file.path(R.home("bin"), "Rscript"), script,
                             stdout = "|", stderr = "|")
  on.exit(p$kill(), add = TRUE)
  out <- ""
  err <- ""
  started <- function() {
    if (bar) grepl("[----|", err, fixed = TRUE) else grepl("START", out, fixed = TRUE)
  }
  deadline <- Sys.time() + 60
  while (!started() && Sys.time() < deadline && p$is_alive()) {
    p$poll_io(1000)
    out <- paste0(out, p$read_output())
    err <- paste0(err, p$read_error())
  }
  # Without the bar there is no sign that sampling has begun; the set-up
  # before it takes well under a second.
  Sys.sleep(if (bar) 1 else 3)
  p$signal(tools::SIGINT)
  p$wait(60000)
  list(out = paste0(out, p$read_all_output()), err = paste0(err, p$read_all_error()),
       status = p$get_exit_status())
}

# Runs `lines` in a fresh Rscript with this build of velmora first on the
# library path, and returns what it printed.
run_fresh <- function(lines) {
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(c(
    sprintf(".libPaths(c(%s, .libPaths()))", deparse(dirname(find.package("velmora")))),
    lines
  ), script)
  out <- suppressWarnings(system2(file.path(R.home("bin"), "Rscript"), script,
    stdout = TRUE, stderr = TRUE))
  paste(out, collapse = "\n")
}
