// Publishing without a window: command 3, the publish queue against a stand-in upload task,
// the ends of uploads (success, failure with each answer, while recording, stale), and the QR
// picture read back with zbarimg.
#include "Publisher.h"
#include "UsageEvents.h"

#include "TestFolder.h"
#include "foundation/QRCode.h"
#include "platform/process.h"
#include "platform/text.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The upload task as the queue sees it; the test plays the worker's ends.
class FakeUploadTask : public UploadPort {
 public:
  // Each Init opens a new run: the first run has id 1, and ends made afterwards carry the new
  // number. The post function is dropped, so nothing arrives by itself and a test must hand the
  // results of End() and Progress() to the publisher.
  void Init(std::shared_ptr<TavixYunApi>, std::wstring localPath, std::wstring, UploadPostFn) override {
    ++runId_;
    local_ = std::move(localPath);
    state_ = TS_READY;
  }
  int start() override {
    // A refused start leaves TS_FAILED, which IsIdle() counts as idle, and returns before the path
    // is recorded, so `starts` holds successful starts only.
    if (!startWorks) {
      state_ = TS_FAILED;
      return 0;
    }
    state_ = TS_RUNNING;
    starts.push_back(local_);
    return 1;
  }
  // Stopping is immediate here: the task is idle again when the call returns, and no completion is
  // made. The run id stays the same until the next Init.
  int stop() override {
    stops.push_back(local_);
    state_ = TS_STOPPED;
    return 1;
  }
  bool IsIdle() const override {
    return state_ == TS_STOPPED || state_ == TS_READY || state_ == TS_DONE || state_ == TS_FAILED;
  }
  bool IsRunning() const override { return state_ == TS_RUNNING || state_ == TS_RESUMED; }
  std::uint64_t runId() const override { return runId_; }

  // The end the worker of the current run would post.
  std::unique_ptr<UploadCompletion> End(int state, std::wstring url = {}) {
    // A worker reports TS_STOPPING as its last state while the task itself comes to rest at
    // TS_STOPPED. Without this mapping IsIdle() would stay false after a stopped run.
    state_ = state == TS_STOPPING ? TS_STOPPED : state;
    return std::make_unique<UploadCompletion>(UploadCompletion{runId_, state, local_, std::move(url), {}});
  }
  // The fraction runs from 0 to 1, while the course shows percent: 0.5 here becomes an
  // UploadProgress of 50. The task's own state is not touched.
  std::unique_ptr<UploadProgress> Progress(double fraction, std::wstring notice = {},
                                           std::wstring reason = {}) const {
    return std::make_unique<UploadProgress>(
        UploadProgress{runId_, fraction, local_, std::move(notice), std::move(reason)});
  }

  bool startWorks = true;
  std::vector<std::wstring> starts, stops;

 private:
  std::uint64_t runId_ = 0;
  std::wstring local_;
  int state_ = TS_READY;
};

// The token is what makes the client count as logged in; a client built without one is used
// further down as the case of nobody being logged in.
std::shared_ptr<TavixYunApi> LoggedInClient() {
  CloudService service;
  service.signatureSecret = "0123456789abcdef";
  auto client = std::make_shared<TavixYunApi>(service, "teacher", "digest");
  EXPECT_TRUE(client->setToken("token"));
  return client;
}

