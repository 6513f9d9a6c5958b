#!/usr/bin/env bash
# A logout or a shutdown ends the console as its own close does. SIGTERM during a camera
# recording: the console saves the recording as 停止 does and ends with 0; the next start
# lists the chapter once and it plays with its length. During a screen recording's count-down,
# SIGTERM takes the course setting back at once and SIGKILL leaves a record the next start
# takes back; either way the same title is then recorded as the course's one chapter 001.
# Argument: the folder for HOME and XDG folders.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/recording.sh"
fresh_home "$1"
printf 'recorder.test_devices = true\n' >"$cfg/settings.ini"
list="$cfg/vorekprocourses.xml"

# listed_once TITLE: the course is in the list once, its one chapter 001 holds a recording that
# decodes and the course folder holds no other chapter.
listed_once() {
  local course="$HOME/单章节/$1" chapters
  [ "$(xpath "$list" "count(//SingCourseList/Course[Path=\"$course\"])")" = 1 ] || fail "$1: not listed once"
  [ "$(xpath "$list" "count(//Course[Path=\"$course\"]/Chapters/Chapter)")" = 1 ] &&
    [ "$(xpath "$list" "string(//Course[Path=\"$course\"]/Chapters/Chapter/Path)")" = "$course/001" ] ||
    fail "$1: the listed chapter is not 001 alone"
  chapters=$(find "$course" -mindepth 1 -maxdepth 1 -type d -name '[0-9]*' -printf '%f\n')
  [ "$chapters" = 001 ] || fail "$1: chapter folders $(echo $chapters)"
  local file
  for file in "$course"/001/data/*.mp4; do
    ffmpeg -v error -xerror -i "$file" -f null - || fail "$1: $file does not decode"
  done
  [ ! -e "$course/001/data/recording.journal" ] || fail "$1: the journal stays"
}

# --- SIGTERM while the camera records ---
name=TermLecture
recorded="$HOME/单章节/$name/001/data"
camera_recording_ended_by TERM "$name" 0
grep -q "the session ends: the recording is stopped and saved" "$(log_of "$console_pid")" ||
  fail "term: the recording was not stopped by the session's end"
[ ! -e "$recorded/video.mp4.recording" ] || fail "term: the recording was left unfinished"
head -c 64 "$recorded/video.mp4" | grep -q moov || fail "term: the recording is not finished as a stop finishes it"
xpath "$recorded/tavixPresentation.xml" 'string(//properties/totaltime)' | grep -q '^00:00:0[3-9]$' ||
  fail "term: the description's length is $(xpath "$recorded/tavixPresentation.xml" 'string(//properties/totaltime)')"
seconds=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$recorded/video.mp4")
awk -v s="$seconds" 'BEGIN { exit !(s >= 3 && s < 10) }' || fail "term: the recording lasts $seconds s"
listed_once "$name"

start_console "$root/after-term.out"
until_true 150 main_window_of "$console_pid" >/dev/null || fail "after term: no main window"
sleep 2
! message_box_of "$console_pid" >/dev/null || fail "after term: a message at the start"
console_closes "$console_pid"
listed_once "$name"

# --- the count-down ended by SIGTERM and by SIGKILL ---
for signal in TERM KILL; do
  name="CountDown$signal"
  course="$HOME/单章节/$name"
  start_console "$root/countdown-$signal.out"
  open_record_window "$signal" 300
  start_with_setting "$signal" "$name"
  until_true 50 count_down >/dev/null || fail "$signal: no count-down"
  [ -d "$course/001" ] || fail "$signal: no chapter folder at the count-down"
  kill "-$signal" "$console_pid"
  status=0
  exit_code_of "$console_pid" 150 || status=$?
  if [ "$signal" = TERM ]; then
    [ "$status" = 0 ] || fail "TERM: the console ended with $status"
    [ ! -e "$course" ] || fail "TERM: the setting was not taken back: $(find "$course" | head -3)"
  else
    [ "$status" = 137 ] || fail "KILL: the console ended with $status"
    [ -d "$course/001" ] && [ -e "$data/course-setting.undo" ] || fail "KILL: the setting left no record"
  fi

  start_console "$root/again-$signal.out"
  until_true 150 main_window_of "$console_pid" >/dev/null || fail "$signal again: no main window"
  [ ! -e "$course" ] || fail "$signal again: the setting was not taken back at the start"
  [ ! -e "$data/course-setting.undo" ] || fail "$signal again: the record stays"
  open_record_window "$signal again" 300
  start_with_setting "$signal again" "$name"
  screen_recording_saved "$signal again" "$course/001/data"
  console_closes "$console_pid"
  listed_once "$name"
done
echo PASS
