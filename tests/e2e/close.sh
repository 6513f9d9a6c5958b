#!/usr/bin/env bash
# btn_close and "是否退出Vorek？" answered yes, under openbox: the question opens centred on the
# main window; the console saves its files, reports its start and end, closes the tools and
# ends with 0; a save that fails at the close is told. Argument: the folder for HOME and XDG
# folders.
. "$(dirname "$0")/lib.sh"
fresh_home "$1"

make_course "$HOME/课件/化学" current
course_list "$(course_xml 化学 "$HOME/课件/化学" 赵老师 0 1)" >"$cfg/vorekprocourses.xml"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<config><course><SingCourse><SavePath>%s</SavePath><TeacherName>赵老师</TeacherName></SingCourse></course></config>\n' \
  "$HOME/课件/" >"$cfg/vorekproconfig.xml"
listBefore=$(stat -c %i "$cfg/vorekprocourses.xml")
configBefore=$(stat -c %i "$cfg/vorekproconfig.xml")

for tool in "Vorek课件编辑器" "PPT做课"; do
  "$tools/fake-tool" "$tool" "$root/$tool.rec" >"$root/$tool.out" &
  started+=("$!")
  until_true 50 grep -q ready "$root/$tool.out" || fail "the fake $tool did not start"
done
toolPids=("${started[@]}")

# Under a window manager: the question opens over the main window.
with_openbox
start_console "$root/console.out"
pid=$console_pid
until_true 150 console_answers || fail "the console never answered"
until_true 50 main_window_of "$pid" >/dev/null || fail "no main window"
click_close "$pid"
until_true 100 message_box_of "$pid" >/dev/null || fail "no question"
check_centred "$(message_box_of "$pid")" "$(main_window_of "$pid")" "the quit question"
answer_box "$pid"
status=0
exit_code_of "$pid" 300 || status=$?
[ "$status" = 0 ] || fail "the console ended with $status"
grep -q "ShowMessageBox 是否退出Vorek？" "$(log_of "$pid")" || fail "no question before closing"

for file in vorekprocourses.xml vorekproconfig.xml; do
  xmllint --noout "$cfg/$file" || fail "$file does not parse"
done
[ "$(stat -c %i "$cfg/vorekprocourses.xml")" != "$listBefore" ] || fail "the course list was not rewritten"
[ "$(stat -c %i "$cfg/vorekproconfig.xml")" != "$configBefore" ] || fail "the configuration was not rewritten"
[ "$(xpath "$cfg/vorekprocourses.xml" 'string(//Course/Name)')" = "化学" ] || fail "the course was lost"
grep -q '"eventCode":"appStart"' "$data/logcol" || fail "no appStart in logcol"
grep -q '"eventCode":"appEnd"' "$data/logcol" || fail "no appEnd in logcol"

for i in 0 1; do
  status=0
  exit_code_of "${toolPids[$i]}" 100 || status=$?
  [ "$status" = 0 ] || fail "a fake tool ended with $status"
done
for tool in "Vorek课件编辑器" "PPT做课"; do
  [ "$(cat "$root/$tool.rec")" = "0x1410" ] || fail "$tool did not get 0x1410 once"
done

# The settings cannot be saved at the close (a folder stands where their file goes): the
# teacher is told before the console ends.
start_console "$root/unsaved.out"
pid=$console_pid
until_true 150 console_answers || fail "the second console never answered"
until_true 50 main_window_of "$pid" >/dev/null || fail "no main window of the second console"
rm "$cfg/vorekproconfig.xml"
mkdir "$cfg/vorekproconfig.xml"
click_close "$pid"
answer_box "$pid"
until_true 100 grep -q "ShowMessageBox 设置或课程列表无法保存" "$(log_of "$pid")" || fail "a failed save at the close was not told"
answer_box "$pid"
status=0
exit_code_of "$pid" 300 || status=$?
[ "$status" = 0 ] || fail "the second console ended with $status"
rmdir "$cfg/vorekproconfig.xml"
echo "ok"
