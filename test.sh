#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
if [ -n "${CI:-}" ]; then
  # A warning fails CI. Nobody reads debug information there; leaving it out
  # saves a quarter of the compile time.
  scripts/build.sh build -DTOLVA_WERROR=ON "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG"
else
  scripts/build.sh build
fi
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)")
if [ -n "${CI:-}" ] && [ -x scripts/ci-extra.sh ]; then
  scripts/ci-extra.sh
fi
