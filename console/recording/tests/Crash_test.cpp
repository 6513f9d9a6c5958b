// A recording survives the death of its process: a child records (the local recorder on the
// generated devices, or the teacher-stream recorder against the test station) and is killed
// with SIGKILL; its file plays up to the last seconds as it is, and the next start finishes it
// into a regular fast-start MP4 that decodes fully, with the chapter's files to complete it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "TestFolder.h"
#include "TestWait.h"
#include "media/MediaCheck.h"
#include "media/RecordingFinish.h"
#include "media/RecordingJournal.h"
#include "platform/files.h"
#include "platform/process.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

TEST(RecordingCrash, AKilledRecordingPlaysToItsLastSecondsAndIsFinishedAtTheNextStart) {
  const struct {
    const char* mode;
    const char* file;
    int fps;
  } cases[] = {{"local", "video.mp4", 25}, {"teacher", "screen.mp4", 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const fs::path chapter = FreshTestFolder(std::string("crash-") + c.mode + "-");
    const fs::path data = chapter / "data";
    const std::string file = (data / c.file).string();
    platform::ChildProcess child = platform::ChildProcess::Start(RECORDING_CRASH_CHILD, {c.mode, chapter.string()});
    ASSERT_TRUE(child.started());
    testwait::Until([&] { return fs::exists(chapter / "started") || !child.running(); }, 15s, 10ms);
    ASSERT_TRUE(fs::exists(chapter / "started"));
    const auto started = Clock::now();
    std::this_thread::sleep_for(4s);
    const double killedAt = std::chrono::duration<double>(Clock::now() - started).count();
    EXPECT_EQ(128 + 9, child.Kill());

    // As it was left: fragments, and the marker beside them.
    EXPECT_TRUE(fs::exists(recording::RecordingMarkerPath(file)));
    const MediaCheck left = CheckMedia(file);
    ASSERT_TRUE(left.opened);
    EXPECT_EQ(2, left.streams);
    EXPECT_EQ("moof", left.topLevelAtoms.at(3));  // ftyp, moov, the index's room, fragments
    EXPECT_GE(left.video.durationSeconds, killedAt - 2.0);
    EXPECT_GE(left.video.decodedFrames, (killedAt - 2.0) * c.fps);
    EXPECT_GE(left.audio.durationSeconds, killedAt - 2.0);
    EXPECT_GE(left.audio.decodedSamples, (killedAt - 2.0) * 44100);

    // The next start.
    const std::vector<recording::InterruptedChapter> found = recording::FinishInterruptedRecordings({(chapter / "data").string()});
    ASSERT_EQ(1u, found.size());
    EXPECT_EQ(data.string(), found[0].folder);
    ASSERT_EQ(1u, found[0].files.size());
    EXPECT_EQ(file, found[0].files[0].path);
    EXPECT_EQ(recording::RecoveryOutcome::Finished, found[0].files[0].outcome);
    EXPECT_NEAR(left.video.durationSeconds, found[0].files[0].seconds, 0.5);
    EXPECT_EQ("期中复习", found[0].journal.at("course"));
    EXPECT_EQ("第一章", found[0].journal.at("chapter"));
    EXPECT_FALSE(fs::exists(recording::RecordingMarkerPath(file)));
    EXPECT_FALSE(fs::exists(file + "tmp"));

    const MediaCheck finished = CheckMedia(file);
    ASSERT_TRUE(finished.opened);
    ASSERT_GE(finished.topLevelAtoms.size(), 3u);
    EXPECT_EQ("ftyp", finished.topLevelAtoms[0]);
    EXPECT_EQ("moov", finished.topLevelAtoms[1]);
    for (const std::string& atom : finished.topLevelAtoms) EXPECT_NE("moof", atom);
    EXPECT_EQ(2, finished.streams);
    EXPECT_EQ("h264", finished.video.codec);
    EXPECT_EQ("aac", finished.audio.codec);
    EXPECT_EQ(0, finished.video.decodeErrors);
    EXPECT_EQ(0, finished.audio.decodeErrors);
    EXPECT_EQ(finished.video.packets, finished.video.decodedFrames);
    EXPECT_GE(finished.video.packets, left.video.decodedFrames);
    EXPECT_GE(finished.video.durationSeconds, killedAt - 2.0);
    EXPECT_GE(finished.audio.durationSeconds, killedAt - 2.0);

    // The chapter's description, written as the recording went, names the recording.
    const auto description = platform::ReadFile((data / "tavixPresentation.xml").string());
    ASSERT_TRUE(description.has_value());
    EXPECT_NE(std::string::npos, description->find("data/" + std::string(c.file)));

    // Finished once: the next start finds only the journal the owner has not removed yet.
    const auto again = recording::FinishInterruptedRecordings({(chapter / "data").string()});
    ASSERT_EQ(1u, again.size());
    EXPECT_TRUE(again[0].files.empty());
    EXPECT_TRUE(recording::RecordingJournal(data.string()).Remove());
    EXPECT_TRUE(recording::FinishInterruptedRecordings({(chapter / "data").string()}).empty());
  }
}

// Killed in its first second, or while it is paused: what was recorded before is on the disk.
TEST(RecordingCrash, AKillInTheFirstSecondOrDuringAPauseKeepsWhatWasRecorded) {
  const struct {
    const char* mode;
    const char* file;
    const char* signal;  // the child's file that says it is there
    double kept;         // seconds at least on the disk (the child pauses after 1.8 s)
  } cases[] = {{"local", "video.mp4", "started", 0.3},
               {"local-pause", "video.mp4", "paused", 1.4},
               {"teacher-pause", "screen.mp4", "paused", 1.4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const fs::path chapter = FreshTestFolder(std::string("crash-early-") + c.mode + "-");
    const std::string file = (chapter / "data" / c.file).string();
    platform::ChildProcess child = platform::ChildProcess::Start(RECORDING_CRASH_CHILD, {c.mode, chapter.string()});
    ASSERT_TRUE(child.started());
    testwait::Until([&] { return fs::exists(chapter / c.signal) || !child.running(); }, 15s, 10ms);
    ASSERT_TRUE(fs::exists(chapter / c.signal));
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(128 + 9, child.Kill());

    const MediaCheck left = CheckMedia(file);
    ASSERT_TRUE(left.opened);
    EXPECT_GE(left.video.durationSeconds, c.kept);
    const std::vector<recording::InterruptedChapter> found = recording::FinishInterruptedRecordings({(chapter / "data").string()});
    ASSERT_EQ(1u, found.size());
    ASSERT_EQ(1u, found[0].files.size());
    EXPECT_EQ(recording::RecoveryOutcome::Finished, found[0].files[0].outcome);
    EXPECT_GE(found[0].files[0].seconds, c.kept);
  }
}

}  // namespace