// Publisher under test with three courses, 甲, 乙 and 丙, at indexes 0 to 2, each with a real folder.
// Every effect is replaced by a lambda that counts or records, so a test drives commands and
// upload ends and then compares the records.
class PublisherTest : public ::testing::Test {
 protected:
  // Some tests call this again inside a loop to begin afresh, so the records and counters are
  // emptied by hand. `answer_`, `recording_` and `loginGives_` keep their values; a test that
  // needs others sets them itself.
  void SetUp() override {
    list_.clear();
    messages_.clear();
    shared_.clear();
    events_.clear();
    qr_.clear();
    loginDialogs_ = questions_ = listChanges_ = saves_ = 0;
    folder_ = FreshTestFolder("publish_");
    for (const wchar_t* name : {L"甲", L"乙", L"丙"}) AddCourse(name);
    client_ = LoggedInClient();
    auto task = std::make_unique<FakeUploadTask>();
    // The raw pointer is taken before ownership moves to the publisher. It is good only as long as
    // that publisher lives, and a further SetUp() replaces both.
    task_ = task.get();
    Publisher::Effects effects;
    // Reads `client_` at each call, so a test can log out or swap the client after the publisher
    // has been built.
    effects.client = [this] { return client_; };
    effects.ensureLogin = [this] {
      ++loginDialogs_;
      // A successful login has to leave a client behind as well as return true, because the
      // publisher gets its client through the effect above.
      if (loginGives_) client_ = LoggedInClient();
      return loginGives_;
    };
    effects.recording = [this] { return recording_; };
    effects.message = [this](const wchar_t* text, const wchar_t* caption, bool) {
      messages_.push_back(std::wstring(caption) + L": " + text);
    };
    effects.askRetry = [this] {
      ++questions_;
      return answer_;
    };
    effects.showShare = [this](const CourseRecord& course) {
      shared_.push_back(course.Name);
      // Notes how many uploads had started when the dialog opened. If the next course were started
      // before the dialog, this number would be one higher.
      startsWhileSharing_ = task_->starts.size();
    };
    effects.recordEvent = [this](const UsageEvent& event, const std::wstring& course) {
      events_.push_back(std::wstring(event.code) + L" " + course);
    };
    effects.uploadEvent = [this](const std::wstring& course) { events_.push_back(L"upload " + course); };
    effects.writeQr = [this](const std::string& link, const std::string& path) {
      qr_.push_back(link + " " + path);
      return 0;
    };
    effects.listChanged = [this] { ++listChanges_; };
    effects.saveList = [this] { ++saves_; };
    publisher_ = std::make_unique<Publisher>(list_, std::move(task), std::move(effects));
  }

  void AddCourse(const std::wstring& name, bool withFolder = true) {
    auto record = std::make_unique<CourseRecord>();
    record->Name = name;
    record->Path = platform::FromUtf8((folder_ / platform::ToUtf8(name)).string());
    // With `withFolder` false the record points to a folder that does not exist. A name such as
    // "a/b" gets nested folders, so its refusal comes from the name and not from a missing folder.
    if (withFolder) fs::create_directories(platform::ToUtf8(record->Path));
    list_.push_back(std::move(record));
  }
  CourseRecord& Course(int i) { return *list_[i]; }
  // What a command does depends on Status: 0 (not published) and 2 (failed) put the course in the
  // queue, 1 (waiting or uploading) cancels it, and 3 (published) shows its link.
  void Command(int i) { publisher_->Command(Course(i)); }

  fs::path folder_;
  CourseList list_;
  std::shared_ptr<TavixYunApi> client_;
  FakeUploadTask* task_ = nullptr;
  std::unique_ptr<Publisher> publisher_;
  bool recording_ = false;
  bool loginGives_ = false;
  // 1 uploads the failed course again, 2 gives it up and lets the queue go on.
  int answer_ = 2;
  int loginDialogs_ = 0, questions_ = 0, listChanges_ = 0, saves_ = 0;
  std::size_t startsWhileSharing_ = 0;
  std::vector<std::wstring> messages_, shared_, events_;
  std::vector<std::string> qr_;
};

