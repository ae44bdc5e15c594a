#!/usr/bin/env bash
# Fails when a C++ source under src/, tests/, bench/ or fuzz/ is not as the
# checked-in .clang-format lays it out. The sources are formatted with
# clang-format 14, Debian 12's; other versions lay out some code differently,
# so only that one is used (scripts/setup.sh installs it).
set -euo pipefail
cd "$(dirname "$0")/.."

tool=clang-format-14
if ! command -v "$tool" >/dev/null; then
  echo "check-format: $tool is missing; scripts/setup.sh installs it" >&2
  exit 1
fi

mapfile -t files < <(find src tests bench fuzz -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
if ((${#files[@]} == 0)); then
  echo "check-format: no sources found" >&2
  exit 1
fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
if "$tool" --dry-run --Werror "${files[@]}" >"$log" 2>&1; then
  echo "check-format: ${#files[@]} files formatted"
  exit 0
fi
head -n 60 "$log" >&2
echo "check-format: not formatted (fix with: $tool -i FILE):" >&2
grep -o '^[^:]*:[0-9]*:[0-9]*: error:' "$log" | cut -d: -f1 | sort -u | sed 's/^/  /' >&2
exit 1
