#!/usr/bin/env bash
# with_openbox.sh PROGRAM ARGS...: runs PROGRAM on $DISPLAY under openbox, started first and
# ended by its own exit afterwards; PROGRAM's exit code.
set -uo pipefail
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
runs() {
  local check
  check=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | awk '{ print $NF }')
  [ -n "$check" ] && xprop -id "$check" _NET_WM_NAME 2>/dev/null | grep -q '"Openbox"'
}
for _ in $(seq 50); do runs && break; sleep 0.1; done
if ! runs; then
  echo "openbox did not start" >&2
  kill "$wm" 2>/dev/null
  exit 1
fi
"$@"
status=$?
openbox --exit
wait "$wm" || { echo "openbox ended with $?" >&2; exit 1; }
exit "$status"
