#!/usr/bin/env bash
# Builds Release into build-release/ and runs every benchmark, then prints
# one table of the figures and the ratios. Each benchmark's full output is
# kept in build-release/bench-logs/. Generated data goes to $TMPDIR (or
# /tmp) and is removed by each benchmark when it ends.
#   TOLVA_BENCH_ROUNDS=N   best of N runs per contender (default 3)
set -euo pipefail
cd "$(dirname "$0")/.."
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
