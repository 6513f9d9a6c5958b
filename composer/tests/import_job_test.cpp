// The import: the video copied (index first) beside the exported slides, with progress, the
// open-failure retries, failures that end the import, and cancels that join both workers.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "ComposerFixture.h"
#include "FixtureSlideExporter.h"
#include "ImportJob.h"
#include "TestFolder.h"
#include "media/MediaCheck.h"
#include "platform/text.h"

namespace {

using namespace composer_test;
using namespace std::chrono_literals;
using composer::FixtureScript;
using composer::FixtureSlideExporter;
using composer::ImportJob;
using composer::ImportOptions;
using composer::VideoCopy;

// A real ImportJob runs here with its two workers, one copying the video and one exporting slides,
// against a scripted exporter and clips made on the spot. The job reports its end through the
// finished callback, which fulfils a promise that the test thread waits on: 1 means success and 2
// failure. Tests that need an exact moment hold the copy worker inside its afterCopyStep hook
// until the other side has acted. MP4 cases edit or compare the order of the "moov" index and the
// "mdat" media, looked up by position in the list of top-level atoms.
std::size_t IndexOf(const std::vector<std::string>& atoms, const std::string& type) {
  return std::find(atoms.begin(), atoms.end(), type) - atoms.begin();
}

class ImportJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = FreshTestFolder("import_");
    course_ = root_ / "save/数学";
    fs::create_directories(course_);
    presentation_ = root_ / "deck.pptx";
    Touch(presentation_, "deck");
  }
  // A clip already at the path is returned as it is, so extra and seconds count only when the file
  // is first made.
  static fs::path Clip(const fs::path& path, const std::string& extra = "", double seconds = 3) {
    if (!fs::exists(path)) MakeClip(path, kH264Aac + " " + extra, seconds);
    return path;
  }
  ImportOptions Options(const fs::path& video, composer::SlideExporter* exporter) {
    ImportOptions o;
    o.presentation = platform::FromUtf8(presentation_.string());
    o.video = platform::FromUtf8(video.string());
    o.courseFolder = platform::FromUtf8(course_.string());
    o.exporter = exporter;
    // The callback reaches the promise through this, so it fulfils whichever promise finished_
    // holds at that time. A promise can be fulfilled once, so a second report from one job would
    // throw.
    o.finished = [this](int code) { finished_.set_value(code); };
    return o;
  }
  // get_future may be called once per promise, so this works once per job, and loops assign a new
  // promise to finished_ before each case. The timeout value -1 differs from both codes of the
  // import.
  int Finished() {
    std::future<int> result = finished_.get_future();
    if (result.wait_for(60s) != std::future_status::ready) return -1;
    return result.get();
  }
  fs::path Video() const { return course_ / "001/data/video.mp4"; }

  fs::path root_, course_, presentation_;
  std::promise<int> finished_;
};

