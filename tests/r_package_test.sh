#!/usr/bin/env bash
# The R package's testthat tests, against the program just built: the
# package is built by scripts/build-r-package.sh and installed into a
# scratch library, and its tests run from a scratch copy, so that a
# failed snapshot leaves nothing in the source tree. Without R, cpp11 or
# testthat there is nothing to build or run it with: the test is skipped
# (status 77).
#
#   bash tests/r_package_test.sh PROGRAM SOURCE_DIR
set -euo pipefail
program="$(realpath "$1")"
top="$(realpath "$2")"
skip=77
command -v Rscript > /dev/null || { echo "skipped: no R (Debian: r-base-core)"; exit "$skip"; }
for package in cpp11 decor testthat; do
  Rscript -e "quit(status = !requireNamespace('$package', quietly = TRUE))" > /dev/null 2>&1 ||
    { echo "skipped: no R package $package (Debian: r-cran-$package)"; exit "$skip"; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
bash "$top/scripts/build-r-package.sh" "$work/package" > "$work/build.log" 2>&1 ||
  { cat "$work/build.log"; echo "the R package did not build"; exit 1; }
mkdir "$work/library"
MAKEFLAGS="-j$(nproc)" R CMD INSTALL --no-docs --no-html -l "$work/library" "$work/package"/speciesscores_*.tar.gz \
  > "$work/install.log" 2>&1 || { tail -n 60 "$work/install.log"; echo "the R package did not install"; exit 1; }
cp -r "$top/r/speciesscores/tests" "$work/tests"
# NOT_CRAN: testthat skips the snapshots without it.
cd "$work/tests/testthat"
NOT_CRAN=true R_LIBS="$work/library" SPECIES_SCORES_PROGRAM="$program" Rscript -e '
  library(testthat)
  test_dir(".", package = "speciesscores", load_package = "installed", reporter = "summary",
           stop_on_failure = TRUE, stop_on_warning = TRUE)'
