#!/usr/bin/env bash
# Installs what is missing, builds and runs the tests, part by part:
#
#   plain       the plain build and its whole suite (build/)
#   sanitizers  the same suite under AddressSanitizer and
#               UndefinedBehaviorSanitizer (build-sanitize/)
#   tsan        the threaded, permutation and RDA tests under
#               ThreadSanitizer (build-tsan/)
#   python      the Python package built into a scratch venv, with its tests
#   r           the R package under R CMD check with its tests (build-r/)
#   windows     the Windows build, its ZIP, and a run under Wine (build-windows/)
#   fuzz        bounded runs of the reader's and the table reader's fuzzers (build-fuzz/)
#
#   bash scripts/test.sh [PART...]     all of them by default, in this order
#
# Each part installs only the Debian packages it needs, so that one part
# runs on a fresh machine without the others' (install-deps.sh asks
# apt-get only for what is missing).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"
all_parts=(plain python sanitizers tsan r windows fuzz)
usage="usage: $0 [PART...], PART one of: ${all_parts[*]}"
for part in "$@"; do
  [[ " ${all_parts[*]} " == *" $part "* ]] || { echo "$usage" >&2; exit 2; }
done
[ $# -gt 0 ] || set -- "${all_parts[@]}"

# The sanitizers' run-times want the address layout they were made for:
# without address randomization they start on any kernel.
fixed_layout=()
if setarch "$(uname -m)" -R true 2> /dev/null; then
  fixed_layout=(setarch "$(uname -m)" -R)
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# What the whole suite calls beyond the compiler: R with vegan and
# data.table (round trips, the comparisons with vegan), cpp11 and testthat
# (the R package's tests), pandas (exports), a browser and its fonts (the
# biplot's layout), xmllint (the SVG), groff and dpkg-dev (the manual page
# and the Debian package).
suite_packages=(dpkg-dev groff-base r-base-core r-cran-data.table r-cran-vegan r-cran-permute r-cran-cpp11
  r-cran-decor r-cran-desc r-cran-brio r-cran-glue r-cran-cli r-cran-tibble r-cran-vctrs r-cran-withr
  r-cran-testthat r-cran-robust r-cran-jsonlite pkg-config python3-pandas chromium fonts-dejavu-core
  libxml2-utils)
r_packages=(r-base-core r-cran-vegan r-cran-permute r-cran-cpp11 r-cran-decor r-cran-desc r-cran-brio
  r-cran-glue r-cran-cli r-cran-tibble r-cran-vctrs r-cran-withr r-cran-testthat pkg-config zlib1g-dev plink1.9)

# The plain build's configuration, shared by the parts that compare with
# its program, so that none of them changes its CMake cache.
configure_plain() {
  cmake -S "$top" -B "$top/build" -G Ninja -DBUILD_TESTING=ON -DSPECIES_SCORES_BENCHMARKS=ON
}

part_plain() {
  "$top/scripts/install-deps.sh" "${suite_packages[@]}"
  configure_plain
  cmake --build "$top/build"
  ctest --test-dir "$top/build" --output-on-failure -j "$jobs"
}

part_sanitizers() {
  "$top/scripts/install-deps.sh" "${suite_packages[@]}"
  cmake -S "$top" -B "$top/build-sanitize" -G Ninja -DBUILD_TESTING=ON -DSPECIES_SCORES_SANITIZE=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build "$top/build-sanitize"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "${fixed_layout[@]}" ctest --test-dir "$top/build-sanitize" --output-on-failure -j "$jobs"
}

# The tests that run work over threads: the thread pool, the chunked
# reader, the RDA and its permutation tests (in process and through the
# program), and the example run's files. The comparisons with vegan are
# left to the other builds: they would spend their time in R.
part_tsan() {
  "$top/scripts/install-deps.sh"
  cmake -S "$top" -B "$top/build-tsan" -G Ninja -DBUILD_TESTING=ON -DSPECIES_SCORES_TSAN=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build "$top/build-tsan" --target species_scores_tests species-scores
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    "${fixed_layout[@]}" ctest --test-dir "$top/build-tsan" --output-on-failure -j "$jobs" \
    -R '^(Threads|ChunkedTable|Rda|RdaCommandLine|Permutations|GenotypeReaders|LocusFilters|GenomeScan|GenomeScanCommandLine|ScanFile|OutlierLoci)\.|^Example\.OutputsAreTheGoldenFiles$' \
    -E 'WithVegan$|WithRobust$'
}

# The Python package: built from the same pipeline into a scratch venv,
# its tests comparing it with the plain build's program.
part_python() {
  "$top/scripts/install-deps.sh" python3-dev python3-venv python3-pybind11 python3-setuptools python3-numpy \
    python3-pandas python3-pytest python3-skbio python3-matplotlib zlib1g-dev
  configure_plain
  cmake --build "$top/build" --target species-scores
  bash "$top/scripts/test-python.sh" "$top/build"
}

# The R package: built from the same core, checked with its tests, which
# compare it with the plain build's program (NOT_CRAN: testthat skips the
# snapshots without it).
part_r() {
  "$top/scripts/install-deps.sh" "${r_packages[@]}"
  configure_plain
  cmake --build "$top/build" --target species-scores
  bash "$top/scripts/build-r-package.sh" "$top/build-r" > /dev/null
  (cd "$top/build-r" && NOT_CRAN=true SPECIES_SCORES_PROGRAM="$top/build/species-scores" _R_CHECK_FORCE_SUGGESTS_=false \
    R CMD check --no-manual speciesscores_*.tar.gz > check.log 2>&1) || { tail -n 60 "$top/build-r/check.log"; exit 1; }
  if grep -qE '^\* .*\.\.\. (WARNING|ERROR)' "$top/build-r/check.log"; then
    grep -B2 -A20 -E '\.\.\. (WARNING|ERROR)' "$top/build-r/check.log"
    echo "R CMD check: warnings or errors"
    exit 1
  fi
  grep -E '^Status:' "$top/build-r/check.log"
}

# The Windows program: cross-built, packaged, and run under Wine against
# the plain build's program.
part_windows() {
  "$top/scripts/install-deps.sh" g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 mandoc
  configure_plain
  cmake --build "$top/build" --target species-scores
  cmake -S "$top" -B "$top/build-windows" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" \
    -DBUILD_TESTING=OFF
  cmake --build "$top/build-windows"
  (cd "$top/build-windows" && cpack -G ZIP > /dev/null)
  local zip="$top/build-windows/species-scores-1.0.0-win64.zip" listing file
  listing="$(cmake -E tar tf "$zip")"
  for file in species-scores.exe README.md species-scores.html examples/species.txt examples/fitted-site-scores.txt \
      examples/answers.txt examples/env.csv; do
    grep -qx "species-scores-1.0.0-win64/$file" <<< "$listing" || { echo "the ZIP lacks $file"; exit 1; }
  done
  echo "Windows ZIP: complete"
  bash "$top/tests/windows/wine_test.sh" "$top/build/species-scores" "$top/build-windows/species-scores.exe" "$top"
}

# A bounded run of one fuzzer from its committed seeds; no single
# allocation above 64 MB.
fuzz() { # fuzzer, seeds
  local name="$1" seeds="$2" crash
  mkdir -p "$work/$name"
  if ! ASAN_OPTIONS=quarantine_size_mb=16 "${fixed_layout[@]}" "$top/build-fuzz/tests/fuzz/$name" \
      -max_total_time="${FUZZ_SECONDS:-60}" -rss_limit_mb=512 -malloc_limit_mb=64 -max_len=4096 \
      -print_final_stats=1 -artifact_prefix="$work/$name-" "$work/$name" "$seeds" > "$work/$name.log" 2>&1; then
    tail -n 60 "$work/$name.log"
    for crash in "$work/$name"-crash-* "$work/$name"-leak-* "$work/$name"-oom-* "$work/$name"-timeout-*; do
      [ -e "$crash" ] && { echo "input that failed: $crash"; od -c "$crash" | head -n 20; }
    done
    echo "fuzzing $name: FAILED"
    exit 1
  fi
  grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$work/$name.log"
  echo "fuzzing $name: no failure"
}

part_fuzz() {
  "$top/scripts/install-deps.sh" clang libclang-rt-14-dev
  CC=clang CXX=clang++ cmake -S "$top" -B "$top/build-fuzz" -G Ninja -DBUILD_TESTING=OFF -DSPECIES_SCORES_FUZZ=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build "$top/build-fuzz" --target reader_fuzzer table_fuzzer
  fuzz reader_fuzzer "$top/tests/fuzz/corpus"
  fuzz table_fuzzer "$top/tests/fuzz/table-corpus"
}

for part in "$@"; do
  echo "== $part"
  "part_$part"
done
