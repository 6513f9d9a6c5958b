# TutorStation beside hostile peers on its command port, end to end: a flood of short texts is
# closed and leaves memory, the log and the window within bounds; a peer that connects and says
# nothing gives way to a console that comes after it; the station ends by its own "退出".
source "$(dirname "$0")/station_lib.sh" "$1"

rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }

"$station" >"$root/station.out" 2>&1 &
pid=$!
started+=("$pid")
until_true 100 logged "balloon: 教师端已开启" || fail "the station did not start"
until_true 100 window_of "$pid" 420 260 >/dev/null || fail "no window of the station"
window=$(window_of "$pid" 420 260)
before=$(rss_kib "$pid")

# 7 MB of "X\0" as fast as the station takes them: the station closes the link.
python3 - "$command_port" >"$root/flood.out" <<'PY'
import socket, sys, time
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=5)
chunk = b"X\0" * 32768
sent = 0
try:
    while sent < 7 * 1024 * 1024:
        s.sendall(chunk)
        sent += len(chunk)
    s.settimeout(10)
    while s.recv(65536):
        pass
    print("closed")
except (BrokenPipeError, ConnectionResetError):
    print("closed")
except socket.timeout:
    print("still open")
PY
grep -qx closed "$root/flood.out" || fail "the station kept the flooding link: $(cat "$root/flood.out")"
until_true 50 logged "closed as a flood" || fail "the flood was not told in the log"
[ "$(grep -c "closed as a flood" "$station_logs"/log_*)" = 1 ] || fail "the flood was told more than once"
log_bytes=$(cat "$station_logs"/log_* | wc -c)
[ "$log_bytes" -lt 1048576 ] || fail "the flood took $log_bytes bytes of log"
after=$(rss_kib "$pid")
[ $((after - before)) -lt 51200 ] || fail "the flood took $((after - before)) KiB of memory"

# The window answers at once: "关于" opens its box.
xdotool mousemove --window "$window" 297 236 click 1
until_true 20 question_of "$pid" "$window" >/dev/null || fail "no box after a click on 关于"
box=$(question_of "$pid" "$window")
xdotool windowfocus "$box"
sleep 0.2
xdotool key Return
no_box() { ! question_of "$pid" "$window" >/dev/null; }
until_true 30 no_box || fail "the about box did not close"

# A peer that connects and says nothing, then a console: after the grace the console is taken.
python3 - "$command_port" >"$root/silent.out" <<'PY' &
import socket, sys, time
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=5)
print("connected", flush=True)
s.settimeout(20)
try:
    print("closed" if s.recv(1) == b"" else "spoke", flush=True)
except (ConnectionResetError, socket.timeout) as e:
    print("closed" if isinstance(e, ConnectionResetError) else "kept", flush=True)
PY
silent=$!
started+=("$silent")
until_true 50 grep -q connected "$root/silent.out" || fail "the silent peer did not connect"
sleep 6
python3 - "$command_port" >"$root/console.out" <<'PY'
import socket, sys, time
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=5)
s.sendall(b"CMD<PAUSE_RECORD>\0")
s.settimeout(1.5)
try:
    print("closed" if s.recv(1) == b"" else "spoke")
except socket.timeout:
    print("kept")
s.close()
PY
grep -qx kept "$root/console.out" || fail "the console after a silent peer was not kept: $(cat "$root/console.out")"
wait "$silent" || true
grep -qx closed "$root/silent.out" || fail "the silent peer kept the link: $(cat "$root/silent.out")"
logged "sent no command in" || fail "the silent peer's end was not told"

# Its own close: "退出", then "是".
until_true 50 logged "command link closed" || fail "the console's link did not end"
xdotool mousemove --window "$window" 383 236 click 1
until_true 50 question_of "$pid" "$window" >/dev/null || fail "no exit question"
xdotool windowfocus "$(question_of "$pid" "$window")"
sleep 0.2
xdotool key Return
ended_with "$pid" 0
echo PASS
