#!/usr/bin/env bash
# The update check at start-up against a local update page over https: a compulsory update
# starts PatchFetch (a stand-in recording its arguments) with the hand-off, and the console shows
# nothing while PatchFetch runs and its main window once PatchFetch has ended without installing;
# with PatchFetch missing the console stays; the same page over plain http is never asked and no
# update is offered. Argument: the folder for this run's HOME and XDG folders.
. "$(dirname "$0")/lib.sh"
fresh_home "$1"

# The update page, served by Python on a free loopback port.
site="$root/site"
mkdir -p "$site/cms/qolmu"
printf '%s' '{"curAppVersion":"99.0.0.0","enforeUpdate":"1","apkUrl":"https://dl.example/p.zip","appSize":"5 MB","desc":"2026-01-05$$99.0.0.0$$a <b> & c||d"}' \
  >"$site/cms/qolmu/index.htm"
# serve_site OUT [TLS]: the site on a free loopback port, over https with the loopback test
# certificate when TLS is given; sets port.
serve_site() {
  python3 -u - "$site" "${2:-}" "$TAVIX_SOURCE_DIR/tests/e2e/tls" >"$1" 2>&1 <<'PY' &
import functools, http.server, ssl, sys
site, tls, certs = sys.argv[1:]
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=site)
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
if tls:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certs + "/loopback-cert.pem", certs + "/loopback-key.pem")
    server.socket = context.wrap_socket(server.socket, server_side=True)
print("port", server.server_address[1])
server.serve_forever()
PY
  started+=("$!")
  until_true 50 grep -q "^port" "$1" || fail "the update page did not start"
  port=$(sed -n 's/^port \([0-9]*\)$/\1/p' "$1" | head -1)
}
serve_site "$root/site.out" tls
printf 'update.base = https://127.0.0.1:%s\nhttp.ca_file = %s\n' "$port" \
  "$TAVIX_SOURCE_DIR/tests/e2e/tls/loopback-cert.pem" >"$cfg/settings.ini"

# A program folder of links to the built programs, with PatchFetch a stand-in.
prog="$root/prog"
mkdir -p "$prog"
for f in "$TAVIX_BUILD_DIR/bin/"*; do ln -s "$f" "$prog/$(basename "$f")"; done
rm -f "$prog/PatchFetch"
# The stand-in ends, without installing anything, once the test says so (at most 60 s).
cat >"$prog/PatchFetch" <<STUB
#!/bin/sh
printf '%s\n' "\$#" "\$1" >"$root/patchfetch.args"
i=0
while [ ! -e "$root/patchfetch.end" ] && [ \$i -lt 600 ]; do sleep 0.1; i=\$((i + 1)); done
STUB
chmod 755 "$prog/PatchFetch"
export TAVIX_PROGRAM_DIR="$prog"

start_console "$root/first.out"
first=$console_pid
until_true 150 test -s "$root/patchfetch.args" || fail "PatchFetch was not started"
[ "$(sed -n 1p "$root/patchfetch.args")" = 1 ] || fail "PatchFetch did not get exactly one argument"
handoff=$(sed -n 2p "$root/patchfetch.args")
case $handoff in
  "<upd_info><title>Vorek专业版</title><version>99.0.0.0</version><app_version>99.0.0.0</app_version><time>2026-01-05</time><size>5 MB</size><desc>a &lt;b&gt; &amp; c||d</desc><is_force>true</is_force><url>https://dl.example/p.zip</url><exepath>$prog/StudioConsole</exepath></upd_info>") ;;
  *) fail "unexpected hand-off: $handoff" ;;
esac
sleep 2
! gone "$first" || fail "the console ended for a compulsory update that was not installed"
no_window_of "$first" || fail "the console showed a window while the compulsory update ran"
grep -q "a compulsory update runs; the console waits for PatchFetch" "$(log_of "$first")" ||
  fail "the log does not say why the console waits"
touch "$root/patchfetch.end"
until_true 150 main_window_of "$first" >/dev/null ||
  fail "the console did not start once PatchFetch ended without installing"
console_closes "$first"
rm "$root/patchfetch.end"

# PatchFetch missing: the console logs it and shows its window.
rm "$prog/PatchFetch" "$root/patchfetch.args"
start_console "$root/second.out"
second=$console_pid
until_true 150 main_window_of "$second" >/dev/null || fail "the console without PatchFetch did not stay"
grep -q "did not start; the console goes on" "$(log_of "$second")" || fail "no log line for the missing PatchFetch"
console_closes "$second"

# The page over plain http: whoever answers it would pick the package and close the console.
serve_site "$root/plain.out"
echo "update.base = http://127.0.0.1:$port" >"$cfg/settings.ini"
cat >"$prog/PatchFetch" <<STUB
#!/bin/sh
printf '%s\n' "\$#" "\$1" >"$root/patchfetch.args"
STUB
chmod 755 "$prog/PatchFetch"
start_console "$root/third.out"
third=$console_pid
until_true 150 main_window_of "$third" >/dev/null || fail "the console did not stay for an http update page"
grep -q "is not fetched over plain http, no update is offered" "$(log_of "$third")" ||
  fail "no log line for the http update page"
console_closes "$third"
[ ! -e "$root/patchfetch.args" ] || fail "PatchFetch was started for an http update page"
! grep -q "GET" "$root/plain.out" || fail "the http update page was asked: $(cat "$root/plain.out")"
echo "update: ok"
