#!/usr/bin/env bash
# Installs the suite for this user from an update package (scripts/package.sh), the way an
# update leaves it: the program folder PARENT/program in a parent folder the user can write, so
# PatchFetch can swap a newer one in, and desktop entries for StudioConsole and TutorStation.
# Never needs root. An installed folder is kept as PARENT/program.previous, as an update does.
#
#   scripts/install.sh PACKAGE.zip [PARENT]
#
# PARENT defaults to ~/.local/opt/tavix. Prints the program folder. The package is checked by
# PackageStage of the build (TAVIX_BUILD_DIR, default build/ beside this script).
set -euo pipefail

fail() {
  echo "install.sh: $*" >&2
  exit 1
}

[ $# -ge 1 ] && [ $# -le 2 ] || fail "usage: install.sh PACKAGE.zip [PARENT]"
package=$1
parent=${2:-$HOME/.local/opt/tavix}
[ -f "$package" ] || fail "no package $package"
mkdir -p "$parent"
[ -w "$parent" ] || fail "$parent may not be written: updates could not be installed there"
parent=$(realpath "$parent")
folder="$parent/program"
# The desktop entries quote the path; the few characters that would need escapes there are refused.
case $folder in
  *[\"\`\$\\%]* | *$'\n'*) fail "$folder holds a character a desktop entry cannot name (\" \` \$ \\ %)" ;;
esac

# PatchFetch's own checks and unpacking, from the build this script belongs to: every entry,
# the sizes, the free disk and every part of the suite (the programs, the course templates, the
# add-in and its registration, the cutter, the resources), before anything is written.
stage="${TAVIX_BUILD_DIR:-$(cd "$(dirname "$0")/.." && pwd)/build}/bin/PackageStage"
[ -x "$stage" ] || fail "no $stage: build the suite first (scripts/setup.sh) or set TAVIX_BUILD_DIR"
# It prints the staging folder, or the one line that says why not.
staging=$("$stage" "$package" "$folder" 2>&1) || fail "$(head -n 1 <<<"$staging")"
trap 'rm -rf "$staging"' EXIT

if [ -e "$folder" ]; then
  rm -rf "$folder.previous"
  mv "$folder" "$folder.previous"
fi
mv "$staging" "$folder"
trap - EXIT

# Desktop entries: the folder stays where it is across updates, so they stay right.
applications="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$applications"
desktop_entry() {  # FILE NAME PROGRAM COMMENT
  cat >"$applications/$1.partial" <<ENTRY
[Desktop Entry]
Type=Application
Name=$2
Comment=$4
Exec="$3"
Path=$folder
Terminal=false
Categories=Education;
ENTRY
  mv "$applications/$1.partial" "$applications/$1"
}
desktop_entry tavix-studioconsole.desktop "Vorek专业版控制端" "$folder/StudioConsole" "录制课程"
desktop_entry tavix-tutorstation.desktop "Vorek课件制作系统教师端" "$folder/TutorStation" "教师端"
echo "$folder"
