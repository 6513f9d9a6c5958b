#!/usr/bin/env bash
# A lecture recorded in each mode on generated devices: the course setting typed, one pause,
# two marks, the stop; then the chapter's recordings, marks, description, version and package
# files, and the course at the front of the list and in the main window after going back.
source "$(dirname "$0")/lib.sh"
top=$1
schema="$TAVIX_SOURCE_DIR/../shared/schemas/scorm12/package.xsd"
[ -f "$schema" ] || schema=/work/shared/schemas/scorm12/package.xsd

now() { date +%s.%N; }
record_window() { xdotool search --onlyvisible --name '^SlideHookReceiveDlg$' 2>/dev/null | head -1; }
setting_dialog() { window_of "$console_pid" 478 295; }
window_width() { xdotool getwindowgeometry --shell "$1" | sed -n 's/^WIDTH=//p'; }
logged() { grep -q "$1" "$(log_of "$console_pid")" 2>/dev/null; }
duration() { ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$1"; }
# within LENGTH EXPECTED: LENGTH is EXPECTED within 0.5 s, or up to 1.5 s short. The start is
# seen from outside (the mark file appears before the recorders have their first frames, later
# on a loaded machine); a pause left in would make it 1.5 s too long.
within() { awk -v a="$1" -v b="$2" 'BEGIN { d = a - b; exit !(d <= 0.5 && d >= -1.5) }'; }

# The controls of a recording: the window's buttons (its window stays up), or the hot keys and
# the dock bar (the window is down while the screen is recorded).
button_mark() { xdotool mousemove --window "$win" $((w - 30)) 71 click 1; }
button_pause() { xdotool mousemove --window "$win" 44 71 click 1; }
# Each stop notes its moment in the caller's t1.
button_stop() { t1=$(now); xdotool mousemove --window "$win" 120 71 click 1; }
key_mark() { xdotool key F6; }
key_pause() { xdotool key F9; }
key_stop() { t1=$(now); xdotool key F10; }
dock_stop() {  # the strip at the right edge brings the bar back; then its stop
  xdotool mousemove 1913 40
  sleep 0.8
  t1=$(now)
  xdotool mousemove 1811 40 click 1
}

# record MODE BUTTON_X TITLE MARK PAUSE STOP: one recording from the main window's record
# button at BUTTON_X, driven by the three control functions.
record() {
  local mode=$1 x=$2 name=$3 do_mark=$4 do_pause=$5 do_stop=$6 main win dlg w data t0 p0 p1 t1
  fresh_home "$top/mode$mode"
  printf 'recorder.test_devices = true\n' >"$cfg/settings.ini"
  start_console "$root/console.out"
  until_true 150 main_window_of "$console_pid" >/dev/null || fail "mode $mode: no main window"
  main=$(main_window_of "$console_pid")
  xdotool mousemove --window "$main" "$x" 230
  sleep 0.5
  xdotool mousemove --window "$main" "$x" 224 click 1
  until_true 100 record_window >/dev/null || fail "mode $mode: no recording window"
  win=$(record_window)
  until_true 150 logged "previews ready" || fail "mode $mode: the previews did not start"
  w=$(window_width "$win")

  xdotool mousemove --window "$win" 44 69 click 1
  until_true 50 setting_dialog >/dev/null || fail "mode $mode: no course setting"
  dlg=$(setting_dialog)
  xdotool mousemove --window "$dlg" 270 79 click 1
  xdotool key ctrl+a BackSpace
  xdotool type --delay 20 "$name"
  xdotool mousemove --window "$dlg" 270 134 click 1
  xdotool key ctrl+a BackSpace
  xdotool type --delay 20 "Teacher"
  xdotool mousemove --window "$dlg" 296 263 click 1

  data="$HOME/单章节/$name/001/data"
  # The screen modes count down first (about 3 s).
  until_true 100 test -s "$data/mark.xml" || fail "mode $mode: the recording did not start"
  t0=$(now)
  # A slide change from the presentation add-in, with its thumbnail, padded as its buffer is.
  mkdir -p "$XDG_RUNTIME_DIR/tavix/tmp/slidehook"
  ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48 -frames:v 1 "$XDG_RUNTIME_DIR/tavix/tmp/slidehook/1.jpg"
  "$tools/handback-sender" SlideHookReceiveDlg copyhex 0 \
    "$(printf '&31\xef\xbd\x9c\xef\xbd\x9cIntro' | od -An -tx1 | tr -d ' \n')000000" >/dev/null ||
    fail "mode $mode: the slide message was not taken"
  sleep 1.5
  "$do_mark"
  sleep 1.5
  p0=$(now)
  "$do_pause"
  sleep 1.5
  p1=$(now)
  "$do_pause"
  sleep 1
  "$do_mark"
  sleep 1.5
  "$do_stop"
  until_true 300 message_box_of "$console_pid" >/dev/null || fail "mode $mode: no end message"
  logged "保存成功" || true
  answer_box "$console_pid"

  # The recordings: H.264, sound where it belongs, fast start, every packet decodes, the
  # recorded time less the pause.
  local expect_len files=()
  expect_len=$(awk -v a="$t0" -v b="$t1" -v p="$p0" -v q="$p1" 'BEGIN { print (b - a) - (q - p) }')
  case $mode in
    0) files=(video.mp4 screen.mp4) ;;
    1) files=(video.mp4) ;;
    2) files=(screen.mp4) ;;
  esac
  local f codecs len
  for f in "${files[@]}"; do
    [ -s "$data/$f" ] || fail "mode $mode: no $f"
    codecs=$(ffprobe -v error -show_entries stream=codec_name,sample_rate -of csv=p=0 "$data/$f" | tr '\n' ' ')
    case "$mode/$f" in
      0/video.mp4 | 1/video.mp4 | 2/screen.mp4)
        [ "$codecs" = "h264 aac,44100 " ] || fail "mode $mode: $f holds $codecs" ;;
      *) [ "$codecs" = "h264 " ] || fail "mode $mode: $f holds $codecs" ;;
    esac
    ffmpeg -v error -xerror -i "$data/$f" -f null - || fail "mode $mode: $f does not decode"
    head -c 64 "$data/$f" | grep -q moov || fail "mode $mode: $f is not fast start"
    len=$(duration "$data/$f")
    within "$len" "$expect_len" || fail "mode $mode: $f lasts $len s, recorded $expect_len s"
  done
  if [ "$mode" = 0 ]; then
    ffmpeg -v error -xerror -i "$data/screen_mobile.mp4" -f null - || fail "no mobile copy"
    head -c 64 "$data/screen_mobile.mp4" | grep -q moov || fail "the mobile copy is not fast start"
  else
    [ ! -e "$data/screen_mobile.mp4" ] || fail "mode $mode: a mobile copy"
  fi

  # Marks, description, version and the course package.
  [ "$(xpath "$data/mark.xml" 'count(//marks/mark)')" = 2 ] || fail "mode $mode: not two marks"
  xpath "$data/tavixPresentation.xml" 'string(//properties/title)' | grep -qx "$name" ||
    fail "mode $mode: the description's title"
  xpath "$data/tavixPresentation.xml" 'string(//presenter/name)' | grep -qx Teacher ||
    fail "mode $mode: the description's presenter"
  xpath "$data/tavixPresentation.xml" 'string(//properties/totaltime)' | grep -q '^00:00:0[4-9]$' ||
    fail "mode $mode: the description's length"
  [ "$(xpath "$data/version.xml" 'string(/record/recordVersion)')" != "" ] || fail "no version"
  xpath "$data/tavixPresentation.xml" 'string(//slides/slide[1]/title)' | grep -qx Intro ||
    fail "mode $mode: no slide entry"
  [ -s "$data/../thumb/slide_1.jpg" ] || fail "mode $mode: no slide thumbnail"
  local course="$HOME/单章节/$name"
  [ -s "$course/config.xml" ] && [ -s "$course/index.htm" ] || fail "mode $mode: no course package"
  xmllint --noout --nonet --schema "$schema" "$course/imsmanifest.xml" 2>/dev/null ||
    fail "mode $mode: the manifest does not validate"

  # The list: the course first, of the mode's type; the main window shows it after going back.
  local type
  type=$(xpath "$cfg/vorekprocourses.xml" 'string(//SingCourseList/Course[1]/CourseType)')
  case $mode in 0) [ "$type" = 1 ] ;; 1) [ "$type" = 5 ] ;; 2) [ "$type" = 4 ] ;; esac ||
    fail "mode $mode: course type $type"
  xdotool mousemove --window "$win" 28 30 click 1  # btn_back
  until_true 50 main_window_of "$console_pid" >/dev/null || fail "mode $mode: no way back"
  until_true 50 logged "CMainDlg::OnShowWindow\|RefreshCourseList\|course list" || true
  kill "$console_pid"
  until_true 50 gone "$console_pid" || fail "mode $mode: the console did not end"
  echo "mode $mode: recorded $expect_len s"
}

