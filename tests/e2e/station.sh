#!/usr/bin/env bash
# Recordings from a teacher station: the test station announces itself from 127.0.0.2 on the
# console's discovery port and answers on the ports of the console's settings file. The station
# is picked from the list (and typed once), recorded in the camera-and-screen mode with a pause
# and a mark, and in the screen-only mode; a camera-and-screen recording whose X server goes is
# saved as by 停止; a station that stalls, one that sends a hostile
# archive and one that closes its archive early leave a complete chapter and nothing outside it.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/recording.sh"
top=$1

remote_dialog() { window_of "$console_pid" 478 338; }
input_dialog() { window_of "$console_pid" 396 208; }
streams_started() { grep -c "the station's stream start: 0" "$(log_of "$console_pid")" 2>/dev/null || true; }
more_streams_than() { [ "$(streams_started)" -gt "$1" ]; }
heard_twice() { [ "$(grep -c 'Recv: 127.0.0.2' "$(log_of "$console_pid")")" -ge 2 ]; }
codecs() { ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$1" | tr '\n' ' '; }

station_ready() { grep -q "test-station: ready" "$root/station.out"; }

# setup NAME STATION-OPTIONS...: fresh folders, free link ports, the test station running and
# ready to announce (its archive built).
setup() {
  local name=$1 base
  shift
  fresh_home "$top/$name"
  base=$((20000 + (RANDOM % 2000) * 4))
  printf 'recorder.test_devices = true\nteacherlink.discovery_port = %d\nteacherlink.command_port = %d\nteacherlink.stream_port = %d\nteacherlink.archive_port = %d\n' \
    "$base" $((base + 1)) $((base + 2)) $((base + 3)) >"$cfg/settings.ini"
  station_log="$root/station.log"
  : >"$station_log"
  station_stop="$root/station.stop"
  rm -f "$station_stop"
  "$tools/test-station" --log "$station_log" --stop-file "$station_stop" "$@" >"$root/station.out" 2>&1 &
  station_pid=$!
  started+=("$station_pid")
  until_true 600 station_ready || fail "the test station did not get ready: $(cat "$root/station.out")"
}

# open_station_window MODE: the console started and its remote sub-button of the mode's tile.
open_station_window() {
  local x
  case $1 in 0) x=120 ;; 2) x=300 ;; esac
  start_console "$root/console.out"
  show_record_window "mode $1 with a station" "$x" 264
  # The middle of the screen pane, where btn_remote_connect stands until a station streams.
  case $1 in
    0) connect_x=$((w * 3 / 4)) connect_y=$((105 + (w - 16) * 3 / 16)) ;;
    2) connect_x=452 connect_y=349 ;;
  esac
}

# connect_from_list [menu]: the station's row within 5 s, its "连接", the confirmation, the
# preview. The list opens from btn_remote_connect, or from the caption's drop menu ("连接设置").
connect_from_list() {
  local dlg before
  before=$(streams_started)
  until_true 50 logged "Recv: 127.0.0.2" || fail "the station was not heard within 5 s"
  if [ "${1:-}" = menu ]; then
    xdotool mousemove --window "$win" $((w - 86)) 30 click 1
    sleep 0.5
    xdotool mousemove --window "$win" $((w - 58)) 62 click 1
  else
    xdotool mousemove --window "$win" "$connect_x" "$connect_y" click 1
  fi
  until_true 50 remote_dialog >/dev/null || fail "no station list"
  dlg=$(remote_dialog)
  sleep 0.5
  xdotool mousemove --window "$dlg" 352 88 click 1  # the first row's "连接"
  answer_box "$console_pid"
  until_true 150 more_streams_than "$before" || fail "the station's stream did not start"
}

# connect_typed: no station heard, so the list offers the typed address; 127.0.0.2 connects.
connect_typed() {
  local dlg input
  xdotool mousemove --window "$win" "$connect_x" "$connect_y" click 1
  until_true 50 remote_dialog >/dev/null || fail "no station list"
  dlg=$(remote_dialog)
  sleep 0.5
  xdotool mousemove --window "$dlg" 368 313 click 1  # " 手动输入IP"
  until_true 50 input_dialog >/dev/null || fail "no address dialog"
  input=$(input_dialog)
  sleep 0.3
  xdotool mousemove --window "$input" 122 60 click 1
  xdotool type --delay 50 "127.0.0.2"
  xdotool mousemove --window "$input" 231 178 click 1  # 确定
  until_true 150 more_streams_than 0 || fail "the typed station's stream did not start"
}

# start_recording NAME: btn_start and the course setting.
start_recording() {
  until_true 150 logged "previews ready" || fail "the start stays disabled"
  start_with_setting "$1" "$1"
  chapter="$HOME/单章节/$1/001"
  data="$chapter/data"
  until_true 100 test -s "$data/mark.xml" || fail "the recording did not start"
}

