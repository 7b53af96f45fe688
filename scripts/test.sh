#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite:
# the plain build, the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, the threaded tests under ThreadSanitizer,
# the R package under R CMD check, the Windows build under Wine, and
# bounded runs of the reader's and the table reader's fuzzers.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"
# The sanitizers' run-times want the address layout they were made for:
# without address randomization they start on any kernel.
fixed_layout=()
if setarch "$(uname -m)" -R true 2> /dev/null; then
  fixed_layout=(setarch "$(uname -m)" -R)
fi
"$top/scripts/install-deps.sh" clang libclang-rt-14-dev dpkg-dev groff-base r-base-core r-cran-data.table r-cran-vegan \
  r-cran-permute r-cran-cpp11 r-cran-decor r-cran-desc r-cran-brio r-cran-glue r-cran-cli r-cran-tibble \
  r-cran-vctrs r-cran-withr r-cran-testthat pkg-config python3-pandas \
  chromium fonts-dejavu-core libxml2-utils g++-mingw-w64-x86-64-posix wine64 mandoc

cmake -S "$top" -B "$top/build" -G Ninja -DBUILD_TESTING=ON -DSPECIES_SCORES_BENCHMARKS=ON
cmake --build "$top/build"
ctest --test-dir "$top/build" --output-on-failure -j "$jobs"

cmake -S "$top" -B "$top/build-sanitize" -G Ninja -DBUILD_TESTING=ON -DSPECIES_SCORES_SANITIZE=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$top/build-sanitize"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "${fixed_layout[@]}" ctest --test-dir "$top/build-sanitize" --output-on-failure -j "$jobs"

# The threaded tests under ThreadSanitizer.
cmake -S "$top" -B "$top/build-tsan" -G Ninja -DBUILD_TESTING=ON -DSPECIES_SCORES_TSAN=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$top/build-tsan" --target species_scores_tests species-scores genotype_probe
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  "${fixed_layout[@]}" ctest --test-dir "$top/build-tsan" --output-on-failure -j "$jobs" \
  -R '^(Threads|ChunkedTable|GenotypeReaders|LocusFilters)\.|^Rda\.SameBits'

# The R package: built from the same core, checked with its tests, which
# compare it with the program built above.
bash "$top/scripts/build-r-package.sh" "$top/build-r" > /dev/null
(cd "$top/build-r" && SPECIES_SCORES_PROGRAM="$top/build/species-scores" _R_CHECK_FORCE_SUGGESTS_=false \
  R CMD check --no-manual speciesscores_*.tar.gz > check.log 2>&1) || { tail -n 60 "$top/build-r/check.log"; exit 1; }
if grep -qE '^\* .*\.\.\. (WARNING|ERROR)' "$top/build-r/check.log"; then
  grep -B2 -A20 -E '\.\.\. (WARNING|ERROR)' "$top/build-r/check.log"
  echo "R CMD check: warnings or errors"
  exit 1
fi
grep -E '^Status:' "$top/build-r/check.log"

# The Windows program: cross-built, packaged, and run under Wine against
# the Linux build.
cmake -S "$top" -B "$top/build-windows" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" \
  -DBUILD_TESTING=OFF
cmake --build "$top/build-windows"
(cd "$top/build-windows" && cpack -G ZIP > /dev/null)
zip="$top/build-windows/species-scores-1.0.0-win64.zip"
listing="$(cmake -E tar tf "$zip")"
for file in species-scores.exe README.md species-scores.html examples/species.txt examples/fitted-site-scores.txt \
    examples/answers.txt; do
  grep -qx "species-scores-1.0.0-win64/$file" <<< "$listing" || { echo "the ZIP lacks $file"; exit 1; }
done
echo "Windows ZIP: complete"
bash "$top/tests/windows/wine_test.sh" "$top/build/species-scores" "$top/build-windows/species-scores.exe" "$top"

CC=clang CXX=clang++ cmake -S "$top" -B "$top/build-fuzz" -G Ninja -DBUILD_TESTING=OFF -DSPECIES_SCORES_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$top/build-fuzz" --target reader_fuzzer table_fuzzer
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# A bounded run of one fuzzer from its committed seeds; no single
# allocation above 64 MB.
fuzz() { # fuzzer, seeds
  local name="$1" seeds="$2"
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
fuzz reader_fuzzer "$top/tests/fuzz/corpus"
fuzz table_fuzzer "$top/tests/fuzz/table-corpus"
