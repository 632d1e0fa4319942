# Runs the package's testthat suite against the installed build and ends with
# a one-line tally; exits non-zero when anything failed.
library(testthat)
Sys.setenv(NOT_CRAN = "true")
results <- test_dir("tests/testthat", package = "velmora", load_package = "installed",
                    reporter = ProgressReporter$new(show_praise = FALSE),
                    stop_on_failure = FALSE)
df <- as.data.frame(results)
failed <- sum(df$failed) + sum(df$error)
cat(sprintf("testthat: %d passed, %d failed, %d skipped\n",
            sum(df$passed), failed, sum(df$skipped)))
if (failed > 0) quit(status = 1)
