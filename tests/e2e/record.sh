#!/usr/bin/env bash
# A lecture recorded in each mode on generated devices: the course setting typed, one pause,
# two marks, the stop; then the chapter's recordings, marks, description, version and package
# files, and the course at the front of the list and in the main window after going back.
# Also a camera that does not open, a start that fails part-way and a program folder without
# its ffmpeg.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/recording.sh"
top=$1
schema="$TAVIX_SOURCE_DIR/tests/schemas/scorm12/package.xsd"

duration() { ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$1"; }
# within LENGTH EXPECTED: the two within 0.5 s.
within() { awk -v a="$1" -v b="$2" 'BEGIN { d = a - b; exit !(d <= 0.5 && d >= -0.5) }'; }
# recorded_span FILE: seconds from the recording's first frame to its stop, pauses counted, as
# its recorder logged them (a busy machine moves the start seen from outside).
recorded_span() {
  sed -n "s|^.*/data/$1 stopped \([0-9]*\) us after its first frame\$|\1|p" "$(log_of "$console_pid")" |
    tail -1 | awk '{ print $1 / 1e6 }'
}
# paused_span: seconds from the recorders' pause to their resume, by the times of the log lines
# (the requests, whatever the recorders then did with them).
paused_span() {
  awk '/CAVRecorder::Pause$/ { split($2, t, ":"); p = t[1] * 3600 + t[2] * 60 + t[3] }
       /CAVRecorder::Resume$/ && p { split($2, t, ":"); print t[1] * 3600 + t[2] * 60 + t[3] - p; exit }' \
    "$(log_of "$console_pid")"
}

# check_window_rect MODE: the size and place the recording window really has on the 1920 × 1080
# screen: camera and screen side by side at 7/8 of the width, the other modes at the layout's size;
# centred; and its 4:3 preview panes (native windows) as large as the free area allows.
check_window_rect() {
  local expected pane panes=0 seen= w X Y WIDTH HEIGHT SCREEN WINDOW
  case $1 in
    0) expected=1680x827+120+126 pane=828x621 ;;
    *) expected=904x705+508+187 pane=664x498 ;;
  esac
  eval "$(xdotool getwindowgeometry --shell "$win")"
  [ "${WIDTH}x${HEIGHT}+${X}+${Y}" = "$expected" ] ||
    fail "mode $1: the recording window is ${WIDTH}x${HEIGHT}+${X}+${Y}, not $expected"
  for w in $(search_windows --onlyvisible --pid "$console_pid" || true); do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    # A pane's native window may come out one pixel lower than its element.
    [ "$WIDTH" = "${pane%x*}" ] && [ $((${pane#*x} - HEIGHT)) -le 1 ] && [ "$HEIGHT" -le "${pane#*x}" ] &&
      panes=$((panes + 1))
    seen="$seen ${WIDTH}x${HEIGHT}"
  done
  [ "$panes" = "$([ "$1" = 0 ] && echo 2 || echo 1)" ] ||
    fail "mode $1: $panes preview panes of $pane among the windows$seen"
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
  local data slides show_pid
  fresh_home "$top/mode$mode"
  printf 'recorder.test_devices = true\n' >"$cfg/settings.ini"
  start_console "$root/console.out"
  open_record_window "mode $mode" "$x"
  check_window_rect "$mode"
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
  if [ -n "${show_pid:-}" ]; then  # the show ends by Esc, so that the dock bar is reachable
    # The dock bar comes up without the keyboard: an Esc meant for the show never stops the
    # recording.
    local dock
    until_true 50 window_of "$console_pid" 196 40 >/dev/null || fail "mode $mode: no dock bar"
    dock=$(window_of "$console_pid" 196 40)
    dock_lacks_focus() {
      [ "$(xdotool getwindowfocus 2>/dev/null)" != "$dock" ] || fail "mode $mode: the dock bar took the keyboard"
    }
    dock_lacks_focus
    press_escape "$(head -1 "$root/show.out")"
    exit_code_of "$show_pid" 50 || fail "mode $mode: the slide show ended with $? at Esc"
    dock_lacks_focus
  fi
  sleep 1.5
  "$do_mark"
  sleep 1.5
  # A slide change from the presentation add-in, padded as its buffer is; two seconds after
  # the start, so that it follows a start slide as an entry of its own.
  "$tools/handback-sender" SlideHookReceiveDlg copyhex 0 \
    "$(slide_hex 1 Intro)000000" >/dev/null ||
    fail "mode $mode: the slide message was not taken"
  sleep 3
  "$do_pause"
  sleep 1
  # A slide change while paused is answered and adds nothing, and the one right after the
  # resume is still more than two seconds after the last one taken (the paused one was not).
  send_slide 2 Paused
  sleep 0.5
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
  local pause span expect_len files=()
  pause=$(paused_span)
  [ -n "$pause" ] || fail "mode $mode: no pause logged"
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
    span=$(recorded_span "$f")
    [ -n "$span" ] || fail "mode $mode: the recorder of $f logged no span"
    expect_len=$(awk -v s="$span" -v p="$pause" 'BEGIN { print s - p }')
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
  back_to_main "mode $mode"
  console_closes "$console_pid"
  xpath "$cfg/vorekprocourses.xml" 'string(//SingCourseList/Course[1]/Name)' | grep -qx "$name" ||
    fail "mode $mode: the course is not first in the list saved at the close"
  echo "mode $mode: recorded $expect_len s, paused $pause s"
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
  back_to_main "bad camera"
  console_closes "$console_pid"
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
  start_console "$root/console.out"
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
  back_to_main "partial start"
  console_closes "$console_pid"
  echo "partial start: refused, then recorded"
}

# An ffmpeg that is not there: the mobile copy cannot be made; the end message warns,
# the console goes on and the course is listed.
without_ffmpeg() {
  local win data
  fresh_home "$top/noffmpeg"
  printf 'recorder.test_devices = true\nrecorder.ffmpeg = %s\n' "$root/bin/ffmpeg" >"$cfg/settings.ini"
  private_program_folder ffmpeg
  start_console "$root/console.out"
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
  back_to_main "without ffmpeg"
  console_closes "$console_pid"
  echo "without ffmpeg: warned, listed"
}

bad_camera
partial_start
without_ffmpeg
record 1 480 CameraOnly button_mark button_pause button_stop
record 0 120 CameraScreen key_mark key_pause key_stop
record 2 300 ScreenOnly key_mark key_pause dock_stop show
echo PASS
