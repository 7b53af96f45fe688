#!/usr/bin/env bash
# Installs the build into a scratch prefix and builds the Debian package,
# with the README's commands, then runs the packaged program on the example
# data: it must give what the built program gives.
set -euo pipefail
build="$1"
source="$2"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# cmake --install, into a scratch prefix.
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
for f in bin/species-scores share/man/man1/species-scores.1.gz share/doc/species-scores/examples/species.txt \
         share/doc/species-scores/examples/fitted-site-scores.txt share/doc/species-scores/examples/answers.txt; do
  [ -e "$scratch/prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done

# Every command-line example of the manual runs on the installed example
# data, and every example file it names is installed.
mkdir "$scratch/manual"
cp "$scratch/prefix/share/doc/species-scores/examples/"* "$scratch/manual/"
python3 - "$source/doc/species-scores.1" > "$scratch/manual-examples.sh" <<'PY'
import sys
lines = open(sys.argv[1]).read().split("\n")
i = 0
while i < len(lines):
    if lines[i].startswith("$ species-scores \\-"):
        command = lines[i][2:]
        while command.endswith("\\e"):
            i += 1
            command = command[:-2] + " " + lines[i].strip()
        print(command.replace("\\-", "-"))
    i += 1
PY
[ "$(wc -l < "$scratch/manual-examples.sh")" -ge 2 ] || { echo "the manual's examples were not found"; exit 1; }
(cd "$scratch/manual" && PATH="$build:$PATH" bash -e -x "$scratch/manual-examples.sh" > /dev/null 2>&1) ||
  { echo "a command-line example of the manual fails:"; cat "$scratch/manual-examples.sh"; exit 1; }
for f in $(sed -n '/^holds these files:/,/^\.SH/s/^\.I \(.*\)/\1/p' "$source/doc/species-scores.1" | sed 's/\\-/-/g'); do
  [ -e "$scratch/prefix/share/doc/species-scores/examples/$f" ] || { echo "the manual names $f, not installed"; exit 1; }
done

# The manual renders without a warning.
warnings="$(groff -ww -z -man "$source/doc/species-scores.1" 2>&1)"
[ -z "$warnings" ] || { echo "$warnings"; exit 1; }

# The Debian package, and nothing it depends on beyond the C and C++ run-time
# and zlib (the genotype readers inflate gzip- and bgzip-compressed VCF).
cpack --config "$build/CPackConfig.cmake" -B "$scratch/package" >/dev/null
deb=("$scratch"/package/species-scores_*_*.deb)
[ -f "${deb[0]}" ] || { echo "no package named species-scores_<version>_<arch>.deb"; ls "$scratch/package"; exit 1; }
depends="$(dpkg-deb -f "${deb[0]}" Depends)"
echo "Depends: $depends"
for dep in $(echo "$depends" | tr ',' '\n' | sed 's/(.*//; s/ //g'); do
  case "$dep" in libc6|libgcc-s1|libstdc++6|zlib1g) ;; *) echo "unexpected dependency: $dep"; exit 1 ;; esac
done

# The manual inside the package is gzipped and is the roff source.
dpkg-deb -x "${deb[0]}" "$scratch/root"
gzip -dc "$scratch/root/usr/share/man/man1/species-scores.1.gz" | cmp - "$source/doc/species-scores.1"

# The packaged program, unpacked into a scratch folder, on the example data.
examples="$scratch/root/usr/share/doc/species-scores/examples"
mkdir "$scratch/packaged" "$scratch/built"
for run in packaged built; do
  cp "$examples/species.txt" "$examples/fitted-site-scores.txt" "$scratch/$run/"
done
(cd "$scratch/packaged" && "$scratch/root/usr/bin/species-scores" < "$examples/answers.txt" > transcript.txt)
(cd "$scratch/built" && "$build/species-scores" < "$source/examples/answers.txt" > transcript.txt)
cmp "$scratch/packaged/species-scores.txt" "$scratch/built/species-scores.txt"
cmp "$scratch/packaged/transcript.txt" "$scratch/built/transcript.txt"
[ -s "$scratch/packaged/species-scores.txt" ]
echo "installed, packaged and run: $(basename "${deb[0]}")"
