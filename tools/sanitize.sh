#!/usr/bin/env bash
# make sanitize: builds the package with AddressSanitizer and
# UndefinedBehaviorSanitizer into build/sanitize-lib, then runs the native
# tests, the R tests and a short bad-input campaign against that build. Any
# sanitizer report fails the run.
#
# R itself is not instrumented, so the ASan runtime is preloaded into every R
# process, and leak detection is off there: R keeps much of its memory until
# exit on purpose. The native test binary is instrumented whole and keeps
# leak detection on. UBSan stops at the first report
# (-fno-sanitize-recover=undefined), so a report cannot be suppressed and
# must be mended; ASan's suppressions file (tools/sanitize-asan.supp) is the
# place for reports that come from outside this package.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
RSCRIPT=${RSCRIPT:-Rscript}
R=${R:-R}
OUT=$ROOT/build/sanitize
LIB=$ROOT/build/sanitize-lib
LOGS=$OUT/reports
CASES=${VELMORA_SANITIZE_CASES:-1000}
FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
start=$(date +%s)

rm -rf "$OUT" "$LIB"
mkdir -p "$OUT/tree" "$LIB" "$LOGS"

# A clean copy of the sources, so that objects of the normal build are
# neither reused here nor overwritten.
tar -cf - --exclude=./build --exclude=./.git --exclude='*.o' --exclude='*.so' \
  --exclude=./tests/native/run_tests --exclude=./tests/native/run_tests_sse2 . | tar -xf - -C "$OUT/tree"

cat > "$OUT/Makevars" <<EOF
CXXFLAGS = -g -O1 $FLAGS
CXX17FLAGS = -g -O1 $FLAGS
LDFLAGS = $FLAGS
EOF

echo "sanitize: building the instrumented package"
R_MAKEVARS_USER="$OUT/Makevars" $R CMD INSTALL --no-test-load -l "$LIB" "$OUT/tree" \
  > "$OUT/install.log" 2>&1 || { cat "$OUT/install.log"; exit 1; }

echo "sanitize: native tests"
ASAN_OPTIONS="log_path=$LOGS/native-asan:detect_leaks=1" \
UBSAN_OPTIONS="log_path=$LOGS/native-ubsan:print_stacktrace=1" \
  make --no-print-directory -C "$OUT/tree/tests/native" \
  CXXFLAGS="-std=c++17 -g -O1 -Wall -Wextra -pedantic $FLAGS" || status=$?

ASAN_RUNTIME=$(${CXX:-g++} -print-file-name=libasan.so)
export LD_PRELOAD=$ASAN_RUNTIME
export ASAN_OPTIONS="log_path=$LOGS/asan:detect_leaks=0:suppressions=$ROOT/tools/sanitize-asan.supp"
export UBSAN_OPTIONS="log_path=$LOGS/ubsan:print_stacktrace=1"
export R_LIBS=$LIB

status=${status:-0}
# The runtime must be in the R process and the package built against it.
$RSCRIPT -e 'library(velmora); maps <- readLines("/proc/self/maps");
  so <- getLoadedDLLs()[["velmora"]][["path"]];
  stopifnot(any(grepl("libasan", maps)), any(grepl("__asan_init|__ubsan_handle",
    system2("nm", c("-D", shQuote(so)), stdout = TRUE))))' \
  || { echo "sanitize: the sanitizer runtime is not active"; exit 1; }
# Tests that set an address-space limit skip themselves under this variable.
export VELMORA_SANITIZE=1
echo "sanitize: R tests"
(cd "$OUT/tree" && $RSCRIPT tools/run-tests.R) || status=$?

echo "sanitize: bad-input campaign ($CASES cases)"
(cd "$OUT/tree" && $RSCRIPT tools/bad-input.R --cases "$CASES" --out "$OUT/bad-input") || status=$?
unset LD_PRELOAD

reports=$(find "$LOGS" -type f | sort)
if [ -n "$reports" ]; then
  echo "sanitize: sanitizer reports:"
  for f in $reports; do echo "== $f"; head -60 "$f"; done
  status=1
fi
echo "sanitize: $(( $(date +%s) - start )) s, $(echo -n "$reports" | grep -c . || true) sanitizer reports"
exit $status
