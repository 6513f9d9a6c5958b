#!/usr/bin/env bash
# A console killed (SIGKILL) while its add-in registration works on a copy of her extension
# store: the registration and every office or unopkg of ours, with all they started, end with it. The next console's
# registration starts from a fresh copy and installs the add-in. Argument: the folder for HOME
# and XDG folders.
source "$(dirname "$0")/lib.sh"
fresh_home "$1"
command -v soffice >/dev/null || fail "no office: soffice is not on PATH (scripts/packages.txt installs it)"
profile="$root/office-profile"
# The office's programs as launchers that start the real ones as their own children, as the
# office's helpers (uno.bin) are: what our child started must end with it too.
real=$(dirname "$(readlink -f "$(command -v soffice)")")
office="$root/office"
mkdir -p "$office"
for file in "$real"/*; do ln -s "$file" "$office/"; done
for name in soffice.bin unopkg; do
  rm "$office/$name"
  printf '#!/bin/sh\n"%s/%s" "$@"\n' "$real" "$name" >"$office/$name"
  chmod 755 "$office/$name"
done
printf 'office.user_installation = file://%s\noffice.program_folder = %s\n' "$profile" "$office" \
  >"$cfg/settings.ini"

# ours: the processes whose command line names this run's folders (regsvr names the add-in's
# copy, our office or unopkg its private profile and the copy of her store).
# The text comes through a file, so grep's own command line does not name it.
naming() { grep -laF -f <(printf '%s\n' "$1") /proc/[0-9]*/cmdline 2>/dev/null | cut -d/ -f3 || true; }
ours() { naming "$root/"; }
# The real unopkg, or the real office once it answers (its first start on a new profile ends
# and is started again), works on a copy of her store: not its launcher.
on_copy() {
  local pid
  for pid in $(naming "$profile/user/uno_packages/slidehook-"); do
    case $(readlink "/proc/$pid/exe") in
      "$real/unopkg.bin") return 0 ;;
      "$real/soffice.bin") ! grep -q "answers on pipe" "$root/first.out" || return 0 ;;
    esac
  done
  return 1
}
no_more_ours() { [ -z "$(ours)" ]; }
logged() { grep -q "$1" "$(log_of "$console_pid")" 2>/dev/null; }

start_console "$root/first.out"
until_true 600 on_copy || fail "no office or unopkg of ours worked on a copy of her store"
seen=$(ours)
kill -KILL "$console_pid"
until_true 100 gone "$console_pid" || fail "the killed console is still there"
if ! until_true 100 no_more_ours; then
  ps -o pid,ppid,pgid,args -p "$(ours | paste -sd,)" >&2 || true
  fail "processes of ours outlived the killed console"
fi
! find "$profile/user/uno_packages/cache" -name SlideHook.oxt 2>/dev/null | grep -q . ||
  fail "the killed registration put the add-in in place"

# The next start sweeps the killed run's copies and installs the add-in from a fresh one. Its
# sweep keeps the copies of a regsvr whose pid is still taken: a zombie until init reaps it.
reaped() { local pid; for pid in $seen; do ! kill -0 "$pid" 2>/dev/null || return 1; done; }
until_true 300 reaped || fail "the killed run's processes were never reaped"
start_console "$root/second.out"
until_true 150 main_window_of "$console_pid" >/dev/null || fail "no main window"
until_true 900 logged "regsvr ended with 0" || fail "the next start did not register the add-in"
find "$profile/user/uno_packages/cache" -name SlideHook.oxt | grep -q . || fail "the add-in is not in her profile"
! ls -d "$profile"/user/uno_packages/slidehook-* "$TMPDIR"/slidehook-* 2>/dev/null ||
  fail "copies of the killed run are left"
console_closes "$console_pid"
until_true 100 no_more_ours || fail "processes of ours outlived the console's close: $(ours)"
echo "ok: nothing of ours outlived the killed console, and the next start registered the add-in"
