#!/usr/bin/env bash
# Builds Release into build-release/ and runs every benchmark, then prints
# one table of the figures and the ratios. Each benchmark's full output is
# kept in build-release/bench-logs/. Generated data goes to $TMPDIR (or
# /tmp) and is removed by each benchmark when it ends. The job is compared
# with 7-Zip (7zz, Debian package 7zip, installed here when missing),
# tar with openssl, and cp.
#   TOLVA_BENCH_ROUNDS=N   best of N runs per contender (default 3)
set -euo pipefail
cd "$(dirname "$0")/.."

# Installs the Debian package that brings a contender when its command is
# missing; a benchmark leaves out the rows of a contender it cannot find.
need() {
  local cmd=$1 package=$2
  command -v "$cmd" >/dev/null 2>&1 && return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "== installing $package for $cmd" >&2
  "${sudo[@]}" apt-get install -y "$package" >&2 ||
    { "${sudo[@]}" apt-get update >&2 && "${sudo[@]}" apt-get install -y "$package" >&2; } ||
    echo "   $package could not be installed; its rows are left out" >&2
}
need 7zz 7zip
need openssl openssl
need tar tar
dir=build-release
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DTOLVA_BENCH=ON
fi
cmake --build "$dir" -j"$(nproc)"

logs="$dir/bench-logs"
mkdir -p "$logs"
rows="$logs/table.txt"
: > "$rows"
status=0
for exe in "$dir"/bench/bench_*; do
  [ -x "$exe" ] && [ -f "$exe" ] || continue
  name=$(basename "$exe")
  echo "== $name" >&2
  if ! "$exe" > "$logs/$name.log" 2> "$logs/$name.err"; then
    echo "   $name failed; see $logs/$name.err" >&2
    status=1
  fi
  grep '^TABLE|' "$logs/$name.log" | cut -d'|' -f2- >> "$rows" || true
done

echo
{
  echo "work|compared with|figures|ratio|target|verdict"
  echo "---|---|---|---|---|---"
  cat "$rows"
} | awk -F'|' '
  { for (i = 1; i <= NF; i++) { cell[NR, i] = $i; if (length($i) > w[i]) w[i] = length($i) }
    if (NF > n) n = NF; rowsSeen = NR }
  END {
    for (r = 1; r <= rowsSeen; r++) {
      line = "|"
      for (i = 1; i <= n; i++) {
        c = cell[r, i]
        if (r == 2) { c = ""; while (length(c) < w[i]) c = c "-" }
        line = line " " sprintf("%-" w[i] "s", c) " |"
      }
      print line
    }
  }'
exit $status