TEST_F(PublisherTest, TwoCoursesGoOneAfterTheOtherWithTheShareDialogBetween) {
  Command(0);
  Command(1);
  Command(0);  // Status 1 now: this cancels, and the second starts ...
  Command(0);  // ... and this publishes again, behind it
  EXPECT_EQ(Course(0).Status, 1);
  EXPECT_EQ(Course(1).Status, 1);
  ASSERT_EQ(publisher_->Queue().size(), 2u);
  EXPECT_EQ(publisher_->Queue()[0].path, Course(1).Path);
  // Course 0 has started once only: its second publication waits behind course 1, which is now run
  // 2.
  EXPECT_EQ(task_->starts, (std::vector<std::wstring>{Course(0).Path, Course(1).Path}));

  const int changes = listChanges_;
  EXPECT_EQ(publisher_->OnUploadPercentChange(task_->Progress(0.5)), 0);
  EXPECT_FLOAT_EQ(Course(1).UploadProgress, 50);
  EXPECT_GT(listChanges_, changes);
  EXPECT_EQ(publisher_->OnUploadPercentChange(task_->Progress(0.5, L"等待网络", L"网络连接失败")), 0);
  EXPECT_EQ(Course(1).UploadNotice, L"等待网络");
  EXPECT_EQ(Course(1).UploadReason, L"网络连接失败");

  EXPECT_EQ(publisher_->OnUploadComplete(task_->End(TS_DONE, L"https://share.example/cloud/x1")), 0);
  EXPECT_EQ(Course(1).Status, 3);
  EXPECT_EQ(Course(1).PublishURL, L"https://share.example/cloud/x1");
  // A finished upload clears the progress, notice and reason set above, so the row keeps nothing
  // of the upload.
  EXPECT_EQ(Course(1).UploadProgress, 0);
  EXPECT_EQ(Course(1).UploadNotice, L"");
  EXPECT_EQ(Course(1).UploadReason, L"");
  EXPECT_EQ(shared_, std::vector<std::wstring>{L"乙"});
  EXPECT_EQ(startsWhileSharing_, 2u);  // the next course waited for the dialog
  ASSERT_EQ(task_->starts.size(), 3u);
  EXPECT_EQ(task_->starts.back(), Course(0).Path);
  EXPECT_EQ(qr_, std::vector<std::string>{"https://share.example/cloud/x1 " +
                                          platform::ToUtf8(Course(1).Path) + "/qrcode.bmp"});
  // One save for the whole sequence: the finished upload causes it, while queueing and cancelling
  // do not.
  EXPECT_EQ(saves_, 1);
  // startShare is recorded at the command, even for a course that has to wait; the upload event
  // comes only with the successful end.
  EXPECT_EQ(events_, (std::vector<std::wstring>{L"startShare 甲", L"startShare 乙", L"cancelShare 甲",
                                                L"startShare 甲", L"upload 乙"}));
}

TEST_F(PublisherTest, CancellingTheRunningCourseStartsTheNextAWaitingOneIsOnlyRemoved) {
  // Course 0 uploads; courses 1 and 2 wait.
  for (int i : {0, 1, 2}) Command(i);
  Command(2);  // waiting: taken out, nothing stopped
  EXPECT_EQ(Course(2).Status, 0);
  EXPECT_TRUE(task_->stops.empty());
  EXPECT_EQ(publisher_->Queue().size(), 2u);

  Command(0);  // running: stopped, the next starts
  EXPECT_EQ(Course(0).Status, 0);
  EXPECT_EQ(task_->stops, std::vector<std::wstring>{Course(0).Path});
  EXPECT_EQ(task_->starts.back(), Course(1).Path);
  ASSERT_EQ(publisher_->Queue().size(), 1u);
  EXPECT_EQ(publisher_->Queue()[0].path, Course(1).Path);
}

TEST_F(PublisherTest, AStaleCompletionIsIgnored) {
  Command(0);
  Command(1);
  Command(0);  // cancelled: the second starts; the first run's end comes after that
  ASSERT_EQ(task_->starts.back(), Course(1).Path);
  // Built by hand because End() would stamp the current run. 甲 was run 1 and 乙 is run 2, so
  // runId() - 1 names the cancelled run.
  auto stale = std::make_unique<UploadCompletion>(
      UploadCompletion{task_->runId() - 1, TS_STOPPING, Course(0).Path, {}, {}});
  EXPECT_EQ(publisher_->OnUploadComplete(std::move(stale)), 0);
  EXPECT_EQ(task_->starts.size(), 2u);
  // Even a successful end with a link must not publish a course whose run was cancelled, nor take
  // 乙 out of the queue.
  auto staleDone = std::make_unique<UploadCompletion>(
      UploadCompletion{task_->runId() - 1, TS_DONE, Course(0).Path, L"https://x", {}});
  EXPECT_EQ(publisher_->OnUploadComplete(std::move(staleDone)), 0);
  EXPECT_EQ(Course(0).Status, 0);
  EXPECT_EQ(Course(1).Status, 1);
  EXPECT_EQ(publisher_->Queue().size(), 1u);
  EXPECT_TRUE(shared_.empty());
  // Stale progress is told apart by its return value, -1, where a stale completion returns 0.
  EXPECT_EQ(publisher_->OnUploadPercentChange(std::make_unique<UploadProgress>(
                UploadProgress{task_->runId() - 1, 0.7, Course(0).Path, {}, {}})),
            -1);
  EXPECT_EQ(Course(0).UploadProgress, 0);
}

