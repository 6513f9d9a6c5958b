#!/usr/bin/env bash
# Sets up, builds and starts the console.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
console="${TAVIX_BUILD_DIR:-$top/build}/bin/StudioConsole"
if [ ! -x "$console" ]; then
  echo "Everything is built; there is no console program yet."
  exit 0
fi
exec "$console"
