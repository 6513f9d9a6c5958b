# The recording window driven from the console's main window, for the scripts that record on
# generated devices. Sourced after lib.sh; the console runs as $console_pid.

record_window() { search_windows --onlyvisible --name '^SlideHookReceiveDlg$' | head -1; }
setting_dialog() { window_of "$console_pid" 478 295; }
window_width() { xdotool getwindowgeometry --shell "$1" | sed -n 's/^WIDTH=//p'; }
logged() { grep -q "$1" "$(log_of "$console_pid")" 2>/dev/null; }
logged_more_than() { [ "$(grep -c "$1" "$(log_of "$console_pid")" 2>/dev/null)" -gt "$2" ]; }

# show_record_window WHAT BUTTON_X BUTTON_Y: the main window's button at (BUTTON_X, BUTTON_Y) of a
# mode's tile clicked, the pointer resting on the tile first so that it shows its buttons, and the
# recording window there; sets win and w (its width).
show_record_window() {
  local main
  until_true 150 main_window_of "$console_pid" >/dev/null || fail "$1: no main window"
  main=$(main_window_of "$console_pid")
  xdotool mousemove --window "$main" "$2" 230
  sleep 0.5
  xdotool mousemove --window "$main" "$2" "$3" click 1
  until_true 100 record_window >/dev/null || fail "$1: no recording window"
  win=$(record_window)
  w=$(window_width "$win")
}

# open_record_window WHAT BUTTON_X: the tile's record button at BUTTON_X clicked and the previews
# running; sets win and w.
open_record_window() {
  local ready
  # The console may have opened the window before: this opening's previews are the next ones.
  ready=$(grep -c "previews ready" "$(log_of "$console_pid")" 2>/dev/null) || true
  show_record_window "$1" "$2" 224
  until_true 300 logged_more_than "previews ready" "${ready:-0}" || fail "$1: the previews did not start"
}

# start_with_setting WHAT TITLE: btn_start, then the course setting typed and confirmed.
start_with_setting() {
  local dlg
  xdotool mousemove --window "$win" 44 69 click 1
  until_true 50 setting_dialog >/dev/null || fail "$1: no course setting"
  dlg=$(setting_dialog)
  xdotool mousemove --window "$dlg" 270 79 click 1
  xdotool key ctrl+a BackSpace
  xdotool type --delay 20 "$2"
  xdotool mousemove --window "$dlg" 270 134 click 1
  xdotool key ctrl+a BackSpace
  xdotool type --delay 20 "Teacher"
  xdotool mousemove --window "$dlg" 296 263 click 1
}

# The local screen modes' count-down and dock bar.
count_down() { window_of "$console_pid" 300 200; }
dock_bar() { window_of "$console_pid" 196 40; }

# screen_recording_saved WHAT DATA: the recording into the data folder DATA starts after the
# count-down, runs 4 s and the dock bar's stop saves it; back in the main window.
screen_recording_saved() {
  until_true 100 test -s "$2/mark.xml" || fail "$1: the recording did not start in $2"
  until_true 50 dock_bar >/dev/null || fail "$1: no dock bar"
  sleep 4
  dock_stop
  until_true 300 message_box_of "$console_pid" >/dev/null || fail "$1: no end message"
  grep -q "ShowMessageBox 保存成功" "$(log_of "$console_pid")" || fail "$1: the stop did not say it saved"
  answer_box "$console_pid"
  back_to_main "$1"
}

# camera_recording_ended_by SIGNAL TITLE CODE: a console started, the camera recording TITLE
# for 4 s, then SIGNAL: the console ends with CODE.
camera_recording_ended_by() {
  local status=0
  start_console "$root/$1.out"
  open_record_window "$1" 480
  start_with_setting "$1" "$2"
  until_true 100 test -s "$HOME/单章节/$2/001/data/mark.xml" || fail "$1: the recording did not start"
  sleep 4
  kill "-$1" "$console_pid"
  # Reaped, not only a zombie leader: its other threads hold the single-instance lock until they end.
  exit_code_of "$console_pid" 150 || status=$?
  [ "$status" = "$3" ] || fail "$1: the console ended with $status"
}

# The controls of a recording: the window's buttons (its window stays up), or the hot keys and
# the dock bar (the window is down while the screen is recorded).
button_mark() { xdotool mousemove --window "$win" $((w - 30)) 71 click 1; }
button_pause() { xdotool mousemove --window "$win" 44 71 click 1; }
button_stop() { xdotool mousemove --window "$win" 120 71 click 1; }
key_mark() { xdotool key F6; }
key_pause() { xdotool key F9; }
key_stop() { xdotool key F10; }
dock_stop() {  # the strip at the right edge brings the bar back; then its stop
  xdotool mousemove 1913 40
  sleep 0.8
  xdotool mousemove 1811 40 click 1
}

