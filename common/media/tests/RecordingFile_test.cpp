// The recording file: written as fragments beside a marker, finished at stop into a regular
// fast-start MP4 (in place, or by one copy when the index does not fit), and finished after a
// crash from whatever whole fragments reached the disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "faststart/Atoms.h"
#include "faststart/FastStartRewrite.h"
#include "media/FfmpegHandles.h"
#include "media/FinishPlan.h"
#include "media/FragmentLayout.h"
#include "media/MediaCheck.h"
#include "media/RecorderOutput.h"
#include "media/RecordingFinish.h"
#include "media/RecordingJournal.h"
#include "platform/files.h"
#include "platform/open_file.h"
#include "platform/settings.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace recording {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr int kFps = 25;

fs::path Folder() {
  const fs::path folder = fs::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") /
                          ("recfile-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// Feeds `seconds` of generated pictures (160×120, 25 fps) and sound (44100 Hz stereo) to an
// output, as the capture threads would.
void Feed(RecorderOutput& out, double seconds) {
  const FramePtr picture = MakeFrame();
  picture->format = AV_PIX_FMT_YUV420P;
  picture->width = 160;
  picture->height = 120;
  ASSERT_GE(av_frame_get_buffer(picture.get(), 0), 0);
  const FramePtr sound = MakeFrame();
  sound->format = out.AudioEncoder()->sample_fmt;
  sound->nb_samples = out.AudioEncoder()->frame_size;
  sound->sample_rate = RecorderOutput::kAudioSampleRate;
  av_channel_layout_default(&sound->ch_layout, RecorderOutput::kAudioChannels);
  ASSERT_GE(av_frame_get_buffer(sound.get(), 0), 0);
  int64_t samples = 0;
  for (int i = 0; i < seconds * kFps; ++i) {
    ASSERT_GE(av_frame_make_writable(picture.get()), 0);
    for (int y = 0; y < 120; ++y) std::memset(picture->data[0] + y * picture->linesize[0], (i * 7 + y) & 0xff, 160);
    std::memset(picture->data[1], 128, std::size_t(picture->linesize[1]) * 60);
    std::memset(picture->data[2], (i * 3) & 0xff, std::size_t(picture->linesize[2]) * 60);
    picture->pts = i;
    ASSERT_EQ(0, out.EncodeVideoFrame(picture.get()));
    for (; samples * kFps < int64_t(i + 1) * RecorderOutput::kAudioSampleRate; samples += sound->nb_samples) {
      ASSERT_GE(av_frame_make_writable(sound.get()), 0);
      for (int c = 0; c < 2; ++c) {
        auto* p = reinterpret_cast<float*>(sound->data[c]);
        for (int s = 0; s < sound->nb_samples; ++s) p[s] = float((samples + s) % 100) / 400;
      }
      sound->pts = samples;
      ASSERT_EQ(0, out.EncodeAudioFrame(sound.get()));
    }
  }
}

std::unique_ptr<RecorderOutput> StartOutput(const std::string& path) {
  auto out = std::make_unique<RecorderOutput>(path);
  VideoOutputSettings video;
  video.width = 160;
  video.height = 120;
  video.frameRate = kFps;
  EXPECT_EQ(0, out->AddVideoStream(video));
  EXPECT_EQ(0, out->AddAudioStream());
  EXPECT_EQ(0, out->Start());
  return out;
}

// Every packet of a file as a player reads it: stream, pts, dts, duration, size, key flag.
using PacketFacts = std::tuple<int, int64_t, int64_t, int64_t, int, bool>;
struct FileFacts {
  std::vector<PacketFacts> packets;
  std::vector<std::tuple<std::string, int64_t, int64_t>> streams;  // codec, start, duration
};

FileFacts Read(const std::string& path) {
  FileFacts facts;
  AVFormatContext* opened = nullptr;
  if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) return facts;
  const InputContextPtr input(opened);
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVStream* st = input->streams[i];
    facts.streams.emplace_back(avcodec_get_name(st->codecpar->codec_id), st->start_time, st->duration);
  }
  const PacketPtr packet = MakePacket();
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    facts.packets.emplace_back(packet->stream_index, packet->pts, packet->dts, packet->duration, packet->size,
                               (packet->flags & AV_PKT_FLAG_KEY) != 0);
    av_packet_unref(packet.get());
  }
  return facts;
}

