#!/usr/bin/env bash
# A stand-in for the tools the console starts from its program folder, linked there under the
# tool's name (ReelCutter, DeckComposer, LessonBrowse, or the desktop opener). It appends
# "<name> <arguments>" to $STUB_RECORD and, as the tools do, hands results back through the
# bus with $SENDER (handback-sender): ReelCutter its folder, DeckComposer a new course in the
# folder of "<folder>###LOADMAKE" followed by WM_SHOWWINDOW.
set -eu
name=$(basename "$0")
printf '%s %s\n' "$name" "$*" >>"$STUB_RECORD"
console="Vorek专业版控制端"
case $name in
  ReelCutter) "$SENDER" "$console" copydata 0 "$1" >/dev/null ;;
  DeckComposer)
    case $1 in
      *"###LOADMAKE")
        course="${1%###LOADMAKE}/PPT课"
        mkdir -p "$course/001/data"
        echo "<config/>" >"$course/config.xml"
        "$SENDER" "$console" copydata 1 "$course###讲师" >/dev/null
        "$SENDER" "$console" show 1 >/dev/null ;;
    esac ;;
esac
