#!/usr/bin/env bash
# Makes the update package of a build: a zip whose top level is the whole program folder (what
# PatchFetch unpacks and swaps in, and what scripts/install.sh installs), tavix-version.txt, the
# version its programs were built as, and tavix-files.txt, every file with its size and SHA-256
# (which PatchFetch and install.sh check), named with the version, and beside it the update
# page's answers for it.
#
#   scripts/package.sh [BUILD_DIR [OUT_DIR [URL_BASE]]]
#
# BUILD_DIR defaults to build/, OUT_DIR to BUILD_DIR/package, URL_BASE (where the zip will be
# downloaded from, https) to https://update.tavix.example/pkg. Writes, for version V:
#   OUT_DIR/Tavix-V.zip           the program folder
#   OUT_DIR/Tavix-V.json          the console's page (/cms/qolmu/index.htm)
#   OUT_DIR/Tavix-V.station.json  the station's page (/cms/qolmujsd/index.htm; three-field version)
# The pages offer the update as optional; a release that must be installed sets "enforeUpdate".
# Optional environment: TAVIX_RELEASE_DATE (default today), TAVIX_CHANGES (the change log, "||"
# between lines).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$top/build}")
out=${2:-$build/package}
url_base=${3:-https://update.tavix.example/pkg}
program="$build/bin"

fail() {
  echo "package.sh: $*" >&2
  exit 1
}

[ -f "$build/tavix-version.txt" ] || fail "$build is not a configured build (no tavix-version.txt)"
configured=$(<"$build/tavix-version.txt")
for name in StudioConsole TutorStation PatchFetch; do
  [ -x "$program/$name" ] || fail "$program/$name was not built"
done
for name in tavix-version.txt tavix-files.txt; do
  [ ! -e "$program/$name" ] || fail "$program holds $name, which the package writes itself"
done
# PatchFetch refuses a package with links in it.
links=$(find "$program" -type l)
[ -z "$links" ] || fail "the program folder holds links, which a package may not: $links"
# The version is the one the programs were built as (their "tavix-program-version:" mark):
# a build configured anew but not built again would otherwise label old programs as new.
version=$(python3 - "$program" <<'PY'
import os, re, sys
programs = ["PatchFetch", "StudioConsole", "TutorStation", "DeckComposer", "ReelCutter", "ListMigrator",
            "LessonBrowse", "regsvr", "avcut/avcut"]
built = {}
for name in programs:
    path = os.path.join(sys.argv[1], name)
    if not os.path.exists(path):
        continue
    with open(path, "rb") as f:
        mark = re.search(rb"tavix-program-version:([0-9.]{1,32})", f.read())
    built[name] = mark.group(1).decode() if mark else "none"
versions = set(built.values())
if len(versions) != 1 or "none" in versions:
    sys.exit("package.sh: the programs were not all built as one version: " +
             ", ".join(f"{name} {v}" for name, v in built.items()))
print(versions.pop())
PY
) || exit 1
[ "$version" = "$configured" ] ||
  fail "$build is configured as $configured but its programs were built as $version: build it first"

mkdir -p "$out"
python3 - "$program" "$out" "$version" "$url_base" "${TAVIX_RELEASE_DATE:-$(date +%F)}" \
  "${TAVIX_CHANGES:-}" <<'PY'
import json, os, stat, sys, zipfile

import hashlib

program, out, version, url_base, date, changes = sys.argv[1:]
name = f"Tavix-{version}"
package = os.path.join(out, name + ".zip")
partial = package + ".partial"
listed = []  # "<sha256> <size> <path>", for tavix-files.txt
with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as archive:
    for folder, dirs, files in os.walk(program):
        dirs.sort()
        for file in sorted(files):
            path = os.path.join(folder, file)
            mode = os.lstat(path).st_mode
            if not stat.S_ISREG(mode):
                sys.exit(f"package.sh: {path} is not a plain file")
            relative = os.path.relpath(path, program)
            if "\n" in relative or "\r" in relative:
                sys.exit(f"package.sh: {path}: a file name with a line break cannot be listed")
            entry = zipfile.ZipInfo.from_file(path, relative)
            # Only the execute bit matters to the unpacker: 0755 or 0644.
            entry.external_attr = (stat.S_IFREG | (0o755 if mode & stat.S_IXUSR else 0o644)) << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            digest, size = hashlib.sha256(), 0
            with open(path, "rb") as source, archive.open(entry, "w") as target:
                while chunk := source.read(1 << 20):
                    target.write(chunk)
                    digest.update(chunk)
                    size += len(chunk)
            listed.append(f"{digest.hexdigest()} {size} {relative}\n")
    def add(file_name, text):
        entry = zipfile.ZipInfo(file_name, date_time=(1980, 1, 1, 0, 0, 0))
        entry.external_attr = (stat.S_IFREG | 0o644) << 16
        archive.writestr(entry, text.encode(), zipfile.ZIP_DEFLATED)
        return text.encode()
    # The version its programs were built as: the package's label.
    label = add("tavix-version.txt", version + "\n")
    listed.append(f"{hashlib.sha256(label).hexdigest()} {len(label)} tavix-version.txt\n")
    # Every file with its size and bytes: what PatchFetch and install.sh check it by.
    add("tavix-files.txt", "".join(listed))
os.replace(partial, package)

size = os.path.getsize(package)
def page(shown_version):
    return {
        "curAppVersion": shown_version,
        "desc": f"{date}$${version}$${changes}",
        "enforeUpdate": "",
        "isImportant": "",
        "apkUrl": f"{url_base.rstrip('/')}/{name}.zip",
        "appSize": f"{size / (1 << 20):.1f}MB",
    }
for suffix, shown in ((".json", version), (".station.json", ".".join(version.split(".")[:3]))):
    with open(os.path.join(out, name + suffix), "w", encoding="utf-8") as f:
        json.dump(page(shown), f, ensure_ascii=False, indent=2)
        f.write("\n")
print(package)
PY
