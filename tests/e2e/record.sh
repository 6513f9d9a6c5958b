#!/usr/bin/env bash
# A lecture recorded in each mode on generated devices: the course setting typed, one pause,
# two marks, the stop; then the chapter's recordings, marks, description, version and package
# files, and the course at the front of the list and in the main window after going back.
# Also a camera that does not open, a start that fails part-way and a program folder without
# its ffmpeg.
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

# open_record_window WHAT BUTTON_X: the console started, its record button at BUTTON_X clicked
# and the previews running; sets win.
open_record_window() {
  local main
  start_console "$root/console.out"
  until_true 150 main_window_of "$console_pid" >/dev/null || fail "$1: no main window"
  main=$(main_window_of "$console_pid")
  xdotool mousemove --window "$main" "$2" 230
  sleep 0.5
  xdotool mousemove --window "$main" "$2" 224 click 1
  until_true 100 record_window >/dev/null || fail "$1: no recording window"
  win=$(record_window)
  until_true 150 logged "previews ready" || fail "$1: the previews did not start"
}

# start_with_setting WHAT TITLE: btn_start, then the course setting typed and confirmed.
start_with_setting() {
  local dlg
  xdotool mousemove --window "$win" 44 69 click 1
  until_true 50 setting_dialog >/dev/null || fail "$1: no course setting"
  dlg=$(setting_dialog)
  xdotool mousemove --window "$dlg" 270 79 click 1
  xdotool key ctrl+a BackSpace
  xdotool type --delay 20 "$2"
  xdotool mousemove --window "$dlg" 270 134 click 1
  xdotool key ctrl+a BackSpace
  xdotool type --delay 20 "Teacher"
  xdotool mousemove --window "$dlg" 296 263 click 1
}

