#!/usr/bin/env bash
# Sets up, builds and starts the console. TAVIX_SKIP_SETUP=1 starts what is built (the tests,
# which run after the build, do so).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${TAVIX_SKIP_SETUP:-}" ]; then
  "$top/scripts/setup.sh"
fi
console="${TAVIX_BUILD_DIR:-$top/build}/bin/StudioConsole"
if [ ! -x "$console" ]; then
  echo "console.sh: $console was not built" >&2
  exit 1
fi
exec "$console"
