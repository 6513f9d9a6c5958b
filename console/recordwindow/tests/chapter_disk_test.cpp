// A chapter recorded onto a disk that fills, or that cannot be written at the stop: the
// recording stops at once, what reached the disk plays, and the stop's message names what was
// not saved. Each disk is a small file system of this test's own (a private mount namespace).
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CAVRecorder.h"
#include "CaptureDevices.h"
#include "ChapterFinish.h"
#include "ChapterFixture.h"
#include "ChapterOutput.h"
#include "ChapterRecovery.h"
#include "MediaFixture.h"
#include "PrivateMounts.h"
#include "TestFolder.h"
#include "WindowPost.h"
#include "media/MediaCheck.h"
#include "media/RecordError.h"
#include "media/RecordingFinish.h"
#include "media/RecordingJournal.h"
#include "platform/settings.h"
#include "platform/text.h"

namespace fs = std::filesystem;
namespace rw = recordwindow;
using namespace std::chrono_literals;

namespace {

class ChapterDiskTest : public ChapterFixture {
 protected:
  void SetUp() override {
    ASSERT_EQ(OwnMountNamespace(), "");
    base_ = FreshTestFolder("disk_");
    auto& settings = platform::Settings::Instance();
    settings.Set(recording::kTestDevicesSetting, "1");
    settings.Set(recording::kTestCameraSetting, "testsrc2=size=640x480:rate=25");
    settings.Set(recording::kTestMicrophoneSetting, "sine=frequency=440:sample_rate=48000");
  }
  void TearDown() override {
    for (const fs::path& m : mounts_) umount2(m.c_str(), MNT_DETACH);
  }

  // A tmpfs of `size` ("1m") at `folder`.
  void MountDisk(const fs::path& folder, const std::string& size) {
    fs::create_directories(folder);
    ASSERT_EQ(0, mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str())) << std::strerror(errno);
    mounts_.push_back(folder);
  }
  // `folder` (already there) read-only from now on.
  void MakeReadOnly(const fs::path& folder) {
    ASSERT_EQ(0, mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr)) << std::strerror(errno);
    mounts_.push_back(folder);
    ASSERT_EQ(0, mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr))
        << std::strerror(errno);
  }

  // Starts the camera recorder of the recording window into the chapter; its messages to the
  // window are kept.
  void StartRecording(int bitRate) {
    recorder_.SetOwnerWindow([this](std::uint32_t message, std::uintptr_t code, std::intptr_t) {
      std::lock_guard lock(mutex_);
      if (message == recording::kCaptureErrorMessage && code_ == 0) code_ = static_cast<int>(code);
      told_.notify_all();
    });
    recorder_.SetVideoDevice(platform::ToUtf8(recording::kTestCameraName), 0);
    recorder_.SetAudioDevice(platform::ToUtf8(recording::kTestMicrophoneName));
    ASSERT_EQ(0, recorder_.StartPreview());
    recorder_.SetUseOutputSize(true);
    recorder_.SetOutputSize(640, 480);
    recorder_.SetBitRate(bitRate, bitRate / 2, bitRate * 2);
    recorder_.SetFrameRate(25);
    recorder_.SetOutputFile((data_ / "video.mp4").string());
    ASSERT_EQ(0, recorder_.StartRecord());
  }

  // The code the recorder told the window, waiting at most `bound`; 0 for none.
  int Told(std::chrono::seconds bound) {
    std::unique_lock lock(mutex_);
    told_.wait_for(lock, bound, [this] { return code_ != 0; });
    return code_;
  }

  std::string Video() const { return (data_ / "video.mp4").string(); }

  // One start of the console with the chapter's course in its list, or with neither the list
  // nor the save folder naming it.
  std::wstring Recover(CourseList& list, bool listed = true) {
    rw::CRecordingRecovery recovery(base_.string() + "/");
    std::promise<void> done;
    std::vector<std::string> courses;
    if (listed) courses.push_back(course_.string());
    recovery.Start((base_ / "another save folder").string(), courses, {"ffmpeg", 30s}, [&done] { done.set_value(); });
    EXPECT_EQ(std::future_status::ready, done.get_future().wait_for(60s));
    return recovery.Complete(list, [] { return true; });
  }

  fs::path base_;
  std::vector<fs::path> mounts_;
  CAVRecorder recorder_;
  std::mutex mutex_;
  std::condition_variable told_;
  int code_ = 0;
};

