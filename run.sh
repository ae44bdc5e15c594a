#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
scripts/build.sh build
if [ ! -x build/src/gui/tolva ]; then
  echo "The program has no window yet: only the engine is built." >&2
  exit 1
fi
exec build/src/gui/tolva "$@"
