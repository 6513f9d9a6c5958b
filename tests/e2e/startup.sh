#!/usr/bin/env bash
# First start with an old GB2312 course list, a second start, and a start beside the teacher
# program. Argument: the folder for this run's HOME and XDG folders.
. "$(dirname "$0")/lib.sh"
fresh_home "$1"

# The old layout, as the console on Windows wrote it: GBK bytes declared GB2312.
courses="$HOME/课件"
mkdir -p "$courses/数学 第一章/001" "$courses/物理 第二章/001"
{
  printf '<?xml version="1.0" encoding="GB2312"?>\r\n<CourseList>\r\n<SingCourseList>\r\n'
  printf '<Course><Name>数学 第一章</Name><Path>%s</Path><Status>0</Status><CourseType>1</CourseType><TeacherName>王老师</TeacherName></Course>\r\n' "$courses/数学 第一章"
  printf '<Course><Name>物理 第二章</Name><Path>%s</Path><Status>3</Status><CourseType>4</CourseType><TeacherName>李老师</TeacherName></Course>\r\n' "$courses/物理 第二章"
  printf '</SingCourseList>\r\n</CourseList>\r\n'
} | iconv -f UTF-8 -t GB2312 >"$cfg/vorekprocourses.xml"

start_console "$root/first.out"
first=$console_pid
until_true 150 console_answers || fail "the first console never answered FindWindow"
[ "$(answering_pid)" = "$first" ] || fail "another program answers to $title"
until_true 50 main_window_of "$first" >/dev/null || fail "no main window"
search_windows --onlyvisible --name "^$title\$" | grep -qx "$(main_window_of "$first")" ||
  fail "xdotool does not find the window by its title"
grep -q "course count 2" "$(log_of "$first")" || fail "the course count is not 2"
[ -f "$cfg/vorekprocourses.xml.bk" ] || fail "the old list was not kept as .bk"
head -1 "$cfg/vorekprocourses.xml" | grep -qi 'encoding="UTF-8"' || fail "the list was not upgraded"
[ "$(xpath "$cfg/vorekprocourses.xml" 'string(//Course[1]/TeacherName)')" = "王老师" ] ||
  fail "the upgraded list lost its Chinese texts"

# A second console: told, and gone with 0; the first one still answers.
start_console "$root/second.out"
second=$console_pid
answer_box "$second"
status=0
wait "$second" || status=$?
[ "$status" = 0 ] || fail "the second console ended with $status"
grep -q "检测到Vorek控制端已在运行" "$root/second.out" || fail "the second console did not say why"
[ "$(answering_pid)" = "$first" ] || fail "the first console no longer answers"

# Beside the teacher program.
console_closes "$first"
[ "$(xpath "$cfg/vorekprocourses.xml" 'count(//Course)')" = 2 ] || fail "the list saved at the close lost a course"
"$tools/lock-holder" TutorStation >"$root/holder.out" &
holder=$!
started+=("$holder")
until_true 50 grep -q held "$root/holder.out" || fail "the helper could not hold TutorStation"
start_console "$root/third.out"
third=$console_pid
answer_box "$third"
status=0
wait "$third" || status=$?
[ "$status" = 0 ] || fail "the console beside the teacher program ended with $status"
grep -q "教师端和控制端不能安装在同一台电脑。请关闭（或卸载）教师端或控制端后重试～" "$root/third.out" ||
  fail "the console beside the teacher program did not say why"
kill "$holder"

# A per-user folder that is a link elsewhere is refused, named, and the console ends with 1.
export XDG_CONFIG_HOME="$root/linked-config"
mkdir -p "$XDG_CONFIG_HOME" "$root/elsewhere"
ln -s "$root/elsewhere" "$XDG_CONFIG_HOME/Tavix"
start_console "$root/fourth.out"
fourth=$console_pid
answer_box "$fourth"
status=0
wait "$fourth" || status=$?
[ "$status" = 1 ] || fail "a console with a linked per-user folder ended with $status"
grep -q "ShowMessageBox 无法使用用户文件夹 $XDG_CONFIG_HOME/Tavix/" "$(log_of "$fourth")" ||
  fail "the refused folder was not named"
[ -z "$(ls -A "$root/elsewhere")" ] || fail "something was written through the link"
echo "ok"
