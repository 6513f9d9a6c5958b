#!/usr/bin/env bash
# The tools' hand-backs from another process, one table of cases, then WM_SHOWWINDOW.
# Argument: the folder for HOME and XDG folders.
. "$(dirname "$0")/lib.sh"
fresh_home "$1"

first="$HOME/课件/甲"           # current layout
second="$HOME/database/乙"      # older layout, below a folder named "database"
third="$HOME/database/丙"       # current layout there: a cut at the first "data" misses it
fifth="$HOME/课件/戊"           # its one chapter is 002: the course folder held a 001 already
make_course "$first" current
make_course "$second" older
make_course "$third" current
mkdir -p "$fifth/001" "$fifth/002/data" && echo "<presentation/>" >"$fifth/002/data/tavixPresentation.xml"
course_list "$(course_xml 甲 "$first" 王老师 0 1)" "$(course_xml 乙 "$second" 李老师 3 4)" \
  "$(course_xml 丙 "$third" 张老师 2 5)" "$(course_xml 丁 "$HOME/课件/丁" 陈老师 0 1)" \
  "$(course_xml 戊 "$fifth" 赵老师 3 5 | sed "s|$fifth/001|$fifth/002|")" >"$cfg/vorekprocourses.xml"
make_course "$HOME/课件/丁" packaged

new="$HOME/课件/新课程"
make_course "$new" packaged
mkdir -p "$HOME/课件/空文件夹"
ln -s "$new" "$HOME/课件/链接"

start_console "$root/console.out"
pid=$console_pid
until_true 150 console_answers || fail "the console never answered"
list="$cfg/vorekprocourses.xml"

# send KIND DWDATA DATA: "copydata" takes a text, "copyhex" the bytes in hexadecimal.
send() { "$tools/handback-sender" "$title" "$@"; }
courses_named() { xpath "$list" "count(//Course[Path=\"$1\"])"; }

# kind | dwData | data | result | what must hold afterwards
while IFS='|' read -r what kind dwData payload result check; do
  [ -n "$what" ] || continue
  before=$(cat "$list")
  answer=$(send "$kind" "$dwData" "$payload") || fail "$what: not delivered ($answer)"
  [ "$answer" = "$result" ] || fail "$what: result $answer, not $result"
  case $check in
    front) [ "$(xpath "$list" 'string(//Course[1]/Path)')" = "$new" ] &&
      [ "$(xpath "$list" 'string(//Course[1]/CourseType)')" = 2 ] &&
      [ "$(xpath "$list" 'string(//Course[1]/TeacherName)')" = 王老师 ] ||
      fail "$what: the new course is not at the front as a presentation course" ;;
    once) [ "$(courses_named "$new")" = 1 ] && [ "$(xpath "$list" 'string(//Course[1]/TeacherName)')" = 李老师 ] ||
      fail "$what: the course is not one updated record" ;;
    unchanged) [ "$(cat "$list")" = "$before" ] || fail "$what: the course list changed" ;;
    edited) ;;  # checked once the console has saved its list at the end
  esac
done <<CASES
new course|copydata|1|$new###王老师|1|front
the same path again|copydata|1|$new/###李老师|1|once
separator first|copydata|1|###王老师|0|unchanged
separator missing|copydata|1|$new|0|unchanged
folder missing|copydata|1|$HOME/课件/不存在###王老师|0|unchanged
not a course|copydata|1|$HOME/课件/空文件夹###王老师|0|unchanged
a link|copydata|1|$HOME/课件/链接###王老师|0|unchanged
a relative folder|copydata|1|课件/新课程###王老师|0|unchanged
an odd byte count|copyhex|1|2f00610023002300230078|0|unchanged
a broken surrogate|copyhex|1|2f003dd8610023002300230078|0|unchanged
edited, current layout|copydata|0|$first/001/data/|1|edited
edited, older layout below database|copydata|0|$second/001/TavixFlash/Data/|1|edited
edited, current layout below database|copydata|0|$third/001/data/|1|edited
edited, a chapter other than 001|copydata|0|$fifth/002/data/|1|edited
edited, not a description folder|copydata|0|$HOME/课件/丁/|0|edited
CASES

# WM_SHOWWINDOW from another process hides and shows the window.
[ "$(send show 0)" = 0 ] || fail "WM_SHOWWINDOW 0 not taken"
until_true 50 no_window_of "$pid" ||
  fail "the window did not hide"
[ "$(send show 1)" = 0 ] || fail "WM_SHOWWINDOW 1 not taken"
until_true 50 main_window_of "$pid" >/dev/null || fail "the hidden window did not show"

console_closes "$pid"
status_of() { xpath "$list" "string(//Course[Path=\"$1\"]/Status)"; }
[ "$(status_of "$first")" = 4 ] || fail "甲 not marked edited"
[ "$(status_of "$second")" = 4 ] || fail "乙 not marked edited"
[ "$(status_of "$third")" = 4 ] || fail "丙 not marked edited"
[ "$(status_of "$HOME/课件/丁")" = 0 ] || fail "丁 was changed"
[ "$(status_of "$fifth")" = 4 ] || fail "戊 not marked edited"
[ "$(xpath "$list" 'count(//Course)')" = 6 ] || fail "the list does not hold the five courses and the new one"
[ "$(courses_named "$new")" = 1 ] || fail "the new course is not there once"
echo "ok"
