#!/usr/bin/env bash
# DeckComposer driven as a teacher uses it, started as the console starts it: the course
# information typed, a 4-slide deck and the video chosen in Qt's file dialogs, the video played
# with space, three marks with Enter at about 2, 4 and 6 s, then "保存并退出". The console's list
# then holds the course, its slide times rise and lie near the presses, and the progress file
# and the unsaved marker are gone. A run closed without a mark leaves no folder; a run killed while
# timing is offered "恢复" at the next start, and its finish hands the course back once.
# Argument: the HOME root.
. "$TAVIX_SOURCE_DIR/tests/e2e/lib.sh"
fresh_home "$1"
save="$HOME/课件/"
mkdir -p "$save单章节" "$root/work/deck"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<config><course><SingCourse><SavePath>%s</SavePath></SingCourse></course></config>\n' \
  "$save" >"$cfg/vorekproconfig.xml"
printf 'composer.slide_fixture = %s\ncomposer.player_options = --no-video-title-show --aout=dummy\n' \
  "$root/work/deck" >"$cfg/settings.ini"
for n in 1 2 3 4; do
  ffmpeg -nostdin -loglevel error -y -f lavfi -i "color=c=0x$((n * 2))0$((n * 2))080:s=320x240" \
    -frames:v 1 "$root/work/deck/slide_$n.png" || fail "no slide $n"
done
echo deck >"$root/work/deck.pptx"
ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=25 \
  -f lavfi -i sine=sample_rate=44100 -c:v libx264 -pix_fmt yuv420p -c:a aac -t 10 \
  "$root/work/lecture.mp4" || fail "no lavfi clip"
start_console "$root/console.out"
until_true 150 console_answers || fail "the console never answered"

# start_composer: DeckComposer as the console starts it; its pid in $composer.
start_composer() {
  "$TAVIX_BUILD_DIR/bin/DeckComposer" "${save}单章节###LOADMAKE" >>"$root/composer.out" 2>&1 &
  composer=$!
  started+=("$composer")
}

# focus_window PID W H: the window of that size, focused; its id in $win.
focus_window() {
  until_true 150 window_of "$1" "$2" "$3" >/dev/null || fail "no $2 x $3 window of $1"
  win=$(window_of "$1" "$2" "$3")
  xdotool windowfocus --sync "$win"
  sleep 0.3
}
click() { xdotool mousemove --window "$win" "$1" "$2" click 1; sleep 0.3; }
# other_window: a visible window of the composer other than $win.
other_window() { search_windows --onlyvisible --pid "$composer" | grep -vx "$win" | head -1 | grep .; }
# choose_file X Y PATH: the button at X,Y opens Qt's file dialog; PATH is typed into it.
choose_file() {
  click "$1" "$2"
  until_true 100 other_window >/dev/null || fail "no file dialog $3"
  local dialog
  dialog=$(other_window)
  sleep 1
  eval "$(xdotool getwindowgeometry --shell "$dialog")"
  # The name field: 60 px above the bottom edge, right of its label.
  xdotool mousemove --window "$dialog" $((WIDTH / 2)) $((HEIGHT - 52)) click 1
  sleep 0.3
  xdotool type --delay 20 "$4"
  xdotool key Return
  sleep 0.5
}

# new_course TITLE: the course information and the material, imported.
new_course() {
  focus_window "$composer" 440 240  # 新建课程
  click 260 85
  xdotool key ctrl+a && xdotool type --delay 20 "$1"
  click 260 135
  xdotool key ctrl+a && xdotool type --delay 20 "Li"
  click 265 200
  focus_window "$composer" 520 260  # 导入素材
  choose_file 440 80 "选择PPT" "$root/work/deck.pptx"
  focus_window "$composer" 520 260
  choose_file 440 140 "选择视频" "$root/work/lecture.mp4"
  focus_window "$composer" 520 260
  click 345 225
}

start_composer
new_course Maths
focus_window "$composer" 1280 800  # the timing window, after the import
xdotool key space
start=$(date +%s.%N)
for at in 2.4 4.4 6.4; do
  sleep "$(echo "$start + $at - $(date +%s.%N)" | bc)"
  xdotool key Return
done
xdotool key space
click 800 514  # 保存并退出
exit_code_of "$composer" 100 || fail "the composer ended with $?"

course="${save}单章节/Maths"
xml="$course/001/data/tavixPresentation.xml"
[ -f "$xml" ] || fail "no course description"
times=$(xpath "$xml" '//slide/time/text()' | tr '\n' ' ')
echo "slide times: $times"
prev=-1
n=0
for t in $times; do
  s=$((10#${t:0:2} * 3600 + 10#${t:3:2} * 60 + 10#${t:6:2}))
  [ "$s" -gt "$prev" ] || fail "slide times do not rise: $times"
  [ "$n" -eq 0 ] || [ $((s - 2 * n)) -le 1 ] && [ $((2 * n - s)) -le 1 ] || fail "slide $n at $s s"
  prev=$s
  n=$((n + 1))
done
[ "$n" = 4 ] || fail "$n slide times"
xmllint --noout --nonet --schema "$TAVIX_SOURCE_DIR/tests/schemas/scorm12/package.xsd" \
  "$course/imsmanifest.xml" || fail "the manifest is invalid"
video="$course/001/data/video.mp4"
moov=$(grep -obUa moov "$video" | head -1 | cut -d: -f1)
mdat=$(grep -obUa mdat "$video" | head -1 | cut -d: -f1)
[ -n "$moov" ] && [ -n "$mdat" ] && [ "$moov" -lt "$mdat" ] || fail "the video is not fast-start"
[ ! -e "$course/001/data/CourseNodeInfo.xml" ] || fail "the progress file is left"
[ ! -e "$cfg/DeckComposer.Unsave" ] || fail "the unsaved marker is left"
list="$cfg/vorekprocourses.xml"
until_true 50 test -f "$list" || fail "the console saved no course list"
[ "$(xpath "$list" 'string(//Course[1]/Path)')" = "$course" ] || fail "the course is not in the list"
[ "$(xpath "$list" 'string(//Course[1]/Name)')" = Maths ] || fail "the course is not named Maths"
until_true 50 main_window_of "$console_pid" >/dev/null || fail "the console is not shown again"

# Closed without a mark: the new course's folder goes.
start_composer
new_course Physics
focus_window "$composer" 1280 800
click 1242 20  # btn_close
exit_code_of "$composer" 100 || fail "the closed composer ended with $?"
[ ! -e "${save}单章节/Physics" ] || fail "the unmarked course's folder is left"

# Killed while timing: the next start offers "恢复", and its finish hands the course back once.
start_composer
new_course Chem
focus_window "$composer" 1280 800
kill -9 "$composer"
until_true 50 gone "$composer" || fail "the composer was not killed"
[ -e "$cfg/DeckComposer.Unsave" ] || fail "no unsaved marker after the kill"
start_composer
answer_box "$composer"  # 恢复
focus_window "$composer" 1280 800
click 800 514  # 保存并退出: slides without a time, so it asks
answer_box "$composer"  # 保存并退出
exit_code_of "$composer" 100 || fail "the restored composer ended with $?"
until_true 50 bash -c "[ \"\$(xmllint --xpath 'count(//Course[Name=\"Chem\"])' '$list')\" = 1 ]" ||
  fail "the restored course is not in the list once"
[ ! -e "$cfg/DeckComposer.Unsave" ] || fail "the unsaved marker is left after the restored finish"
console_closes "$console_pid"
[ "$(xpath "$list" "count(//Course[Name='Chem'])")" = 1 ] || fail "the restored course is not saved in the list at the close"
echo "ok"
