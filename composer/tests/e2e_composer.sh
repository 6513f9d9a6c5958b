#!/usr/bin/env bash
# A new course from a 4-slide deck and a 12 s video, made by the composer's core and handed back
# to a console running under the test's X server: the console's list holds it, and the course
# folder is a valid package with a fast-start video that decodes. Argument: the HOME root.
# With COMPOSER_DECK set (a presentation of COMPOSER_SLIDES slides) the office draws the slides.
. "$TAVIX_SOURCE_DIR/tests/e2e/lib.sh"
fresh_home "$1"

save="$HOME/课件/单章节"
mkdir -p "$save" "$root/work"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<config><course><SingCourse><SavePath>%s/课件/</SavePath></SingCourse></course></config>\n' \
  "$HOME" >"$cfg/vorekproconfig.xml"
ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=25 \
  -f lavfi -i sine=sample_rate=44100 -c:v libx264 -pix_fmt yuv420p -c:a aac -t 12 \
  "$root/work/lecture.mp4" || fail "no lavfi clip"

start_console "$root/console.out"
pid=$console_pid
until_true 150 console_answers || fail "the console never answered"

slides=${COMPOSER_SLIDES:-4}
# The program folder is the console's, with the course templates, as for the installed program.
course=$(TAVIX_PROGRAM_DIR="$TAVIX_BUILD_DIR/bin" "$TAVIX_BUILD_DIR/tests/composer_e2e_driver" "$save" "$root/work" "$root/work/lecture.mp4" \
  ${COMPOSER_DECK:+"$COMPOSER_DECK"}) ||
  fail "the composer's run failed"
course=${course##*$'\n'}  # its last line
[ "$course" = "$save/数学" ] || fail "the course is $course"
for player in js/init.min.js model 001/index.html; do
  [ -e "$course/$player" ] || fail "the course has no $player of its templates"
done

list="$cfg/vorekprocourses.xml"
until_true 50 test -f "$list" || fail "the console saved no course list"
[ "$(xpath "$list" 'string(//Course[1]/Path)')" = "$course" ] || fail "the course is not first in the list"
[ "$(xpath "$list" 'string(//Course[1]/CourseType)')" = 2 ] || fail "the course is no presentation course"
[ "$(xpath "$list" 'string(//Course[1]/TeacherName)')" = 李老师 ] || fail "the lecturer is missing"

schema="$TAVIX_SOURCE_DIR/tests/schemas/scorm12/package.xsd"
xmllint --noout --nonet --schema "$schema" "$course/imsmanifest.xml" || fail "the manifest is invalid"
[ "$(xpath "$course/001/data/tavixPresentation.xml" 'count(//slide[time!=""])')" = "$slides" ] ||
  fail "not every slide is timed"
[ "$(xpath "$course/001/data/tavixPresentation.xml" 'string(//totaltime)')" = 00:00:12 ] ||
  fail "the course length is wrong"

video="$course/001/data/video.mp4"
moov=$(grep -obUa moov "$video" | head -1 | cut -d: -f1)
mdat=$(grep -obUa mdat "$video" | head -1 | cut -d: -f1)
[ -n "$moov" ] && [ -n "$mdat" ] && [ "$moov" -lt "$mdat" ] || fail "the video is not fast-start"
[ -z "$(ffmpeg -nostdin -v error -i "$video" -f null - 2>&1)" ] || fail "the video does not decode"
for n in $(seq "$slides"); do
  [ -s "$course/001/images/slide_$n.jpg" ] && [ -s "$course/001/thumb/thumb_$n.jpg" ] ||
    fail "slide $n or its thumbnail is missing"
done

console_closes "$pid"
[ "$(xpath "$list" 'string(//Course[1]/Path)')" = "$course" ] || fail "the course is not first in the list saved at the close"
echo "ok"
