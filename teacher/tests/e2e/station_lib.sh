# Shared by TutorStation's end-to-end scripts: fresh folders and free ports for the station
# under the test's X server, and the checks the scripts share. Argument: the folder for HOME
# and XDG folders.
source "$TAVIX_SOURCE_DIR/tests/e2e/lib.sh"

fresh_home "$1"
station="$TAVIX_BUILD_DIR/bin/TutorStation"
station_logs="$data/log/TutorStationLog"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
command_port=$(free_port)
cat >"$cfg/settings.ini" <<INI
teacherlink.command_port = $command_port
teacherlink.discovery_port = $(free_port)
tutorstation.announce_addresses = 127.0.0.1
tutorstation.discovery_target = 127.0.0.1
update.base = http://127.0.0.1:1
INI

logged() { grep -q "$1" "$station_logs"/log_* 2>/dev/null; }
# question_of PID WINDOW: a visible window of the process other than its main WINDOW.
question_of() { search_windows --onlyvisible --pid "$1" | grep -vx "$2" | head -1 | grep .; }
ended_with() {
  local status=0
  wait "$1" || status=$?
  [ "$status" = "$2" ] || fail "process $1 ended with $status, not $2"
}
