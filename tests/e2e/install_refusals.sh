#!/usr/bin/env bash
# scripts/install.sh and scripts/package.sh on bad input: each package that PatchFetch would
# refuse is refused with a message, the installed folder stays as it was and nothing is left
# beside it; a program folder with a link in it is not packaged. Argument: a scratch folder.
set -euo pipefail
root=$1
rm -rf "$root"
mkdir -p "$root"
export HOME="$root/home" XDG_DATA_HOME="$root/data"
parent="$root/parent"
install="$TAVIX_SOURCE_DIR/scripts/install.sh"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# make_zip FILE SPEC...: SPEC is name=text (a file, executable when the name has no dot),
# name@target (a link) or name/ (a folder). The package's list of its files (tavix-files.txt)
# names the files as they are; LISTED, when set, holds the SPECs it names instead ("none": no list).
make_zip() {
  LISTED=${LISTED:-} python3 - "$@" <<'PY'
import hashlib, os, stat, sys, zipfile
def files(specs):
    return [spec.split("=", 1) for spec in specs if "@" not in spec and not spec.endswith("/")]
listed = os.environ["LISTED"].split() if os.environ["LISTED"] else sys.argv[2:]
with zipfile.ZipFile(sys.argv[1], "w") as z:
    if listed != ["none"]:
        z.writestr("tavix-files.txt", "".join(
            f"{hashlib.sha256(text.encode()).hexdigest()} {len(text.encode())} {name}\n" for name, text in files(listed)))
    for spec in sys.argv[2:]:
        if "@" in spec:
            name, target = spec.split("@", 1)
            info = zipfile.ZipInfo(name)
            info.external_attr = (stat.S_IFLNK | 0o777) << 16
            z.writestr(info, target)
        elif spec.endswith("/"):
            z.writestr(zipfile.ZipInfo(spec), "")
        else:
            name, text = spec.split("=", 1)
            info = zipfile.ZipInfo(name)
            info.external_attr = (stat.S_IFREG | (0o644 if "." in name.split("/")[-1] else 0o755)) << 16
            z.writestr(info, text)
PY
}

# suite TEXT: the specs of a whole suite, every part of it holding TEXT.
suite() {
  local part
  for part in PatchFetch StudioConsole TutorStation DeckComposer ReelCutter ListMigrator LessonBrowse \
    Template/{Basic,Basic_bigVideo}/{js/jwplayer.js,js/jquery.min.js,js/init.min.js,css/player.css,model/images/wait.png} \
    Template/Course/index.html Template/Course_bigVideo/index.html SlideHook.so SlideHookTutor.so SlideRaster.so regsvr avcut/avcut avcut/vorek.profile images/a.png \
    uires/image/a.png; do
    printf '%s=%s ' "$part" "$1"
  done
}
read -ra whole <<<"$(suite new)"
make_zip "$root/good.zip" "${whole[@]}" Template/
folder=$("$install" "$root/good.zip" "$parent")
[ "$folder" = "$parent/program" ] || fail "installed into $folder"
[ "$(cat "$folder/StudioConsole")" = new ] || fail "the good package was not installed"
[ -x "$folder/TutorStation" ] && [ ! -x "$folder/Template/Course/index.html" ] || fail "modes not kept"
grep -qx "Exec=\"$folder/TutorStation\"" "$XDG_DATA_HOME/applications/tavix-tutorstation.desktop" ||
  fail "no desktop entry for the station"

# refused PACKAGE WHAT SAID: the package is not installed, the message is one line that says
# SAID, the installed folder is as it was and nothing is left beside it.
refused() {
  local out leftovers
  if out=$("$install" "$1" "$parent" 2>&1); then fail "$2: installed"; fi
  [ "$(wc -l <<<"$out")" = 1 ] || fail "$2: not one line: $out"
  grep -q "$3" <<<"$out" || fail "$2: the message does not say '$3': $out"
  [ "$(cat "$folder/StudioConsole")" = new ] || fail "$2: the installed folder changed"
  [ ! -e "$folder.previous" ] || fail "$2: the installed folder was moved aside"
  leftovers=$(find "$parent" -mindepth 1 -maxdepth 1 ! -name program)
  [ -z "$leftovers" ] || fail "$2: left $leftovers"
}

