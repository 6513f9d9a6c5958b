#!/usr/bin/env bash
# ReelCutter driven as a teacher uses it, started as the console starts it on a course that the
# console's recording session recorded in mode 0 (camera and screen of unequal lengths): the
# play head set by clicks on the time line, two areas marked and cut in one go under the busy tip,
# the previews played; Ctrl+Z and Ctrl+Y over the cut; a chapter
# renamed in the chapter list; zoomed in; saved, "保存完成！" answered, the data folder handed
# to a window titled as the console's, exit 0. The saved course passes the course check and the
# backup is the original. A second run: closing with edits asks and "no" keeps the window;
# restore from btn_more brings the backup back. Screenshots at zoom levels 0 and 3 stay in the
# test's folder.
# Argument: the HOME root.
. "$TAVIX_SOURCE_DIR/tests/e2e/lib.sh"
fresh_home "$1"
printf 'reelcutter.vlc_arguments = --aout=dummy\n' >"$cfg/settings.ini"
course="$root/课程"
course_data="$course/001/data/"
cutter_logs="$XDG_DATA_HOME/Tavix/log/ReelCutterLog"
# Recorded by the console's recording session in mode 0: the camera and the screen differ in length.
"$tools/reelcutter_e2e_course" record "$course" 16.5 || fail "no course"
for n in 1 2 3 4 5; do
  ffmpeg -nostdin -loglevel error -y -f lavfi -i "color=c=0x$((n * 2))0$((n * 2))080:s=320x240" \
    -frames:v 1 "$course/001/thumb/slide_$n.jpg" || fail "no slide $n"
done
cp -a "$course/001" "$root/original"

"$tools/reelcutter_console_window" "$root/handback.txt" >"$root/console.out" 2>&1 &
started+=("$!")
until_true 100 grep -q ready "$root/console.out" || fail "the console's window is not there"

# start_cutter: ReelCutter as the console starts it; its pid in $cutter.
start_cutter() {
  "$TAVIX_BUILD_DIR/bin/ReelCutter" "$course_data" >>"$root/cutter.out" 2>&1 &
  cutter=$!
  started+=("$cutter")
  until_true 150 window_of "$cutter" 1280 760 >/dev/null || fail "no main window"
  win=$(window_of "$cutter" 1280 760)
  xdotool windowfocus --sync "$win"
  sleep 1.5  # the players show their first pictures
}
click() { xdotool mousemove --window "$win" "$1" "$2" click "${3:-1}"; sleep 0.4; }
# The buttons' centres (LAYOUT:XML_MAINWND).
mark() { click 46 557; }
cut() { click 126 557; }
zoom_in() { click 390 557; }
save() { click 824 557; }
more() { click 904 557; }
close_button() { click 1241 20; }
# at SECONDS: the play head there by a click on the ruler (12 px a second at zoom level 0). The
# course lasts 16 s, so the saved one (12 s) can still be marked.
at() { click $((10 + 12 * $1 + 6)) 600; }
log_text() { cat "$cutter_logs"/log_*."$cutter".log 2>/dev/null; }
logged() { log_text | grep -q "$1"; }
answer() {  # answer KEY: the message box's answer
  until_true 100 message_box_of "$cutter" >/dev/null || fail "no message box"
  local box
  box=$(message_box_of "$cutter")
  xdotool windowfocus --sync "$box"
  sleep 0.3
  xdotool key "$1"
  sleep 0.5
}
shot() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$win")"
  ffmpeg -nostdin -loglevel error -y -f x11grab -video_size "${WIDTH}x$HEIGHT" -i "$DISPLAY+$X,$Y" \
    -frames:v 1 "$root/$1.png" || fail "no screenshot $1"
  echo "screenshot: $root/$1.png"
}
# watch_busy NAME: from now on, in the background, notes in $root/NAME when the busy tip shows.
watch_busy() {
  rm -f "$root/$1"
  (for ((i = 0; i < 600; i++)); do
    if window_of "$cutter" 400 240 >/dev/null; then echo seen >"$root/$1" && exit 0; fi
    sleep 0.05
  done) &
  started+=("$!")
}
busy_seen() { until_true 300 test -s "$root/$1"; }
busy_gone() { ! window_of "$cutter" 400 240 >/dev/null; }

