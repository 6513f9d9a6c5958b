#!/usr/bin/env bash
# bench/console_record.sh [--mode 0|1] [--pairs N] [--seconds S] [--build DIR]: StudioConsole
# itself recording on the generated devices, as a teacher runs it, against the ffmpeg tool doing
# the same capture and encode. Mode 1 (the camera alone): the recording window stays up with its
# preview, and the tool shows the camera in an SDL window of the pane's size; mode 0 (camera and
# screen, the default): the console leaves the screen while it records, and the tool shows
# nothing. In N pairs (5), taking turns at who goes first, the CPU of each side over S seconds
# (10) of a running recording (from /proc, the start and the stop left out on both sides); prints
# the median and range of the per-pair ratios. Run it under taskset to give it cores; it prints
# the cores it was given. Needs $DISPLAY (an Xvfb started with -noreset) and a built tree (DIR,
# default build/); its folders are below DIR/bench/console_record.
set -Eeuo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
mode=0 pairs=5 seconds=10 build="$top/build"
while [ $# -gt 0 ]; do
  case $1 in
    --mode) mode=$2; shift 2 ;;
    --pairs) pairs=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    *) echo "usage: $0 [--mode 0|1] [--pairs N] [--seconds S] [--build DIR]" >&2; exit 2 ;;
  esac
done
case $mode in 0) x=120 ;; 1) x=480 ;; *) echo "--mode takes 0 or 1" >&2; exit 2 ;; esac
export TAVIX_BUILD_DIR=$build TAVIX_SOURCE_DIR=$top TAVIX_SKIP_SETUP=1
export TAVIX_BUS_SCOPE=bench_console_record-$$
source "$top/tests/e2e/lib.sh"
source "$top/tests/e2e/recording.sh"
out="$build/bench/console_record"
fresh_home "$out"
printf 'recorder.test_devices = true\n' >"$cfg/settings.ini"

# CPU seconds (user + system) of the processes, from their stat lines.
cpu_of() {
  local tick total=0 pid
  tick=$(getconf CLK_TCK)
  for pid in "$@"; do
    total=$((total + $(awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$pid/stat")))
  done
  awk -v t="$total" -v k="$tick" 'BEGIN { printf "%.3f", t / k }'
}
# CPU of the processes over S seconds.
cpu_over() {
  local before after
  before=$(cpu_of "$@")
  sleep "$seconds"
  after=$(cpu_of "$@")
  awk -v a="$after" -v b="$before" 'BEGIN { printf "%.3f", a - b }'
}

# The preview pane of the recording window: its largest 4:3 child, as WIDTH HEIGHT X Y.
pane_of() {
  xwininfo -tree -id "$1" | awk '
    / +0x[0-9a-f]+ .*: \(/ {
      if (match($0, /[0-9]+x[0-9]+\+-?[0-9]+\+-?[0-9]+ +\+-?[0-9]+\+-?[0-9]+/)) {
        split(substr($0, RSTART, RLENGTH), f, /[x+ ]+/)
        if (f[1] * 3 == f[2] * 4 && f[1] * f[2] > best) { best = f[1] * f[2]; pane = f[1] " " f[2] " " f[5] " " f[6] }
      }
    }
    END { print pane }'
}

ours() {  # one recording by the console; its CPU over S seconds in $result
  local name=Bench$1 data
  open_record_window "pair $1" "$x"
  [ "$mode" = 1 ] && read -r pane_w pane_h pane_x pane_y < <(pane_of "$win")
  start_with_setting "pair $1" "$name"
  data="$HOME/单章节/$name/001/data"
  until_true 150 test -s "$data/mark.xml" || fail "pair $1: the recording did not start"
  if [ "$mode" = 0 ]; then
    until_true 50 window_of "$console_pid" 196 40 >/dev/null || fail "pair $1: no dock bar"
  fi
  sleep 2  # the recorders' start is over
  result=$(cpu_over "$console_pid")
  if [ "$mode" = 0 ]; then dock_stop; else button_stop; fi
  until_true 300 message_box_of "$console_pid" >/dev/null || fail "pair $1: no end message"
  answer_box "$console_pid"
  back_to_main "pair $1"
}

tool() {  # the same capture and encode by the ffmpeg tool; its CPU over S seconds in $result
  local t=$((seconds + 4)) pids=() sw sh
  local enc=(-c:v libx264 -preset ultrafast -tune zerolatency -b:v 600k -minrate 200k -bf 2 -pix_fmt yuv420p)
  local audio=(-c:a aac -b:a 64k -ar 44100 -ac 2)
  local inputs=(-t "$t" -f lavfi -i testsrc2=size=640x480:rate=25,realtime -t "$t" -f lavfi -i sine=frequency=440:sample_rate=48000,arealtime)
  if [ "$mode" = 1 ]; then
    ffmpeg -v error -y "${inputs[@]}" -filter_complex "[0:v]split[enc][show];[enc]scale=640:480[v]" \
      -map "[v]" -map 1:a "${enc[@]}" -maxrate 800k -bufsize 800k -g 25 -keyint_min 25 -threads 1 "${audio[@]}" \
      "$out/ffmpeg-video.mp4" -map "[show]" -f sdl -window_size "${pane_w}x$pane_h" -window_x "$pane_x" \
      -window_y "$pane_y" camera &
    pids+=($!)
  else
    read -r sw sh < <(xdpyinfo | awk '/dimensions:/ { split($2, d, "x"); print d[1], d[2] }')
    ffmpeg -v error -y "${inputs[@]}" -vf scale=640:480 "${enc[@]}" -maxrate 800k -bufsize 800k -g 25 \
      -keyint_min 25 -threads 1 "${audio[@]}" "$out/ffmpeg-video.mp4" &
    pids+=($!)
    ffmpeg -v error -y -t "$t" -f x11grab -framerate 5 -video_size "${sw}x$sh" -i "$DISPLAY" "${enc[@]}" \
      -maxrate 2000k -bufsize 2000k -g 5 -keyint_min 5 -threads 1 "$out/ffmpeg-screen.mp4" &
    pids+=($!)
  fi
  started+=("${pids[@]}")
  sleep 2
  result=$(cpu_over "${pids[@]}")
  wait "${pids[@]}" || fail "the ffmpeg tool failed"
}

start_console "$out/console.out"
until_true 150 main_window_of "$console_pid" >/dev/null || fail "no main window"
sleep 2
# The tool needs the pane's size first: one recording that is not counted.
if [ "$mode" = 1 ]; then ours 0; fi
ratios=()
for ((p = 1; p <= pairs; p++)); do
  if ((p % 2)); then
    ours "$p"; a=$result; tool; b=$result
  else
    tool; b=$result; ours "$p"; a=$result
  fi
  r=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", a / b }')
  ratios+=("$r")
  printf 'pair %d: CPU over %s s: console %s s, tool %s s, ratio %s\n' "$p" "$seconds" "$a" "$b" "$r"
done
printf '%s\n' "${ratios[@]}" | sort -n | awk -v m="$mode" -v c="$(nproc)" '
  { v[NR] = $1 }
  END {
    med = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "console / tool in mode %d (%d cores given): %.2f (%.2f-%.2f), n = %d\n", m, c, med, v[1], v[NR], NR
  }'
status=0
close_console "$console_pid" || status=$?
[ "$status" = 0 ] || fail "the console ended with $status at its close"
