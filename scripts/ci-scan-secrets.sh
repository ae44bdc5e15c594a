#!/usr/bin/env bash
# Fails when a password that the tests use shows up in anything the tests
# printed. The passwords are the lines of tests/test-passwords.txt (searched
# in UTF-8 and in GBK) and every text starting with "Pw-".
#
#   scripts/ci-scan-secrets.sh [log...]
#
# Without arguments it scans the full test logs of the plain run (build/) and
# of the sanitizer run (build-asan/), those of them that exist.
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C # compare bytes

list=tests/test-passwords.txt
marker='Pw-'

logs=("$@")
if ((${#logs[@]} == 0)); then
  for f in build/Testing/Temporary/LastTest.log build-asan/Testing/Temporary/LastTest.log; do
    [ -f "$f" ] && logs+=("$f")
  done
fi
if ((${#logs[@]} == 0)); then
  echo "ci-scan-secrets: no test log to scan (run the tests first)" >&2
  exit 1
fi

for log in "${logs[@]}"; do
  if [ ! -r "$log" ]; then
    echo "ci-scan-secrets: cannot read $log" >&2
    exit 1
  fi
done

patterns=()
names=()
n=0
while IFS= read -r line || [ -n "$line" ]; do
  n=$((n + 1))
  case "$line" in '' | '#'*) continue ;; esac
  patterns+=("$line")
  names+=("$list line $n")
  if gbk=$(printf '%s' "$line" | iconv -f UTF-8 -t GBK 2>/dev/null) && [ "$gbk" != "$line" ]; then
    patterns+=("$gbk")
    names+=("$list line $n, in GBK")
  fi
done <"$list"
patterns+=("$marker")
names+=("the marker $marker")

found=0
for log in "${logs[@]}"; do
  for i in "${!patterns[@]}"; do
    # Only where it was found: printing the match would leak it once more.
    if hits=$(grep -a -n -F -e "${patterns[$i]}" "$log" | cut -d: -f1 | tr '\n' ' ') && [ -n "$hits" ]; then
      echo "ci-scan-secrets: $log: the password of ${names[$i]} on line(s) $hits" >&2
      found=1
    fi
  done
done
if ((found)); then
  echo "ci-scan-secrets: test output carries passwords" >&2
  exit 1
fi
echo "ci-scan-secrets: ${#patterns[@]} patterns, ${#logs[@]} log(s), nothing found"