start_cutter
shot zoom0
for t in 2 4 7 9; do
  at "$t"
  mark
done
[ "$(log_text | grep -c 'mark at')" = 4 ] || fail "four marks: $(log_text | grep 'mark at')"
watch_busy busy_cut
cut
busy_seen busy_cut || fail "no busy tip during the cut"
until_true 300 logged "playing the previews, 12" || fail "the previews do not play 12 s: $(log_text | tail -5)"
until_true 100 busy_gone || fail "the busy tip stays"
grep -c '^cut area' <(log_text | sed 's/.*\] //') >/dev/null || fail "no cut areas logged"

# Undo and redo of the cut, each a new preview run.
xdotool windowfocus --sync "$win"
xdotool key ctrl+z
until_true 300 logged "playing the recordings, 16" || fail "Ctrl+Z did not undo the cut"
xdotool windowfocus --sync "$win"
xdotool key ctrl+y
until_true 300 bash -c "[ \$(cat '$cutter_logs'/log_*.$cutter.log | grep -c 'playing the previews, 12') = 2 ]" ||
  fail "Ctrl+Y did not redo the cut"

# The previews play: a mark after two seconds of playing lies past 1 s (the start takes a moment).
marks=$(log_text | grep -c 'mark at')
xdotool windowfocus --sync "$win"
xdotool key space
sleep 2
xdotool key space
mark
[ "$(log_text | grep -c 'mark at')" = $((marks + 1)) ] || fail "no mark after playing"
played=$(log_text | grep 'mark at' | tail -1 | sed 's/.*mark at //')
awk "BEGIN { exit !($played >= 1) }" || fail "the play head did not move while playing: $played"

# The chapter at 6 s (4 s after the cut) renamed in the chapter list: its menu's first item.
click 1100 130 3
xdotool key Down Return
sleep 0.5
xdotool key ctrl+a
xdotool type --delay 30 "Renamed"
xdotool key Return
sleep 0.5

for i in 1 2 3; do zoom_in; done
shot zoom3

watch_busy busy_save
save
busy_seen busy_save || fail "no busy tip during the save"
answer Return  # 保存完成！
exit_code_of "$cutter" 100 || fail "the cutter ended with $? after the save"
[ "$(cat "$root/handback.txt")" = "0 $course_data" ] || fail "hand-back: $(cat "$root/handback.txt")"

areas=$(log_text | grep -o 'cut area [0-9.]* [0-9.]*' | tail -2 | sed 's/cut area //' | tr '\n' ' ')
echo "cut areas: $areas"
# shellcheck disable=SC2086
"$tools/reelcutter_e2e_course" check "$course_data" "$root/original/data/" $areas || fail "the saved course"
[ "$(xpath "${course_data}tavixPresentation.xml" 'string(//chapter[2]/title)')" = Renamed ] ||
  fail "the chapter is not renamed: $(xpath "${course_data}tavixPresentation.xml" '//chapters')"
diff -r "$root/original" "$course/001_backup" || fail "the backup is not the original"

# Closing with edits asks, and "no" keeps the window; restore brings the backup back.
start_cutter
at 1
mark
at 3
mark
cut
until_true 300 logged "playing the previews" || fail "the second run's cut"
sleep 0.5
close_button
answer Escape  # 您有未保存操作，是否继续关闭? — no
sleep 0.5
window_of "$cutter" 1280 760 >/dev/null || fail "\"no\" did not keep the window"
gone "$cutter" && fail "the cutter ended after no"
more
xdotool key Down Return
answer Return  # 课程将还原到原始状态，确定要执行该操作吗?
until_true 300 logged "restored: playing the recordings, 16" || fail "the restore did not reopen the recordings"
[ ! -e "$course/001_backup" ] || fail "the backup is left after the restore"
diff -r "$root/original" "$course/001" || fail "the restored course is not the original"
close_button  # no edits now: it ends without a question
exit_code_of "$cutter" 100 || fail "the restored cutter ended with $?"
echo "ok"