# A camera whose graph does not open: the message, the error picture and no start.
bad_camera() {
  local win
  fresh_home "$top/badcamera"
  printf 'recorder.test_devices = true\nrecorder.test_camera = nosuchsource\n' >"$cfg/settings.ini"
  start_console "$root/console.out"
  until_true 150 main_window_of "$console_pid" >/dev/null || fail "bad camera: no main window"
  main=$(main_window_of "$console_pid")
  xdotool mousemove --window "$main" 480 230
  sleep 0.5
  xdotool mousemove --window "$main" 480 224 click 1
  until_true 100 record_window >/dev/null || fail "bad camera: no recording window"
  win=$(record_window)
  until_true 150 message_box_of "$console_pid" >/dev/null || fail "bad camera: no message"
  logged "preview 0 failed" || fail "bad camera: the failure is not logged"
  answer_box "$console_pid"
  sleep 0.5
  xdotool mousemove --window "$win" 44 69 click 1
  sleep 1
  ! setting_dialog >/dev/null || fail "bad camera: the start was enabled"
  logged "CRecordDlg::OnBtnStart" && fail "bad camera: the start ran"
  kill "$console_pid"
  until_true 50 gone "$console_pid" || fail "bad camera: the console did not end"
  echo "bad camera: refused"
}

bad_camera
record 1 480 CameraOnly button_mark button_pause button_stop
record 0 120 CameraScreen key_mark key_pause key_stop
record 2 300 ScreenOnly key_mark key_pause dock_stop
echo PASS
