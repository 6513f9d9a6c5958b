#!/usr/bin/env bash
# The X server going away (as at a logout) ends the console as its close does, as far as that
# needs no window. On an X server of the script's own, killed during a camera recording, a
# camera-and-screen recording and a paused screen recording: the recording is stopped and
# saved as 停止 saves it, and the console ends with 0 within a few seconds; the next start, on
# the test's display, needs no recovery, lists the chapter once and it plays with its length.
# Killed with nothing recorded: the list (its publication noted as broken off) and the
# configuration are saved.
# Argument: the folder for HOME and XDG folders.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/recording.sh"
fresh_home "$1"
printf 'recorder.test_devices = true\n' >"$cfg/settings.ini"
list="$cfg/vorekprocourses.xml"

# chapter_saved TITLE FILE LENGTH_RE: the course's chapter 001 holds FILE finished as a stop
# finishes it (its index in front, every packet decodes), the description's length matches
# LENGTH_RE, no journal stays and the course is listed once with that chapter.
chapter_saved() {
  local course="$HOME/单章节/$1" recorded="$HOME/单章节/$1/001/data"
  [ ! -e "$recorded/$2.recording" ] || fail "$1: the recording was left unfinished"
  head -c 64 "$recorded/$2" | grep -q moov || fail "$1: $2 is not finished as a stop finishes it"
  ffmpeg -v error -xerror -i "$recorded/$2" -f null - || fail "$1: $2 does not decode"
  xpath "$recorded/tavixPresentation.xml" 'string(//properties/totaltime)' | grep -q "$3" ||
    fail "$1: the description's length is $(xpath "$recorded/tavixPresentation.xml" 'string(//properties/totaltime)')"
  [ ! -e "$recorded/recording.journal" ] || fail "$1: the journal stays"
  [ "$(xpath "$list" "count(//SingCourseList/Course[Path=\"$course\"])")" = 1 ] || fail "$1: not listed once"
  [ "$(xpath "$list" "string(//Course[Path=\"$course\"]/Chapters/Chapter/Path)")" = "$course/001" ] ||
    fail "$1: the listed chapter is not 001"
}

# MODE BUTTON_X TITLE FILE PAUSE LENGTH_RE: a recording of the mode that runs 4 s (paused for
# the last second with PAUSE, unless "-") when its X server goes.
while read -r -u 3 mode x name file pause length; do
  own_display
  start_console "$root/$name.out"
  open_record_window "$name" "$x"
  start_with_setting "$name" "$name"
  until_true 100 test -s "$HOME/单章节/$name/001/data/mark.xml" || fail "$name: the recording did not start"
  sleep 3
  if [ "$pause" != - ]; then
    "$pause"
    until_true 20 logged "CAVRecorder::Pause$" || fail "$name: the recording did not pause"
  fi
  sleep 1
  display_killed "$name"
  logged "the display has gone: the recording is stopped and saved" || fail "$name: the recording was not stopped"
  chapter_saved "$name" "$file" "$length"
  next_start_quiet "$name"
  chapter_saved "$name" "$file" "$length"
done 3<<'CASES'
1 480 CameraGone video.mp4 - ^00:00:0[3-9]$
0 120 CameraScreenGone screen.mp4 - ^00:00:0[3-9]$
2 300 PausedScreenGone screen.mp4 key_pause ^00:00:0[2-9]$
CASES

# --- nothing recorded: a course being published when the server goes ---
course="$HOME/单章节/Published"
make_course "$course" current
course_list "$(course_xml Published "$course" Teacher 1 5)" >"$list"
own_display
start_console "$root/idle.out"
until_true 150 main_window_of "$console_pid" >/dev/null || fail "idle: no main window"
sleep 2  # past the start's own saves
rm -f "$cfg/vorekproconfig.xml" "$list"
display_killed idle
xmllint --noout "$cfg/vorekproconfig.xml" 2>/dev/null || fail "idle: the configuration was not saved"
xmllint --noout "$list" 2>/dev/null || fail "idle: the course list was not saved"
[ "$(xpath "$list" "string(//Course[Path=\"$course\"]/Status)")" = 2 ] ||
  fail "idle: the publication is not noted as broken off"
echo PASS
