#!/usr/bin/env bash
# Installs the Debian packages the project needs (only those missing), then configures and
# builds into build/. Safe to run again.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${TAVIX_BUILD_DIR:-$top/build}

mapfile -t wanted < <(grep -v -e '^#' -e '^$' "$top/scripts/packages.txt")
# A name counts as installed when a package of that name is, or one that provides it (npm comes
# with some builds of nodejs).
declare -A present=()
while read -r name; do
  [ -n "$name" ] && present[$name]=1
done < <(dpkg-query -W -f='${db:Status-Abbrev}|${Package},${Provides}\n' |
  awk -F'|' '$1 ~ /^ii/ { print $2 }' | tr ',' '\n' | sed -e 's/(.*)//' -e 's/ //g')
missing=()
for p in "${wanted[@]}"; do
  if [ -z "${present[$p]:-}" ]; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "setup: not root and no sudo; install as root: ${missing[*]}" >&2
      exit 1
    fi
    sudo=(sudo)
  fi
  # Through env: sudo resets the environment, and a prompt would stall an unattended run.
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The JavaScript packages of the browser tests (tests/player/package.json), from the npm
# registry into the build folder; again only when the lock file changed.
npm_dir="$build/npm"
if ! cmp -s "$top/tests/player/package-lock.json" "$npm_dir/package-lock.json" ||
   [ ! -d "$npm_dir/node_modules" ]; then
  mkdir -p "$npm_dir"
  cp "$top/tests/player/package.json" "$top/tests/player/package-lock.json" "$npm_dir/"
  (cd "$npm_dir" && npm ci --no-audit --no-fund)
fi

cmake -S "$top" -B "$build" -G Ninja
cmake --build "$build" -j "$(nproc)"