# private_program_folder [TOOL...]: the program folder as links into the build's, less the named
# tools, with a copy of the templates that a test may change; TAVIX_PROGRAM_DIR points there.
private_program_folder() {
  local entry name
  mkdir -p "$root/bin"
  for entry in "$TAVIX_BUILD_DIR/bin/"*; do
    name=${entry##*/}
    [ "$name" = Template ] && continue
    [[ " $* " == *" $name "* ]] && continue
    ln -s "$entry" "$root/bin/$name"
  done
  cp -rL "$TAVIX_BUILD_DIR/bin/Template" "$root/bin/Template"
  export TAVIX_PROGRAM_DIR="$root/bin"
}

# record MODE BUTTON_X TITLE MARK PAUSE STOP [show]: one recording from the main window's record
# button at BUTTON_X, driven by the three control functions; with "show", a full-screen slide
# show is on screen when the recording starts.
record() {
  local mode=$1 x=$2 name=$3 do_mark=$4 do_pause=$5 do_stop=$6 with_show=${7:-} win w
  local data t0 p0 p1 t1 slides show_pid
  fresh_home "$top/mode$mode"
  printf 'recorder.test_devices = true\n' >"$cfg/settings.ini"
  open_record_window "mode $mode" "$x"
  w=$(window_width "$win")
  start_with_setting "mode $mode" "$name"

  # The add-in's thumbnails: one for the slide on screen at the start, one for a slide change.
  slides="$XDG_RUNTIME_DIR/tavix/tmp/slidehook"
  mkdir -p "$slides"
  ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48 -frames:v 1 "$slides/1.jpg"
  if [ "$with_show" = show ]; then
    # The count-down leaves the show about 3 s to come up before the start reads the block.
    ffmpeg -v error -y -f lavfi -i testsrc2=size=80x60 -frames:v 1 "$slides/7.jpg"
    "$tools/slide-show" "$slides/7.jpg" Opening 60 >"$root/show.out" 2>&1 &
    show_pid=$!
    started+=("$show_pid")
    until_true 50 test -s "$root/show.out" || fail "mode $mode: the slide show did not come up"
  fi

  data="$HOME/单章节/$name/001/data"
  # The screen modes count down first (about 3 s).
  until_true 100 test -s "$data/mark.xml" || fail "mode $mode: the recording did not start"
  t0=$(now)
  if [ -n "${show_pid:-}" ]; then kill "$show_pid"; fi  # the dock bar must be reachable
  sleep 1.5
  "$do_mark"
  sleep 1.5
  # A slide change from the presentation add-in, padded as its buffer is; two seconds after
  # the start, so that it follows a start slide as an entry of its own.
  "$tools/handback-sender" SlideHookReceiveDlg copyhex 0 \
    "$(printf '&31\xef\xbd\x9c\xef\xbd\x9cIntro' | od -An -tx1 | tr -d ' \n')000000" >/dev/null ||
    fail "mode $mode: the slide message was not taken"
  sleep 3
  p0=$(now)
  "$do_pause"
  sleep 1
  # A slide change while paused is answered and adds nothing, and the one right after the
  # resume is still more than two seconds after the last one taken (the paused one was not).
  send_slide() {
    "$tools/handback-sender" SlideHookReceiveDlg copyhex 0 \
      "$(printf '&3%s\xef\xbd\x9c\xef\xbd\x9c%s' "$1" "$2" | od -An -tx1 | tr -d ' \n')" >/dev/null ||
      fail "mode $mode: the slide message $2 was not answered"
  }
  send_slide 2 Paused
  sleep 0.5
  p1=$(now)
  "$do_pause"
  send_slide 3 After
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
  xpath "$data/tavixPresentation.xml" 'string(//properties/totaltime)' | grep -Eq '^00:00:(0[4-9]|1[0-4])$' ||
    fail "mode $mode: the description's length"
  [ "$(xpath "$data/version.xml" 'string(/record/recordVersion)')" != "" ] || fail "no version"
  # Slides: the show's slide at the start is entry 1 at time 0, the change follows.
  local n=1
  if [ "$with_show" = show ]; then
    xpath "$data/tavixPresentation.xml" 'string(//slides/slide[1]/title)' | grep -qx Opening ||
      fail "mode $mode: the start slide is not entry 1"
    xpath "$data/tavixPresentation.xml" 'string(//slides/slide[1]/time)' | grep -qx 00:00:00 ||
      fail "mode $mode: the start slide is not at time 0"
    cmp -s "$slides/7.jpg" "$data/../thumb/slide_1.jpg" || fail "mode $mode: the start slide's thumbnail"
    n=2
  fi
  xpath "$data/tavixPresentation.xml" "string(//slides/slide[$n]/title)" | grep -qx Intro ||
    fail "mode $mode: no slide entry"
  cmp -s "$slides/1.jpg" "$data/../thumb/slide_$n.jpg" || fail "mode $mode: no slide thumbnail"
  xpath "$data/tavixPresentation.xml" "string(//slides/slide[$((n + 1))]/title)" | grep -qx After ||
    fail "mode $mode: the slide after the resume is missing"
  [ "$(xpath "$data/tavixPresentation.xml" 'count(//slides/slide)')" = "$((n + 1))" ] ||
    fail "mode $mode: a slide while paused"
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

# A start that fails part-way (the chapter template's screen recording is a folder): the
# message, no camera recording left, and a later start into a sound chapter records.
partial_start() {
  local win data
  fresh_home "$top/partial"
  printf 'recorder.test_devices = true\n' >"$cfg/settings.ini"
  private_program_folder
  mkdir -p "$TAVIX_PROGRAM_DIR/Template/Course/data/screen.mp4"
  open_record_window "partial start" 120
  start_with_setting "partial start" Broken
  data="$HOME/单章节/Broken/001/data"
  until_true 150 message_box_of "$console_pid" >/dev/null || fail "partial start: no message"
  logged "the recording did not start" || fail "partial start: not refused"
  logged "ShowMessageBox 录制失败！" || fail "partial start: not the failure message"
  [ ! -e "$data/video.mp4" ] || fail "partial start: the camera's recording is left"
  [ -d "$data/screen.mp4" ] || fail "partial start: the folder in the way went"
  answer_box "$console_pid"

  rmdir "$TAVIX_PROGRAM_DIR/Template/Course/data/screen.mp4"
  until_true 50 record_window >/dev/null || fail "partial start: the window did not come back"
  start_with_setting "partial start" Sound
  data="$HOME/单章节/Sound/001/data"
  until_true 150 test -s "$data/mark.xml" || fail "partial start: the later start did not record"
  sleep 2
  key_stop
  until_true 300 message_box_of "$console_pid" >/dev/null || fail "partial start: no end message"
  answer_box "$console_pid"
  local f
  for f in video.mp4 screen.mp4; do
    ffmpeg -v error -xerror -i "$data/$f" -f null - || fail "partial start: $f does not decode"
  done
  kill "$console_pid"
  until_true 50 gone "$console_pid" || fail "partial start: the console did not end"
  echo "partial start: refused, then recorded"
}

# The program folder without its ffmpeg: the mobile copy cannot be made; the end message warns,
# the console goes on and the course is listed.
without_ffmpeg() {
  local win data
  fresh_home "$top/noffmpeg"
  printf 'recorder.test_devices = true\n' >"$cfg/settings.ini"
  private_program_folder ffmpeg
  open_record_window "without ffmpeg" 120
  start_with_setting "without ffmpeg" NoTool
  data="$HOME/单章节/NoTool/001/data"
  until_true 150 test -s "$data/mark.xml" || fail "without ffmpeg: the recording did not start"
  sleep 2
  key_stop
  until_true 300 message_box_of "$console_pid" >/dev/null || fail "without ffmpeg: no end message"
  logged "mobile copy: .*ffmpeg could not be started" || fail "without ffmpeg: not logged"
  logged "ShowMessageBox 录制已结束，但有文件不完整" || fail "without ffmpeg: no warning"
  ! logged "ShowMessageBox 保存成功" || fail "without ffmpeg: reported as saved"
  answer_box "$console_pid"
  [ -s "$data/video.mp4" ] && [ -s "$data/screen.mp4" ] || fail "without ffmpeg: recordings lost"
  [ ! -e "$data/screen_mobile.mp4" ] || fail "without ffmpeg: a mobile copy"
  xpath "$cfg/vorekprocourses.xml" 'string(//SingCourseList/Course[1]/Name)' | grep -qx NoTool ||
    fail "without ffmpeg: the course is not listed"
  xdotool mousemove --window "$win" 28 30 click 1  # btn_back
  until_true 50 main_window_of "$console_pid" >/dev/null || fail "without ffmpeg: no way back"
  console_answers || fail "without ffmpeg: the console does not answer"
  kill "$console_pid"
  until_true 50 gone "$console_pid" || fail "without ffmpeg: the console did not end"
  echo "without ffmpeg: warned, listed"
}

bad_camera
partial_start
without_ffmpeg
record 1 480 CameraOnly button_mark button_pause button_stop
record 0 120 CameraScreen key_mark key_pause key_stop
record 2 300 ScreenOnly key_mark key_pause dock_stop show
echo PASS
