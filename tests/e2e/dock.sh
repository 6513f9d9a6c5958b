#!/usr/bin/env bash
# Under openbox, a screen recording whose recording window the teacher brings back (a taskbar
# click) while the count-down runs: the dock bar is still the recording window's, slides out
# of the right edge when the pointer rests there, and its 停止 ends the recording, which is
# saved and decodes. The console ends by its own close.
# Argument: the folder for HOME and XDG folders.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/recording.sh"
fresh_home "$1"
printf 'recorder.test_devices = true\n' >"$cfg/settings.ini"
course="$HOME/单章节/Docked"

count_down() { window_of "$console_pid" 300 200; }
dock_bar() { window_of "$console_pid" 196 40; }
left_of() { xdotool getwindowgeometry --shell "$1" | sed -n 's/^X=//p'; }

with_openbox
start_console "$root/console.out"
open_record_window "mode 0" 120
start_with_setting "dock" Docked
until_true 50 count_down >/dev/null || fail "no count-down"
sleep 1  # "2秒"
xdotool windowactivate "$win"  # as a taskbar click does: _NET_ACTIVE_WINDOW
until_true 100 test -s "$course/001/data/mark.xml" || fail "the recording did not start"
until_true 50 dock_bar >/dev/null || fail "no dock bar"
bar=$(dock_bar)
xprop -id "$bar" WM_TRANSIENT_FOR | grep -qi "$(printf '0x%x' "$win")" ||
  fail "the dock bar is not the recording window's: $(xprop -id "$bar" WM_TRANSIENT_FOR)"
slid_out() { [ "$(left_of "$bar")" -ge 1900 ]; }
until_true 50 slid_out || fail "the dock bar did not slide out to the right edge: at $(left_of "$bar")"
sleep 2
xdotool mousemove 1913 40
slid_in() { [ "$(left_of "$bar")" = 1724 ]; }
until_true 30 slid_in || fail "the dock bar did not come back at the pointer: at $(left_of "$bar")"
xdotool mousemove 1811 40 click 1  # 停止
until_true 300 message_box_of "$console_pid" >/dev/null || fail "the dock bar's stop ended nothing"
grep -q "ShowMessageBox 保存成功" "$(log_of "$console_pid")" || fail "the stop did not say it saved"
answer_box "$console_pid"
back_to_main "dock"
for f in video.mp4 screen.mp4; do
  ffmpeg -v error -xerror -i "$course/001/data/$f" -f null - || fail "$f does not decode"
done
console_closes "$console_pid"
echo PASS
