#!/usr/bin/env bash
# Stages the R package speciesscores and builds its source tarball in OUTDIR:
# the package's own files from r/speciesscores, the core's sources that it
# compiles (copied from src/, never kept twice), and the registration of
# its C++ functions that cpp11 writes; then R CMD build.
#
#   bash scripts/build-r-package.sh OUTDIR   ->  OUTDIR/speciesscores_VERSION.tar.gz
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
[ $# -eq 1 ] || { echo "usage: $0 OUTDIR" >&2; exit 2; }
out="$(realpath -m "$1")"
mkdir -p "$out"
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
cp -r "$top/r/speciesscores" "$stage/"
pkg="$stage/speciesscores"

# The pipeline and what it needs, from the one list CMake builds them from
# too, and the headers of their layers.
mapfile -t sources < <(sed -n 's/^[a-z]* //p' "$top/src/pipeline-sources.txt")
# The platform parts the genotype readers open and seek files through,
# which the list leaves to each build: the POSIX ones, for Linux and macOS.
sources+=(system/utf8_files_posix.cpp system/large_files_posix.cpp)
headers=(core/*.h genome/*.h job/*.h rda/*.h report/*.h system/*.h table/*.h)
cd "$top/src"
for file in "${sources[@]}" ${headers[@]}; do
  mkdir -p "$pkg/src/$(dirname "$file")"
  cp "$file" "$pkg/src/$file"
done
objects="${sources[*]//.cpp/.o}"
sed -i "s|@CORE_OBJECTS@|$objects|" "$pkg/src/Makevars.in"
(cd "$pkg" && Rscript -e 'cpp11::cpp_register(quiet = TRUE)')
(cd "$out" && R CMD build --no-manual "$pkg")
ls "$out"/speciesscores_*.tar.gz