TEST_F(PublisherTest, AFailureAsksAndEachAnswerHasItsEnd) {
  const struct {
    int answer;
    int status;
    std::size_t queued;
    const wchar_t* startedNext;
  } cases[] = {{1, 1, 2, L"甲"}, {2, 2, 1, L"乙"}};
  // With answer 1, 甲 keeps Status 1, both courses stay queued and 甲 starts a second time. With
  // answer 2, 甲 gets Status 2 and leaves the queue, and 乙 is the second start.
  for (const auto& c : cases) {
    SetUp();
    answer_ = c.answer;
    Command(0);
    Command(1);
    EXPECT_EQ(publisher_->OnUploadComplete(task_->End(TS_FAILED)), 0);
    EXPECT_EQ(questions_, 1);
    EXPECT_EQ(Course(0).Status, c.status) << c.answer;
    EXPECT_EQ(publisher_->Queue().size(), c.queued) << c.answer;
    ASSERT_EQ(task_->starts.size(), 2u);
    // Cuts the test folder and the slash after it from the path, which leaves the course name to
    // compare.
    EXPECT_EQ(platform::ToUtf8(task_->starts.back()).substr(folder_.string().size() + 1),
              platform::ToUtf8(c.startedNext));
  }
}

// A course folder deleted or renamed while it uploads: the failure says so and offers no new
// upload, which could only fail again; the next course goes on.
TEST_F(PublisherTest, AFailureOfACourseWhoseFolderWentSaysSoAndEndsItsPublication) {
  for (const bool renamed : {false, true}) {
    SCOPED_TRACE(renamed ? "renamed" : "deleted");
    SetUp();
    answer_ = 1;  // upload again, were she asked
    Command(0);
    Command(1);
    // Either branch leaves nothing at the path stored in the course: renaming appends a character
    // to the folder's name, and the record is not told.
    const fs::path folder = platform::ToUtf8(Course(0).Path);
    if (renamed)
      fs::rename(folder, folder.string() + "改");
    else
      fs::remove_all(folder);
    EXPECT_EQ(publisher_->OnUploadComplete(task_->End(TS_FAILED)), 0);
    // `answer_` would have asked for another upload, so a zero here together with the unchanged
    // start list shows that the question was skipped.
    EXPECT_EQ(questions_, 0);
    EXPECT_EQ(messages_, std::vector<std::wstring>{std::wstring(L"上传遇到问题，发布课程失败: ") +
                                                   kCourseFolderGoneMessage});
    EXPECT_EQ(Course(0).Status, 2);
    ASSERT_EQ(publisher_->Queue().size(), 1u);
    EXPECT_EQ(publisher_->Queue()[0].path, Course(1).Path);
    EXPECT_EQ(task_->starts, (std::vector<std::wstring>{Course(0).Path, Course(1).Path}));
  }
}

// Recording silences the dialogs but not the work: the link, the QR picture and the saved list
// still come, and the queue moves on to 乙. Its failure ends at Status 2 without waiting for an
// answer.
TEST_F(PublisherTest, WhileRecordingASuccessShowsNothingAndAFailureAsksNothing) {
  recording_ = true;
  Command(0);
  Command(1);
  EXPECT_EQ(publisher_->OnUploadComplete(task_->End(TS_DONE, L"https://share.example/cloud/r")), 0);
  EXPECT_EQ(Course(0).Status, 3);
  EXPECT_EQ(qr_.size(), 1u);
  EXPECT_EQ(saves_, 1);
  EXPECT_TRUE(shared_.empty());
  EXPECT_EQ(publisher_->OnUploadComplete(task_->End(TS_FAILED)), 0);
  EXPECT_EQ(Course(1).Status, 2);
  EXPECT_EQ(questions_, 0);
  EXPECT_TRUE(messages_.empty());
  EXPECT_TRUE(publisher_->Queue().empty());
}

