#!/usr/bin/env bash
# A real Impress slide show and the add-in that the console registered: the show is on its
# first slide when the recording starts, then moves to slides 2 and 3. The description holds
# all three, the first at 00:00:00 with its thumbnail. The console's next start finds the add-in
# current and starts no office. Argument: the folder for HOME and XDG folders.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/recording.sh"
fresh_home "$1"
command -v soffice >/dev/null || fail "no office: soffice is not on PATH (scripts/packages.txt installs it)"

# A copy: the office keeps a lock file beside the document it opens.
deck="$root/three_slides.fodp"
cp "$TAVIX_SOURCE_DIR/tests/officefixture/decks/three_slides.fodp" "$deck"
profile="$root/office-profile"
printf 'recorder.test_devices = true\noffice.user_installation = file://%s\n' "$profile" >"$cfg/settings.ini"

show_window() { search_windows --onlyvisible --name '^Presenting: three_slides' | head -1; }
texts_at_least() { [ "$(grep -c "CRecordDlg::OnCopyData" "$(log_of "$console_pid")")" -ge "$1" ]; }
slides_at_least() { [ "$(grep -c "PPT Title: " "$(log_of "$console_pid")")" -ge "$1" ]; }

start_console "$root/console.out"
until_true 150 main_window_of "$console_pid" >/dev/null || fail "no main window"
until_true 600 logged "regsvr ended with 0" || fail "the add-in was not registered"
grep -q "installing SlideHook.oxt" "$root/console.out" || fail "the first registration installed nothing"

# The recording window (camera only: it stays up with its buttons), then the show on slide 1.
open_record_window "the show" 480

SAL_USE_VCLPLUGIN=gen soffice -env:UserInstallation="file://$profile" --norestore --nologo \
  --show "$deck" >"$root/office.out" 2>&1 &
office_pid=$!
started+=("$office_pid")
until_true 600 show_window >/dev/null || fail "the slide show did not come up"
show=$(show_window)
# The show's begin and first slide reach the (idle) recording window; the add-in writes the
# show's slot right after the slide's text.
until_true 300 texts_at_least 2 || fail "the add-in's texts did not come"
sleep 1

# The show covers the screen; the recording window comes above it, away from the corners.
xdotool windowraise "$win"
sleep 0.3
start_with_setting "the show" "Impress"
data="$HOME/单章节/Impress/001/data"
until_true 100 test -s "$data/mark.xml" || fail "the recording did not start"

# Slides 2 and 3, each more than two seconds after the one before.
for slide in 2 3; do
  sleep 3
  xdotool key --window "$show" Right
  until_true 100 slides_at_least "$slide" || fail "slide $slide did not reach the recording"
done
sleep 2
xdotool windowraise "$win"
sleep 0.3
button_stop
until_true 300 message_box_of "$console_pid" >/dev/null || fail "no end message"
answer_box "$console_pid"

# The show ends by its own Escape, and the office with it.
press_escape "$show"
status=0
wait "$office_pid" || status=$?
[ "$status" = 0 ] || fail "the office ended with $status"

description="$data/tavixPresentation.xml"
[ "$(xpath "$description" 'count(//slides/slide)')" = 3 ] || fail "not three slides: $(cat "$description")"
xpath "$description" 'string(//slides/slide[1]/title)' | grep -qx "第一页 Opening" || fail "slide 1 is not entry 1"
xpath "$description" 'string(//slides/slide[1]/time)' | grep -qx 00:00:00 || fail "slide 1 is not at time 0"
[ "$(xpath "$description" 'string(//slides/slide[1]/thumb)')" = thumb/slide_1.jpg ] || fail "slide 1 has no thumbnail"
ffprobe -v error "$data/../thumb/slide_1.jpg" || fail "slide 1's thumbnail is no picture"
xpath "$description" 'string(//slides/slide[2]/title)' | grep -qx "" || fail "slide 2's title"
xpath "$description" 'string(//slides/slide[3]/title)' | grep -qx "Third slide" || fail "slide 3's title"
t2=$(xpath "$description" 'string(//slides/slide[2]/time)')
t3=$(xpath "$description" 'string(//slides/slide[3]/time)')
[[ "$t2" > 00:00:02 && "$t3" > "$t2" ]] || fail "slide times $t2, $t3"

back_to_main "the show"
console_closes "$console_pid"

# The next start: the add-in is current, no office is started for it.
start_console "$root/console2.out"
until_true 150 main_window_of "$console_pid" >/dev/null || fail "no main window at the second start"
until_true 300 logged "regsvr ended with 0" || fail "the second registration did not end"
grep -q "is current; nothing to do" "$root/console2.out" || fail "the add-in was not found current"
! grep -q "installing\|unopkg\|answers on pipe" "$root/console2.out" || fail "an office was started again"
console_closes "$console_pid"
echo "ok: slides $(xpath "$description" 'string(//slides/slide[1]/time)'), $t2, $t3"
