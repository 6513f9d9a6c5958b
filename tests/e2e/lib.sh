# Shared by the console's end-to-end scripts: the real program started by scripts/console.sh
# under the test's X server, driven by xdotool, with fresh HOME and XDG folders.
# Every wait is bounded. The programs under test end by their own close; whatever a failed run
# leaves behind is ended by its pid when the script exits.
set -Eeuo pipefail
# A command that fails outside a check ends the run too: say which.
trap 'echo "FAIL: ${BASH_SOURCE[0]##*/}:$LINENO: $BASH_COMMAND" >&2' ERR

# The test command always starts an X server: a run without one is a broken set-up.
if [ -z "${DISPLAY:-}" ]; then
  echo "FAIL: no X display (scripts/test.sh starts one)" >&2
  exit 1
fi

readonly title="Vorek专业版控制端"
readonly tools="$TAVIX_BUILD_DIR/tests"
started=()
search_errors=$(mktemp)

cleanup() {
  local pid
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -f "$search_errors"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# fresh_home ROOT: HOME and the XDG folders below ROOT, emptied first.
fresh_home() {
  root=$1
  rm -rf "$root"
  mkdir -p "$root/home" "$root/config" "$root/data" "$root/run" "$root/tmp"
  chmod 700 "$root/run"
  export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data"
  export XDG_RUNTIME_DIR="$root/run" TMPDIR="$root/tmp"
  unset TAVIX_PROGRAM_DIR
  cfg="$XDG_CONFIG_HOME/Tavix"
  data="$XDG_DATA_HOME/Tavix"
  logs="$data/log/StudioConsoleLog"
  mkdir -p "$cfg"
  ulimit -c 0  # the crash tests leave no core files
}

# until_true TENTHS COMMAND...: runs COMMAND every 0.1 s until it succeeds, at most TENTHS times.
until_true() {
  local tries=$1 i
  shift
  for ((i = 0; i < tries; i++)); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  return 1
}

# start_console OUT: scripts/console.sh in the background; its pid is the console's (it execs).
start_console() {
  "$TAVIX_SOURCE_DIR/scripts/console.sh" >"$1" 2>&1 &
  console_pid=$!
  started+=("$console_pid")
}

console_answers() { "$tools/handback-sender" "$title" find >/dev/null 2>&1; }
# The pid of the program whose window answers to the console's title.
answering_pid() { "$tools/handback-sender" "$title" find 2>/dev/null; }

# search_windows ARGS...: `xdotool search ARGS`, one window a line. A window that goes while
# xdotool walks the tree ends it with an X error and no list, as if nothing matched: it is then
# asked again.
search_windows() {
  local found status i
  for ((i = 0; i < 50; i++)); do
    status=0
    found=$(xdotool search "$@" 2>"$search_errors") || status=$?
    grep -q "X Error" "$search_errors" || break
  done
  [ -z "$found" ] || echo "$found"
  return $status
}

# windows_of PID WIDTH HEIGHT: the visible windows of that size of the process, one a line;
# HEIGHT+ stands for that height or more.
windows_of() {
  local w WIDTH HEIGHT X Y SCREEN WINDOW least=${3%+} found=1
  for w in $(search_windows --onlyvisible --pid "$1" || true); do
    WIDTH= HEIGHT=
    # A window may go between the search and this question.
    eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null)"
    if [ "$WIDTH" = "$2" ] && { [ "$HEIGHT" = "$3" ] || { [ "$least" != "$3" ] && [ "${HEIGHT:-0}" -ge "$least" ]; }; }; then
      echo "$w"
      found=0
    fi
  done
  return $found
}
# window_of PID WIDTH HEIGHT: the first of them.
window_of() {
  local all
  all=$(windows_of "$@") || return 1
  echo "${all%%$'\n'*}"
}
main_window_of() { window_of "$1" 900 700; }
# no_window_of PID: the process shows no window.
no_window_of() { ! search_windows --onlyvisible --pid "$1" >/dev/null; }
# A message box grows downwards from 400×205 to a text longer than its room; the busy tip
# ("保存中...", 400×240) is of that size too and is no message box.
message_box_of() {
  local w
  for w in $(windows_of "$1" 400 205+ || true); do
    if [ "$(xdotool getwindowname "$w" 2>/dev/null)" != "保存中..." ]; then
      echo "$w"
      return 0
    fi
  done
  return 1
}

# answer_box PID [FIND]: presses Return in the process's message box (its default answer, yes or
# OK), found by FIND PID (message_box_of unless told).
answer_box() {
  local box find=${2:-message_box_of}
  until_true 100 "$find" "$1" >/dev/null || fail "no message box of $1"
  box=$("$find" "$1")
  xdotool windowfocus "$box"
  sleep 0.2
  xdotool key Return
}

# click_close PID: the main window's btn_close (37 pixels from the right of the caption).
click_close() {
  local main
  main=$(main_window_of "$1") || fail "no main window of $1"
  xdotool mousemove --window "$main" 875 25 click 1
}