# slide_hex NUMBER TITLE: the add-in's slide message "&3NUMBER｜｜TITLE" in hexadecimal.
slide_hex() { printf '&3%s\xef\xbd\x9c\xef\xbd\x9c%s' "$1" "$2" | od -An -tx1 | tr -d ' \n'; }
# send_slide NUMBER TITLE: that slide message, answered by the recording window.
send_slide() {
  "$tools/handback-sender" SlideHookReceiveDlg copyhex 0 "$(slide_hex "$1" "$2")" >/dev/null ||
    fail "the slide message $2 was not answered"
}

# back_to_main WHAT: btn_back, and the main window answers again.
back_to_main() {
  xdotool mousemove --window "$win" 28 30 click 1  # btn_back
  until_true 50 main_window_of "$console_pid" >/dev/null || fail "$1: no way back"
  console_answers || fail "$1: the console does not answer"
}

# watching_settings: settings.ini for generated devices and a quiet ReelCutter, with a browser
# for LessonBrowse that notes the address it is given in $root/opened.txt.
watching_settings() {
  cat >"$root/browser" <<STUB
#!/bin/sh
echo "\$1" >>"$root/opened.txt"
STUB
  chmod 755 "$root/browser"
  printf 'recorder.test_devices = true\nreelcutter.vlc_arguments = --aout=dummy\nopen.command = %s\n' \
    "$root/browser" >"$cfg/settings.ini"
}

# watch_course ITEM: 观看 on row ITEM of the list; LessonBrowse serves the course's page and
# hands the browser its address, which is set as address.
watch_course() {
  press_item "$1"
  click_button "$1" 727
  until_true 150 test -s "$root/opened.txt" || fail "watch: the browser was not opened"
  address=$(head -1 "$root/opened.txt")
  case $address in http://127.0.0.1:81*/) ;; *) fail "watch: the browser got $address" ;; esac
  curl -fsSL --max-time 10 -o "$root/page.html" "$address" || fail "watch: $address did not answer"
  grep -qi "<html" "$root/page.html" || fail "watch: $address is not the course's page"
}

# close_lessonbrowse: LessonBrowse ends at WM_CLOSE.
close_lessonbrowse() {
  local pid
  pid=$("$tools/handback-sender" LessonBrowse find) || fail "watch: no LessonBrowse window"
  started+=("$pid")
  "$tools/handback-sender" LessonBrowse post 0x10 >/dev/null || fail "watch: LessonBrowse did not take WM_CLOSE"
  until_true 100 gone "$pid" || fail "watch: LessonBrowse did not end at its close"
}

# The X server going away: own_display makes an X server of the script's own, on a free
# display, $DISPLAY (its pid x_pid); the one the script had is test_display.
own_display() {
  test_display=$DISPLAY
  : >"$root/display"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$root/display" 2>"$root/xvfb.out" &
  x_pid=$!
  started+=("$x_pid")
  until_true 100 grep -q '[0-9]' "$root/display" || fail "no X server of our own"
  DISPLAY=":$(head -1 "$root/display")"
}

# display_killed WHAT: the own X server ends; the console ends with 0 within 10 s, having said
# why, and no crash was noted. Back on the test's display.
display_killed() {
  local status=0
  kill "$x_pid"
  exit_code_of "$console_pid" 100 || status=$?
  DISPLAY=$test_display
  [ "$status" = 0 ] || fail "$1: the console ended with $status when its X server went"
  logged "the X server has gone: the program ends without its windows" || fail "$1: the loss was not handled"
  [ ! -e "$XDG_DATA_HOME/Tavix/StudioConsole.crashed" ] || fail "$1: a crash was noted"
}

# next_start_quiet WHAT: a start on the test's display shows its main window and no message
# (nothing to recover), and closes.
next_start_quiet() {
  start_console "$root/next-$1.out"
  until_true 150 main_window_of "$console_pid" >/dev/null || fail "$1 next: no main window"
  sleep 2
  ! message_box_of "$console_pid" >/dev/null || fail "$1 next: a message at the start"
  ! logged "completing the interrupted chapter" || fail "$1 next: the start had a chapter to complete"
  console_closes "$console_pid"
}
