#!/usr/bin/env bash
# A console killed with SIGKILL while it records a camera lecture: the next start finishes the
# recording, completes the chapter and lists the course, and tells the teacher once, naming it.
# Argument: the folder for HOME and XDG folders.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/recording.sh"
fresh_home "$1"
name=LostLecture
data="$HOME/单章节/$name/001/data"

printf 'recorder.test_devices = true\n' >"$cfg/settings.ini"
camera_recording_ended_by KILL "$name" 137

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
console_closes "$second"
[ "$(xpath "$cfg/vorekprocourses.xml" "count(//SingCourseList/Course[Name='$name'])")" = 1 ] ||
  fail "the recovered course is not saved in the list at the close"

# Told once: the next start has nothing to say.
start_console "$root/third.out"
third=$console_pid
until_true 150 main_window_of "$third" >/dev/null || fail "the third console never showed"
sleep 3
! message_box_of "$third" >/dev/null || fail "a message at the third start"
! grep -q "上次录制意外中断" "$(log_of "$third")" || fail "told again"
[ "$(xpath "$cfg/vorekprocourses.xml" "count(//SingCourseList/Course[Name='$name'])")" = 1 ] ||
  fail "listed twice"
console_closes "$third"
echo PASS
