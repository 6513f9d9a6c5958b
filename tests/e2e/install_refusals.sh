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
# name@target (a link) or name/ (a folder).
make_zip() {
  python3 - "$@" <<'PY'
import stat, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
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

programs=(StudioConsole=new TutorStation=new PatchFetch=new)
make_zip "$root/good.zip" "${programs[@]}" Template/ Template/a.txt=a
folder=$("$install" "$root/good.zip" "$parent")
[ "$folder" = "$parent/program" ] || fail "installed into $folder"
[ "$(cat "$folder/StudioConsole")" = new ] || fail "the good package was not installed"
[ -x "$folder/TutorStation" ] && [ ! -x "$folder/Template/a.txt" ] || fail "modes not kept"
grep -qx "Exec=\"$folder/TutorStation\"" "$XDG_DATA_HOME/applications/tavix-tutorstation.desktop" ||
  fail "no desktop entry for the station"

# name | entries | what the message says
while IFS='|' read -r name entries said; do
  read -ra specs <<<"$entries"
  make_zip "$root/$name.zip" "${specs[@]}"
  if out=$("$install" "$root/$name.zip" "$parent" 2>&1); then fail "$name: installed"; fi
  grep -q "$said" <<<"$out" || fail "$name: the message does not say '$said': $out"
  [ "$(cat "$folder/StudioConsole")" = new ] || fail "$name: the installed folder changed"
  [ ! -e "$folder.previous" ] || fail "$name: the installed folder was moved aside"
  leftovers=$(find "$parent" -maxdepth 1 -name '.program.install-*')
  [ -z "$leftovers" ] || fail "$name: left $leftovers"
done <<'CASES'
parent|StudioConsole=x TutorStation=x PatchFetch=x ../planted=x|refused entry '../planted'
absolute|StudioConsole=x TutorStation=x PatchFetch=x /tmp/planted=x|refused entry '/tmp/planted'
link|StudioConsole=x TutorStation=x PatchFetch=x lib@/etc/passwd|not a plain file
no console|TutorStation=x PatchFetch=x|holds no program StudioConsole
CASES

printf 'not a zip' >"$root/text.zip"
if out=$("$install" "$root/text.zip" "$parent" 2>&1); then fail "a text file was installed"; fi
grep -q "is not a package of the suite" <<<"$out" || fail "no message for a text file: $out"
if out=$("$install" "$root/missing.zip" "$parent" 2>&1); then fail "a missing package was installed"; fi
grep -q "no package" <<<"$out" || fail "no message for a missing package: $out"

# A second good package: the first installation is kept as ".previous".
make_zip "$root/newer.zip" StudioConsole=newer TutorStation=newer PatchFetch=newer
"$install" "$root/newer.zip" "$parent" >/dev/null
[ "$(cat "$folder/StudioConsole")" = newer ] && [ "$(cat "$folder.previous/StudioConsole")" = new ] ||
  fail "the newer package did not replace the first, kept as .previous"

# package.sh: a build whose program folder holds a link is refused, and nothing is written.
build="$root/build"
mkdir -p "$build/bin"
echo 1.2.3.4 >"$build/tavix-version.txt"
for p in StudioConsole TutorStation PatchFetch; do printf x >"$build/bin/$p" && chmod 755 "$build/bin/$p"; done
ln -s /usr/bin/ffmpeg "$build/bin/ffmpeg"
if out=$("$TAVIX_SOURCE_DIR/scripts/package.sh" "$build" "$root/out" 2>&1); then fail "a folder with a link was packaged"; fi
grep -q "holds links" <<<"$out" || fail "no message for the link: $out"
[ ! -e "$root/out" ] || fail "package.sh wrote something for a refused folder"
echo PASS
