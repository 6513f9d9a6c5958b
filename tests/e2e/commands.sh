#!/usr/bin/env bash
# The course commands from the list, driven by the mouse: cut, watch, open the folder, rename,
# re-time, delete (and a delete refused for a record of the home folder), and a new course
# from a presentation with DeckComposer there and missing. The tools are stubs in a test program
# folder that record their arguments. Argument: the folder for HOME and XDG folders.
. "$(dirname "$0")/lib.sh"
fresh_home "$1"

# The program folder: the real build, with stub tools beside it.
prog="$root/prog"
mkdir -p "$prog"
for entry in "$TAVIX_BUILD_DIR"/bin/*; do ln -s "$entry" "$prog/"; done
rm -f "$prog/ReelCutter" "$prog/DeckComposer" "$prog/LessonBrowse"
export TAVIX_PROGRAM_DIR="$prog" STUB_RECORD="$root/stubs.rec" SENDER="$tools/handback-sender"
for tool in ReelCutter LessonBrowse DeckComposer opener; do ln -s "$tools/tool-stub" "$prog/$tool"; done
printf 'open.command = %s\n' "$prog/opener" >"$cfg/settings.ini"

save="$HOME/课件/"
jia="$HOME/课件/甲"
yi="$HOME/课件/乙"
bing="$HOME/课件/丙"
make_course "$jia" current
echo "<config/>" >"$jia/config.xml"
echo "<html/>" >"$jia/index.htm"
make_course "$yi" current
echo "<config/>" >"$yi/config.xml"
make_course "$bing" current
course_list "$(course_xml 甲 "$jia" 王老师 3 4)" "$(course_xml 乙 "$yi" 李老师 0 2)" \
  "$(course_xml 丙 "$bing" 张老师 0 4)" "$(course_xml 家 "$HOME" 陈老师 0 4)" \
  >"$cfg/vorekprocourses.xml"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<config><course><SingCourse><SavePath>%s</SavePath></SingCourse></course></config>\n' \
  "$save" >"$cfg/vorekproconfig.xml"
list="$cfg/vorekprocourses.xml"

start_console "$root/console.out"
pid=$console_pid
until_true 150 console_answers || fail "the console never answered"
until_true 50 main_window_of "$pid" >/dev/null || fail "no main window"
main=$(main_window_of "$pid")

recorded() { grep -qxF "$1" "$STUB_RECORD" 2>/dev/null; }
# menu ROW ENTRY: the item's "更多" menu, entry ENTRY (from 0), 30 pixels each.
menu() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$main")"
  click_button "$1" 859
  xdotool mousemove $((X + 839 + 60)) $((Y + $(item_y "$1") + 45 + 42 + 5 + 15 + 30 * $2)) click 1
  sleep 0.3
}

press_item 0
click_button 0 651
until_true 50 recorded "ReelCutter $jia/001/data/" || fail "cut: ReelCutter did not get $jia/001/data/"
click_button 0 727
until_true 50 recorded "LessonBrowse $jia/index.htm" || fail "watch: LessonBrowse did not get the page"
menu 0 1
until_true 50 recorded "opener $jia" || fail "open folder: the opener did not get $jia"

# Rename through "更多": the folder becomes <name>-<teacher>-<date>, the package is rewritten.
menu 0 0
until_true 50 message_box_of "$pid" >/dev/null || fail "no rename window"
dlg=$(message_box_of "$pid")
check_centred "$dlg" "$main" "the rename window"
xdotool windowfocus "$dlg"
for field in 80:New 100:Li; do
  xdotool mousemove --window "$dlg" 225 "${field%%:*}" click --repeat 3 1 key ctrl+a type "${field#*:}"
done
xdotool mousemove --window "$dlg" 245 170 click 1
renamed="$HOME/课件/New-Li-20240304"
until_true 50 test -d "$renamed" || fail "rename: no folder $renamed"
[ ! -e "$jia" ] || fail "rename: $jia is still there"
until_true 50 grep -q "New-Li-20240304" "$list" || fail "rename: the list was not saved"
[ "$(xpath "$list" "string(//Course[1]/Chapters/Chapter/Path)")" = "$renamed/001" ] || fail "rename: the chapter did not follow"
xmllint --noout --nonet --schema "$TAVIX_SOURCE_DIR/tests/schemas/scorm12/package.xsd" \
  "$renamed/imsmanifest.xml" || fail "rename: the manifest does not validate"
jia=$renamed

press_item 1 50
menu 1 3
until_true 50 recorded "DeckComposer $yi###LOADREMAKE" || fail "re-time: DeckComposer did not get $yi###LOADREMAKE"

# While LessonBrowse serves 丙 (its lock held by another process) the delete is refused.
"$tools/lock-holder" "LessonBrowse:$bing" >"$root/holder.out" &
holder=$!
started+=("$holder")
until_true 50 grep -q held "$root/holder.out" || fail "the lock holder did not start"
press_item 2 50
menu 2 2
answer_box "$pid"   # 确认删除课程《丙》
sleep 0.5
answer_box "$pid"   # 课程《丙》路径下的LessonBrowse.exe已被打开
grep -q "ShowMessageBox 课程《丙》路径下的LessonBrowse.exe已被打开" "$(log_of "$pid")" ||
  fail "no message while LessonBrowse serves 丙"
[ -d "$bing" ] || fail "丙 was deleted while LessonBrowse served it"
kill "$holder"
wait "$holder" 2>/dev/null || true

press_item 2
menu 2 2
answer_box "$pid"   # 确认删除课程《丙》
until_true 50 sh -c "[ ! -e '$bing' ]" || fail "delete: $bing is still there"
until_true 50 sh -c "! grep -q '丙' '$list'" || fail "delete: the list was not saved without 丙"

press_item 2        # now the record of the home folder
menu 2 2
answer_box "$pid"   # the question
sleep 0.5
answer_box "$pid"   # 该目录不是课程，未删除
[ -d "$jia" ] && [ -d "$yi" ] && [ -f "$cfg/vorekproconfig.xml" ] || fail "the home folder was touched"
grep -q "该目录不是课程，未删除：$HOME" "$(log_of "$pid")" || fail "no refusal for the home folder"

# A new course from a presentation: hidden while DeckComposer works, back with the course.
xdotool mousemove --window "$main" 190 454 click 1
until_true 50 recorded "DeckComposer ${save}单章节###LOADMAKE" || fail "PPT做课: DeckComposer did not get the save folder"
until_true 50 main_window_of "$pid" >/dev/null || fail "PPT做课: the console did not show again"
until_true 50 sh -c "[ \"\$(xmllint --xpath 'string(//Course[1]/Path)' '$list')\" = '${save}单章节/PPT课' ]" ||
  fail "PPT做课: the new course is not first in the list"

rm "$prog/DeckComposer"
main=$(main_window_of "$pid")
xdotool mousemove --window "$main" 190 454 click 1
answer_box "$pid"   # 无法启动…DeckComposer
until_true 50 main_window_of "$pid" >/dev/null || fail "PPT做课 without DeckComposer: the console stayed hidden"
grep -q "ShowMessageBox 无法启动$prog/DeckComposer" "$(log_of "$pid")" || fail "no message naming DeckComposer"

# Import: the folder chosen in the chooser, its courses found and put at the front.
tree="$root/import"
for course in "$tree/a/课一" "$tree/b/c/课二" "$tree/x_backup/课三"; do
  mkdir -p "$course/001/data" "$course/js"
  for file in index.htm imsmanifest.xml config.xml; do echo "<x/>" >"$course/$file"; done
  printf '<presentation><properties><creationdate>2024-01-02 03:04:05</creationdate></properties><presenter><name>钱</name></presenter></presentation>\n' \
    >"$course/001/data/tavixPresentation.xml"
done
ln -s "$tree" "$tree/a/loop"
main=$(main_window_of "$pid")
xdotool mousemove --window "$main" 405 454 click 1
folder_chooser() { search_windows --onlyvisible --pid "$pid" --name '请选择课所在文件夹' | head -1; }
until_true 50 folder_chooser >/dev/null || fail "import: no folder chooser"
chooser=$(folder_chooser)
eval "$(xdotool getwindowgeometry --shell "$chooser")"
# The "Directory:" field, half-way across, 50 pixels above the bottom.
xdotool mousemove --window "$chooser" $((WIDTH / 2)) $((HEIGHT - 50)) click 1
sleep 0.3
xdotool type --delay 20 "$tree/"
sleep 0.3
# The first Return opens the typed folder, the second chooses it.
xdotool key Return
sleep 0.5
window_of "$pid" 480 392 >/dev/null || xdotool key Return
until_true 50 window_of "$pid" 480 392 >/dev/null || { ffmpeg -loglevel error -y -f x11grab -video_size 1920x1080 -i "$DISPLAY" -frames:v 1 "$root/shot.png"; fail "import: no import dialog"; }
importer=$(window_of "$pid" 480 392)
until_true 100 grep -q "扫描到课程：课二" "$(log_of "$pid")" || fail "import: 课二 not found"
sleep 1.5
xdotool mousemove --window "$importer" 305 359 click 1
answer_box "$pid"   # 已成功导入课程: 2， 跳过已存在课程: 0
grep -q "ShowMessageBox 已成功导入课程: 2， 跳过已存在课程: 0" "$(log_of "$pid")" || fail "import: no count message"
[ "$(xpath "$list" 'string(//Course[1]/Path)')" = "$tree/b/c/课二" ] &&
  [ "$(xpath "$list" 'string(//Course[2]/Path)')" = "$tree/a/课一" ] || fail "import: the courses are not at the front"

console_closes "$pid"
[ "$(xpath "$list" "string(//Course[Path=\"$jia\"]/Status)")" = 4 ] || fail "cut: 甲 is not marked changed"
[ "$(xpath "$list" "count(//Course[Path=\"$HOME\"])")" = 1 ] || fail "the refused record is gone"
echo "commands: ok"
