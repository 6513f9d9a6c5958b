// The cutting tool on recordings in the recorder's format: lengths, clean decoding, sound in
// step with the pictures, copied key-frame groups, exit codes and no output from a failed run.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "MediaFixture.h"
#include "media/FfmpegHandles.h"
#include "media/MediaCheck.h"
#include "platform/process.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// One picture at 25 a second, the tolerance for lengths.
constexpr double kFrame = 0.04;
// Half of an AAC frame of 1024 samples at 44.1 kHz, about 11.6 ms: the tolerance between a flash
// and its tone.
constexpr double kHalfAacFrame = 512.0 / 44100;

// The folder outlives the run. An empty TMPDIR counts as unset.
fs::path Fixtures() {
  const char* tmp = std::getenv("TMPDIR");
  return fs::path(tmp && *tmp ? tmp : "/tmp") / "avcut_fixtures";
}

std::string Tool() { return platform::ProgramPath("avcut/avcut"); }
std::string Profile() { return platform::ProgramPath("avcut/vorek.profile"); }

// Runs the tool and returns its exit code, or -1, which is none of the tool's codes, when it does
// not start or gives no code within the two minutes. The closing "-" is added here, so callers
// pass the points only.
int Cut(const fs::path& in, const fs::path& out, const std::vector<std::string>& points,
        const std::string& profile = Profile()) {
  std::vector<std::string> args = {"-p", profile, "-i", in.string(), "-o", out.string()};
  args.insert(args.end(), points.begin(), points.end());
  args.push_back("-");
  platform::ChildProcess run = platform::ChildProcess::Start(Tool(), args);
  if (!run.started()) return -1;
  return run.Wait(2min).value_or(-1);
}

// Kept seconds of a source `duration` long for the switch points.
double KeptSeconds(const std::vector<std::string>& points, double duration) {
  double kept = 0, from = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    const double at = std::min(std::stod(points[i]), duration);
    // Points at even positions end a kept stretch, those at odd positions a dropped one. "1.52",
    // "2.36" on 8 s: 1.52 is added, [1.52, 2.36) is skipped, and the tail below adds 5.64, giving
    // 7.16.
    if (i % 2 == 0) kept += at - from;
    from = at;
  }
  // An even count, zero included, ends in the kept state, so the rest of the source counts too.
  if (points.size() % 2 == 0) kept += duration - from;
  return kept;
}

// Source time of an output time.
double ToSource(const std::vector<std::string>& points, double out) {
  // Each round handles one kept range, with `outFrom` as its start in the output. For "1.52",
  // "2.36" and output 2.16 the first range is passed, then `from` is 2.36 and `outFrom` 1.52, so
  // the result is 3.0.
  double from = 0, outFrom = 0;
  for (size_t i = 0; i <= points.size(); i += 2) {
    // With an even number of points the last range has no end point; 1e9 leaves it open. With an
    // odd number, a time past the last range gives -1.
    const double to = i < points.size() ? std::stod(points[i]) : 1e9;
    if (out < outFrom + (to - from)) return from + out - outFrom;
    outFrom += to - from;
    if (i + 1 < points.size()) from = std::stod(points[i + 1]);
  }
  return -1;
}

// The bytes are copied out of the demuxer's packet, so they stay valid after it is reused.
struct Packet {
  bool key;
  std::string data;
};

// Video packets by presentation time in milliseconds.
std::map<int64_t, Packet> VideoPackets(const fs::path& path, AVRational* timeBase = nullptr) {
  std::map<int64_t, Packet> packets;
  AVFormatContext* opened = nullptr;
  if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) return packets;
  const recording::InputContextPtr input(opened);
  avformat_find_stream_info(input.get(), nullptr);
  const int v = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (timeBase) *timeBase = input->streams[v]->time_base;
  const recording::PacketPtr p = recording::MakePacket();
  while (av_read_frame(input.get(), p.get()) >= 0) {
    if (p->stream_index == v) {
      // Rounding absorbs the time base's fractions; pictures 40 ms apart cannot fall on the same
      // key.
      const int64_t ms = std::llround(double(p->pts) * av_q2d(input->streams[v]->time_base) * 1000);
      packets[ms] = {(p->flags & AV_PKT_FLAG_KEY) != 0, std::string(reinterpret_cast<char*>(p->data), size_t(p->size))};
    }
    // The same packet is used for every read, so its data must be released before the next one,
    // whichever stream it belongs to.
    av_packet_unref(p.get());
  }
  return packets;
}