TEST_F(PublisherTest, TheCommandsRefusals) {
  // Nobody logged in: the login dialog, and nothing when it ends without a login.
  client_.reset();
  Command(0);
  EXPECT_EQ(loginDialogs_, 1);
  EXPECT_EQ(Course(0).Status, 0);
  EXPECT_TRUE(task_->starts.empty());
  // A login in the dialog goes on to publish.
  loginGives_ = true;
  // The same command carries on once the login succeeds; the user need not repeat it.
  Command(0);
  EXPECT_EQ(Course(0).Status, 1);
  // A missing folder, a name that may not become a folder name.
  AddCourse(L"不在了", false);
  // These take indexes 4 and 5, after the course without a folder at 3.
  AddCourse(L"a/b");
  AddCourse(L"百分%");
  Command(3);
  Command(4);
  Command(5);
  EXPECT_EQ(messages_, (std::vector<std::wstring>{L"警告: 该课程不存在，请删除该课程",
                                                  std::wstring(L"提示: ") + kSpecialCharacterMessage,
                                                  std::wstring(L"提示: ") + kSpecialCharacterMessage}));
  for (int i : {3, 4, 5}) EXPECT_EQ(Course(i).Status, 0);
  // Published: the share dialog, or the message when there is no link; the event either way.
  messages_.clear();
  // Set directly, without an upload, so that 丙 can be published and yet have no link.
  Course(1).Status = Course(2).Status = 3;
  Course(1).PublishURL = L"https://share.example/cloud/p";
  Command(1);
  Command(2);
  EXPECT_EQ(shared_, std::vector<std::wstring>{L"乙"});
  EXPECT_EQ(messages_, std::vector<std::wstring>{L"错误: 无法获取发布链接"});
  EXPECT_EQ(std::count(events_.begin(), events_.end(), L"share 乙"), 1);
  EXPECT_EQ(std::count(events_.begin(), events_.end(), L"share 丙"), 1);
}

TEST_F(PublisherTest, AFailedStartMarksTheCourseAndWithoutALoginTheQueueIsBrokenOff) {
  task_->startWorks = false;
  Command(0);
  // A start that fails at once ends like a given-up upload: Status 2, and the course leaves the
  // queue.
  EXPECT_EQ(Course(0).Status, 2);
  EXPECT_TRUE(publisher_->Queue().empty());
  task_->startWorks = true;

  // Nobody to upload them for, with no client or one that is not logged in: no row waits for ever.
  for (bool withClient : {false, true}) {
    SCOPED_TRACE(withClient);
    // The second client exists but has no token, so the publisher must check the login and not
    // just the pointer.
    client_ = withClient ? std::make_shared<TavixYunApi>(CloudService{}, "teacher", "digest") : nullptr;
    for (int i : {1, 2}) {
      // The queue is filled directly because Command() with no client would open the login dialog
      // first. Status 1 is set by hand to stand for a waiting row.
      Course(i).Status = 1;
      publisher_->AddCourseUpload(Course(i));
    }
    publisher_->AddCourseUpload(Course(1));  // queued once
    EXPECT_EQ(publisher_->Queue().size(), 2u);
    EXPECT_EQ(publisher_->StartUpload(), -1);
    EXPECT_TRUE(publisher_->Queue().empty());
    for (int i : {1, 2}) EXPECT_EQ(Course(i).Status, 2);
    // Still empty over the whole test, since the refused start at the top was never recorded.
    EXPECT_TRUE(task_->starts.empty());
  }
  client_ = LoggedInClient();
  Command(1);  // published again
  EXPECT_EQ(task_->starts, std::vector<std::wstring>{Course(1).Path});

  publisher_->StopAllUploads();
  EXPECT_TRUE(publisher_->Queue().empty());
  EXPECT_EQ(task_->stops, std::vector<std::wstring>{Course(1).Path});
}

