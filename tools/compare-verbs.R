# Compares two installed builds of velmora on what users read: fits of both
# models, with one chain and several, from a matrix and from text, and the
# results of every exported verb over them (values, printed output, messages,
# warnings, errors and the generator's state after each call).
#
#   Rscript tools/compare-verbs.R OLD_LIB NEW_LIB
#
# As tools/compare-builds.R does for the routines, each build runs in a child
# R process (one session cannot load two builds). Calls whose arguments only
# one build has are skipped on the other. Results are compared after a
# normalisation that keeps every value a user can read but drops what is
# not a result: the sampling seconds, the namespace reference of a fit, and
# how a fit of several chains stores chain 1's estimates (held once, at the
# top, or again in `chains[[1]]`). Calls listed in `intended` may differ
# (a default that changed on purpose); they are reported apart.
args <- commandArgs(trailingOnly = TRUE)
if (length(args) < 2) stop("usage: Rscript tools/compare-verbs.R OLD_LIB NEW_LIB")

# The calls whose results change on purpose between the builds compared.
intended <- c(
  # top_docs() ranks documents by the default call of every verb, the
  # self-trained one, where it ranked them by the mixture.
  "top_docs default method"
)

script_dir <- dirname(normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))))
calls_file <- file.path(script_dir, "verb-calls.R")

run_build <- function(lib) {
  out <- tempfile(fileext = ".rds")
  code <- sprintf(
    ".libPaths(c(%s, .libPaths())); suppressMessages(library(velmora)); source(%s);
     res <- run_all(); saveRDS(list(lib = find.package('velmora'), res = res), %s)",
    deparse(normalizePath(lib)), deparse(calls_file), deparse(out))
  status <- system2(file.path(R.home("bin"), "Rscript"), c("-e", shQuote(code)))
  if (status != 0) stop("the run with ", lib, " failed")
  readRDS(out)
}


old <- run_build(args[1])
new <- run_build(args[2])
cat("old build:", old$lib, "\nnew build:", new$lib, "\n")
names_all <- union(names(old$res), names(new$res))
only <- setdiff(names_all, intersect(names(old$res), names(new$res)))
common <- intersect(names(old$res), names(new$res))
same <- vapply(common, function(n) identical(old$res[[n]], new$res[[n]]), TRUE)
is_intended <- vapply(common, function(n) any(endsWith(n, intended)), TRUE)
differ <- common[!same & !is_intended]
changed <- common[!same & is_intended]
cat(sprintf("%d calls: %d identical, %d different, %d changed on purpose, %d in one build only\n",
  length(names_all), sum(same), length(differ), length(changed), length(only)))
if (length(changed)) cat("changed on purpose:", paste(changed, collapse = "; "), "\n")
if (length(only)) cat("in one build only:", paste(only, collapse = "; "), "\n")
if (length(differ)) {
  cat("different:\n")
  for (n in differ) {
    a <- old$res[[n]]
    b <- new$res[[n]]
    parts <- names(a)[!vapply(names(a), function(k) identical(a[[k]], b[[k]]), TRUE)]
    cat(sprintf("  %s (%s)\n", n, paste(parts, collapse = ", ")))
  }
  quit(status = 1)
}