// Big-endian fields of an MP4 file's bytes.
uint32_t Get32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
         uint8_t(b[at + 3]);
}
void Put32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = char(v >> (24 - 8 * i));
}
// The first box of `type` in [from, to) of `b`; npos when there is none.
size_t FindBox(const std::string& b, size_t from, size_t to, const char* type) {
  for (size_t at = from; at + 8 <= to;) {
    const uint32_t size = Get32(b, at);
    // A size of 0 would keep the loop on the spot for ever, and one past `to` would leave the
    // parent. Size 1, MP4's mark for a 64-bit size, also ends the search as not found.
    if (size < 8 || at + size > to) return std::string::npos;
    if (b.compare(at + 4, 4, type) == 0) return at;
    at += size;
  }
  return std::string::npos;
}

// A copy of `in` whose sound track's edit ends `ms` milliseconds earlier (version-0 edit list,
// as the recorder writes it), so its last frames lie wholly past the edit.
std::string ShortenSoundEdit(const fs::path& in, const fs::path& out, uint32_t ms) {
  std::ifstream file(in, std::ios::binary);
  std::string b((std::istreambuf_iterator<char>(file)), {});
  const size_t moov = FindBox(b, 0, b.size(), "moov");
  if (moov == std::string::npos) return "no moov";
  const size_t moovEnd = moov + Get32(b, moov);
  // Tracks are tried in file order, each search starting at the end of the previous track.
  for (size_t trak = FindBox(b, moov + 8, moovEnd, "trak"); trak != std::string::npos;
       trak = FindBox(b, trak + Get32(b, trak), moovEnd, "trak")) {
    const size_t end = trak + Get32(b, trak);
    const size_t mdia = FindBox(b, trak + 8, end, "mdia");
    // A missing parent passes npos on instead of being read at a false offset.
    const size_t hdlr = mdia == std::string::npos ? mdia : FindBox(b, mdia + 8, mdia + Get32(b, mdia), "hdlr");
    // The handler type follows the 8-byte header, 4 bytes of version and flags and 4 reserved
    // bytes, hence offset 16.
    if (hdlr == std::string::npos || b.compare(hdlr + 16, 4, "soun") != 0) continue;
    const size_t edts = FindBox(b, trak + 8, end, "edts");
    const size_t elst = edts == std::string::npos ? edts : FindBox(b, edts + 8, edts + Get32(b, edts), "elst");
    // The version byte comes right after the header. Version 1 has 64-bit durations, which the
    // 32-bit write below would not fit.
    if (elst == std::string::npos || b[elst + 8] != 0) return "no version-0 edit list";
    // Header, version and flags, and the entry count take 16 bytes. The duration counts in the
    // movie's time scale, so `ms` is milliseconds where that scale is 1000. The value is
    // overwritten in place, so no box size or sample offset changes.
    Put32(b, elst + 16, Get32(b, elst + 16) - ms);  // the first entry's duration
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // caller starts the tool on it.
    std::ofstream(out, std::ios::binary) << b;
    return {};
  }
  return "no sound track";
}

// The source clips are made once and shared by the tests, which only read them; what a test writes
// goes into a folder of its own.
class AvCut : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fs::create_directories(Fixtures());
    const auto make = [](const char* name, mediafixture::ClipSpec spec) {
      const fs::path path = Fixtures() / name;
      // A clip left by an earlier run is used again, so a changed spec takes effect only after the
      // old file is deleted.
      if (!fs::exists(path)) {
        // A failed assertion leaves just this lambda, so the remaining clips are still made.
        ASSERT_EQ(mediafixture::MakeClip(path.string(), spec), "");
      }
    };
    mediafixture::ClipSpec camera;
    camera.seconds = 8;
    make("camera.mp4", camera);
    mediafixture::ClipSpec screen = camera;
    screen.fps = 5;
    screen.sound = false;
    screen.videoOptions = mediafixture::ClipSpec::RecorderScreen();
    make("screen.mp4", screen);
    // Other encoder options than the recorder's: CABAC, High profile, more references.
    mediafixture::ClipSpec high = camera;
    high.videoOptions = {"-preset", "medium", "-profile:v", "high"};
    make("high.mp4", high);
    // Not H.264: the pictures are all encoded again.
    mediafixture::ClipSpec mpeg4 = camera;
    mpeg4.videoCodec = "mpeg4";
    mpeg4.videoOptions = {"-q:v", "4"};
    make("mpeg4.mp4", mpeg4);
    mediafixture::ClipSpec tone = camera;
    tone.seconds = 5;
    tone.syncMarks = false;
    make("tone.mp4", tone);
  }

  void SetUp() override {
    out_ = Fixtures() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Emptied first: a file from an earlier run could otherwise break the checks that no output
    // exists.
    fs::remove_all(out_);
    fs::create_directories(out_);
  }

  fs::path out_;
};

