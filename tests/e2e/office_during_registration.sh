#!/usr/bin/env bash
# The teacher starts a real Impress show on her profile while our first registration of the
# add-in runs: her office shows its show and stays hers; the registration installs the add-in
# into her profile after her office's end, and her next office runs it. Argument: the
# folder for HOME and XDG folders.
source "$(dirname "$0")/lib.sh"
fresh_home "$1"
command -v soffice >/dev/null || fail "no office: soffice is not on PATH (scripts/packages.txt installs it)"

deck="$root/three_slides.fodp"
cp "$TAVIX_SOURCE_DIR/tests/officefixture/decks/three_slides.fodp" "$deck"
profile="$root/office-profile"
printf 'office.user_installation = file://%s\n' "$profile" >"$cfg/settings.ini"

show_window() { search_windows --onlyvisible --name '^Presenting: three_slides' | head -1; }
# As root the registration's work is done by an office, else by unopkg.
registrar=unopkg.bin
[ "$(id -u)" != 0 ] || registrar=soffice.bin
# It runs below the keeper that ties it to regsvr.
registering() {
  local keepers
  keepers=$(pgrep -P "$regsvr_pid" -d,) && pgrep -P "$keepers" -x "$registrar" >/dev/null
}

"$TAVIX_BUILD_DIR/bin/regsvr" /s "$TAVIX_BUILD_DIR/bin/SlideHook.so" >"$root/regsvr.out" 2>&1 &
regsvr_pid=$!
started+=("$regsvr_pid")
until_true 300 registering || fail "the registration ran no office"

SAL_USE_VCLPLUGIN=gen soffice -env:UserInstallation="file://$profile" --norestore --nologo \
  --show "$deck" >"$root/office.out" 2>&1 &
office_pid=$!
started+=("$office_pid")
kill -0 "$regsvr_pid" 2>/dev/null || fail "the registration ended before her office started"

until_true 600 show_window >/dev/null || fail "her slide show did not come up"
sleep 1
kill -0 "$office_pid" 2>/dev/null || fail "her office did not stay: $(cat "$root/office.out")"
show=$(show_window)
[ -n "$show" ] || fail "her show ended with the registration"

# Her show ends by its own Escape, and her office with it; the registration, which waited for
# her office's end, then puts the add-in into her profile.
press_escape "$show"
status=0
wait "$office_pid" || status=$?
[ "$status" = 0 ] || fail "her office ended with $status"
status=0
wait "$regsvr_pid" || status=$?
[ "$status" = 0 ] || fail "regsvr ended with $status: $(cat "$root/regsvr.out")"
find "$profile/user/uno_packages/cache" -name SlideHook.oxt | grep -q . || fail "the add-in is not in her profile"

# Her next office starts the add-in the registration installed.
addin_starts() { cat "$data"/log/SlideHookLog/*.log 2>/dev/null | grep -c "CConnect::OnConnection start" || true; }
before=$(addin_starts)
started_addin() { [ "$(addin_starts)" -gt "$before" ]; }
SAL_USE_VCLPLUGIN=gen soffice -env:UserInstallation="file://$profile" --norestore --nologo \
  --show "$deck" >"$root/office2.out" 2>&1 &
office_pid=$!
started+=("$office_pid")
until_true 600 show_window >/dev/null || fail "her second show did not come up"
until_true 300 started_addin || fail "her next office did not start the add-in"
press_escape "$(show_window)"
status=0
wait "$office_pid" || status=$?
[ "$status" = 0 ] || fail "her second office ended with $status"
echo "ok: her show ran beside the registration, and her next office runs the add-in"
