#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <QImageReader>
#include <QString>

#include "ExportMessages.h"
#include "ExportRun.h"
#include "FakeOffice.h"
#include "TestFolder.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace slideraster {
namespace {

constexpr StartWait kShortWait{10, std::chrono::milliseconds(50)};

struct Call {
  int index, count;
  std::string path;  // "null" for a null path
  int code;
  std::thread::id thread;
};

// What the callback saw; `stopAt` stops the export from inside the callback of that slide.
struct Calls {
  std::mutex mutex;
  std::vector<Call> list;
  int stopAt = 0;

  static void Callback(int32_t index, int32_t count, const wchar_t* path, int32_t code,
                       void* user) {
    auto* calls = static_cast<Calls*>(user);
    std::lock_guard lock(calls->mutex);
    calls->list.push_back({index, count, path ? platform::ToUtf8(path) : "null", code,
                           std::this_thread::get_id()});
    if (index == calls->stopAt) RequestStop();
  }
  std::vector<std::string> Summary() {
    std::lock_guard lock(mutex);
    std::vector<std::string> summary;
    for (const Call& c : list) {
      summary.push_back(std::to_string(c.index) + "," + std::to_string(c.count) + "," +
                        (c.path == "null" ? "null" : fs::path(c.path).filename().string()) + "," +
                        std::to_string(c.code));
    }
    return summary;
  }
};

struct Messages {
  std::vector<std::string> texts;
  Messages() {
    SetMessageHook([this](const std::string& caption, const std::string& text) {
      EXPECT_EQ(caption, "错误");
      texts.push_back(text);
    });
  }
  ~Messages() { SetMessageHook({}); }
};

class SlideExport : public ::testing::Test {
 protected:
  ExportRequest Request(bool async) {
    ExportRequest request;
    request.presentation = (folder_ / "deck.pptx").string();
    request.imageFolder = (folder_ / "001" / "images").string();
    request.imageBaseName = "slide";
    request.extension = "jpg";
    request.thumbFolder = (folder_ / "001" / "thumb" / "").string();
    request.thumbBaseName = "thumb";
    request.thumbMaxWidth = 640;
    request.thumbMaxHeight = 480;
    request.callback = &Calls::Callback;
    request.user = &calls_;
    request.async = async;
    return request;
  }
  int Run(const FakeScript& script, bool async, SlideRasterThreadHandle* thread = nullptr) {
    return RunExport(Request(async), std::make_unique<FakeOffice>(script, record_), kShortWait,
                     thread);
  }
  // Waits for an asynchronous export's worker and releases its handle.
  int Finish(SlideRasterThreadHandle thread) {
    int result = -1;
    EXPECT_TRUE(WaitWorker(thread, std::chrono::seconds(10), &result));
    CloseWorker(thread);
    return result;
  }
  // "<w>x<h>" of a picture, or the text of a file no image reader takes.
  std::string Content(const fs::path& path) {
    const QSize size = QImageReader(QString::fromStdString(path.string())).size();
    if (size.isValid()) return std::to_string(size.width()) + "x" + std::to_string(size.height());
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path folder_ = FreshTestFolder("slideraster-");
  Calls calls_;
  FakeRecord record_;
  Messages messages_;
};

const std::vector<std::string> kThreeSlides = {"1,3,slide_1.jpg,1", "2,3,slide_2.jpg,1",
                                               "3,3,slide_3.jpg,1"};

TEST(SlidePicturePath, OneSlashWhetherOrNotTheFolderEndsInOne) {
  EXPECT_EQ(SlidePicturePath("/c/images", "slide", 1, "jpg"), "/c/images/slide_1.jpg");
  EXPECT_EQ(SlidePicturePath("/c/thumb/", "thumb", 12, "jpg"), "/c/thumb/thumb_12.jpg");
}

TEST_F(SlideExport, SynchronousRunsEverySlideOnTheCallersThreadBeforeItReturns) {
  SlideRasterThreadHandle thread = reinterpret_cast<SlideRasterThreadHandle>(0x1);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(Run({}, false, &thread), SLIDERASTER_ERR_OK);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "export end");
  EXPECT_EQ(thread, reinterpret_cast<SlideRasterThreadHandle>(0x1));  // untouched
  EXPECT_EQ(calls_.Summary(), kThreeSlides);
  for (const Call& c : calls_.list) EXPECT_EQ(c.thread, std::this_thread::get_id());
  EXPECT_EQ(calls_.list[0].path, (folder_ / "001/images/slide_1.jpg").string());
  for (int n = 1; n <= 3; ++n) {
    const std::string name = "_" + std::to_string(n) + ".jpg";
    EXPECT_EQ(Content(folder_ / "001/images" / ("slide" + name)), "720x540");
    EXPECT_EQ(Content(folder_ / "001/thumb" / ("thumb" + name)), "640x480");
  }
  EXPECT_TRUE(record_.closed && record_.quit && record_.released);
  EXPECT_TRUE(messages_.texts.empty());
}

TEST_F(SlideExport, AsynchronousReturnsOnceTheWorkerHasTheOfficeAndReportsFromTheWorker) {
  FakeScript script;
  script.startDelay = std::chrono::milliseconds(120);  // a few waits go by first
  SlideRasterThreadHandle thread = nullptr;
  EXPECT_EQ(Run(script, true, &thread), SLIDERASTER_ERR_OK);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(Finish(thread), SLIDERASTER_ERR_OK);
  EXPECT_EQ(calls_.Summary(), kThreeSlides);
  for (const Call& c : calls_.list) EXPECT_NE(c.thread, std::this_thread::get_id());
  EXPECT_TRUE(fs::is_regular_file(folder_ / "001/thumb/thumb_3.jpg"));
}

TEST_F(SlideExport, StopAfterTheSecondSlideClosesWithoutAThirdOrAFinalCallback) {
  calls_.stopAt = 2;
  for (bool async : {false, true}) {
    calls_.list.clear();
    SlideRasterThreadHandle thread = nullptr;
    EXPECT_EQ(Run({}, async, &thread), SLIDERASTER_ERR_OK);
    if (async) {
      EXPECT_EQ(Finish(thread), SLIDERASTER_ERR_OK);
    }
    EXPECT_EQ(calls_.Summary(), (std::vector<std::string>{kThreeSlides[0], kThreeSlides[1]}))
        << async;
    EXPECT_FALSE(fs::exists(folder_ / "001/images/slide_3.jpg"));
    EXPECT_TRUE(record_.closed && record_.quit);
    fs::remove_all(folder_ / "001");
  }
}

// The worker's outcomes, each as the synchronous call returns it.
TEST_F(SlideExport, FailuresGiveTheirCodeCallbacksAndMessages) {
  using Kind = BackendError::Kind;
  auto throws = [](Kind kind) {
    FakeScript s;
    s.start = FakeScript::Start::kThrows;
    s.startError = kind;
    return s;
  };
  FakeScript noOffice, openFails, empty, dies;
  noOffice.start = FakeScript::Start::kNull;
  openFails.openFails = true;
  empty.slides = 0;
  dies.failingSlide = 2;
  const struct {
    const char* what;
    FakeScript script;
    int result;
    std::vector<std::string> calls;
    std::vector<std::string> messages;
    bool closed, quit;  // once the office is there, it is always asked to quit
  } cases[] = {
      {"no office", noOffice, 2, {"0,0,null,2", "0,0,null,2"}, {}, false, false},
      {"component error", throws(Kind::kComponent), 2, {"0,0,null,2"}, {"组件异常"}, false, false},
      {"memory error", throws(Kind::kMemory), 2, {"0,0,null,2"}, {"内存异常"}, false, false},
      {"file error", throws(Kind::kFile), 2, {"0,0,null,2"}, {"文件异常"}, false, false},
      {"other error", throws(Kind::kOther), 2, {"0,0,null,2"}, {"未知异常"}, false, false},
      {"missing file", openFails, 3, {"0,0,null,3", "0,0,null,3"}, {}, false, true},
      {"empty deck", empty, 2, {"0,0,null,2"}, {"PPT为空，请重新导入！"}, true, true},
      {"office dies at slide 2", dies, 2, {kThreeSlides[0], "0,0,null,2"}, {}, true, true},
  };
  for (const auto& c : cases) {
    calls_.list.clear();
    messages_.texts.clear();
    record_.closed = record_.quit = false;
    EXPECT_EQ(Run(c.script, false), c.result) << c.what;
    EXPECT_EQ(calls_.Summary(), c.calls) << c.what;
    EXPECT_EQ(messages_.texts, c.messages) << c.what;
    EXPECT_EQ(record_.closed, c.closed) << c.what;
    EXPECT_EQ(record_.quit, c.quit) << c.what;
  }
}

TEST_F(SlideExport, AFailureThenASuccessEachReportTheirOwnOutcome) {
  FakeScript openFails;
  openFails.openFails = true;
  SlideRasterThreadHandle thread = nullptr;
  // Ended with a failure within the wait: 2.
  EXPECT_EQ(Run(openFails, true, &thread), SLIDERASTER_ERR_FAILED);
  EXPECT_EQ(Finish(thread), SLIDERASTER_ERR_OPENFILE_FAILED);
  calls_.list.clear();
  EXPECT_EQ(Run({}, true, &thread), SLIDERASTER_ERR_OK);
  EXPECT_EQ(Finish(thread), SLIDERASTER_ERR_OK);
  EXPECT_EQ(calls_.Summary(), kThreeSlides);
}

TEST_F(SlideExport, AnOfficeTooSlowToStartGivesThreeAndTheWorkerGoesOn) {
  FakeScript slow;
  slow.startDelay = kShortWait.step * (kShortWait.waits + 4);
  SlideRasterThreadHandle thread = nullptr;
  EXPECT_EQ(Run(slow, true, &thread), SLIDERASTER_ERR_OPENFILE_FAILED);
  EXPECT_TRUE(calls_.Summary().empty());
  EXPECT_EQ(Finish(thread), SLIDERASTER_ERR_OK);
  EXPECT_EQ(calls_.Summary(), kThreeSlides);
}

TEST_F(SlideExport, StoppedBeforeTheOfficeCameOpensNothingAndTellsNothing) {
  FakeScript slow;
  slow.startDelay = std::chrono::milliseconds(150);
  for (bool async : {false, true}) {
    std::thread stopper([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
      RequestStop();
    });
    SlideRasterThreadHandle thread = nullptr;
    EXPECT_EQ(Run(slow, async, &thread),
              async ? SLIDERASTER_ERR_OPENFILE_FAILED : SLIDERASTER_ERR_STOPPED);
    stopper.join();
    if (async) {
      EXPECT_EQ(Finish(thread), SLIDERASTER_ERR_STOPPED);
    }
    EXPECT_TRUE(calls_.Summary().empty()) << async;
    EXPECT_FALSE(record_.opened || record_.quit) << async;
    EXPECT_TRUE(record_.released) << async;
  }
}

TEST_F(SlideExport, EachSlideIsDrawnOnceAndItsThumbnailScaledFromThePicture) {
  const struct {
    const char* name;
    bool textPictures;
    size_t officeExports;  // a picture no reader takes gets its thumbnail from the office
  } cases[] = {{"pictures", false, 3}, {"unreadable pictures", true, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    record_.exports.clear();
    FakeScript script;
    script.textPictures = c.textPictures;
    EXPECT_EQ(Run(script, false), SLIDERASTER_ERR_OK);
    EXPECT_EQ(record_.exports.size(), c.officeExports);
    for (int n = 1; n <= 3; ++n) {
      EXPECT_EQ(Content(folder_ / "001/thumb" / ("thumb_" + std::to_string(n) + ".jpg")), "640x480");
    }
  }
}

TEST_F(SlideExport, FoldersAreMadeAtEveryLevelWithOrWithoutATrailingSlash) {
  ExportRequest request = Request(false);
  request.imageFolder = (folder_ / "课程 a" / "b" / "c").string();
  request.thumbFolder = (folder_ / "x" / "y" / "z" / "").string();
  request.thumbMaxWidth = 200;
  request.thumbMaxHeight = 150;
  FakeScript script;
  script.slides = 1;
  script.size = {793, 595};
  EXPECT_EQ(RunExport(request, std::make_unique<FakeOffice>(script, record_), kShortWait, nullptr),
            SLIDERASTER_ERR_OK);
  EXPECT_EQ(Content(folder_ / "课程 a/b/c/slide_1.jpg"), "793x595");
  EXPECT_EQ(Content(folder_ / "x/y/z/thumb_1.jpg"), "199x150");
}

}  // namespace
}  // namespace slideraster