// `duration` is written by hand and must agree with the clip's `seconds` in SetUpTestSuite, as the
// expected lengths are worked out from it.
struct CutCase {
  const char* source;
  std::vector<std::string> points;
  double duration;  // of the source
  bool sound;
};

const CutCase kCuts[] = {
    {"camera.mp4", {"1.520000", "2.360000", "4.200000", "5.600000"}, 8, true},  // off key frames
    {"camera.mp4", {"0", "1.080000"}, 8, true},                                 // the start removed
    {"camera.mp4", {"3.000000", "4.000000", "8.000000"}, 8, true},              // on key frames
    {"camera.mp4", {"7.960000"}, 8, true},                                      // the last frame
    {"camera.mp4", {"2.000000", "2.040000"}, 8, true},                          // one frame
    {"screen.mp4", {"1.080000", "2.120000", "4.000000", "4.040000"}, 8, false},
    {"high.mp4", {"1.520000", "2.360000", "4.200000", "5.600000"}, 8, true},
    {"mpeg4.mp4", {"1.520000", "2.360000"}, 8, true},
};

TEST_F(AvCut, OutputsDecodeWholeAndLastTheKeptLength) {
  int n = 0;
  for (const CutCase& c : kCuts) {
    const fs::path out = out_ / ("cut" + std::to_string(n++) + ".mp4");
    SCOPED_TRACE(std::string(c.source) + " → " + out.filename().string());
    ASSERT_EQ(Cut(Fixtures() / c.source, out, c.points), 0);
    const double kept = KeptSeconds(c.points, c.duration);
    const MediaCheck check = CheckMedia(out.string());
    ASSERT_TRUE(check.opened);
    EXPECT_EQ(check.video.codec, "h264");  // an MPEG-4 source is encoded again whole
    EXPECT_EQ(check.video.decodeErrors, 0);
    EXPECT_EQ(check.video.discontinuities, 0);
    EXPECT_NEAR(check.video.durationSeconds, kept, kFrame);
    // The screen clip has 5 pictures a second, so its count does not follow from kFrame.
    if (std::string(c.source) != "screen.mp4") {
      // The first case keeps 1.52 + 1.84 + 2.4 = 5.76 s, which is 144 pictures.
      EXPECT_EQ(check.video.decodedFrames, std::llround(kept / kFrame));
    }
    const mediafixture::Decoded decoded = mediafixture::DecodeAll(out.string());
    ASSERT_FALSE(decoded.pictures.empty());
    // The output must start at zero even where the start of the source was removed.
    EXPECT_NEAR(decoded.pictures.front().time, 0, 1e-6);
    if (c.sound) {
      EXPECT_EQ(check.audio.decodeErrors, 0);
      EXPECT_EQ(check.audio.discontinuities, 0);
      EXPECT_NEAR(check.audio.durationSeconds, kept, kFrame);
      EXPECT_NEAR(decoded.soundStart, 0, 1e-6);
    } else {
      // A source without sound must not gain an empty sound track.
      EXPECT_EQ(check.streams, 1);
    }
  }
}

TEST_F(AvCut, EveryFlashMeetsItsToneAfterCuts) {
  for (const char* source : {"camera.mp4", "high.mp4", "mpeg4.mp4"}) {
    SCOPED_TRACE(source);
    const std::vector<std::string> points = {"1.520000", "2.360000", "4.200000", "5.600000"};
    const fs::path out = out_ / (std::string("sync-") + source);
    ASSERT_EQ(Cut(Fixtures() / source, out, points), 0);
    const mediafixture::Decoded d = mediafixture::DecodeAll(out.string());
    const std::vector<double> flashes = mediafixture::Flashes(d), tones = mediafixture::ToneOnsets(d);
    // Kept seconds 0, 1, 3, 4, 6, 7 of the source.
    ASSERT_EQ(flashes.size(), 6u);
    // Must hold before the loop, which reads both lists with one index.
    ASSERT_EQ(tones.size(), flashes.size());
    for (size_t i = 0; i < flashes.size(); ++i) {
      EXPECT_NEAR(tones[i], flashes[i], kHalfAacFrame) << "flash at " << flashes[i];
      // Flashes sit on whole seconds of the source. The one at 3 s appears at 3 - 0.84 = 2.16 s in
      // the output and must map back to 3, which shows that the pictures moved by exactly the
      // length removed.
      EXPECT_NEAR(ToSource(points, flashes[i]), std::round(ToSource(points, flashes[i])), 1e-6);
    }
  }
}

