#!/usr/bin/env bash
# A camera-and-screen start whose count-down is closed by a click on its ×: nothing of the
# course stays. Then 开始 again with the setting as it stands, the count-down run out, a few
# seconds recorded, the dock bar's stop: the course is listed once with chapter 001, which
# holds the recordings and is the only chapter; watched, LessonBrowse serves the chapter the
# player plays and its recordings decode; ReelCutter opens it without a message. The console
# ends by its own close.
# Argument: the folder for HOME and XDG folders.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/recording.sh"
fresh_home "$1"

watching_settings
list="$cfg/vorekprocourses.xml"
course="$HOME/单章节/Algebra"


start_console "$root/console.out"
open_record_window "mode 0" 120
start_with_setting "cancel" Algebra
until_true 50 count_down >/dev/null || fail "cancel: no count-down"
xdotool mousemove --window "$(count_down)" 283 15 click 1  # its ×
no_count_down() { ! count_down >/dev/null; }
until_true 50 no_count_down || fail "cancel: the count-down is still there"
until_true 50 record_window >/dev/null || fail "cancel: the recording window did not come back"
sleep 1
[ ! -e "$course" ] || fail "cancel: the course folder stays: $(find "$course" | head -5)"
[ -z "$(ls -A "$HOME/单章节")" ] || fail "cancel: 单章节 holds $(ls -A "$HOME/单章节")"
! dock_bar >/dev/null || fail "cancel: a recording started"

# The same setting again: 确定 on what the dialog shows.
xdotool mousemove --window "$win" 44 69 click 1
until_true 50 setting_dialog >/dev/null || fail "again: no course setting"
xdotool mousemove --window "$(setting_dialog)" 296 263 click 1
screen_recording_saved "again" "$course/001/data"

# Listed once, its one chapter 001 holds the recordings; no other chapter folder.
[ "$(xpath "$list" "count(//SingCourseList/Course[Path=\"$course\"])")" = 1 ] || fail "the course is not listed once"
[ "$(xpath "$list" "string(//Course[Path=\"$course\"]/Chapters/Chapter/Path)")" = "$course/001" ] ||
  fail "the listed chapter is not 001"
chapters=$(find "$course" -mindepth 1 -maxdepth 1 -type d -name '[0-9]*' -printf '%f\n')
[ "$chapters" = 001 ] || fail "chapter folders: $(echo $chapters)"
for f in video.mp4 screen.mp4; do
  ffmpeg -v error -xerror -i "$course/001/data/$f" -f null - || fail "$f does not decode"
done

main=$(main_window_of "$console_pid")

# Watched: the course's page, its chapter list naming 001 alone, the recordings its description
# names, each as the player fetches it.
watch_course 0
fetch() { curl -fsSL --max-time 10 -o "$2" "$address$1" || fail "watch: $address$1 did not answer"; }
fetch config.xml "$root/config.xml"
[ "$(xpath "$root/config.xml" 'count(//navigates/navigate)')" = 1 ] &&
  [ "$(xpath "$root/config.xml" 'string(//navigates/navigate/path)')" = 001 ] ||
  fail "watch: the course's chapters are not 001 alone: $(cat "$root/config.xml")"
fetch 001/data/tavixPresentation.xml "$root/description.xml"
for kind in video screen; do
  path=$(xpath "$root/description.xml" "string(//properties/$kind)" | sed -E 's|^[^/]+/(data/.+)$|\1|')
  [ -n "$path" ] || fail "watch: the description names no $kind recording"
  ffmpeg -v error -xerror -i "${address}001/$path" -f null - || fail "watch: ${address}001/$path does not play"
done
close_lessonbrowse

# Cut: ReelCutter opens the chapter (a course it cannot open gets a message and no window);
# closed unchanged, it ends without a question.
press_item 0
click_button 0 651
until_true 150 "$tools/handback-sender" "Vorek课件编辑器" find >/dev/null 2>&1 || fail "cut: no ReelCutter"
cutter=$("$tools/handback-sender" "Vorek课件编辑器" find)
started+=("$cutter")
until_true 150 window_of "$cutter" 1280 760 >/dev/null || fail "cut: no ReelCutter window"
cwin=$(window_of "$cutter" 1280 760)
! message_box_of "$cutter" >/dev/null || fail "cut: ReelCutter shows a message"
sleep 1.5  # the players show their first pictures
xdotool windowfocus --sync "$cwin"
xdotool mousemove --window "$cwin" 1241 20 click 1  # its close: no edits, no question
until_true 100 gone "$cutter" || fail "cut: ReelCutter did not end at its close"

console_closes "$console_pid"
[ "$(xpath "$list" "count(//SingCourseList/Course[Path=\"$course\"])")" = 1 ] || fail "the course is not listed once at the close"
echo PASS
