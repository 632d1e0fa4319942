#!/usr/bin/env bash
# Builds the source package (R CMD build, vignettes included) where R sees
# only the packages a fresh machine has after installing velmora's hard
# dependencies: the Imports and LinkingTo packages, knitr and rmarkdown, what
# they need in turn, and R's own library. A vignette chunk or inline
# expression that needs a suggested package without a guard fails here,
# whatever else this machine has installed.
#
#   bash tools/build-minimal.sh        # the tarball goes to build/minimal/
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
RSCRIPT=${RSCRIPT:-Rscript}
R=${R:-R}
OUT=$ROOT/build/minimal
LIB=$OUT/lib

rm -rf "$OUT"
mkdir -p "$LIB" "$OUT/build"

# The library holds links to the installed packages, so nothing is installed.
$RSCRIPT - "$LIB" <<'EOF'
lib <- commandArgs(trailingOnly = TRUE)[1L]
desc <- read.dcf("DESCRIPTION", fields = c("Imports", "LinkingTo"))
wanted <- unlist(lapply(desc, function(field) {
  if (is.na(field)) return(character())
  trimws(sub("[(].*", "", strsplit(field, ",")[[1L]]))
}))
wanted <- c(wanted[nzchar(wanted)], "knitr", "rmarkdown")
db <- installed.packages()
needed <- unique(c(wanted, unlist(tools::package_dependencies(wanted, db = db,
  which = c("Depends", "Imports", "LinkingTo"), recursive = TRUE))))
missing <- setdiff(needed, rownames(db))
if (length(missing) > 0L) {
  stop("not installed: ", paste(missing, collapse = ", "), " (run make deps)")
}
# R's own library stays on the path anyway.
needed <- setdiff(needed, rownames(installed.packages(.Library)))
for (p in needed) {
  file.symlink(file.path(db[p, "LibPath"], p), file.path(lib, p))
}
cat(sprintf("build-minimal: %d packages besides R's own library: %s\n",
  length(needed), paste(sort(needed), collapse = " ")))
EOF

# Only that library and R's own: the site and user libraries are cut off.
cd "$OUT/build"
if ! env R_LIBS="$LIB" R_LIBS_USER="$OUT/none" R_LIBS_SITE="$OUT/none" \
  $R CMD build --no-manual "$ROOT" > "$OUT/build.log" 2>&1; then
  tail -n 30 "$OUT/build.log"
  echo "build-minimal: R CMD build failed with only the hard dependencies installed ($OUT/build.log)" >&2
  exit 1
fi
tarball=$(ls velmora_*.tar.gz)
# Every vignette must be in the tarball, built.
contents=$(tar -tzf "$tarball")
for src in "$ROOT"/vignettes/*.Rmd; do
  name=$(basename "$src" .Rmd)
  if ! grep -qx "velmora/inst/doc/$name.html" <<< "$contents"; then
    echo "build-minimal: the vignette $name was not built ($OUT/build.log)" >&2
    exit 1
  fi
done
echo "build-minimal: $OUT/build/$tarball built with only the hard dependencies"