TEST_F(AvCut, KeyFrameGroupsInsideARangeAreTheSourceBytes) {
  const std::vector<std::string> points = {"1.520000", "2.360000"};
  const fs::path out = out_ / "copied.mp4";
  ASSERT_EQ(Cut(Fixtures() / "camera.mp4", out, points), 0);
  const auto source = VideoPackets(Fixtures() / "camera.mp4"), cut = VideoPackets(out);
  int copied = 0;
  for (const auto& [ms, packet] : source) {
    if (ms < 3000) continue;  // the groups from 3 s on lie wholly in [2.36, 8)
    // The cut drops 2.36 - 1.52 = 0.84 s, so a source packet at 3000 ms is looked up at 2160 ms.
    const auto it = cut.find(ms - 840);
    ASSERT_NE(it, cut.end()) << ms;
    // Comparing inside EXPECT_TRUE keeps the raw packet bytes out of a failure message.
    EXPECT_TRUE(it->second.data == packet.data) << "the packet at " << ms << " ms differs";
    ++copied;
  }
  // Five seconds at 25 pictures a second. The count also catches a source map that is empty or
  // short, with which the loop would pass without comparing enough.
  EXPECT_EQ(copied, 125);
  // The pictures from 2.36 s to the next key frame are a piece of their own, beginning with one.
  ASSERT_TRUE(cut.count(1520));
  // Output 1520 ms is the source's picture at 2360 ms. The pictures it was predicted from may have
  // been dropped, so it has to decode without them.
  EXPECT_TRUE(cut.at(1520).key);
}

TEST_F(AvCut, AJunctionDoesNotClick) {
  const fs::path source = Fixtures() / "tone.mp4", out = out_ / "tone.mp4";
  // Two junctions, at output 1.52 s and 2.24 s, both away from the whole seconds.
  ASSERT_EQ(Cut(source, out, {"1.520000", "2.360000", "3.080000", "3.200000"}), 0);
  const float before = mediafixture::LargestStep(mediafixture::DecodeAll(source.string()));
  const float after = mediafixture::LargestStep(mediafixture::DecodeAll(out.string()));
  // Zero would mean a silent source, against which the limit below says nothing.
  ASSERT_GT(before, 0.f);
  // A click is a jump between neighbouring samples. The source's own largest step is the measure,
  // doubled to leave room for encoding the sound again.
  EXPECT_LT(after, 2 * before);
}

TEST_F(AvCut, AScreenKeepsThePictureShowingAtARangeStart) {
  const fs::path out = out_ / "screen.mp4";
  ASSERT_EQ(Cut(Fixtures() / "screen.mp4", out, {"1.080000", "2.120000"}), 0);
  AVRational base{0, 1};
  const auto cut = VideoPackets(out, &base);
  EXPECT_EQ(base.den % 25, 0);  // the time base holds the 1/25 s grid
  // Source pictures at 0, 0.2, … 1.0 | 2.0 (shown from 2.12) 2.2, 2.4, …
  std::vector<int64_t> times;
  for (const auto& [ms, packet] : cut) times.push_back(ms);
  ASSERT_GE(times.size(), 9u);
  // The second range starts at 2.12 s, between two pictures, so the one from 2.0 s is shown again
  // at 1080 ms. Later pictures move by 1.04 s: 2.2 s becomes 1160 ms and 2.4 s becomes 1360 ms.
  EXPECT_EQ(std::vector<int64_t>(times.begin(), times.begin() + 9),
            (std::vector<int64_t>{0, 200, 400, 600, 800, 1000, 1080, 1160, 1360}));
  const MediaCheck check = CheckMedia(out.string());
  // One millisecond rather than a picture's length: at 5 pictures a second, a last picture with
  // the wrong duration would show here.
  EXPECT_NEAR(check.video.durationSeconds, 8 - 1.04, 1e-3);
}

