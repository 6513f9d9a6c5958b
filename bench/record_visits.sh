#!/usr/bin/env bash
# bench/record_visits.sh [--visits N] [--seconds S] [--build DIR]: the console's resident memory
# over a teacher's day. Each visit opens the camera-and-screen recording window from the main
# window, records S seconds (3) on the generated devices, stops through the dock bar and goes
# back; the console's VmRSS is printed after each of N visits (20), once the main window is back,
# and at the end the growth per visit after the first and over the second half of the visits
# (near 0 once the memory levels off). Needs $DISPLAY (an Xvfb started with
# -noreset) and a built tree (DIR, default build/); its folders are below DIR/bench/record_visits.
set -Eeuo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
visits=20 seconds=3 build="$top/build"
while [ $# -gt 0 ]; do
  case $1 in
    --visits) visits=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    *) echo "usage: $0 [--visits N] [--seconds S] [--build DIR]" >&2; exit 2 ;;
  esac
done
export TAVIX_BUILD_DIR=$build TAVIX_SOURCE_DIR=$top TAVIX_SKIP_SETUP=1
export TAVIX_BUS_SCOPE=bench_record_visits-$$
source "$top/tests/e2e/lib.sh"
source "$top/tests/e2e/recording.sh"
fresh_home "$build/bench/record_visits"
printf 'recorder.test_devices = true\n' >"$cfg/settings.ini"

rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$console_pid/status"; }
saves=0

start_console "$root/console.out"
until_true 150 main_window_of "$console_pid" >/dev/null || fail "no main window"
sleep 2  # the start's own work (the login check, the course list) is over
first=0 rss=0 half=0
printf 'start: %d MB\n' $(($(rss_kb) / 1024))
for ((n = 1; n <= visits; n++)); do
  open_record_window "visit $n" 120
  start_with_setting "visit $n" "Visit$n"
  until_true 100 test -s "$HOME/单章节/Visit$n/001/data/mark.xml" || fail "visit $n: the recording did not start"
  until_true 50 window_of "$console_pid" 196 40 >/dev/null || fail "visit $n: no dock bar"
  sleep "$seconds"
  dock_stop
  until_true 300 message_box_of "$console_pid" >/dev/null || fail "visit $n: no end message"
  saves=$((saves + 1))
  [ "$(grep -c "ShowMessageBox 保存成功" "$(log_of "$console_pid")")" = "$saves" ] || fail "visit $n: not saved"
  answer_box "$console_pid"
  back_to_main "visit $n"
  sleep 1
  rss=$(rss_kb)
  [ "$n" = 1 ] && first=$rss
  [ "$n" = $((visits / 2)) ] && half=$rss
  printf 'visit %2d: %d MB\n' "$n" $((rss / 1024))
done
if [ "$visits" -gt 1 ]; then
  printf 'growth after the first visit: %.1f MB a visit\n' \
    "$(awk -v a="$first" -v b="$rss" -v n="$visits" 'BEGIN { print (b - a) / 1024 / (n - 1) }')"
fi
if [ "$visits" -ge 4 ]; then
  printf 'growth over the second half: %.1f MB a visit\n' \
    "$(awk -v a="$half" -v b="$rss" -v n="$((visits - visits / 2))" 'BEGIN { print (b - a) / 1024 / n }')"
fi
status=0
close_console "$console_pid" || status=$?
[ "$status" = 0 ] || fail "the console ended with $status at its close"