// What the regular MP4 muxer and the fast-start rewrite (the way recordings were finished
// before they were written as fragments) make of the same packets.
void RemuxTheRegularWay(const std::string& from, const std::string& to) {
  AVFormatContext* opened = nullptr;
  ASSERT_GE(avformat_open_input(&opened, from.c_str(), nullptr, nullptr), 0);
  const InputContextPtr input(opened);
  AVFormatContext* made = nullptr;
  ASSERT_GE(avformat_alloc_output_context2(&made, nullptr, "mp4", to.c_str()), 0);
  const OutputContextPtr output(made);
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    AVStream* st = avformat_new_stream(output.get(), nullptr);
    avcodec_parameters_copy(st->codecpar, input->streams[i]->codecpar);
    st->codecpar->codec_tag = 0;
    st->time_base = input->streams[i]->time_base;
    st->avg_frame_rate = input->streams[i]->avg_frame_rate;
  }
  ASSERT_GE(avio_open(&output->pb, to.c_str(), AVIO_FLAG_WRITE), 0);
  ASSERT_GE(avformat_write_header(output.get(), nullptr), 0);
  const PacketPtr packet = MakePacket();
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    const int i = packet->stream_index;
    av_packet_rescale_ts(packet.get(), input->streams[i]->time_base, output->streams[i]->time_base);
    ASSERT_GE(av_interleaved_write_frame(output.get(), packet.get()), 0);
  }
  ASSERT_GE(av_write_trailer(output.get()), 0);
  avio_closep(&output->pb);
  ASSERT_EQ(0, FastStartReplace(to));
}

void ExpectRegularFastStart(const std::string& path) {
  const MediaCheck m = CheckMedia(path);
  ASSERT_TRUE(m.opened);
  ASSERT_GE(m.topLevelAtoms.size(), 3u);
  EXPECT_EQ("ftyp", m.topLevelAtoms[0]);
  EXPECT_EQ("moov", m.topLevelAtoms[1]);
  for (const std::string& atom : m.topLevelAtoms) {
    EXPECT_TRUE(atom == "ftyp" || atom == "moov" || atom == "free" || atom == "mdat") << atom;
  }
  EXPECT_EQ(2, m.streams);
  EXPECT_EQ("h264", m.video.codec);
  EXPECT_EQ("aac", m.audio.codec);
  EXPECT_EQ(0, m.video.decodeErrors);
  EXPECT_EQ(0, m.audio.decodeErrors);
  EXPECT_EQ(m.video.packets, m.video.decodedFrames);
  EXPECT_EQ(0, m.audio.discontinuities);
  EXPECT_FALSE(fs::exists(RecordingMarkerPath(path)));
  EXPECT_FALSE(fs::exists(path + "tmp"));
}

class RecordingFileTest : public testing::Test {
 protected:
  void SetUp() override { folder_ = Folder(); }
  void TearDown() override {
    platform::Settings::Instance().Set(RecorderOutput::kIndexRoomSetting,
                                       std::to_string(RecorderOutput::kIndexRoomSeconds));
    fs::remove_all(folder_);
  }
  std::string File(const std::string& name) const { return (folder_ / name).string(); }

  // A recording as a crash leaves it: the output is dropped without Finish, so the fragment
  // being filled never reaches the file.
  std::string Interrupted(const std::string& name, double seconds) {
    const std::string path = File(name);
    auto out = StartOutput(path);
    Feed(*out, seconds);
    out.reset();
    return path;
  }

  fs::path folder_;
};