// A recorder stopped on a busy machine may leave a sound frame wholly past the edit's end: the
// demuxer never reads it, and the file is whole.
TEST_F(AvCut, ASoundFrameBeyondItsEditIsNoFileCutShort) {
  const fs::path edited = out_ / "edited.mp4", out = out_ / "out.mp4";
  // 30 ms is more than one AAC frame at 44.1 kHz (about 23.2 ms), so at least the last frame lies
  // wholly past the new end.
  ASSERT_EQ(ShortenSoundEdit(Fixtures() / "camera.mp4", edited, 30), "");
  ASSERT_EQ(Cut(edited, out, {"1.520000", "2.360000"}), 0);
  const MediaCheck check = CheckMedia(out.string());
  EXPECT_EQ(check.audio.decodeErrors, 0);
  EXPECT_NEAR(check.video.durationSeconds, 8 - 0.84, kFrame);
  // The tolerance of 40 ms covers the 30 ms of sound taken away.
  EXPECT_NEAR(check.audio.durationSeconds, 8 - 0.84, kFrame);
}

TEST_F(AvCut, RefusedRunsLeaveNoOutput) {
  const fs::path camera = Fixtures() / "camera.mp4";
  const fs::path truncated = out_ / "truncated.mp4", garbage = out_ / "garbage.mp4", badProfile = out_ / "bad.profile";
  {
    std::ifstream in(camera, std::ios::binary);
    std::string whole((std::istreambuf_iterator<char>(in)), {});
    // The first two thirds of the bytes. The run must end with code 2 whether the loss shows on
    // opening or only while packets are read.
    std::ofstream(truncated, std::ios::binary) << whole.substr(0, whole.size() * 2 / 3);
  }
  std::ofstream(garbage) << "not a recording";
  // The first line is a valid setting and the second an unknown key, so one bad line must refuse
  // the whole profile.
  std::ofstream(badProfile) << "video = preset=ultrafast\nsharpness = 11\n";
  struct Case {
    const char* what;
    // The whole command line, with the final "-" where there is one, since some cases are about
    // leaving it out or using a wrong option.
    std::vector<std::string> args;
    int code;
  };
  const fs::path out = out_ / "out.mp4";
  const std::string p = Profile(), in = camera.string(), o = out.string();
  const Case cases[] = {
      {"decreasing points", {"-p", p, "-i", in, "-o", o, "3", "2", "-"}, 1},
      {"comma decimal", {"-p", p, "-i", in, "-o", o, "1,5", "-"}, 1},
      {"no final minus", {"-p", p, "-i", in, "-o", o, "1", "2"}, 1},
      {"nothing kept", {"-p", p, "-i", in, "-o", o, "0", "-"}, 1},
      {"nothing kept after the end", {"-p", p, "-i", in, "-o", o, "0", "9", "-"}, 1},
      {"unknown profile key", {"-p", badProfile.string(), "-i", in, "-o", o, "1", "-"}, 1},
      {"missing profile", {"-p", (out_ / "none").string(), "-i", in, "-o", o, "1", "-"}, 1},
      {"unknown option", {"-x", p, "-i", in, "-o", o, "1", "-"}, 1},
      {"missing input", {"-p", p, "-i", (out_ / "none.mp4").string(), "-o", o, "1", "-"}, 2},
      {"not a recording", {"-p", p, "-i", garbage.string(), "-o", o, "1", "-"}, 2},
      {"truncated input", {"-p", p, "-i", truncated.string(), "-o", o, "1", "2", "-"}, 2},
      {"unwritable output", {"-p", p, "-i", in, "-o", (out_ / "no/such/folder.mp4").string(), "1", "-"}, 3},
  };
  for (const Case& c : cases) {
    platform::ChildProcess run = platform::ChildProcess::Start(Tool(), c.args);
    EXPECT_EQ(run.Wait(2min).value_or(-1), c.code) << c.what;
    EXPECT_FALSE(fs::exists(out)) << c.what;
    // The tool writes under this name before renaming, so a failed run has to remove it as well.
    EXPECT_FALSE(fs::exists(o + ".part")) << c.what;
  }
}

TEST_F(AvCut, AKilledRunLeavesNoOutput) {
  // A profile unlike the recording's encodes every picture again, slowly enough to be killed.
  const fs::path profile = out_ / "slow.profile", out = out_ / "out.mp4";
  std::ofstream(profile) << "video = preset=veryslow\naudio = b=64000\n";
  platform::ChildProcess run = platform::ChildProcess::Start(
      Tool(), {"-p", profile.string(), "-i", (Fixtures() / "camera.mp4").string(), "-o", out.string(), "1", "2", "-"});
  ASSERT_TRUE(run.started());
  // Time for the run to get under way. The check that follows fails the test if the run is already
  // over, since a kill would then prove nothing.
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(run.running()) << "the run ended before it could be killed";
  run.Kill();
  // Only the final name is checked: a killed process cannot remove its ".part" file, and the next
  // SetUp clears the folder.
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
