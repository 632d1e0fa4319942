#!/usr/bin/env bash
# Installs the R packages velmora needs to build, test and check, when they
# are missing: from Debian's prebuilt r-cran-* packages when running as root
# on Debian, otherwise from CRAN into the user's library.
set -euo pipefail

RSCRIPT=${RSCRIPT:-Rscript}
pkgs="Rcpp RcppArmadillo RcppProgress generics Matrix clue ggplot2 slam SnowballC tm testthat processx knitr rmarkdown future progressr batchtools future.batchtools"

missing=$($RSCRIPT -e "p <- strsplit('$pkgs', ' ')[[1]]; cat(p[!vapply(p, requireNamespace, TRUE, quietly = TRUE)])")
[ -z "$missing" ] && exit 0
echo "Installing missing R packages: $missing"

if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
  debs=""
  for p in $missing; do debs="$debs r-cran-$(echo "$p" | tr '[:upper:]' '[:lower:]')"; done
  export DEBIAN_FRONTEND=noninteractive
  if ! apt-get install -y -qq $debs >/dev/null 2>&1; then
    apt-get update -qq
    apt-get install -y -qq $debs >/dev/null || true
  fi
fi

still=$($RSCRIPT -e "p <- strsplit('$missing', ' ')[[1]]; cat(p[!vapply(p, requireNamespace, TRUE, quietly = TRUE)])")
if [ -n "$still" ]; then
  $RSCRIPT -e "lib <- Sys.getenv('R_LIBS_USER'); dir.create(lib, recursive = TRUE, showWarnings = FALSE);
    install.packages(strsplit('$still', ' ')[[1]], lib = lib, repos = getOption('repos'))"
fi