# check_centred WINDOW OWNER WHAT: the window lies centred on its owner (within a pixel) and is
# transient for it.
check_centred() {
  local X Y WIDTH HEIGHT SCREEN WINDOW ox oy ow oh
  eval "$(xdotool getwindowgeometry --shell "$2")"
  ox=$X oy=$Y ow=$WIDTH oh=$HEIGHT
  eval "$(xdotool getwindowgeometry --shell "$1")"
  local dx=$(((2 * X + WIDTH) - (2 * ox + ow))) dy=$(((2 * Y + HEIGHT) - (2 * oy + oh)))
  [ "${dx#-}" -le 2 ] && [ "${dy#-}" -le 2 ] ||
    fail "$3: at ${X},${Y} (${WIDTH}x${HEIGHT}), not centred on its owner at ${ox},${oy} (${ow}x${oh})"
  xprop -id "$1" WM_TRANSIENT_FOR | grep -qi "$(printf '0x%x' "$2")" ||
    fail "$3: not transient for its owner $(printf '0x%x' "$2"): $(xprop -id "$1" WM_TRANSIENT_FOR)"
}

# press_escape WINDOW: Escape in that window, pressed and released through the focus. A key
# sent with `key --window` loses its release when the window goes at the press (a show ends
# at Escape): the server then holds Escape down and repeats it into the next show.
press_escape() {
  xdotool windowfocus --sync "$1"
  xdotool key Escape
}

# with_openbox: a small window manager on the display for the rest of the script.
with_openbox() {
  openbox --sm-disable >"$root/openbox.out" 2>&1 &
  started+=("$!")
  until_true 50 openbox_runs || fail "openbox did not start"
}
# The root names a window manager's check window that is there and is openbox's.
openbox_runs() {
  local check
  check=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | awk '{ print $NF }')
  [ -n "$check" ] && xprop -id "$check" _NET_WM_NAME 2>/dev/null | grep -q '"Openbox"'
}

# exit_code_of PID TENTHS: waits at most TENTHS tenths of a second for the program PID (started
# by this script) to end; returns its exit code, 124 when it is still running.
exit_code_of() {
  until_true "$2" gone "$1" || return 124
  local status=0
  wait "$1" || status=$?
  return "$status"
}

# close_console PID: the console's own close, btn_close and "是" in "是否退出Vorek？"; returns
# its exit code (124 when it did not end within 30 s).
close_console() {
  until_true 100 main_window_of "$1" >/dev/null || fail "no main window of $1 to close"
  click_close "$1"
  answer_box "$1"
  exit_code_of "$1" 300
}

# console_closes PID: close_console ends it with 0 and its files are saved and readable.
console_closes() {
  local status=0
  close_console "$1" || status=$?
  [ "$status" = 0 ] || fail "the console $1 ended with $status at its close"
  grep -q "ShowMessageBox 是否退出Vorek？" "$(log_of "$1")" || fail "the console $1 closed without asking"
  local file
  for file in vorekprocourses.xml vorekproconfig.xml; do
    xmllint --noout "$cfg/$file" 2>/dev/null || fail "the console $1 left no readable $file"
  done
}

# log_of PID: the console's log file of that run.
log_of() { ls "$logs"/log_*."$1".log; }

# gone PID: the process has ended (a zombie counts).
# A zombie counts once its last thread has ended: a killed process's leader turns zombie while
# its other threads still let go of its descriptors (and the locks on them).
gone() {
  ! kill -0 "$1" 2>/dev/null ||
    { grep -q '^State:.*Z' "/proc/$1/status" 2>/dev/null && [ "$(ls "/proc/$1/task" 2>/dev/null | wc -l)" -le 1 ]; }
}

# make_course FOLDER LAYOUT: a course folder ("current", "older" or "packaged").
make_course() {
  case $2 in
    current) mkdir -p "$1/001/data" && echo "<presentation/>" >"$1/001/data/tavixPresentation.xml" ;;
    older) mkdir -p "$1/001/TavixFlash/Data" &&
      echo "<presentation/>" >"$1/001/TavixFlash/Data/tavixPresentation.xml" ;;
    packaged) mkdir -p "$1" && echo "<config/>" >"$1/config.xml" ;;
  esac
}

# course_xml NAME PATH TEACHER STATUS TYPE: one course of a course list.
course_xml() {
  printf '<Course><Name>%s</Name><TeacherName>%s</TeacherName><Path>%s</Path><Status>%s</Status><PublishURL></PublishURL><CreateTime>2024-03-04 05:06:07</CreateTime><LastModTime>2024-03-04 05:06:07</LastModTime><CourseType>%s</CourseType><Chapters><Chapter><Name>%s</Name><Path>%s/001</Path></Chapter></Chapters></Course>\n' \
    "$1" "$3" "$2" "$4" "$5" "$1" "$2"
}

# course_list COURSES...: a course list in the current layout.
course_list() {
  printf '<?xml version="1.0" encoding="UTF-8"?>\n<CourseList>\n<SingCourseList>\n'
  printf '%s' "$@"
  printf '</SingCourseList>\n<MultiCourseList/>\n</CourseList>\n'
}

# The course list's rows in the main window $main. Item ROW selected (it grows to 90 pixels),
# then its button at X. A row below the selected one lies 50 pixels lower until it is pressed
# (press_item ROW 50).
item_y() { echo $((116 + 40 * $1)); }
press_item() {
  xdotool mousemove --window "$main" 700 $(($(item_y "$1") + 20 + ${2:-0})) click 1
  sleep 0.3
}
click_button() { # ROW X
  xdotool mousemove --window "$main" "$2" $(($(item_y "$1") + 66)) click 1
  sleep 0.3
}

# xpath FILE EXPRESSION: the expression's value in the file.
xpath() { xmllint --xpath "$2" "$1"; }
