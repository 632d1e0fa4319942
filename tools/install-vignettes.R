# Builds the vignettes with the package installed in `lib` and installs them
# into it, so that vignette("getting-started", package = "velmora") works after
# `make install`, as after installing a tarball made by `R CMD build`.
#
#   Rscript tools/install-vignettes.R <lib> <out> [render]
#
# With "render", each vignette is knitted into <out> (HTML and the R code of
# its chunks) unless it is newer there than its source, R/ and DESCRIPTION;
# without it, only vignettes already built are installed. R CMD INSTALL of a source tree
# installs no vignettes (there are no built ones in it), hence this step.
args <- commandArgs(trailingOnly = TRUE)
lib <- normalizePath(args[1L], mustWork = TRUE)
out <- args[2L]
render <- identical(args[3L], "render")
pkg_dir <- file.path(lib, "velmora")
sources <- list.files("vignettes", pattern = "[.]Rmd$", full.names = TRUE)
dir.create(out, showWarnings = FALSE, recursive = TRUE)
out <- normalizePath(out)

built <- function(src) {
  base <- file.path(out, sub("[.]Rmd$", "", basename(src)))
  c(html = paste0(base, ".html"), code = paste0(base, ".R"))
}

if (render) {
  if (!requireNamespace("rmarkdown", quietly = TRUE) || !rmarkdown::pandoc_available()) {
    message("rmarkdown or pandoc is missing: the vignettes are not built.")
  } else {
    for (src in sources) {
      files <- built(src)
      # Stale when the vignette or the package's R code or description changed.
      inputs <- c(src, "DESCRIPTION", list.files("R", full.names = TRUE))
      if (all(file.exists(files)) && min(file.mtime(files)) >= max(file.mtime(inputs))) next
      message(sprintf("Building the vignette %s", basename(src)))
      # Knitted in a scratch directory, so that the tree keeps no figures.
      work <- tempfile("vignette")
      dir.create(work)
      file.copy(src, work)
      local <- file.path(work, basename(src))
      rmarkdown::render(local, output_dir = out, quiet = TRUE, envir = new.env())
      knitr::purl(local, output = files[["code"]], quiet = TRUE)
      unlink(work, recursive = TRUE)
    }
  }
}

ready <- Filter(function(src) all(file.exists(built(src))), sources)
if (length(ready) > 0L && dir.exists(pkg_dir)) {
  doc <- file.path(pkg_dir, "doc")
  dir.create(doc, showWarnings = FALSE)
  file.copy(unlist(lapply(ready, built)), doc, overwrite = TRUE)
  # The installer's own indexing step: copies the sources next to the outputs
  # and writes Meta/vignette.rds and doc/index.html.
  tools:::.install_package_vignettes2(".", pkg_dir, "UTF-8")
}
