#!/usr/bin/env bash
# A teacher's day in one console run on generated devices: a camera lecture with a mark and a
# pause, back; a camera-and-screen lecture with a pause, a mark and a slide change, and a slide
# message during the stop, back; the second course watched in LessonBrowse (its page fetched);
# a cut of the first course saved in ReelCutter; the list with both courses; the close, exit 0.
# The next start lists both courses once and closes with 0 again.
# Argument: the folder for HOME and XDG folders.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/recording.sh"
fresh_home "$1"

watching_settings
list="$cfg/vorekprocourses.xml"
morning="$HOME/单章节/Morning"
afternoon="$HOME/单章节/Afternoon"
slides="$XDG_RUNTIME_DIR/tavix/tmp/slidehook"
mkdir -p "$slides"
for n in 1 2 3; do ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48 -frames:v 1 "$slides/$n.jpg"; done

# saved WHAT: the end message of a stop says it saved, and is answered.
saves=0
saved() {
  until_true 300 message_box_of "$console_pid" >/dev/null || fail "$1: no end message"
  saves=$((saves + 1))
  [ "$(grep -c "ShowMessageBox 保存成功" "$(log_of "$console_pid")")" = "$saves" ] ||
    fail "$1: the stop did not say it saved"
  answer_box "$console_pid"
}
# last_count: the course count the main window showed last.
last_count() { grep -o 'course count [0-9]*' "$(log_of "$console_pid")" | tail -1 | sed 's/.* //'; }
courses_at() { xpath "$1" "count(//SingCourseList/Course[Path=\"$2\"])"; }

start_console "$root/console.out"
pid=$console_pid

# The camera alone, driven by the window's buttons.
open_record_window "mode 1" 480
start_with_setting "mode 1" Morning
until_true 100 test -s "$morning/001/data/mark.xml" || fail "mode 1: the recording did not start"
sleep 2
button_mark
sleep 3
button_pause
sleep 1
button_pause
sleep 8  # ReelCutter marks recordings of 10 s or more
button_stop
saved "mode 1"
back_to_main "mode 1"

# Camera and screen, driven by the hot keys; a slide message right behind the stop.
open_record_window "mode 0" 120
start_with_setting "mode 0" Afternoon
data="$afternoon/001/data"
until_true 100 test -s "$data/mark.xml" || fail "mode 0: the recording did not start"
sleep 1.5
send_slide 1 Intro
sleep 2
key_pause
sleep 1
key_pause
sleep 1
key_mark
sleep 2
key_stop
"$tools/handback-sender" SlideHookReceiveDlg copyhex 0 "$(slide_hex 2 Late)" >"$root/late.out" 2>&1 &
late=$!
started+=("$late")
saved "mode 0"
exit_code_of "$late" 150 || true  # answered or refused: either way the window went on
back_to_main "mode 0"

xpath "$data/tavixPresentation.xml" 'string(//slides/slide[1]/title)' | grep -qx Intro ||
  fail "mode 0: the slide change is not in the description"
[ "$(xpath "$data/tavixPresentation.xml" 'count(//slides/slide[title="Late"])')" = 0 ] ||
  fail "mode 0: the slide message during the stop reached the saved description"
[ "$(xpath "$data/mark.xml" 'count(//marks/mark)')" = 1 ] || fail "mode 0: not one mark"
for f in video.mp4 screen.mp4 screen_mobile.mp4; do
  ffmpeg -v error -xerror -i "$data/$f" -f null - || fail "mode 0: $f does not decode"
done
[ "$(xpath "$morning/001/data/mark.xml" 'count(//marks/mark)')" = 1 ] || fail "mode 1: not one mark"
[ "$(xpath "$list" 'string(//SingCourseList/Course[1]/Path)')" = "$afternoon" ] &&
  [ "$(xpath "$list" 'string(//SingCourseList/Course[2]/Path)')" = "$morning" ] ||
  fail "the list does not hold the afternoon's course, then the morning's"

main=$(main_window_of "$pid")

# Watch the afternoon's course: LessonBrowse serves it and hands the browser its address.
watch_course 0
close_lessonbrowse
! curl -fs --max-time 2 -o /dev/null "$address" || fail "watch: the page is still served"

# Edit the morning's course: a cut of [2 s, 4 s) saved in ReelCutter, as the console starts it.
original="$root/original"
cp -a "$morning/001" "$original"
before=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$morning/001/data/video.mp4")
press_item 1 50
click_button 1 651
until_true 150 "$tools/handback-sender" "Vorek课件编辑器" find >/dev/null 2>&1 || fail "cut: no ReelCutter"
cutter=$("$tools/handback-sender" "Vorek课件编辑器" find)
started+=("$cutter")
until_true 150 window_of "$cutter" 1280 760 >/dev/null || fail "cut: no ReelCutter window"
cwin=$(window_of "$cutter" 1280 760)
cutter_log() { cat "$XDG_DATA_HOME"/Tavix/log/ReelCutterLog/log_*."$cutter".log 2>/dev/null; }
cclick() { xdotool mousemove --window "$cwin" "$1" "$2" click 1; sleep 0.4; }
xdotool windowfocus --sync "$cwin"
sleep 1.5  # the players show their first pictures
for t in 2 4; do
  cclick $((10 + 12 * t + 6)) 600  # the play head at t s on the ruler
  cclick 46 557                    # mark
done
cclick 126 557  # cut
until_true 300 sh -c "cat '$XDG_DATA_HOME'/Tavix/log/ReelCutterLog/log_*.$cutter.log | grep -q 'playing the previews'" ||
  fail "cut: the previews do not play: $(cutter_log | tail -3)"
sleep 0.5
cclick 824 557  # save
until_true 300 message_box_of "$cutter" >/dev/null || fail "cut: no message after the save"
xdotool windowfocus --sync "$(message_box_of "$cutter")"
sleep 0.3
xdotool key Return  # 保存完成！
until_true 100 gone "$cutter" || fail "cut: ReelCutter did not end after the save"
diff -r "$original" "$morning/001_backup" || fail "cut: the backup is not the original"
after=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$morning/001/data/video.mp4")
awk -v a="$after" -v b="$before" 'BEGIN { d = b - a - 2; exit !(d <= 0.5 && d >= -0.5) }' ||
  fail "cut: video.mp4 lasts $after s, $before s before the cut of 2 s"
ffmpeg -v error -xerror -i "$morning/001/data/video.mp4" -f null - || fail "cut: video.mp4 does not decode"

# Back in the console: both courses listed, the cut one marked changed; the close saves them.
until_true 300 main_window_of "$pid" >/dev/null || fail "the console's window is not there after the cut"
[ "$(last_count)" = 2 ] || fail "the main window counts $(last_count) courses, not two"
console_closes "$pid"
for course in "$morning" "$afternoon"; do
  [ "$(courses_at "$list" "$course")" = 1 ] || fail "$course is not listed once at the close"
done
[ "$(xpath "$list" "string(//Course[Path=\"$morning\"]/Status)")" = 4 ] || fail "the cut course is not marked changed"

# The next start lists both courses once.
start_console "$root/second.out"
pid=$console_pid
until_true 150 main_window_of "$pid" >/dev/null || fail "the next start showed no window"
until_true 50 sh -c "grep -q 'course count' '$logs'/log_*.$pid.log" || fail "the next start counted no courses"
[ "$(last_count)" = 2 ] || fail "the next start counts $(last_count) courses, not two"
console_closes "$pid"
for course in "$morning" "$afternoon"; do
  [ "$(courses_at "$list" "$course")" = 1 ] || fail "$course is not listed once after the next start"
done
echo PASS
