# Shared by the console's end-to-end scripts: the real program started by scripts/console.sh
# under the test's X server, driven by xdotool, with fresh HOME and XDG folders.
# Every wait is bounded; the processes a script started are ended by their pids when it exits.
set -euo pipefail

if [ -z "${DISPLAY:-}" ]; then
  echo "no X display: skipped"
  exit 77
fi

readonly title="Vorek专业版控制端"
readonly tools="$TAVIX_BUILD_DIR/tests"
started=()

cleanup() {
  local pid
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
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

# window_of PID WIDTH HEIGHT: the visible window of that size of the process.
window_of() {
  local w WIDTH HEIGHT X Y SCREEN WINDOW
  for w in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    if [ "$WIDTH" = "$2" ] && [ "$HEIGHT" = "$3" ]; then
      echo "$w"
      return 0
    fi
  done
  return 1
}
main_window_of() { window_of "$1" 900 700; }
message_box_of() { window_of "$1" 400 205; }

# answer_box PID: presses Return in the process's message box (its default answer, yes or OK).
answer_box() {
  local box
  until_true 100 message_box_of "$1" >/dev/null || fail "no message box of $1"
  box=$(message_box_of "$1")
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

# log_of PID: the console's log file of that run.
log_of() { ls "$logs"/log_*."$1".log; }

# gone PID: the process has ended (a zombie counts).
gone() { ! kill -0 "$1" 2>/dev/null || grep -q '^State:.*Z' "/proc/$1/status" 2>/dev/null; }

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

# xpath FILE EXPRESSION: the expression's value in the file.
xpath() { xmllint --xpath "$2" "$1"; }
