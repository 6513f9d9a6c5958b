#!/usr/bin/env bash
# Sets up, builds and runs every test but the hardware ones (a camera of the machine's own);
# then the e2e and x11 tests once more in the AddressSanitizer build (build-asan), alongside the
# first run on an X server of its own. Bus names carry a hash of the build folder, so the two
# runs never answer each other; the tests on LessonBrowse's fixed ports, those with an office
# and those that play or record in real time run in the sanitizer build only after the first
# run has ended.
# Fails when either run fails or the sanitizer build wrote a report. Arguments go to both ctests.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${TAVIX_BUILD_DIR:-$top/build}
asan=${TAVIX_ASAN_BUILD_DIR:-$top/build-asan}
"$top/scripts/setup.sh"
# The sanitizer build: configured with the sanitizer, then set up like the first.
cmake -S "$top" -B "$asan" -G Ninja -DTAVIX_SANITIZE=address >/dev/null
TAVIX_BUILD_DIR=$asan "$top/scripts/setup.sh"

servers=()
cleanup() {
  local pid
  for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT
# start_xvfb: an X server on the first free display from :90, once it takes clients; sets
# display. It takes as many clients as Xvfb can (2048, with the descriptors they need; the
# default is 256, and a server that has them all refuses the next with "Maximum number of
# clients reached"). A display another server took meanwhile is passed over.
start_xvfb() {
  local n pid ready
  for n in $(seq 90 140); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
      ready=$(mktemp)
      (
        ulimit -n "$xvfb_files"
        exec Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp -noreset -maxclients "$xvfb_clients" -displayfd 3 3>"$ready"
      ) >/dev/null 2>&1 &
      pid=$!
      # The server writes its display once it listens; it ends at once when the display is taken.
      for _ in $(seq 300); do
        [ -s "$ready" ] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
      done
      if [ -s "$ready" ]; then
        rm -f "$ready"
        servers+=("$pid")
        display=":$n"
        return 0
      fi
      rm -f "$ready"
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  echo "test: no free X display" >&2
  return 1
}
# Each client is a descriptor of the server's; a server short of them stops accepting instead.
xvfb_clients=2048
xvfb_files=$((xvfb_clients + 256))
hard=$(ulimit -Hn)
if [ "$hard" != unlimited ] && [ "$hard" -lt "$xvfb_files" ]; then
  xvfb_files=$hard
  while [ "$xvfb_clients" -gt 256 ] && [ $((xvfb_clients + 256)) -gt "$hard" ]; do xvfb_clients=$((xvfb_clients / 2)); done
fi

# The sanitizer run gets a quarter of the cores: its tests mostly wait for the X server's lock.
jobs=$(nproc)
asan_jobs=$(((jobs + 3) / 4))
reports="$asan/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
asan_log="$asan/Testing/asan-run.log"
mkdir -p "$(dirname "$asan_log")"

start_xvfb
asan_display=$display
(
  export DISPLAY=$asan_display
  status=0
  ctest --test-dir "$asan" --output-on-failure -j "$asan_jobs" -L 'e2e|x11' -LE '^(ports|office|real_time)$' "$@" >"$asan_log" 2>&1 ||
    status=$?
  echo "$status" >"$asan_log.status"
) &
asan_run=$!

start_xvfb
normal_log="$build/Testing/run.log"
mkdir -p "$(dirname "$normal_log")"
set +e
DISPLAY=$display ctest --test-dir "$build" --output-on-failure -j "$jobs" -LE '^hardware$' "$@" 2>&1 | tee "$normal_log"
normal=${PIPESTATUS[0]}
set -e

wait "$asan_run" || true
asan_status=$(cat "$asan_log.status" 2>/dev/null || echo 1)
# The fixed ports are free now that the first run has ended; the office and real-time tests run
# on a machine no longer loaded by it (an office under the sanitizer slows down the most, and a
# player or recorder on a loaded machine falls behind the clock its test goes by).
DISPLAY=$asan_display ctest --test-dir "$asan" --output-on-failure -j "$asan_jobs" -L 'e2e|x11' -L '^(ports|office|real_time)$' "$@" \
  >>"$asan_log" 2>&1 || asan_status=1

echo
echo "== AddressSanitizer build, e2e and x11 tests ($asan_log)"
grep -E '^[0-9]+% tests passed|^\s+[0-9]+ - .*\((Failed|Timeout|SEGFAULT|Subprocess aborted|Not Run|Exception)\)' "$asan_log" || true
# What the failed tests said of their failure.
grep -E '^FAIL: |: Failure$|^Expected|^  Actual|^Value of' "$asan_log" | head -40 || true
mapfile -t found < <(grep -l "ERROR: " "$reports"/* 2>/dev/null)
if [ ${#found[@]} -gt 0 ]; then
  echo "sanitizer reports in $reports:"
  for file in "${found[@]}"; do
    echo "-- $file"
    head -40 "$file"
  done
  asan_status=1
fi
[ "$asan_status" = 0 ] && echo "sanitizer run: ok" || echo "sanitizer run: FAILED"

echo
echo "== The tests ($normal_log)"
sed -n '/^[0-9]*% tests passed/,$p' "$normal_log"
[ "$normal" = 0 ] && [ "$asan_status" = 0 ]