TEST_F(ChapterDiskTest, ADiskThatFillsStopsTheRecordingAndKeepsWhatWasWritten) {
  MountDisk(base_ / "disk", "1m");
  BeginChapter(base_ / "disk", "ffmpeg");
  StartRecording(2000000);  // a quarter of the disk a second
  const int code = Told(60s);
  ASSERT_EQ(recording::kDiskFull, code) << "the recording was not stopped";
  ASSERT_EQ(0, recorder_.StopRecord());

  // What reached the disk plays through, finished or left as whole fragments.
  const MediaCheck check = CheckMedia(Video());
  ASSERT_TRUE(check.opened);
  EXPECT_EQ(0, check.video.decodeErrors);
  EXPECT_GT(check.video.durationSeconds, 0.5);
  EXPECT_TRUE(rw::RecordingPlays(Video()));

  const rw::ChapterFinishOutcome out = rw::FinishChapter(plan_, description_, 30);
  const std::wstring message = rw::FinishMessage(rw::RecordingEndedText(code, 1), out.seconds, out.problems);
  EXPECT_EQ(0u, message.find(L"磁盘空间不足，录制已停止。")) << platform::ToUtf8(message);
  EXPECT_NE(std::wstring::npos, message.find(L"已保存录制的 00:00:0")) << platform::ToUtf8(message);
  EXPECT_EQ(std::wstring::npos, message.find(L"保存成功")) << platform::ToUtf8(message);
}

TEST_F(ChapterDiskTest, TooLittleSpaceToFinishAShortRecordingIsTold) {
  MountDisk(base_ / "disk", "8m");
  BeginChapter(base_ / "disk", "ffmpeg");
  rw::JournalledChapter journal;
  journal.plan = plan_;
  journal.title = L"Course";
  ASSERT_TRUE(rw::WriteRecordingJournal(journal));
  StartRecording(600000);
  // Until a few fragments are on the disk (the room kept for the index is a hole).
  const std::uintmax_t empty = fs::space(base_ / "disk").available;
  while (empty - fs::space(base_ / "disk").available < 300000 && Told(0s) == 0) std::this_thread::sleep_for(20ms);
  // The rest of the disk goes to another file: the finish has no room for its copy.
  {
    std::ofstream filler(base_ / "disk" / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), block.size())) {
    }
  }
  ASSERT_EQ(0, recorder_.StopRecord());
  EXPECT_TRUE(fs::exists(recording::RecordingMarkerPath(Video()))) << "left for the next start";
  EXPECT_TRUE(rw::RecordingPlays(Video()));
  EXPECT_FALSE(rw::RecordingFinished(Video()));

  const rw::ChapterFinishOutcome out = rw::FinishChapter(plan_, description_, 2);
  EXPECT_FALSE(out.complete);
  EXPECT_TRUE(out.unfinished);
  const std::wstring message = rw::FinishMessage({}, out.seconds, out.problems);
  EXPECT_NE(std::wstring::npos, message.find(L"video.mp4 未能完成：磁盘空间不足")) << platform::ToUtf8(message);
  rw::NoteStoppedChapter(base_.string() + "/", plan_.chapterDir);  // as the window notes it

  // The next start, the disk still full, leaves it for later and says that it waits for room;
  // so does a later one whose save folder and list no longer name the course.
  const std::wstring waits = L"上次录制的课程《Course》因磁盘空间不足尚未完成，腾出空间后下次启动时再完成";
  CourseList list;
  EXPECT_EQ(waits, Recover(list));
  EXPECT_EQ(waits, Recover(list, /*listed=*/false));
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(fs::exists(recording::RecordingMarkerPath(Video())));
  EXPECT_TRUE(recording::RecordingJournal::Load(data_.string()).has_value());

  // With room again, the next start finishes it, and says so as of a stop, not of a crash.
  fs::remove(base_ / "disk" / "filler");
  EXPECT_EQ(L"上次停止录制时未完成的课程《Course》现已完成", Recover(list, /*listed=*/false));
  EXPECT_TRUE(rw::RecordingFinished(Video()));
  EXPECT_FALSE(recording::RecordingJournal::Load(data_.string()).has_value());
  EXPECT_EQ(L"", Recover(list, /*listed=*/false)) << "known no more once done";
}

