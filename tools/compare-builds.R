# Compares two installed builds of velmora on many random fit configurations
# and reports any result, generator state or warning that differs. The
# routines only; tools/compare-verbs.R compares the verbs' results.
#
#   Rscript tools/compare-builds.R OLD_LIB NEW_LIB [N]
#
# OLD_LIB and NEW_LIB are library directories that each hold an installed
# velmora (for example one installed with `R CMD INSTALL -l build/lib-old .`
# from an earlier commit, and build/lib). Each build runs in a child R
# process, since one session cannot load two builds of a package. Results
# whose old value holds non-finite numbers are reported apart, because the
# guards against NaN and infinite values may change exactly those.
args <- commandArgs(trailingOnly = TRUE)
if (length(args) < 2) stop("usage: Rscript tools/compare-builds.R OLD_LIB NEW_LIB [N]")
n <- if (length(args) >= 3) as.integer(args[3]) else 300L
script_dir <- dirname(normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))))
configs_file <- file.path(script_dir, "fit-configs.R")

run_build <- function(lib) {
  out <- tempfile(fileext = ".rds")
  code <- sprintf(
    ".libPaths(c(%s, .libPaths())); suppressMessages(library(velmora)); source(%s);
     res <- lapply(seq_len(%d), function(i) run_config(random_config(i)));
     saveRDS(list(lib = find.package('velmora'), res = res), %s)",
    deparse(normalizePath(lib)), deparse(configs_file), n, deparse(out))
  status <- system2(file.path(R.home("bin"), "Rscript"), c("-e", shQuote(code)))
  if (status != 0) stop("the run with ", lib, " failed")
  readRDS(out)
}

old <- run_build(args[1])
new <- run_build(args[2])
source(configs_file)
cat("old build:", old$lib, "\nnew build:", new$lib, "\n")
same <- 0L
differ <- integer(0)
degenerate <- integer(0)
degenerate_same <- 0L
for (i in seq_len(n)) {
  a <- old$res[[i]]
  b <- new$res[[i]]
  if (inherits(a$result, "fit_error") || all_finite(a$result)) {
    if (identical(a, b)) same <- same + 1L else differ <- c(differ, i)
  } else {
    degenerate <- c(degenerate, i)
    if (identical(a$result, b$result)) degenerate_same <- degenerate_same + 1L
  }
}
cat(sprintf("%d configurations: %d identical, %d different, %d with non-finite old results (%d of them unchanged)\n",
            n, same, length(differ), length(degenerate), degenerate_same))
if (length(differ)) {
  cat("different:", differ, "\n")
  for (i in head(differ, 5)) {
    cfg <- random_config(i)
    cat(sprintf("  #%d %s D=%d V=%d S=%d T=%d numIters=%d updateStep=%d\n", i, cfg$model,
                nrow(cfg$m), ncol(cfg$m), cfg$S, cfg$Tn, cfg$numIters, cfg$updateStep))
  }
  quit(status = 1)
}
