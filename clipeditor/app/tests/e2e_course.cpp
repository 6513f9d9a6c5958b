// The course of ReelCutter's end-to-end run, and its check after the save.
//   reelcutter_e2e_course make ROOT SECONDS   ROOT/001 in the recorder's format (camera 25 fps with
//                                             sound, screen 5 fps), slides, chapters and marks
//   reelcutter_e2e_course record ROOT SECONDS the same, its recordings made by the console's
//                                             recording session in mode 0 (real time, $DISPLAY),
//                                             so the two differ in length
//   reelcutter_e2e_course check DATA ORIGINAL_DATA [A1 B1 A2 B2 …]
//     the saved course in DATA against the original's files, after cuts of [A, B) in original
//     seconds: both recordings decode whole, each lasts its own kept length (the cuts taken from
//     it; a tail past the screen recording the editor edits stays unless a cut reaches the
//     screen's end), the camera's flashes keep
//     their offsets to their tones; every slide, chapter and mark inside a cut is gone and every later one
//     moved back by the cuts before it. Failures are printed; exit 1.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include <pugixml.hpp>

#include "MediaFixture.h"
#include "RecordedCourse.h"
#include "media/MediaCheck.h"

namespace {

int failures = 0;

void Fail(const std::string& what) {
  std::fprintf(stderr, "FAIL: %s\n", what.c_str());
  ++failures;
}

// "HH:MM:SS" or "HH:MM:SS:FF".
double Seconds(const std::string& text) {
  int h = 0, m = 0, s = 0, f = 0;
  if (std::sscanf(text.c_str(), "%d:%d:%d:%d", &h, &m, &s, &f) < 3) return -1;
  return h * 3600 + m * 60 + s + f / 25.0;
}

int Make(const std::string& root, double seconds, bool recorded) {
  const std::string data = root + "/001/data/";
  std::system(("mkdir -p '" + data + "' '" + root + "/001/thumb'").c_str());
  const std::string error = recorded ? recordedfixture::RecordCourse(root + "/001", seconds)
                                     : mediafixture::MakeCourseRecordings(data, seconds);
  if (!error.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  char totaltime[32];
  std::snprintf(totaltime, sizeof totaltime, "00:%02d:%02d", int(seconds) / 60, int(seconds) % 60);
  std::ofstream(data + "tavixPresentation.xml") << R"(<?xml version="1.0" encoding="UTF-8"?>
<presentation><properties><title><![CDATA[剪辑测试]]></title><totaltime>)" << totaltime << R"(</totaltime><type>1</type>
<video><![CDATA[data/video.mp4]]></video><screen><![CDATA[data/screen.mp4]]></screen></properties>
<slides>
<slide id="1"><hidden>false</hidden><thumb>thumb/slide_1.jpg</thumb><title><![CDATA[一]]></title><time>00:00:01</time></slide>
<slide id="2"><hidden>false</hidden><thumb>thumb/slide_2.jpg</thumb><title><![CDATA[二]]></title><time>00:00:03</time></slide>
<slide id="3"><hidden>false</hidden><thumb>thumb/slide_3.jpg</thumb><title><![CDATA[三]]></title><time>00:00:06</time></slide>
<slide id="4"><hidden>false</hidden><thumb>thumb/slide_4.jpg</thumb><title><![CDATA[四]]></title><time>00:00:09</time></slide>
<slide id="5"><hidden>false</hidden><thumb>thumb/slide_5.jpg</thumb><title><![CDATA[五]]></title><time>00:00:11</time></slide>
</slides>
<chapters><chapter id="1"><time>00:00:00</time><title>开始</title></chapter>
<chapter id="2"><time>00:00:06</time><title>中间</title></chapter>
<chapter id="3"><time>00:00:10</time><title>结尾</title></chapter></chapters></presentation>)";
  std::ofstream(data + "mark.xml") << R"(<?xml version="1.0" encoding="UTF-8"?>
<presentation><marks><mark id="1"><time>00:00:02</time></mark><mark id="2"><time>00:00:08</time></mark></marks></presentation>)";
  return 0;
}

struct Cut {
  double start, end;
};

// Where an original time lies after the cuts; -1 inside one (both ends included).
double Shifted(double t, const std::vector<Cut>& cuts) {
  double removed = 0;
  for (const Cut& c : cuts) {
    if (t > c.start - 1e-4 && t < c.end + 1e-4) return -1;
    if (c.end < t + 1e-4) removed += c.end - c.start;
  }
  return t - removed;
}

// The times of `list/item/time` in a file, in order.
std::vector<std::string> Times(const std::string& file, const char* list, const char* item) {
  pugi::xml_document doc;
  std::vector<std::string> times;
  if (!doc.load_file(file.c_str())) {
    Fail("does not load: " + file);
    return times;
  }
  for (pugi::xml_node node : doc.child("presentation").child(list).children(item))
    times.push_back(node.child_value("time"));
  return times;
}