TEST_F(ImportJobTest, SlidesAndAFastStartVideoArriveAndEveryStreamDecodes) {
  const fs::path deck = MakeDeck(root_ / "deck", 4, 960, 540);
  const fs::path clip = Clip(root_ / "index_last.mp4");
  const MediaCheck source = CheckMedia(clip.string());
  // This proves that the source has its index last; otherwise the order checked on the copy below
  // would show nothing.
  ASSERT_GT(IndexOf(source.topLevelAtoms, "moov"), IndexOf(source.topLevelAtoms, "mdat"));
  FixtureSlideExporter exporter(platform::FromUtf8(deck.string()));
  ImportJob job(Options(clip, &exporter));
  job.Start();
  ASSERT_EQ(Finished(), 1);
  EXPECT_EQ(job.Percent(), 100);
  EXPECT_EQ(job.Video(), VideoCopy::Copied);

  const std::vector<composer::TimeNode> slides = job.Slides();
  ASSERT_EQ(slides.size(), 4u);
  for (int n = 1; n <= 4; ++n) {
    const composer::TimeNode& node = slides[n - 1];
    EXPECT_EQ(node.index, n);
    // The first slide arrives timed at zero, and the others wait for the user's timing with an
    // empty text.
    EXPECT_EQ(node.hasTime, n == 1);
    EXPECT_EQ(node.time, n == 1 ? L"00:00:00" : L"");
    const fs::path picture = course_ / ("001/images/slide_" + std::to_string(n) + ".jpg");
    const fs::path thumb = course_ / ("001/thumb/thumb_" + std::to_string(n) + ".jpg");
    EXPECT_EQ(node.picture, platform::FromUtf8(picture.string()));
    EXPECT_EQ(node.thumbnail, platform::FromUtf8(thumb.string()));
    EXPECT_EQ(QImage(QString::fromStdString(picture.string())).size(), QSize(960, 540));
    EXPECT_EQ(QImage(QString::fromStdString(thumb.string())).size(), QSize(640, 360));
  }

  const MediaCheck copy = CheckMedia(Video().string());
  ASSERT_TRUE(copy.opened);
  // A missing atom gets the list's size as its index, so a copy without "moov" fails this check
  // too.
  EXPECT_LT(IndexOf(copy.topLevelAtoms, "moov"), IndexOf(copy.topLevelAtoms, "mdat"));
  EXPECT_EQ(copy.video.decodeErrors + copy.audio.decodeErrors, 0);
  // Moving the index forward shifts the media, so every chunk offset has to be adjusted. Equal
  // frame and sample counts without decode errors show that the offsets still point at the right
  // bytes.
  EXPECT_EQ(copy.video.decodedFrames, source.video.decodedFrames);
  EXPECT_EQ(copy.audio.decodedSamples, source.audio.decodedSamples);
  EXPECT_DOUBLE_EQ(copy.video.durationSeconds, source.video.durationSeconds);
  EXPECT_DOUBLE_EQ(copy.audio.durationSeconds, source.audio.durationSeconds);
}

TEST_F(ImportJobTest, AFastStartVideoIsCopiedByteForByte) {
  const fs::path deck = MakeDeck(root_ / "deck", 1);
  const fs::path clip = Clip(root_ / "faststart.mp4", "-movflags +faststart");
  FixtureSlideExporter exporter(platform::FromUtf8(deck.string()));
  ImportJob job(Options(clip, &exporter));
  job.Start();
  ASSERT_EQ(Finished(), 1);
  EXPECT_EQ(ReadText(Video()), ReadText(clip));
}

TEST_F(ImportJobTest, HostileIndexesFailTheImportAndLeaveNoVideo) {
  const fs::path deck = MakeDeck(root_ / "deck", 2);
  const std::string clip = ReadText(Clip(root_ / "index_last.mp4"));
  // The search finds the type field, and an atom starts 4 bytes earlier with its size. From that
  // start, 8 bytes of header and the first child's 4-byte size lead to the child's type at +12,
  // which becomes "cmov" below.
  const std::size_t moov = clip.rfind("moov") - 4;
  std::string compressed = clip;
  compressed.replace(moov + 12, 4, "cmov");
  // The index is at the end of this clip, so dropping 10 bytes cuts into the index and not the
  // media.
  std::string cut = clip.substr(0, clip.size() - 10);
  std::string hugeTable = clip;
  const std::size_t stco = hugeTable.find("stco", moov);
  ASSERT_NE(stco, std::string::npos);
  // After the "stco" type come 4 bytes of version and flags, then the entry count at +8. It
  // becomes 0x7fffffff, about 2.1 billion entries, far more than the file can hold.
  hugeTable.replace(stco + 8, 4, std::string("\x7f\xff\xff\xff", 4));
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {{"compressed", compressed}, {"cut", cut}, {"table", hugeTable}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    finished_ = {};
    const fs::path video = root_ / (std::string(c.name) + ".mp4");
    Touch(video, c.bytes);
    bool told = false;
    FixtureSlideExporter exporter(platform::FromUtf8(deck.string()));
    ImportOptions options = Options(video, &exporter);
    options.copyFailed = [&told] { told = true; };
    ImportJob job(options);
    job.Start();
    EXPECT_EQ(Finished(), 2);
    EXPECT_TRUE(told);
    EXPECT_EQ(job.Video(), VideoCopy::Failed);
    // A failed copy may not leave a partial file under the final name.
    EXPECT_FALSE(fs::exists(Video()));
  }
}

