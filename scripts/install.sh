#!/usr/bin/env bash
# Installs the suite for this user from an update package (scripts/package.sh), the way an
# update leaves it: the program folder PARENT/program in a parent folder the user can write, so
# PatchFetch can swap a newer one in, and desktop entries for StudioConsole and TutorStation.
# Never needs root. An installed folder is kept as PARENT/program.previous, as an update does.
#
#   scripts/install.sh PACKAGE.zip [PARENT]
#
# PARENT defaults to ~/.local/opt/tavix. Prints the program folder.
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

staging=$(mktemp -d "$parent/.program.install-XXXXXX")
trap 'rm -rf "$staging"' EXIT
# The same checks as PatchFetch's: plain files and folders only, nothing outside the folder.
python3 - "$package" "$staging" <<'PY' || fail "$package is not a package of the suite"
import os, stat, sys, zipfile

package, staging = sys.argv[1:]
with zipfile.ZipFile(package) as archive:
    for entry in archive.infolist():
        name = entry.filename
        parts = name.rstrip("/").split("/")
        mode = entry.external_attr >> 16
        kind = stat.S_IFMT(mode)
        if name.startswith("/") or ".." in parts or "" in parts:
            sys.exit(f"install.sh: refused entry {name!r}")
        if kind not in (0, stat.S_IFREG, stat.S_IFDIR) or mode & (stat.S_ISUID | stat.S_ISGID | stat.S_ISVTX):
            sys.exit(f"install.sh: refused entry {name!r}: not a plain file")
        if entry.flag_bits & 0x1:
            sys.exit(f"install.sh: refused entry {name!r}: encrypted")
        target = os.path.join(staging, *parts)
        if name.endswith("/"):
            os.makedirs(target, exist_ok=True)
            continue
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with archive.open(entry) as source, open(target, "xb") as out:
            while chunk := source.read(1 << 20):
                out.write(chunk)
        os.chmod(target, 0o755 if mode & stat.S_IXUSR else 0o644)
PY
for name in StudioConsole TutorStation PatchFetch; do
  [ -f "$staging/$name" ] && [ -x "$staging/$name" ] || fail "$package holds no program $name"
done

if [ -e "$folder" ]; then
  rm -rf "$folder.previous"
  mv "$folder" "$folder.previous"
fi
chmod 755 "$staging"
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
