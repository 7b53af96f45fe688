#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build" -G Ninja -DBUILD_TESTING=ON
cmake --build "$top/build"
ctest --test-dir "$top/build" --output-on-failure -j "$(nproc)"
