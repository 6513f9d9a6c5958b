# TutorStation's start-up end to end: the program under the test's X server with fresh folders
# and free ports; a second station and a station beside a console are told and end with 0;
# SIGTERM ends a station like an answered "退出"; a station that starts once the console has
# gone ends by its own "退出"; a command port held by another program is told and ends the
# station with 1.
source "$(dirname "$0")/station_lib.sh" "$1"

start_station() {
  "$station" >"$1" 2>&1 &
  station_pid=$!
  started+=("$station_pid")
}
# Any visible window of the process: a station that does not start shows only its message box.
box_of() { search_windows --onlyvisible --pid "$1" | head -1 | grep .; }

start_station "$root/first.out"
first=$station_pid
until_true 100 logged "balloon: 教师端已开启" || fail "the first station did not start"
logged "pictures are missing" && fail "the station has no pictures"

# A second station: told, gone with 0, the first one untouched.
start_station "$root/second.out"
answer_box "$station_pid" box_of
ended_with "$station_pid" 0
grep -q "检测到Vorek教师端已在运行" "$root/second.out" || fail "the second station did not say why"
kill -0 "$first" || fail "the first station ended"

# SIGTERM: like "退出" answered yes.
kill -TERM "$first"
ended_with "$first" 0
logged "termination signal" || fail "the station did not see SIGTERM"

# Beside a console on this computer.
"$tools/lock-holder" StudioConsole >"$root/holder.out" &
holder=$!
started+=("$holder")
until_true 50 grep -q held "$root/holder.out" || fail "the helper could not hold StudioConsole"
start_station "$root/third.out"
answer_box "$station_pid" box_of
ended_with "$station_pid" 0
grep -q "不能安装在同一台电脑" "$root/third.out" || fail "the station beside a console did not say why"
kill "$holder"

# Once the console has gone, the station starts.
until_true 50 bash -c "! kill -0 $holder 2>/dev/null" || fail "the helper did not end"
start_station "$root/fourth.out"
until_true 100 bash -c "[ \$(grep -c 'balloon: 教师端已开启' $station_logs/log_* | awk -F: '{s+=\$NF} END {print s}') -ge 2 ]" ||
  fail "the station did not start after the console ended"
fourth=$station_pid
# Its own close: "退出" at the window's lower right, then "是", the question's default button
# (the test's X server has no notification area, so the station shows its window).
until_true 100 window_of "$fourth" 420 260 >/dev/null || fail "no window of the station"
window=$(window_of "$fourth" 420 260)
xdotool mousemove --window "$window" 383 236 click 1
until_true 50 question_of "$fourth" "$window" >/dev/null || fail "no exit question"
xdotool windowfocus "$(question_of "$fourth" "$window")"
sleep 0.2
xdotool key Return
ended_with "$fourth" 0

# The command port held by another program: told, and the station ends with 1.
python3 -c "import socket,sys,time; s=socket.socket(); s.bind(('0.0.0.0',$command_port)); s.listen(); print('held', flush=True); time.sleep(60)" >"$root/port.out" &
port_holder=$!
started+=("$port_holder")
until_true 50 grep -q held "$root/port.out" || fail "the helper could not hold port $command_port"
start_station "$root/fifth.out"
answer_box "$station_pid" box_of
ended_with "$station_pid" 1
logged "端口${command_port}已被其他程序占用" || fail "the station did not say that its port is taken"
kill "$port_holder"
echo PASS
