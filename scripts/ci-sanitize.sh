#!/usr/bin/env bash
# Builds the test suite with AddressSanitizer and UndefinedBehaviorSanitizer
# into build-asan/ and runs it there. A sanitizer report fails the run. The
# whole output of every test stays in
# build-asan/Testing/Temporary/LastTest.log for the secrets scan.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build-asan
werror=OFF
if [ -n "${CI:-}" ]; then werror=ON; fi
if [ ! -f "$dir/CMakeCache.txt" ]; then
  # -O1 as the sanitizers advise, and line tables, which is all that their
  # stack traces read: together they halve the compile time of -O2 -g.
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVA_SANITIZE=ON -DTOLVA_BENCH=OFF \
    -DTOLVA_WERROR="$werror" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
fi
# Only what the suite runs: no benchmarks, no program.
cmake --build "$dir" -j"$(nproc)" --target tolva_tests

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# Leaks of Qt's and fontconfig's own globals only; never the program's code.
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-qt.supp:print_suppressions=0"

status=0
(cd "$dir" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)") || status=$?

# A report in a helper process that a test killed or whose failure it took
# in its stride still counts.
log="$dir/Testing/Temporary/LastTest.log"
if [ ! -f "$log" ]; then
  echo "ci-sanitize: no test log at $log" >&2
  exit 1
fi
if grep -a -n -E 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:|SUMMARY: (AddressSanitizer|UndefinedBehaviorSanitizer|LeakSanitizer)' "$log" >&2; then
  echo "ci-sanitize: sanitizer reports in $log" >&2
  exit 1
fi
if ((status != 0)); then
  echo "ci-sanitize: tests failed under the sanitizers" >&2
  exit "$status"
fi
echo "ci-sanitize: passed"
