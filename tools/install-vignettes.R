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

failed <- character()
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
      # A vignette that fails leaves no output (an older one would be
      # installed as if current), and the others are still built.
      done <- tryCatch({
        rmarkdown::render(local, output_dir = out, quiet = TRUE, envir = new.env())
        knitr::purl(local, output = files[["code"]], quiet = TRUE)
        TRUE
      }, error = function(e) {
        message(sprintf("The vignette %s failed: %s", basename(src), conditionMessage(e)))
        FALSE
      })
      if (!done) {
        unlink(files)
        failed <- c(failed, basename(src))
      }
      unlink(work, recursive = TRUE)
    }
  }
}

ready <- Filter(function(src) all(file.exists(built(src))), sources)
if (length(ready) > 0L && dir.exists(pkg_dir)) {
  doc <- file.path(pkg_dir, "doc")
  dir.create(doc, showWarnings = FALSE)
  not_ready <- sub("[.]Rmd$", "", basename(setdiff(sources, ready)))
  unlink(file.path(doc, outer(not_ready, c(".Rmd", ".html", ".R"), paste0)))
  file.copy(unlist(lapply(ready, built)), doc, overwrite = TRUE)
  # The installer's own indexing step: copies the sources next to the outputs
  # and writes Meta/vignette.rds and doc/index.html. It is shown only the
  # vignettes that were built: one source without its output would leave
  # every vignette out of the index.
  index_dir <- tempfile("index")
  dir.create(file.path(index_dir, "vignettes"), recursive = TRUE)
  file.copy("DESCRIPTION", index_dir)
  file.copy(ready, file.path(index_dir, "vignettes"))
  tools:::.install_package_vignettes2(index_dir, pkg_dir, "UTF-8")
  unlink(index_dir, recursive = TRUE)
}
if (length(failed) > 0L) {
  message(sprintf("Not installed: %s; the other vignettes are.", paste(failed, collapse = ", ")))
  quit(status = 1L)
}