deep=$(printf 'd/%.0s' $(seq 3000))
# name | entries | what the message says
while IFS='|' read -r name entries said; do
  read -ra specs <<<"$entries"
  make_zip "$root/$name.zip" "${specs[@]}"
  refused "$root/$name.zip" "$name" "$said"
done <<CASES
parent|StudioConsole=x TutorStation=x PatchFetch=x ../planted=x|not a package of the suite: ../planted: leaves the folder
absolute|StudioConsole=x TutorStation=x PatchFetch=x /tmp/planted=x|/tmp/planted: an absolute name
link|StudioConsole=x TutorStation=x PatchFetch=x lib@/etc/passwd|lib: a link
no console|TutorStation=x PatchFetch=x|no program StudioConsole
no updater|StudioConsole=x TutorStation=x|no program PatchFetch
no templates|$(suite x | tr ' ' '\n' | grep -v '^Template/' | tr '\n' ' ')|no file Template/Basic/js/jwplayer.js
no player script|$(suite x | tr ' ' '\n' | grep -v '^Template/Basic/js/init.min.js=' | tr '\n' ' ')|no file Template/Basic/js/init.min.js
no add-in|$(suite x | tr ' ' '\n' | grep -v '^SlideHook.so=' | tr '\n' ' ')|no file SlideHook.so
no cutter|$(suite x | tr ' ' '\n' | grep -v '^avcut/avcut=' | tr '\n' ' ')|no program avcut/avcut
deep|StudioConsole=x TutorStation=x PatchFetch=x ${deep}f.txt=x|3000 folders deep
CASES

# A package whose files are not those its list names: a program's bytes changed at the same size,
# a file planted beside them, one listed file missing, no list at all.
read -ra same <<<"$(suite x)"
read -ra changed <<<"$(suite x | sed 's/ StudioConsole=x / StudioConsole=y /')"
LISTED="${same[*]}" make_zip "$root/changed.zip" "${changed[@]}"
refused "$root/changed.zip" "changed bytes" "StudioConsole: its bytes are not those its list names"
LISTED="${same[*]}" make_zip "$root/planted.zip" "${same[@]}" lib/planted.so=x
refused "$root/planted.zip" "a planted file" "lib/planted.so: not in its list of files"
LISTED="${same[*]}" make_zip "$root/short.zip" "${same[@]:1}"
refused "$root/short.zip" "a listed file missing" "PatchFetch: listed but not in the package"
LISTED=none make_zip "$root/unlisted.zip" "${same[@]}"
refused "$root/unlisted.zip" "no list" "no list of its files"

# A gigabyte of zeros packed into a megabyte.
python3 - "$root/bomb.zip" <<'PY'
import stat, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for name in ("StudioConsole", "TutorStation", "PatchFetch"):
        info = zipfile.ZipInfo(name)
        info.external_attr = (stat.S_IFREG | 0o755) << 16
        z.writestr(info, "x")
    info = zipfile.ZipInfo("lib/data.bin")
    info.external_attr = (stat.S_IFREG | 0o644) << 16
    info.compress_type = zipfile.ZIP_DEFLATED
    with z.open(info, "w") as out:
        for _ in range(1024):
            out.write(bytes(1 << 20))
PY
refused "$root/bomb.zip" bomb "more than any program file"

# A full disk: the parent on a 1 MiB file system of a mount namespace of this run's own.
make_zip "$root/big.zip" StudioConsole=big TutorStation=big PatchFetch=big
python3 - "$root/big.zip" <<'PY'
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "a") as z:
    z.writestr("media.bin", os.urandom(4 << 20))
