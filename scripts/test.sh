#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite:
# the plain build, the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, and a bounded run of the reader's fuzzer.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"
"$top/scripts/install-deps.sh" clang libclang-rt-14-dev

cmake -S "$top" -B "$top/build" -G Ninja -DBUILD_TESTING=ON
cmake --build "$top/build"
ctest --test-dir "$top/build" --output-on-failure -j "$jobs"

cmake -S "$top" -B "$top/build-sanitize" -G Ninja -DBUILD_TESTING=ON -DSPECIES_SCORES_SANITIZE=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$top/build-sanitize"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$top/build-sanitize" --output-on-failure -j "$jobs"

CC=clang CXX=clang++ cmake -S "$top" -B "$top/build-fuzz" -G Ninja -DBUILD_TESTING=OFF -DSPECIES_SCORES_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$top/build-fuzz" --target reader_fuzzer
corpus="$(mktemp -d)"
trap 'rm -rf "$corpus"' EXIT
"$top/build-fuzz/tests/fuzz/reader_fuzzer" -max_total_time="${FUZZ_SECONDS:-60}" -rss_limit_mb=1024 \
  -max_len=4096 -print_final_stats=1 "$corpus" "$top/tests/fuzz/corpus"
echo "fuzzing: no failure"
