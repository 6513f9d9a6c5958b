#!/usr/bin/env bash
# A console killed with SIGKILL while it records a camera lecture: the next start finishes the
# recording, completes the chapter and lists the course, and tells the teacher once, naming it.
# Argument: the folder for HOME and XDG folders.
source "$(dirname "$0")/lib.sh"
fresh_home "$1"
name=LostLecture
data="$HOME/单章节/$name/001/data"

record_window() { xdotool search --onlyvisible --name '^SlideHookReceiveDlg$' 2>/dev/null | head -1; }
setting_dialog() { window_of "$console_pid" 478 295; }
logged() { grep -q "$1" "$(log_of "$console_pid")" 2>/dev/null; }

printf 'recorder.test_devices = true\n' >"$cfg/settings.ini"
start_console "$root/first.out"
first=$console_pid
until_true 150 main_window_of "$first" >/dev/null || fail "no main window"
main=$(main_window_of "$first")
xdotool mousemove --window "$main" 480 230
sleep 0.5
xdotool mousemove --window "$main" 480 224 click 1  # the camera alone
until_true 100 record_window >/dev/null || fail "no recording window"
win=$(record_window)
until_true 150 logged "previews ready" || fail "the previews did not start"
xdotool mousemove --window "$win" 44 69 click 1
until_true 50 setting_dialog >/dev/null || fail "no course setting"
dlg=$(setting_dialog)
xdotool mousemove --window "$dlg" 270 79 click 1
xdotool key ctrl+a BackSpace
xdotool type --delay 20 "$name"
xdotool mousemove --window "$dlg" 270 134 click 1
xdotool key ctrl+a BackSpace
xdotool type --delay 20 "Teacher"
xdotool mousemove --window "$dlg" 296 263 click 1
until_true 100 test -s "$data/mark.xml" || fail "the recording did not start"
sleep 4
kill -KILL "$first"
until_true 50 gone "$first" || fail "the console was not killed"

# As the crash left it: fragments with their marker, the journal, and no course in the list.
[ -e "$data/video.mp4.recording" ] || fail "no marker beside the recording"
[ -e "$data/recording.journal" ] || fail "no journal"
! grep -q "$name" "$cfg/vorekprocourses.xml" 2>/dev/null || fail "listed before the recovery"

start_console "$root/second.out"
second=$console_pid
until_true 150 main_window_of "$second" >/dev/null || fail "the second console never showed"
until_true 300 message_box_of "$second" >/dev/null || fail "the teacher was not told"
grep -q "ShowMessageBox 上次录制意外中断，已恢复课程：《$name》" "$(log_of "$second")" ||
  fail "the message does not name the course"
answer_box "$second"

[ ! -e "$data/video.mp4.recording" ] || fail "the marker is still there"
[ ! -e "$data/recording.journal" ] || fail "the journal is still there"
ffmpeg -v error -xerror -i "$data/video.mp4" -f null - || fail "the recording does not decode"
head -c 64 "$data/video.mp4" | grep -q moov || fail "the recording is not fast start"
xpath "$data/tavixPresentation.xml" 'string(//properties/title)' | grep -qx "$name" ||
  fail "the description's title"
xpath "$data/tavixPresentation.xml" 'string(//properties/totaltime)' | grep -q '^00:00:0[2-9]$' ||
  fail "the description's length"
xpath "$data/tavixPresentation.xml" 'string(//properties/video)' | grep -qx "001/data/video.mp4" ||
  fail "the description does not list the recording"
[ "$(xpath "$cfg/vorekprocourses.xml" 'string(//SingCourseList/Course[1]/Name)')" = "$name" ] ||
  fail "the course is not first in the list"
[ "$(xpath "$cfg/vorekprocourses.xml" 'string(//SingCourseList/Course[1]/CourseType)')" = 5 ] ||
  fail "the course is not a camera course"
kill "$second"
until_true 100 gone "$second" || fail "the second console did not end"

# Told once: the next start has nothing to say.
start_console "$root/third.out"
third=$console_pid
until_true 150 main_window_of "$third" >/dev/null || fail "the third console never showed"
sleep 3
! message_box_of "$third" >/dev/null || fail "a message at the third start"
! grep -q "上次录制意外中断" "$(log_of "$third")" || fail "told again"
[ "$(xpath "$cfg/vorekprocourses.xml" "count(//SingCourseList/Course[Name='$name'])")" = 1 ] ||
  fail "listed twice"
kill "$third"
until_true 100 gone "$third" || fail "the third console did not end"
echo PASS