PY
small="$root/small"
mkdir -p "$small"
as_root=()
[ "$(id -u)" = 0 ] || as_root=(--map-root-user)
out=$(unshare --mount "${as_root[@]}" bash -c '
  mount -t tmpfs -o size=1m tmpfs "$1" || exit 77
  "$2" "$3" "$1" 2>&1 && exit 1
  ls -A "$1"' _ "$small" "$install" "$root/big.zip") || {
  status=$?
  [ "$status" != 77 ] || fail "no file system of our own to fill"
  fail "the package was installed on a full disk: $out"
}
[ "$(wc -l <<<"$out")" = 1 ] || fail "a full disk: not one line, or left behind: $out"
grep -q "not enough free disk" <<<"$out" || fail "a full disk: the message does not say so: $out"

printf 'not a zip' >"$root/text.zip"
refused "$root/text.zip" "a text file" "is not a package of the suite"
if out=$("$install" "$root/missing.zip" "$parent" 2>&1); then fail "a missing package was installed"; fi
grep -q "no package" <<<"$out" || fail "no message for a missing package: $out"

# A second good package: the first installation is kept as ".previous".
read -ra newer <<<"$(suite newer)"
make_zip "$root/newer.zip" "${newer[@]}"
"$install" "$root/newer.zip" "$parent" >/dev/null
[ "$(cat "$folder/StudioConsole")" = newer ] && [ "$(cat "$folder.previous/StudioConsole")" = new ] ||
  fail "the newer package did not replace the first, kept as .previous"

# package.sh: a build whose program folder holds a link is refused, and nothing is written.
build="$root/build"
mkdir -p "$build/bin"
echo 1.2.3.4 >"$build/tavix-version.txt"
for p in StudioConsole TutorStation PatchFetch; do
  printf '#!/bin/sh\n# tavix-program-version:1.2.3.4\n' >"$build/bin/$p" && chmod 755 "$build/bin/$p"
done
ln -s /usr/bin/ffmpeg "$build/bin/ffmpeg"
if out=$("$TAVIX_SOURCE_DIR/scripts/package.sh" "$build" "$root/out" 2>&1); then fail "a folder with a link was packaged"; fi
grep -q "holds links" <<<"$out" || fail "no message for the link: $out"
[ ! -e "$root/out" ] || fail "package.sh wrote something for a refused folder"
rm "$build/bin/ffmpeg"

# A build configured as a newer version but not built again, or built in parts: not packaged.
echo 1.2.3.5 >"$build/tavix-version.txt"
if out=$("$TAVIX_SOURCE_DIR/scripts/package.sh" "$build" "$root/out" 2>&1); then fail "old programs were packaged as new"; fi
grep -q "configured as 1.2.3.5 but its programs were built as 1.2.3.4" <<<"$out" || fail "no message for a stale build: $out"
printf '#!/bin/sh\n# tavix-program-version:1.2.3.5\n' >"$build/bin/StudioConsole"
if out=$("$TAVIX_SOURCE_DIR/scripts/package.sh" "$build" "$root/out" 2>&1); then fail "programs of two versions were packaged"; fi
grep -q "not all built as one version" <<<"$out" || fail "no message for programs of two versions: $out"
[ ! -e "$root/out" ] || fail "package.sh wrote something for a refused build"

# Built as one version: packaged with the list of its files, which install.sh takes.
for p in TutorStation PatchFetch; do printf '#!/bin/sh\n# tavix-program-version:1.2.3.5\n' >"$build/bin/$p"; done
package=$("$TAVIX_SOURCE_DIR/scripts/package.sh" "$build" "$root/out" 2>&1) || fail "a whole build was not packaged: $package"
[ "$package" = "$root/out/Tavix-1.2.3.5.zip" ] || fail "packaged as $package"
list=$(python3 -c 'import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).read("tavix-files.txt").decode(), end="")' "$package")
grep -qx "$(sha256sum "$build/bin/StudioConsole" | cut -d' ' -f1) $(stat -c %s "$build/bin/StudioConsole") StudioConsole" <<<"$list" ||
  fail "the list does not name the console's bytes: $list"
echo PASS
