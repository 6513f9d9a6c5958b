#!/usr/bin/env bash
# A console killed by SIGSEGV leaves a report and is started again; the new one tells of the
# crash once. One that crashes right after its start is not started again.
# Argument: the folder for HOME and XDG folders.
. "$(dirname "$0")/lib.sh"
fresh_home "$1"
marker="$data/StudioConsole.crashed"

echo "crash.min_uptime_seconds = 1" >"$cfg/settings.ini"
start_console "$root/first.out"
first=$console_pid
until_true 150 console_answers || fail "the console never answered"
until_true 150 main_window_of "$first" >/dev/null || fail "the console never showed"
sleep 1.5  # past the minimum uptime
kill -SEGV "$first"
until_true 150 sh -c "p=\$('$tools/handback-sender' '$title' find 2>/dev/null) && [ \"\$p\" != $first ]" ||
  fail "no new console answers after the crash"
second=$(answering_pid)
started+=("$second")
until_true 100 gone "$first" || fail "the crashed console is still running"
ls "$logs"/*.txt >/dev/null 2>&1 || fail "no crash report in $logs"
grep -q '^restart=1$' "$marker" || fail "the marker does not say the console was restarted"

answer_box "$second"
until_true 50 sh -c "[ ! -e '$marker' ]" || fail "the marker was not removed"
[ "$(grep -c "程序崩溃" "$(log_of "$second")")" = 1 ] || fail "the crash was not told exactly once"
grep -q "ShowMessageBox 程序运行异常，请联系tavix技术人员，然后重新启动程序" "$(log_of "$second")" ||
  fail "the crash message was not shown"
! message_box_of "$second" >/dev/null || fail "a second message box is open"
# Closed as a teacher closes it. Started by the crashed console, it is no child of this script,
# so its end is seen and its files checked, not its exit code.
click_close "$second"
answer_box "$second"
until_true 300 gone "$second" || fail "the restarted console did not end at its close"
xmllint --noout "$cfg/vorekprocourses.xml" "$cfg/vorekproconfig.xml" || fail "the restarted console's files"

# Right after its start: reported, marked, and not started again.
echo "crash.min_uptime_seconds = 60" >"$cfg/settings.ini"
start_console "$root/third.out"
third=$console_pid
until_true 150 console_answers || fail "the third console never answered"
# Its title answers before the window has installed the crash handler; the window shows after.
until_true 150 main_window_of "$third" >/dev/null || fail "the third console never showed"
kill -SEGV "$third"
until_true 100 gone "$third" || fail "the crashed console did not end"
grep -q '^restart=0$' "$marker" || fail "the marker does not say the restart was left out"
grep -q "^pid=$third\$" "$marker" || fail "the marker is not the third console's"
! until_true 20 console_answers || fail "a console answers after a crash right after the start"
echo "ok"