void CheckEntries(const std::string& saved, const std::string& original, const char* list, const char* item,
                  const std::vector<Cut>& cuts) {
  std::vector<double> expected;
  for (const std::string& t : Times(original, list, item))
    if (double s = Shifted(Seconds(t), cuts); s >= 0) expected.push_back(s);
  const std::vector<std::string> got = Times(saved, list, item);
  if (got.size() != expected.size()) {
    Fail(std::string(item) + ": " + std::to_string(got.size()) + " kept, " + std::to_string(expected.size()) +
         " expected");
    return;
  }
  for (size_t i = 0; i < got.size(); ++i) {
    // A text without frames is truncated to the second.
    const double tolerance = got[i].size() > 8 ? 0.081 : 1.0;
    if (std::fabs(Seconds(got[i]) - expected[i]) > tolerance)
      Fail(std::string(item) + " " + std::to_string(i) + " at " + got[i] + ", expected " + std::to_string(expected[i]));
  }
}

// What the cuts leave of a recording that the editor keeps up to `end`.
double KeptOf(double end, const std::vector<Cut>& cuts) {
  double kept = end;
  for (const Cut& c : cuts) kept -= std::max(0.0, std::min(c.end, end) - c.start);
  return kept;
}

// What the cuts leave of a recording of `length` when the editor edits `screen` seconds.
double OwnKeptOf(double length, double screen, const std::vector<Cut>& cuts) {
  bool endCut = false;
  for (const Cut& c : cuts) endCut |= c.end >= screen - 0.04;
  return KeptOf(endCut ? std::min(length, screen) : length, cuts);
}

int Check(const std::string& data, const std::string& originalData, std::vector<Cut> cuts) {
  const double originalVideo = VideoSeconds(originalData + "video.mp4"), originalScreen = VideoSeconds(originalData + "screen.mp4");
  const double kept = OwnKeptOf(originalVideo, originalScreen, cuts);  // the camera's and its sound's
  const MediaCheck video = CheckMedia(data + "video.mp4"), screen = CheckMedia(data + "screen.mp4");
  for (const auto& [name, c, length] : {std::tuple{"video", &video, originalVideo}, std::tuple{"screen", &screen, originalScreen}}) {
    const double own = OwnKeptOf(length, originalScreen, cuts);
    if (!c->opened || c->video.decodeErrors || c->video.discontinuities) Fail(std::string(name) + " does not decode whole");
    if (std::fabs(c->video.durationSeconds - own) > 0.081)
      Fail(std::string(name) + " lasts " + std::to_string(c->video.durationSeconds) + " s, kept " + std::to_string(own));
  }
  if (std::fabs(video.audio.durationSeconds - kept) > 0.081 || video.audio.discontinuities)
    Fail("the sound lasts " + std::to_string(video.audio.durationSeconds) + " s");
  // Each kept flash keeps its offset to its tone (the recorder's camera and microphone start
  // apart, so the offset is the original's, not 0); a flash or tone that a cut went through
  // proves nothing.
  const auto offsets = [](const std::string& file) {
    return mediafixture::FlashToneOffsets(mediafixture::DecodeAll(file));
  };
  const auto before = offsets(originalData + "video.mp4");
  std::vector<double> junctions;
  for (const Cut& c : cuts) junctions.push_back(Shifted(c.start - 1e-3, cuts));
  int compared = 0;
  for (const auto& [flash, offset] : offsets(data + "video.mp4")) {
    bool nearJunction = false;
    for (double j : junctions) nearJunction |= std::fabs(flash - j) < 0.1;
    if (nearJunction) continue;
    double original = flash;
    for (const Cut& c : cuts) original += c.start < original + 1e-4 ? c.end - c.start : 0;
    for (const auto& [originalFlash, originalOffset] : before) {
      if (std::fabs(originalFlash - original) > 0.03) continue;
      if (std::fabs(offset - originalOffset) > 512.0 / 44100)
        Fail("the flash at " + std::to_string(flash) + " s is " + std::to_string(offset) + " s from its tone, was " +
             std::to_string(originalOffset) + " s");
      ++compared;
    }
  }
  if (compared < int(kept) - 2) Fail("only " + std::to_string(compared) + " flashes to compare");
  CheckEntries(data + "tavixPresentation.xml", originalData + "tavixPresentation.xml", "slides", "slide", cuts);
  CheckEntries(data + "tavixPresentation.xml", originalData + "tavixPresentation.xml", "chapters", "chapter", cuts);
  CheckEntries(data + "mark.xml", originalData + "mark.xml", "marks", "mark", cuts);
  std::printf("kept %.2f s of %.2f s (camera) and %.2f s (screen): %d failures\n", kept, originalVideo, originalScreen,
              failures);
  return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if ((command == "make" || command == "record") && argc == 4) return Make(argv[2], std::atof(argv[3]), command == "record");
  if (command == "check" && argc >= 4 && argc % 2 == 0) {
    std::vector<Cut> cuts;
    for (int i = 4; i + 1 < argc; i += 2) cuts.push_back({std::atof(argv[i]), std::atof(argv[i + 1])});
    return Check(argv[2], argv[3], cuts);
  }
  std::fprintf(stderr, "usage: %s make|record ROOT SECONDS | check DATA ORIGINAL_DATA [A1 B1 ...]\n", argv[0]);
  return 2;
}
