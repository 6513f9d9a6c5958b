#!/usr/bin/env bash
# The update check at start-up against a local update page: a compulsory update starts
# PatchFetch (a stand-in recording its arguments) with the hand-off and the console ends before
# its window shows; with PatchFetch missing the console stays. Argument: the folder for this
# run's HOME and XDG folders.
. "$(dirname "$0")/lib.sh"
fresh_home "$1"

# The update page, served by Python on a free loopback port.
site="$root/site"
mkdir -p "$site/cms/qolmu"
printf '%s' '{"curAppVersion":"99.0.0.0","enforeUpdate":"1","apkUrl":"https://dl.example/p.zip","appSize":"5 MB","desc":"2026-01-05$$99.0.0.0$$a <b> & c||d"}' \
  >"$site/cms/qolmu/index.htm"
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$site" >"$root/site.out" 2>&1 &
started+=("$!")
until_true 50 grep -q "port" "$root/site.out" || fail "the update page did not start"
port=$(sed -n 's/.* port \([0-9]*\).*/\1/p' "$root/site.out" | head -1)
echo "update.base = http://127.0.0.1:$port" >"$cfg/settings.ini"

# A program folder of links to the built programs, with PatchFetch a stand-in.
prog="$root/prog"
mkdir -p "$prog"
for f in "$TAVIX_BUILD_DIR/bin/"*; do ln -s "$f" "$prog/$(basename "$f")"; done
rm -f "$prog/PatchFetch"
cat >"$prog/PatchFetch" <<STUB
#!/bin/sh
printf '%s\n' "\$#" "\$1" >"$root/patchfetch.args"
STUB
chmod 755 "$prog/PatchFetch"
export TAVIX_PROGRAM_DIR="$prog"

start_console "$root/first.out"
first=$console_pid
status=0
until_true 150 gone "$first" || fail "the console did not end for a compulsory update"
wait "$first" || status=$?
[ "$status" = 0 ] || fail "the console ended with $status"
until_true 50 test -s "$root/patchfetch.args" || fail "PatchFetch was not started"
[ "$(sed -n 1p "$root/patchfetch.args")" = 1 ] || fail "PatchFetch did not get exactly one argument"
handoff=$(sed -n 2p "$root/patchfetch.args")
case $handoff in
  "<upd_info><title>Vorek专业版</title><version>99.0.0.0</version><time>2026-01-05</time><size>5 MB</size><desc>a &lt;b&gt; &amp; c||d</desc><is_force>true</is_force><url>https://dl.example/p.zip</url><exepath>$prog/StudioConsole</exepath></upd_info>") ;;
  *) fail "unexpected hand-off: $handoff" ;;
esac
grep -q "a compulsory update runs" "$(log_of "$first")" || fail "the log does not say why it ended"

# PatchFetch missing: the console logs it and shows its window.
rm "$prog/PatchFetch" "$root/patchfetch.args"
start_console "$root/second.out"
second=$console_pid
until_true 150 main_window_of "$second" >/dev/null || fail "the console without PatchFetch did not stay"
grep -q "did not start; the console goes on" "$(log_of "$second")" || fail "no log line for the missing PatchFetch"
console_closes "$second"
echo "update: ok"