// Only the running course needs a stop, but each queued course returns to Status 0 and gets its
// own cancelShare event.
TEST_F(PublisherTest, CancellingAllStopsTheUploadAndTakesEveryCourseOut) {
  for (int i : {0, 1}) Command(i);
  Course(2).Status = 3;
  // Drops the startShare events of the two commands, so that the comparison below sees
  // cancellations only.
  events_.clear();
  publisher_->CancelAll();
  EXPECT_EQ(task_->stops, std::vector<std::wstring>{Course(0).Path});
  EXPECT_TRUE(publisher_->Queue().empty());
  EXPECT_EQ(Course(0).Status, 0);
  EXPECT_EQ(Course(1).Status, 0);
  EXPECT_EQ(Course(2).Status, 3);  // not in the queue: as it was
  EXPECT_EQ(events_, (std::vector<std::wstring>{L"cancelShare 甲", L"cancelShare 乙"}));
  // The stopped run's end starts nothing.
  EXPECT_EQ(publisher_->OnUploadComplete(task_->End(TS_STOPPING)), 0);
  EXPECT_EQ(task_->starts.size(), 1u);
  // An empty queue stops nothing.
  publisher_->CancelAll();
  EXPECT_EQ(task_->stops.size(), 1u);
}

// The numbered folder and all that lies below it are cut off, and a path that already is the
// course folder comes back unchanged.
TEST(CourseFolders, APathInsideACourseGivesTheCourse) {
  EXPECT_EQ(GetCourseFolderFromPath(L"/c/课/001/data/video.mp4"), L"/c/课");
  EXPECT_EQ(GetCourseFolderFromPath(L"/c/课/001/TavixFlash/data/x"), L"/c/课");
  EXPECT_EQ(GetCourseFolderFromPath(L"/c/课"), L"/c/课");
}

// zbarimg's reading of a picture, or empty.
std::string Decode(const fs::path& picture) {
  // The shell runs this line, so the single quotes keep spaces in the path together and the path
  // itself must hold no single quote. --raw leaves out the symbol type that zbarimg otherwise
  // prints before the text.
  const std::string command = "zbarimg --raw -q '" + picture.string() + "'";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string text;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
  ::pclose(pipe);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  // The exit status is not looked at: a missing zbarimg and an unreadable picture both end as
  // empty text, which then fails the comparison in the test.
  return text;
}

TEST(QrPicture, TheLinkComesBackFromThePictureGivenAWhiteBorder) {
  const fs::path folder = FreshTestFolder("qr_");
  // The punctuation at the end is there to show that such characters come back exactly.
  const std::string link = "https://share.cloud.tavix.example/cloud/Ab-9_x.~z";
  const fs::path bmp = folder / "qrcode.bmp";
  ASSERT_EQ(QRCodeToBmp(link.c_str(), bmp.c_str(), 4, 0), 0);
  QImage symbol;
  ASSERT_TRUE(symbol.load(QString::fromStdString(bmp.string()), "BMP"));
  // A QR symbol has a dark finder pattern in its top left corner, so a black first pixel means
  // that no margin was drawn.
  EXPECT_EQ(symbol.pixelColor(0, 0), QColor(Qt::black));  // the file itself has no border
  // 32 more pixels each way give 16 on every side once the symbol is drawn at (16, 16). Readers
  // need this quiet zone to find the symbol.
  QImage framed(symbol.width() + 32, symbol.height() + 32, QImage::Format_RGB32);
  // A new QImage has undefined pixels, so the border must be filled before drawing.
  framed.fill(Qt::white);
  // The temporary painter is destroyed at the end of this statement, so painting has finished
  // before the image is saved.
  QPainter(&framed).drawImage(16, 16, symbol);
  const fs::path png = folder / "framed.png";
  ASSERT_TRUE(framed.save(QString::fromStdString(png.string()), "PNG"));
  EXPECT_EQ(Decode(png), link);
}

}  // namespace
