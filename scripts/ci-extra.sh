#!/usr/bin/env bash
# Extra checks for CI: the layout of the sources, the suite under
# sanitizers, the job's threads under ThreadSanitizer, a scan of the test
# output for secrets, then the fuzz targets built with clang and run for
# about a minute each from the checked-in seeds.
# Any report, crash or compiler warning fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/check-format.sh

# The whole suite again under ASan/UBSan, the job's threads under
# ThreadSanitizer, then what the runs printed is scanned for the tests'
# passwords.
scripts/ci-sanitize.sh
scripts/ci-tsan.sh
scripts/ci-scan-secrets.sh build/Testing/Temporary/LastTest.log \
  build-asan/Testing/Temporary/LastTest.log build-tsan/Testing/Temporary/LastTest.log

dir=fuzz-build
seconds="${TOLVA_FUZZ_SECONDS:-60}"

command -v clang++ >/dev/null || { echo "ci-extra: clang++ is missing" >&2; exit 1; }

if [ ! -f "$dir/CMakeCache.txt" ]; then
  # Without precompiled headers: the one build where an engine source that
  # lacks an include of its own fails.
  CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTOLVA_FUZZ=ON -DTOLVA_BENCH=OFF -DTOLVA_WERROR=ON -DTOLVA_PCH=OFF
fi

shopt -s nullglob
targets=()
for src in fuzz/fuzz_*.cpp; do
  targets+=("$(basename "$src" .cpp)")
done
if ((${#targets[@]} == 0)); then
  echo "ci-extra: no fuzz targets"
  exit 0
fi
cmake --build "$dir" -j"$(nproc)" --target "${targets[@]}"

# The reader restores into a temporary folder; memory-backed is much faster.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi

for name in "${targets[@]}"; do
  # New inputs go to a scratch corpus, so the checked-in seeds stay as they are.
  work="$dir/corpus-$name"
  artifacts="$dir/artifacts-$name"
  mkdir -p "$work" "$artifacts"
  log="$dir/$name.log"
  echo "ci-extra: fuzzing $name for ${seconds}s"
  status=0
  "$dir/fuzz/$name" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
    -artifact_prefix="$artifacts/" "$work" fuzz/corpus >"$log" 2>&1 || status=$?
  if ((status != 0)); then
    echo "ci-extra: $name failed with status $status" >&2
    # The job's own failure lines are expected; show what the fuzzer said.
    grep -v -E '^(Cannot |文件不是|无法|路径)' "$log" | tail -n 80 >&2 || true
    exit "$status"
  fi
  grep -E '^(#[0-9]+ +DONE|Done [0-9]+ runs)' "$log" | tail -n 1 || true
done
echo "ci-extra: fuzzing passed"