TEST_F(ImportJobTest, AnIndexThatCannotMoveInFrontIsCopiedAsItIs) {
  const fs::path deck = MakeDeck(root_ / "deck", 1);
  std::string bytes = ReadText(Clip(root_ / "index_last.mp4"));
  // The last chunk offset of the first table, moved in front of the media, would pass 4 GiB.
  const std::size_t stco = bytes.find("stco", bytes.rfind("moov"));
  ASSERT_NE(stco, std::string::npos);
  // These are the low two bytes of the big-endian count at +8 to +11, enough for fewer than 65536
  // chunks. The casts keep a byte above 0x7f from turning negative: bytes 00 8c give 140.
  const std::size_t count = (std::size_t(std::uint8_t(bytes[stco + 10])) << 8) | std::uint8_t(bytes[stco + 11]);
  ASSERT_GT(count, 0u);
  // Entries of 4 bytes start at +12, so with a count of 3 the last one is at +20. 0xffffff00 is
  // 256 below 4 GiB, so adding the size of an index longer than that no longer fits 32 bits.
  bytes.replace(stco + 12 + 4 * (count - 1), 4, std::string("\xff\xff\xff\x00", 4));
  const fs::path video = root_ / "far_offset.mp4";
  Touch(video, bytes);
  FixtureSlideExporter exporter(platform::FromUtf8(deck.string()));
  ImportJob job(Options(video, &exporter));
  job.Start();
  EXPECT_EQ(Finished(), 1);
  EXPECT_EQ(ReadText(Video()), bytes);
}

TEST_F(ImportJobTest, CancelDuringTheCopyStopsItAndJoinsBothWorkers) {
  const fs::path deck = MakeDeck(root_ / "deck", 4);
  const fs::path clip = Clip(root_ / "index_last.mp4");
  FixtureSlideExporter exporter(platform::FromUtf8(deck.string()), {200ms});
  ImportOptions options = Options(clip, &exporter);
  std::promise<void> stepped;
  std::atomic<bool> once{false};
  ImportJob* running = nullptr;
  // The first copy step is held here until Copying() turns false, so Cancel is certain to arrive
  // during the copy. The once flag lets later steps pass, as the promise can be set only once.
  options.afterCopyStep = [&] {
    if (once.exchange(true)) return;
    stepped.set_value();
    while (running->Copying()) std::this_thread::sleep_for(1ms);
  };
  bool finishedCalled = false;
  options.finished = [&finishedCalled](int) { finishedCalled = true; };
  ImportJob job(options);
  // The hook was stored before the job existed, so the pointer has to be set before Start lets a
  // worker use it.
  running = &job;
  job.Start();
  ASSERT_EQ(stepped.get_future().wait_for(30s), std::future_status::ready);
  job.Cancel();
  EXPECT_EQ(job.Video(), VideoCopy::Stopped);
  EXPECT_FALSE(fs::exists(Video()));
  EXPECT_FALSE(finishedCalled);
  // Removing the folder right after Cancel and looking again half a second later shows whether a
  // worker outlived the call: a late write would bring the folder back or leave files in it.
  fs::remove_all(course_);
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(fs::exists(course_));
}

