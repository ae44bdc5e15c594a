#!/usr/bin/env bash
# Builds the engine's job and fault tests with ThreadSanitizer into
# build-tsan/ and runs them there. Any report with a frame in the program's
# own code (its sources and tests, or one of its test executables where a
# frame has no name) fails the run, as does a failing test. What an
# uninstrumented Qt reports about its own work is suppressed by
# scripts/tsan-qt.supp. The whole output stays in
# build-tsan/Testing/Temporary/LastTest.log.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
dir=build-tsan

# The tests that run the job's threads: the job itself, its faults and stop
# points, the stoppable thread, the read-ahead's queue and arena, the
# write-back and the relay of the job's reports. tst_faults runs faulthelper.
tests=(tst_aheadqueue tst_craftedcontainers tst_encryptthread tst_encryptthreadfaults tst_faults
  tst_reportrelay tst_runarena tst_stopablethread tst_stoppoints tst_writeback)

werror=OFF
if [ -n "${CI:-}" ]; then werror=ON; fi
if [ ! -f "$dir/CMakeCache.txt" ]; then
  # GCC's runtime: clang 14's takes the clone() that QProcess starts a
  # process with for a fork, and aborts in it. -O1 and line tables, as for
  # the other sanitizers.
  CC=gcc CXX=g++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVA_TSAN=ON \
    -DTOLVA_BENCH=OFF -DTOLVA_WERROR="$werror" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
else
  # A test added since knows no target until the sources are globbed again.
  cmake "$dir" >/dev/null
fi
# Only the engine, the test support and these tests: no program, no widgets.
cmake --build "$dir" -j"$(nproc)" --target "${tests[@]}" faulthelper

# exitcode=0: a report does not fail its test by itself, so that one in a
# helper process reaches the log like any other and is judged below.
# die_after_fork=0: QProcess forks a test with threads, and the child execs.
export TSAN_OPTIONS="suppressions=$root/scripts/tsan-qt.supp:exitcode=0:die_after_fork=0"

pattern="^($(IFS='|'; echo "${tests[*]}"))\$"
status=0
(cd "$dir" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" -R "$pattern") ||
  status=$?

log="$dir/Testing/Temporary/LastTest.log"
if [ ! -f "$log" ]; then
  echo "ci-tsan: no test log at $log" >&2
  exit 1
fi
if grep -a -n -E 'ThreadSanitizer: (CHECK failed|.*FATAL)|FATAL: ThreadSanitizer' "$log" >&2; then
  echo "ci-tsan: ThreadSanitizer itself failed; see $log" >&2
  exit 1
fi
# Each report runs from its WARNING line to its SUMMARY line.
reports=$(awk -v root="$root" '
  /WARNING: ThreadSanitizer:/ { inside = 1; ours = 0; text = "" }
  inside {
    text = text $0 "\n"
    if ($0 ~ /^ *#[0-9]+ / &&
        (index($0, root "/src/") || index($0, root "/tests/") ||
         $0 ~ /\((tst_[a-z_]+|faulthelper)\+0x[0-9a-f]+\)/))
      ours = 1
  }
  inside && /^SUMMARY: ThreadSanitizer:/ {
    inside = 0
    if (ours) { found++; if (found <= 5) printf "%s\n", text }
  }
  END { if (found) printf "%d report(s) with frames in the program\n", found }
' "$log")
if [ -n "$reports" ]; then
  printf '%s\n' "$reports" >&2
  echo "ci-tsan: ThreadSanitizer reports in $log" >&2
  exit 1
fi
if ((status != 0)); then
  echo "ci-tsan: tests failed under ThreadSanitizer" >&2
  exit "$status"
fi
echo "ci-tsan: passed"