// A mobile copy that meets a full disk leaves no file behind; once there is room, the next
// try makes it whole.
TEST_F(ChapterDiskTest, AMobileCopyOntoAFullDiskLeavesNoFileAndIsMadeOnceThereIsRoom) {
  const fs::path made = base_ / "made";
  fs::create_directories(made);
  ASSERT_EQ("", mediafixture::MakeCourseRecordings(made.string(), 3));
  MountDisk(base_ / "disk", "4m");
  const fs::path data = base_ / "disk" / "data";
  fs::create_directories(data);
  for (const char* name : {"video.mp4", "screen.mp4"}) fs::copy_file(made / name, data / name);
  const fs::path filler = base_ / "disk" / "filler";
  {
    std::ofstream out(filler, std::ios::binary);
    const std::string block(4096, 'x');
    while (out.write(block.data(), block.size())) {
    }
  }
  fs::resize_file(filler, fs::file_size(filler) - 16384);  // room for the copy's first bytes only

  const MuxResult full = rw::CreateMobileVideo(0, "/usr/bin/ffmpeg", data.string(), 60s);
  EXPECT_FALSE(full.ok);
  EXPECT_TRUE(full.lacksRoom);
  EXPECT_EQ(L"磁盘空间不足", full.problem) << "a full disk, not a failing muxer";
  EXPECT_FALSE(fs::exists(data / "screen_mobile.mp4")) << "no broken copy";
  EXPECT_FALSE(fs::exists(data / "screen_mobile.mp4tmp"));

  fs::remove(filler);
  ASSERT_TRUE(rw::CreateMobileVideo(0, "/usr/bin/ffmpeg", data.string(), 60s).ok);
  EXPECT_TRUE(rw::RecordingPlays((data / "screen_mobile.mp4").string()));
  EXPECT_NEAR(3.0, CheckMedia((data / "screen_mobile.mp4").string()).video.durationSeconds, 0.5);
  EXPECT_FALSE(fs::exists(data / "screen_mobile.mp4tmp"));
}

// At the stop the course folder cannot be written (and a mark made before could not be saved):
// the message names each part that was not saved.
TEST_F(ChapterDiskTest, AReadOnlyCourseFolderAtTheStopIsNamedPartByPart) {
  BeginChapter(base_, "ffmpeg");
  ASSERT_EQ(0, std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=160x120:rate=10 "
                            "-t 2 -c:v libx264 -pix_fmt yuv420p -movflags faststart '" + Video() + "'").c_str()));
  MakeReadOnly(course_);
  description_.SetCurTime(1);
  EXPECT_EQ(-1, description_.AddMark());
  const rw::ChapterFinishOutcome out = rw::FinishChapter(plan_, description_, 2);
  EXPECT_FALSE(out.complete);
  const std::wstring message = rw::FinishMessage({}, out.seconds, out.problems);
  for (const wchar_t* part : {L"tavixPresentation.xml 无法写入", L"mark.xml 无法写入", L"config.xml", L"version.xml 无法写入"})
    EXPECT_NE(std::wstring::npos, message.find(part)) << platform::ToUtf8(part) << " in " << platform::ToUtf8(message);
  EXPECT_EQ(std::wstring::npos, message.find(L"video.mp4")) << "the recording itself is whole";
}

}  // namespace