TEST_F(RecordingFileTest, AFinishedRecordingIsWhatTheRegularMuxerMakesOfItsPackets) {
  const struct {
    const char* name;
    int roomSeconds;  // of the index kept at the start
    bool inPlace;
  } cases[] = {
      {"in place", 20, true},  // the room is a small part of the media
      {"copied: the index does not fit", 0, false},
      {"copied: more room than media", RecorderOutput::kIndexRoomSeconds, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::Settings::Instance().Set(RecorderOutput::kIndexRoomSetting, std::to_string(c.roomSeconds));
    const std::string path = File(std::string(c.name) + ".mp4");
    auto out = StartOutput(path);
    EXPECT_TRUE(fs::exists(RecordingMarkerPath(path)));
    Feed(*out, 3);
    ASSERT_EQ(0, out->Finish());
    out.reset();
    ExpectRegularFastStart(path);

    const std::string regular = File(std::string(c.name) + "-regular.mp4");
    RemuxTheRegularWay(path, regular);
    FileFacts ours = Read(path), theirs = Read(regular);
    EXPECT_EQ(theirs.streams, ours.streams);  // codecs, start times (edit lists), durations
    // The same samples with the same times; only how the streams interleave in the file
    // differs (by fragment, a second each, instead of the muxer's finer chunks).
    const auto byStream = [](const PacketFacts& a, const PacketFacts& b) { return std::get<0>(a) < std::get<0>(b); };
    std::stable_sort(ours.packets.begin(), ours.packets.end(), byStream);
    std::stable_sort(theirs.packets.begin(), theirs.packets.end(), byStream);
    EXPECT_EQ(theirs.packets, ours.packets);
    const MediaCheck m = CheckMedia(path);
    EXPECT_EQ(75, m.video.decodedFrames);
    EXPECT_NEAR(3.0, m.video.durationSeconds, 0.05);
    EXPECT_NEAR(3.0, m.audio.durationSeconds, 0.05);
    // In place, the unused room is taken out in whole blocks: less than two stay, beside the
    // fragments' headers that became free atoms.
    const auto extra = fs::file_size(path) - fs::file_size(regular);
    EXPECT_LT(extra, c.inPlace ? 8192u : 4096u);
  }
}

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

FragmentLayout LayoutOf(const std::string& path) {
  platform::OpenFile file;
  EXPECT_TRUE(file.Open(path, {}));
  FragmentLayout layout;
  EXPECT_EQ(Mp4Shape::Fragmented, ScanMp4(file, fs::file_size(path), &layout));
  return layout;
}

void Overwrite(const std::string& path, uint64_t at, const Bytes& bytes) {
  platform::OpenFile file;
  platform::OpenOptions options;
  options.access = platform::FileAccess::Write;
  ASSERT_TRUE(file.Open(path, options));
  ASSERT_EQ(bytes.size(), file.WriteAt(at, bytes.data(), bytes.size()));
}

// What a crash leaves, and what the next start makes of it.
TEST_F(RecordingFileTest, AnInterruptedRecordingIsFinishedFromItsWholeFragments) {
  // Room for less than the media, so a finish is one in place.
  platform::Settings::Instance().Set(RecorderOutput::kIndexRoomSetting, "8");
  const std::string left = Interrupted("left.mp4", 4);
  ASSERT_TRUE(fs::exists(RecordingMarkerPath(left)));
  const FragmentLayout layout = LayoutOf(left);
  ASSERT_GE(layout.fragmentHeaders.size(), 3u);
  const uint64_t lastMoof = layout.fragmentHeaders.back();
  const uint64_t secondMoof = layout.fragmentHeaders[1];

  // The regular file a finish of the whole fragments gives, for the finish cut short below.
  const std::string reference = File("reference.mp4");
  fs::copy_file(left, reference);
  fs::copy_file(RecordingMarkerPath(left), RecordingMarkerPath(reference));
  ASSERT_EQ(RecoveryOutcome::Finished, FinishInterruptedRecording(reference).outcome);
  const Bytes finished = ReadBytes(reference);
  const int64_t allPictures = CheckMedia(reference).video.decodedFrames;
  EXPECT_GE(allPictures, 2 * kFps);  // at most the fragment being filled was lost
  EXPECT_LT(allPictures, 4 * kFps);

  const struct {
    const char* name;
    std::function<void(const std::string&)> damage;
    RecoveryOutcome outcome;
    int64_t pictures;  // -1: fewer than all, more than none
  } cases[] = {
      {"as the crash left it", [](const std::string&) {}, RecoveryOutcome::Finished, allPictures},
      {"cut inside the last fragment's data", [](const std::string& p) { fs::resize_file(p, fs::file_size(p) - 100); },
       RecoveryOutcome::Finished, -1},
      {"cut inside the last moof", [&](const std::string& p) { fs::resize_file(p, lastMoof + 20); },
       RecoveryOutcome::Finished, -1},
      {"a fragment whose samples would pass its mdat",
       [&](const std::string& p) {
         // The first trun's sample count (moof, mfhd 16, traf 8, tfhd 28, tfdt 20, trun 12).
         Overwrite(p, secondMoof + 8 + 16 + 8 + 28 + 20 + 12, {0x00, 0x0f, 0xff, 0xff});
       },
       RecoveryOutcome::Finished, -1},
      {"killed before its first fragment", [&](const std::string& p) { fs::resize_file(p, layout.firstFragment); },
       RecoveryOutcome::Empty, 0},
      {"not an MP4 file", [](const std::string& p) { std::ofstream(p) << "not a recording"; },
       RecoveryOutcome::Unreadable, 0},
      {"the in-place finish cut short after its new head",
       [&](const std::string& p) {
         FinishPlan plan;
         plan.head.assign(finished.begin(), finished.begin() + int64_t(layout.firstFragment));
         plan.freed = layout.fragmentHeaders;
         plan.length = layout.end;
         Overwrite(p, 0, plan.head);
         ASSERT_TRUE(platform::WriteFileAtomic(RecordingMarkerPath(p), EncodePlan(plan)));
       },
       RecoveryOutcome::Finished, allPictures},
      {"a copied finish renamed over it before the marker went",
       [&](const std::string& p) { ASSERT_TRUE(platform::WriteFileAtomic(p, std::string(finished.begin(), finished.end()))); },
       RecoveryOutcome::Finished, allPictures},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = File(std::string(c.name) + ".mp4");
    fs::copy_file(left, path);
    fs::copy_file(RecordingMarkerPath(left), RecordingMarkerPath(path));
    c.damage(path);
    const Bytes before = ReadBytes(path);
    const RecoveredFile result = FinishInterruptedRecording(path);
    EXPECT_EQ(c.outcome, result.outcome);
    EXPECT_FALSE(fs::exists(RecordingMarkerPath(path)));
    if (c.outcome != RecoveryOutcome::Finished) {
      EXPECT_EQ(before, ReadBytes(path));  // nothing to finish: left as it was
      continue;
    }
    ExpectRegularFastStart(path);
    const int64_t pictures = CheckMedia(path).video.decodedFrames;
    if (c.pictures >= 0) {
      EXPECT_EQ(c.pictures, pictures);
    } else {
      EXPECT_TRUE(pictures > 0 && pictures < allPictures) << pictures;
    }
    EXPECT_NEAR(double(pictures) / kFps, result.seconds, 0.1);
    if (c.pictures == allPictures) {
      EXPECT_EQ(finished, ReadBytes(path));
    }
    // Finished once: a second start does nothing.
    EXPECT_EQ(RecoveryOutcome::NotInterrupted, FinishInterruptedRecording(path).outcome);
  }
}

uint64_t HeadSize(const Bytes& file) {
  mp4::Atom ftyp, moov;
  EXPECT_TRUE(mp4::ParseAtom(file.data(), 0, file.size(), &ftyp));
  EXPECT_TRUE(mp4::ParseAtom(file.data(), ftyp.End(), file.size(), &moov));
  EXPECT_EQ(mp4::Tag("moov"), moov.type);
  return moov.End() + 8;  // and the free atom's header
}

// A finish that takes the unused room out, cut short at each of its steps, is completed at the
// next start into the same file; a file that fits the plan at no step is left alone.
TEST_F(RecordingFileTest, AFinishThatTakesTheRoomOutIsCompletedFromEachStep) {
  platform::Settings::Instance().Set(RecorderOutput::kIndexRoomSetting, "20");
  const std::string left = Interrupted("left.mp4", 5);
  const FragmentLayout layout = LayoutOf(left);
  const std::string reference = File("reference.mp4");
  fs::copy_file(left, reference);
  fs::copy_file(RecordingMarkerPath(left), RecordingMarkerPath(reference));
  ASSERT_EQ(RecoveryOutcome::Finished, FinishInterruptedRecording(reference).outcome);
  ExpectRegularFastStart(reference);
  const Bytes finished = ReadBytes(reference);
  ASSERT_LT(finished.size(), layout.end) << "the room was not taken out";

  platform::OpenFile probe;
  ASSERT_TRUE(probe.Open(left, {}));
  const uint64_t block = probe.BlockSize().value_or(4096);
  FinishPlan plan;
  plan.head.assign(finished.begin(), finished.begin() + int64_t(HeadSize(finished)));
  plan.freed = layout.fragmentHeaders;
  plan.length = layout.end;
  plan.collapsed = layout.end - finished.size();
  plan.collapseAt = (plan.head.size() + block - 1) / block * block;
  plan.uncollapsedHead = plan.head;  // not taken: this file system collapses
  const auto step = [&](int steps) {
    return [&, steps](const std::string& p) {
      platform::OpenFile file;
      platform::OpenOptions options;
      options.access = platform::FileAccess::ReadWrite;
      ASSERT_TRUE(file.Open(p, options));
      for (const uint64_t at : plan.freed) ASSERT_EQ(4u, file.WriteAt(at + 4, "free", 4));
      ASSERT_TRUE(file.Truncate(plan.length));
      if (steps >= 2) {
        ASSERT_TRUE(file.CollapseRange(plan.collapseAt, plan.collapsed));
      }
      if (steps >= 3) {
        ASSERT_EQ(plan.head.size(), file.WriteAt(0, plan.head.data(), plan.head.size()));
      }
    };
  };
  const struct {
    const char* name;
    std::function<void(const std::string&)> damage;
    bool finishes;
  } cases[] = {
      {"cut short before any change", [](const std::string&) {}, true},
      {"after the fragments were freed and the file cut", step(1), true},
      {"after the collapse, before the new head", step(2), true},
      {"after the new head", step(3), true},
      {"a size the plan does not know", [&](const std::string& p) { fs::resize_file(p, plan.length - 1); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = File(std::string(c.name) + ".mp4");
    fs::copy_file(left, path);
    c.damage(path);
    ASSERT_TRUE(platform::WriteFileAtomic(RecordingMarkerPath(path), EncodePlan(plan)));
    const Bytes before = ReadBytes(path);
    const RecoveredFile result = FinishInterruptedRecording(path);
    if (!c.finishes) {
      EXPECT_EQ(RecoveryOutcome::Failed, result.outcome);
      EXPECT_TRUE(fs::exists(RecordingMarkerPath(path)));
      EXPECT_EQ(before, ReadBytes(path));
      continue;
    }
    EXPECT_EQ(RecoveryOutcome::Finished, result.outcome);
    ExpectRegularFastStart(path);
    EXPECT_EQ(finished, ReadBytes(path));
  }
}

// A recording longer than its room is finished by one copy at the next start too.
TEST_F(RecordingFileTest, AnInterruptedRecordingWhoseIndexDoesNotFitIsCopiedOnce) {
  platform::Settings::Instance().Set(RecorderOutput::kIndexRoomSetting, "0");
  const std::string path = Interrupted("small-room.mp4", 3);
  const RecoveredFile result = FinishInterruptedRecording(path);
  EXPECT_EQ(RecoveryOutcome::Finished, result.outcome);
  ExpectRegularFastStart(path);
  const MediaCheck m = CheckMedia(path);
  EXPECT_GE(m.video.decodedFrames, 2 * kFps);
  EXPECT_NEAR(double(m.video.decodedFrames) / kFps, result.seconds, 0.1);
}

TEST_F(RecordingFileTest, TheNextStartFindsEveryInterruptedChapterWithItsJournal) {
  fs::create_directories(folder_ / "course/1/data");
  fs::create_directories(folder_ / "course/2/data");
  fs::create_directories(folder_ / "course/3/data");
  const std::string first = Interrupted("course/1/data/video.mp4", 2.5);
  const std::string second = Interrupted("course/1/data/screen.mp4", 2.5);
  RecordingJournal journal((folder_ / "course/1/data").string());
  ASSERT_TRUE(journal.Set("course", "期中复习"));
  ASSERT_TRUE(journal.Set("chapter", "第一章"));
  ASSERT_TRUE(journal.Set("chapter", "第二章"));  // the last value counts
  EXPECT_FALSE(journal.Set("bad key", "x"));
  EXPECT_FALSE(journal.Set("title", "two\nlines"));
  // A finished chapter whose window died before it removed its journal.
  ASSERT_TRUE(RecordingJournal((folder_ / "course/2/data").string()).Set("course", "其他"));
  // A finished recording without a marker is not touched.
  auto done = StartOutput(File("course/3/data/video.mp4"));
  Feed(*done, 1);
  ASSERT_EQ(0, done->Finish());
  done.reset();
  const Bytes untouched = ReadBytes(File("course/3/data/video.mp4"));
  // Someone's files whose names only look like a recording and its marker.
  std::ofstream(File("course/3/data/notes")) << "my notes";
  std::ofstream(File("course/3/data/notes.recording")) << "not a marker";

  std::vector<std::string> folders;
  for (const char* chapter : {"course/3/data", "course/1/data", "course/2/data", "course/4/data"})
    folders.push_back((folder_ / chapter).string());
  const std::vector<InterruptedChapter> chapters = FinishInterruptedRecordings(folders);
  ASSERT_EQ(2u, chapters.size());
  EXPECT_EQ((folder_ / "course/1/data").string(), chapters[0].folder);
  ASSERT_EQ(2u, chapters[0].files.size());
  EXPECT_EQ(second, chapters[0].files[0].path);  // in path order
  EXPECT_EQ(first, chapters[0].files[1].path);
  for (const RecoveredFile& f : chapters[0].files) {
    EXPECT_EQ(RecoveryOutcome::Finished, f.outcome);
    EXPECT_GT(f.seconds, 1.0);
    ExpectRegularFastStart(f.path);
  }
  EXPECT_EQ((std::map<std::string, std::string>{{"chapter", "第二章"}, {"course", "期中复习"}}), chapters[0].journal);
  EXPECT_EQ((folder_ / "course/2/data").string(), chapters[1].folder);
  EXPECT_TRUE(chapters[1].files.empty());
  EXPECT_EQ("其他", chapters[1].journal.at("course"));
  EXPECT_EQ(untouched, ReadBytes(File("course/3/data/video.mp4")));
  EXPECT_EQ("my notes", platform::ReadFile(File("course/3/data/notes")).value_or(""));
  EXPECT_EQ("not a marker", platform::ReadFile(File("course/3/data/notes.recording")).value_or(""));

  // The owner completes the chapters and removes their journals: nothing is left to find.
  EXPECT_TRUE(RecordingJournal(chapters[0].folder).Remove());
  EXPECT_TRUE(RecordingJournal(chapters[1].folder).Remove());
  EXPECT_FALSE(RecordingJournal::Load(chapters[0].folder).has_value());
  EXPECT_TRUE(FinishInterruptedRecordings(folders).empty());
}

// The recording window writes its journal in one go: a value it cannot keep fails the whole
// write and leaves what was saved before.
TEST_F(RecordingFileTest, AJournalTakesSeveralValuesInOneWriteOrNone) {
  const std::string data = (folder_ / "journal").string();
  fs::create_directories(data);
  RecordingJournal journal(data);
  ASSERT_TRUE(journal.Set({{"course", "期中复习"}, {"record_mode", "1"}}));
  EXPECT_FALSE(journal.Set({{"chapter", "第一章"}, {"title", "two\nlines"}}));
  const std::map<std::string, std::string> saved{{"course", "期中复习"}, {"record_mode", "1"}};
  EXPECT_EQ(saved, journal.Values());
  EXPECT_EQ(saved, RecordingJournal::Load(data).value_or(std::map<std::string, std::string>{}));
  EXPECT_EQ(saved, RecordingJournal(data).Values());
}

}  // namespace
}  // namespace recording