# saved: the end message answered.
saved() {
  until_true 400 message_box_of "$console_pid" >/dev/null || fail "no end message"
  answer_box "$console_pid"
}

# plays FILE CODECS: the file holds those streams, decodes whole and is fast start.
plays() {
  [ -s "$1" ] || fail "no $1"
  [ "$(codecs "$1")" = "$2" ] || fail "$1 holds $(codecs "$1")"
  ffmpeg -v error -xerror -i "$1" -f null - || fail "$1 does not decode"
  head -c 64 "$1" | grep -q moov || fail "$1 is not fast start"
}

# leave: btn_back and the console's own close; then the test station's own stop, asked by
# its stop file.
leave() {
  xdotool mousemove --window "$win" 28 30 click 1  # btn_back
  until_true 50 main_window_of "$console_pid" >/dev/null || fail "no way back"
  console_closes "$console_pid"
  touch "$station_stop"
  local code=0
  exit_code_of "$station_pid" 50 || code=$?
  [ "$code" = 0 ] || fail "the test station ended with $code: $(cat "$root/station.out")"
}

camera_and_screen() {
  setup mode0
  open_station_window 0
  connect_from_list
  start_recording Station
  sleep 1.5
  button_mark
  sleep 1.5
  button_pause
  sleep 1.5
  button_pause
  sleep 1.5
  button_stop
  saved
  plays "$data/video.mp4" "h264 aac "
  plays "$data/screen.mp4" "h264 "
  # The first picture is a key frame; the pause cut only itself: after it the last picture
  # stands at most until the station's next key frame (a picture group and a picture).
  ffprobe -v error -select_streams v -show_entries packet=flags -of csv=p=0 "$data/screen.mp4" |
    awk 'NR == 1 { k = /K/ } END { exit !k }' || fail "screen.mp4 does not start at a key frame"
  # Everywhere else each picture follows the one before: one step longer than a picture at most.
  local gap longer
  read -r gap longer < <(ffprobe -v error -select_streams v -show_entries packet=dts_time -of csv=p=0 \
    "$data/screen.mp4" | sort -n | awk 'NR > 1 { print $1 - p } { p = $1 }' |
    awk 'NR == 1 || $1 < f { f = $1 } { s[NR] = $1 }
         END { for (i in s) { if (s[i] > m) m = s[i]; if (s[i] > f + 0.001) n++ } print m + 0, n + 0 }')
  awk -v g="$gap" 'BEGIN { exit !(g < 1.3) }' || fail "screen.mp4 has a gap of $gap s"
  [ "$longer" -le 1 ] || fail "screen.mp4 has $longer steps longer than a picture, for one pause"
  plays "$data/screen_mobile.mp4" "h264 aac "
  [ -s "$data/version.xml" ] || fail "no version.xml"
  [ "$(xpath "$data/version.xml" 'string(/record/recordVersion)')" != 9.9.9.9 ] || fail "the station's version.xml stayed"
  # The station's description with this console's values, its slides and presentation.
  xpath "$data/tavixPresentation.xml" 'string(//properties/title)' | grep -qx Station || fail "title"
  xpath "$data/tavixPresentation.xml" 'string(//presenter/name)' | grep -qx Teacher || fail "presenter"
  xpath "$data/tavixPresentation.xml" 'string(//slides/slide[1]/title)' | grep -qx 第一页 || fail "slides"
  [ "$(xpath "$data/tavixPresentation.xml" 'count(//properties/copyright)')" = 1 ] || fail "copyright"
  [ "$(xpath "$data/tavixPresentation.xml" 'string(//properties/version)')" = \
    "$(xpath "$data/version.xml" 'string(/record/recordVersion)')" ] || fail "the description's version"
  [ -s "$chapter/课件.pptx" ] || fail "no presentation"
  [ -s "$chapter/thumb/slide_1.jpg" ] && [ -s "$chapter/thumb/slide_2.jpg" ] || fail "no thumbnails"
  [ ! -e "$chapter/RecordFile" ] && [ ! -e "$chapter/RecordFile.zip" ] || fail "the archive was left"
  [ "$(xpath "$data/mark.xml" 'count(//marks/mark)')" = 1 ] || fail "not one mark"
  # Each command in a receive of its own.
  local expected
  expected=$(printf 'CMD<START_PREVIEW>\nCMD<START_RECORD>0\nCMD<PAUSE_RECORD>\nCMD<RESUME_RECORD>\nCMD<STOP_RECORD>')
  [ "$(cat "$station_log")" = "$expected" ] || fail "the station got: $(tr '\n' ' ' <"$station_log")"
  leave
  echo "camera and screen: recorded"
}

screen_only() {
  setup mode2 --silent
  open_station_window 2
  connect_typed
  start_recording ScreenOnly
  sleep 3
  button_stop
  saved
  plays "$data/screen.mp4" "h264 aac "
  [ ! -e "$data/video.mp4" ] && [ ! -e "$data/screen_mobile.mp4" ] || fail "mode 2 made camera files"
  grep -q 'CMD<START_RECORD>1' "$station_log" || fail "no START_RECORD 1"
  logged "Thread_ReceiveFile" && fail "an archive was asked for"
  leave
  echo "screen only: recorded"
}

# stalls: the station goes silent while recording; the recording is saved and the station is
# found and connected again. Its 9-byte datagrams before every announcement leave discovery on.
stalls() {
  setup stall --stall-after-record 10 --bad-datagram
  open_station_window 0
  connect_from_list
  start_recording Stalled
  until_true 200 message_box_of "$console_pid" >/dev/null || fail "the stall was not noticed"
  logged "OnLinkTimeOut" || fail "no link loss"
  answer_box "$console_pid"  # 教师端连接已断开…
  saved
  plays "$data/video.mp4" "h264 aac "
  plays "$data/screen.mp4" "h264 "
  [ -s "$data/tavixPresentation.xml" ] || fail "no fallback description"
  # The lost station left the list; its next announcement puts it back.
  until_true 100 heard_twice || fail "the station was not heard again"
  connect_from_list menu
  leave
  echo "stalled station: saved and connected again"
}

# stalls_while_paused: the stream breaks during a pause; the recording stays paused until the
# teacher stops it, and what was recorded is saved.
stalls_while_paused() {
  setup paused --stall-after-record 20  # four seconds of pictures
  open_station_window 0
  connect_from_list
  start_recording Paused
  sleep 2
  button_pause
  until_true 150 logged "OnLinkTimeOut" || fail "the stall was not noticed"
  sleep 1
  ! message_box_of "$console_pid" >/dev/null || fail "a paused recording was stopped"
  button_stop
  until_true 100 message_box_of "$console_pid" >/dev/null || fail "no message after the stop"
  answer_box "$console_pid"  # 教师端连接已断开…
  saved
  plays "$data/video.mp4" "h264 aac "
  plays "$data/screen.mp4" "h264 "
  leave
  echo "stalled while paused: stayed paused, then saved"
}

# hostile OPTIONS...: an archive that must leave nothing outside the chapter and no partial file.
hostile() {
  setup "hostile$1" "$@"
  open_station_window 0
  connect_from_list
  start_recording Hostile
  sleep 2
  button_stop
  saved
  [ ! -e "$HOME/单章节/Hostile/x" ] && [ ! -e /abs ] && [ ! -e "$chapter/a\\b" ] || fail "$*: an entry escaped"
  [ ! -e "$chapter/lnk" ] && [ ! -e "$chapter/thumb/lnk" ] || fail "$*: a link entry was made"
  [ ! -e "$chapter/RecordFile" ] && [ ! -e "$chapter/RecordFile.zip" ] || fail "$*: the archive was left"
  [ -s "$data/tavixPresentation.xml" ] || fail "$*: no description"
  plays "$data/screen.mp4" "h264 "
  if [ "$1" = --hostile ]; then  # the sound entries still arrive
    [ -s "$chapter/thumb/slide_1.jpg" ] && [ -s "$chapter/课件.pptx" ] || fail "$*: the good entries are missing"
  fi
  leave
  echo "station archive $*: nothing outside the chapter"
}

# display_gone: the console's own X server goes during a camera-and-screen recording: the
# station is told to stop, its archive taken and the chapter saved and listed as by 停止, the
# console ends with 0, and its next start has nothing to complete.
display_gone() {
  setup gone
  own_display
  open_station_window 0
  connect_from_list
  start_recording StationGone
  sleep 3
  display_killed "station"
  logged "the display has gone: the recording is stopped and saved" || fail "display gone: not stopped"
  plays "$data/video.mp4" "h264 aac "
  plays "$data/screen.mp4" "h264 "
  xpath "$data/tavixPresentation.xml" 'string(//slides/slide[1]/title)' | grep -qx 第一页 ||
    fail "display gone: the station's description did not come"
  grep -q 'CMD<STOP_RECORD>' "$station_log" || fail "display gone: the station was not told to stop"
  [ ! -e "$data/recording.journal" ] || fail "display gone: the journal stays"
  [ "$(xpath "$cfg/vorekprocourses.xml" "string(//Course[Path=\"$HOME/单章节/StationGone\"]/Chapters/Chapter/Path)")" = \
    "$HOME/单章节/StationGone/001" ] || fail "display gone: the chapter is not listed"
  next_start_quiet station
  touch "$station_stop"
  local code=0
  exit_code_of "$station_pid" 50 || code=$?
  [ "$code" = 0 ] || fail "the test station ended with $code: $(cat "$root/station.out")"
  echo "display gone: saved"
}

camera_and_screen
screen_only
display_gone
stalls
stalls_while_paused
hostile --hostile
hostile --many-entries 20000
hostile --close-early
echo PASS