TEST_F(ImportJobTest, CancelDuringASlowExportDropsLateReportsAndNothingReappears) {
  const fs::path deck = MakeDeck(root_ / "deck", 4);
  const fs::path clip = Clip(root_ / "faststart.mp4", "-movflags +faststart");
  FixtureScript script;
  script.slideDelay = 300ms;
  script.callbackAfterStop = true;
  FixtureSlideExporter exporter(platform::FromUtf8(deck.string()), script);
  ImportJob job(Options(clip, &exporter));
  job.Start();
  // Polling for the first slide, for 3000 rounds of at least 1 ms, places the cancel after the
  // export has begun and before all four slides are done.
  for (int i = 0; i < 3000 && job.Slides().empty(); ++i) std::this_thread::sleep_for(1ms);
  ASSERT_FALSE(job.Slides().empty());
  job.Cancel();
  const std::size_t kept = job.Slides().size();
  EXPECT_LT(kept, 4u);
  fs::remove_all(course_);
  // The wait is longer than two of the 300 ms slide delays, so a late report has time to arrive
  // and would change the count taken above.
  std::this_thread::sleep_for(700ms);
  EXPECT_FALSE(fs::exists(course_));
  EXPECT_EQ(job.Slides().size(), kept);
}

// With one failure and a yes, the second call succeeds. With five failures, the first two each
// bring a question and the third ends the import with 2 unasked, hence 3 calls and 2 questions. In
// the last row the first question gets a no, so there is one call.
TEST_F(ImportJobTest, AnUnopenedPresentationIsRetriedAtMostThreeTimes) {
  const fs::path deck = MakeDeck(root_ / "deck", 2);
  const fs::path clip = Clip(root_ / "faststart.mp4", "-movflags +faststart");
  struct Case {
    int failures;
    int answersYes;  // how many questions are answered "是" before a "否"
    int code;
    int calls;
    int asked;
  } cases[] = {{1, 1, 1, 2, 1}, {2, 2, 1, 3, 2}, {5, 5, 2, 3, 2}, {1, 0, 2, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.failures << " failures, " << c.answersYes << " yes");
    finished_ = {};
    FixtureScript script;
    script.openFailures = c.failures;
    FixtureSlideExporter exporter(platform::FromUtf8(deck.string()), script);
    ImportOptions options = Options(clip, &exporter);
    // The count is atomic because the callback may run on a worker while this thread polls it.
    std::atomic<int> questions{0};
    options.openFailed = [&questions] { ++questions; };
    ImportJob job(options);
    job.Start();
    // The owner answers on its own thread, as the dialog does.
    std::future<int> result = finished_.get_future();
    int asked = 0;
    for (int i = 0; i < 60000 && result.wait_for(1ms) != std::future_status::ready; ++i) {
      // Comparing with asked answers each question once, although the loop passes here about every
      // millisecond.
      if (questions > asked) {
        ++asked;
        if (asked <= c.answersYes) job.RetryExport();
        else job.GiveUpExport();
      }
    }
    ASSERT_EQ(result.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(result.get(), c.code);
    EXPECT_EQ(exporter.Calls(), c.calls);
    EXPECT_EQ(asked, c.asked);
  }
}

TEST_F(ImportJobTest, AnExportThatNeverBeginsStopsTheVideoCopy) {
  const fs::path deck = MakeDeck(root_ / "deck", 2);
  const fs::path clip = Clip(root_ / "index_last.mp4");
  FixtureScript script;
  script.openFailures = 1;
  FixtureSlideExporter exporter(platform::FromUtf8(deck.string()), script);
  ImportOptions options = Options(clip, &exporter);
  std::promise<void> asked;
  options.openFailed = [&asked] { asked.set_value(); };
  std::promise<void> gaveUp;
  std::shared_future<void> gaveUpSeen = gaveUp.get_future().share();
  // Each copy step waits for the shared future, so the video cannot be complete before the export
  // is given up. A shared future can be copied into the std::function and waited on at every step.
  options.afterCopyStep = [gaveUpSeen] { gaveUpSeen.wait_for(30s); };
  ImportJob job(options);
  job.Start();
  ASSERT_EQ(asked.get_future().wait_for(30s), std::future_status::ready);
  // The order matters: the copy is released after the job knows that the export is over, so its
  // next step finds a reason to stop.
  job.GiveUpExport();  // "否"
  gaveUp.set_value();
  EXPECT_EQ(Finished(), 2);
  EXPECT_EQ(job.Video(), VideoCopy::Stopped);
  EXPECT_FALSE(fs::exists(Video()));
}

TEST_F(ImportJobTest, AFailureReportedByTheExportEndsTheImport) {
  const fs::path clip = Clip(root_ / "faststart.mp4", "-movflags +faststart");
  struct Case {
    const char* name;
    int slides;
    int failAt;
  } cases[] = {{"empty deck", 0, 0}, {"failure at slide 2", 3, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    finished_ = {};
    const fs::path deck = root_ / (std::string("deck") + std::to_string(c.slides));
    MakeDeck(deck, c.slides);
    FixtureScript script;
    script.failAtSlide = c.failAt;
    FixtureSlideExporter exporter(platform::FromUtf8(deck.string()), script);
    ImportJob job(Options(clip, &exporter));
    job.Start();
    EXPECT_EQ(Finished(), 2);
    // The video is complete in both cases, so code 2 comes from the export alone, and a failed
    // export with slides does not undo the copy.
    EXPECT_EQ(job.Video(), VideoCopy::Copied);
  }
}

// An exporter that reports its slides one by one and reads the progress after each.
class CountingExporter : public composer::SlideExporter {
 public:
  explicit CountingExporter(int count) : count_(count) {}
  // The thread is handed to the caller through worker and the call returns at once, before the
  // slides are reported. The thread uses this object, so the caller has to join it while the
  // exporter still exists.
  int ExportSlideRaster(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*,
                        const wchar_t*, const wchar_t*, int, int,
                        composer::ExportProgressCallback callback, void* user, int,
                        std::thread* worker) override {
    *worker = std::thread([this, callback, user] {
      for (int n = 1; n <= count_; ++n) {
        const std::wstring path = L"/c/001/images/slide_" + std::to_wstring(n) + L".jpg";
        callback(n, count_, path.c_str(), composer::kExportOk, user);
        seen.push_back(job->Percent());
      }
    });
    return composer::kExportOk;
  }
  // There is nothing to signal: the thread ends by itself after its last slide.
  void StopExport() override {}
  // It must be set before the job starts, since the worker reads the progress through it after
  // every slide.
  ImportJob* job = nullptr;
  std::vector<int> seen;

 private:
  int count_;
};

// Slides fill the first half of the progress, 50 * n / count rounded to the nearest whole number.
// For 3 slides that is 16.7, 33.3 and 50, seen as 17, 33 and 50; for 7 the fourth step is 28.6,
// seen as 29.
TEST_F(ImportJobTest, SlideProgressStepsAndEndsAtHalf) {
  struct Case {
    int count;
    std::vector<int> seen;
  } cases[] = {{10, {5, 10, 15, 20, 25, 30, 35, 40, 45, 50}},
               {3, {17, 33, 50}},
               {7, {7, 14, 21, 29, 36, 43, 50}},
               {1, {50}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    finished_ = {};
    CountingExporter exporter(c.count);
    // The video does not exist, so the copy adds nothing to the percentages, and the import ends
    // with 2 although all slides arrive.
    ImportJob job(Options(root_ / "no_video.mp4", &exporter));
    exporter.job = &job;
    job.Start();
    EXPECT_EQ(Finished(), 2);  // no video
    EXPECT_EQ(exporter.seen, c.seen);
    const std::vector<composer::TimeNode> slides = job.Slides();
    ASSERT_EQ(slides.size(), std::size_t(c.count));
    // The thumbnail path is derived from the reported picture path, with images/slide_ replaced by
    // thumb/thumb_. The /c folder is the exporter's, not the course folder in the options.
    EXPECT_EQ(slides.back().thumbnail,
              L"/c/001/thumb/thumb_" + std::to_wstring(c.count) + L".jpg");
  }
}

}  // namespace
