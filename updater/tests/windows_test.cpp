// The notice and the download window offscreen, against the TLS fake service and a program
// folder of the test's own; message boxes are answered through the hook.
#include "ChatEdit.h"
#include "DownloadDlg.h"
#include "MainDlg.h"
#include "MsgDlg.h"
#include "Texts.h"
#include "updater_names.h"

#include <QApplication>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <signal.h>

#include <array>
#include <functional>

#include "ZipFixture.h"
#include "platform/process.h"
#include "platform/text.h"
#include "updatecheck/FailedUpdate.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/named_ids.h"
#include "program_fixture.h"
#include "service_fixture.h"

using namespace std::chrono_literals;
using namespace platform::ui;
using namespace program_fixture;
using fakeservice::Reply;
using fakeservice::StreamedReply;

namespace {

// Drives CMainDlg and CDownloadDlg through their modal loops with simulated clicks and checks the
// texts shown, the result codes and what is left on disk. UpdaterWindowTest records message boxes
// and answers them in code; DownloadWindowTest adds a program folder and packages served by the
// fake service. In the download tests RunModal polls the dialog or the service from a timer and
// clicks when the awaited point is reached; the notice tests act from a single-shot timer. Timers
// and callbacks have to be set before DoModal, which blocks until the dialog ends.
void Click(Element* e) {
  // A failed ASSERT returns from this helper alone; the caller goes on, and a dialog left
  // unclicked then stays open.
  ASSERT_NE(e, nullptr);
  QTest::mouseClick(e, Qt::LeftButton, Qt::NoModifier, e->rect().center());
}

// Runs `dlg` modally; `step` is called every few milliseconds inside its loop until it says it
// is done. A safety bound ends a run that hangs.
int RunModal(HostDialog& dlg, const std::function<bool()>& step) {
  // The timer lives on this stack frame and fires only while an event loop runs, which DoModal
  // provides. step therefore runs on the window's own thread and may touch its controls directly.
  QTimer timer;
  timer.setInterval(5);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (step()) timer.stop();
  });
  timer.start();
  // With dlg as context the shot is dropped when the dialog is destroyed, so a run that ended
  // early leaves no callback holding a dead reference.
  QTimer::singleShot(60000, &dlg, [&] {
    ADD_FAILURE() << "the dialog did not end";
    dlg.EndDialog(IDCANCEL);
  });
  return dlg.DoModal();
}

class UpdaterWindowTest : public TrustedServiceTest {
 protected:
  static void SetUpTestSuite() {
    // QApplication keeps references to argc and argv for its whole life, so they have to be static
    // rather than locals of this function.
    static int argc = 1;
    static char name[] = "updater_windows_test";
    static char* argv[] = {name, nullptr};
    // The derived fixture inherits this function, so it runs once per suite in the same process.
    // Qt allows one application object, and the check keeps the first one together with its
    // registered controls.
    if (!QApplication::instance()) {
      new QApplication(argc, argv);
      SetupApplication();
      SetNamedIds(R::kNamedIds);
      RegisterUpdaterControls();
    }
  }
  void SetUp() override {
    TrustedServiceTest::SetUp();
    ASSERT_TRUE(LoadProgramResources(":/PatchFetch"));
    // The box is recorded first and onBox_ runs before the answer is returned, so a callback sees
    // the dialog exactly as it stands while the user would be reading the box.
    SetMsgDlgHook([this](const MsgDlgRequest& r) {
      boxes_.push_back(r);
      if (onBox_) onBox_(r);
      return answers_.empty() ? IDOK : std::exchange(answers_, {}).front();
    });
  }
  void TearDown() override {
    // The hook captures this and has to go before the fixture does.
    SetMsgDlgHook({});
    TrustedServiceTest::TearDown();
  }
  std::vector<std::wstring> BoxTexts() const {
    std::vector<std::wstring> texts;
    for (const MsgDlgRequest& r : boxes_) texts.push_back(r.content);
    return texts;
  }

  std::vector<MsgDlgRequest> boxes_;
  std::vector<int> answers_;  // the next answer first; OK once they are used up
  std::function<void(const MsgDlgRequest&)> onBox_;
};

// version and app_version differ on purpose, so a test can tell which of them was shown and which
// was handed on. desc carries a tag and an entity to show whether the text is read as markup.
UpdInfo SampleInfo(bool force) {
  UpdInfo info;
  info.title = L"Vorek专业版";
  info.version = L"V2.1.0 正式版";  // shown only
  info.app_version = L"2.1.0.7";
  info.time = L"2026-03-01";
  info.size = L"86MB";
  info.desc = L"<b>粗体</b> &amp; 链接\n第二行";
  info.url = L"https://dl.example/更新.zip";
  info.exepath = L"/opt/tavix/StudioConsole";
  info.is_force = force;
  return info;
}

}  // namespace

TEST_F(UpdaterWindowTest, TheNoticeShowsTheHandOffAsPlainTextAndItsButtonsByForce) {
  struct Case {
    bool force;
    const char* button;
    int result;
    bool downloads;
  };
  // There is no forced row for btn_cancel because that button is hidden then; btn_close still lets
  // the user leave without a download.
  const Case cases[] = {
      {false, "btn_cancel", IDCANCEL, false},
      {false, "btn_close", IDCANCEL, false},
      {false, "btn_ok", IDOK, true},
      {true, "btn_close", IDCANCEL, false},
      {true, "btn_ok", IDOK, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.button) + (c.force ? " forced" : ""));
    CMainDlg notice(SampleInfo(c.force), "/opt/tavix/StudioConsole");
    std::vector<std::array<std::string, 3>> runs;
    bool hiddenWhileDownloading = false;
    // Takes the place of the real download, so btn_ok only records its arguments here. Visibility
    // is sampled inside the call, since the notice is closed by the time DoModal returns.
    notice.SetDownloadRunner([&](const std::string& url, const std::string& program, const std::string& version) {
      runs.push_back({url, program, version});
      hiddenWhileDownloading = !notice.isVisible();
    });
    // Queued with no delay, this runs as soon as DoModal starts processing events, when the
    // controls can be measured and clicked.
    QTimer::singleShot(0, [&] {
      auto* view = notice.FindChildByName2<SChatEdit>("re_content");
      ASSERT_NE(view, nullptr);
      EXPECT_EQ(view->PlainText(), QString::fromStdWString(
                                       L"Vorek专业版V2.1.0 正式版\n发布日期：2026-03-01  大小：86MB\n"
                                       L"更新日志：\n<b>粗体</b> &amp; 链接\n第二行"));
      QTextCursor cursor(view->TextEdit()->document());
      // charFormat describes the character before the cursor, so position 1 reads the first
      // character of the title and the end position reads the last one of the description.
      cursor.setPosition(1);
      EXPECT_EQ(cursor.charFormat().font().pixelSize(), 30);
      cursor.movePosition(QTextCursor::End);
      EXPECT_EQ(cursor.charFormat().font().pixelSize(), 18);
      Element* ok = notice.FindChildByName("btn_ok");
      Element* cancel = notice.FindChildByName("btn_cancel");
      EXPECT_EQ(cancel->isVisible(), !c.force);
      // Unforced, btn_ok takes 264 of the 530 pixels of the row beside btn_cancel; with btn_cancel
      // hidden it takes the full width.
      EXPECT_EQ(ok->geometry(), c.force ? QRect(0, 265, 530, 57) : QRect(0, 265, 264, 57));
      Click(notice.FindChildByName(c.button));
    });
    EXPECT_EQ(notice.DoModal(), c.result);
    if (c.downloads) {
      ASSERT_EQ(runs.size(), 1u);
      EXPECT_EQ(runs[0][0], "https://dl.example/更新.zip");
      EXPECT_EQ(runs[0][1], "/opt/tavix/StudioConsole");
      EXPECT_EQ(runs[0][2], "2.1.0.7");  // the page's dotted version, not the text shown
      EXPECT_TRUE(hiddenWhileDownloading);
    } else {
      EXPECT_TRUE(runs.empty());
    }
  }
}

// An update of this version that failed before is offered again, compulsory still, with why.
TEST_F(UpdaterWindowTest, TheNoticeTellsWhyThisVersionFailedBefore) {
  const struct {
    const char* what;
    std::optional<FailedUpdate> failed;
    const wchar_t* told;
  } cases[] = {
      {"this version failed", FailedUpdate{"2.1.0.7", "磁盘空间不足，无法安装更新"}, L"\n\n上次未能安装：磁盘空间不足，无法安装更新"},
      {"another version failed", FailedUpdate{"2.1.0.6", "下载不完整，请稍后重试"}, L""},
      {"nothing failed", std::nullopt, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The record is kept under the program's name outside the dialog, so one left by an earlier
    // case or test would change the text. The call after the loop clears it for later tests.
    ForgetFailedUpdate("StudioConsole");
    if (c.failed) RecordFailedUpdate("StudioConsole", *c.failed);
    CMainDlg notice(SampleInfo(true), "/opt/tavix/StudioConsole");
    QTimer::singleShot(0, [&] {
      auto* view = notice.FindChildByName2<SChatEdit>("re_content");
      ASSERT_NE(view, nullptr);
      EXPECT_TRUE(view->PlainText().endsWith(QString::fromStdWString(L"第二行" + std::wstring(c.told))))
          << view->PlainText().toStdString();
      EXPECT_FALSE(notice.FindChildByName("btn_cancel")->isVisible());
      Click(notice.FindChildByName("btn_close"));
    });
    notice.DoModal();
  }
  ForgetFailedUpdate("StudioConsole");
}

namespace {

class DownloadWindowTest : public UpdaterWindowTest {
 protected:
  void SetUp() override {
    UpdaterWindowTest::SetUp();
    FreshProgramFolder();
  }
  // A program folder of its own for each case of a table.
  void FreshProgramFolder() {
    base_ = NewBase("window-");
    program_ = MakeProgramFolder(base_);
    folder_ = FolderOf(program_);
    boxes_.clear();
  }
  // The old program as a running process: the platform test helper in StudioConsole's place.
  platform::ChildProcess StartOldProgram() {
    // copy_file without an overwrite option fails on an existing target, so the fixture's file has
    // to go first. This changes the folder, so a snapshot meant as the old state has to be taken
    // after this call.
    fs::remove(program_);
    fs::copy_file(TEST_HELPER, program_);
    fs::permissions(program_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    return platform::ChildProcess::Start(program_, {"sleep"});
  }
  // The package is written beside the program folder, not in it, so it does not show up in
  // snapshots. The service gets the bytes, and the returned address is complete.
  std::string Serve(const std::string& path, const std::vector<zipfixture::Entry>& entries) {
    EXPECT_TRUE(zipfixture::WritePackage(base_ + "/served.zip", entries));
    StreamedReply reply;
    reply.body = platform::ReadFile(base_ + "/served.zip").value_or("");
    tls_.SetStreamedReply(path, reply);
    return tls_.baseUrl() + path;
  }
  InstallLimits install_{{}, std::chrono::milliseconds(2000)};
  const UpdateVersions versions_{zipfixture::kSmallProgramVersion, "1.0.0.0"};
  std::string base_, program_, folder_;
};

// The name has to exist, as the result is used unchecked. Qt reports a control as visible only
// while its window is shown, so ask from inside the modal loop.
bool Shown(HostWindow& dlg, const char* name) { return dlg.FindChildByName(name)->isVisible(); }
QString TextOf(HostWindow& dlg, const char* name) { return dlg.FindChildByName(name)->GetWindowText(); }

}  // namespace

TEST_F(DownloadWindowTest, AGoodPackageClosesTheProgramSwapsTheFolderAndOffersTheNewOne) {
  for (const char* button : {"btn_run", "btn_close1"}) {
    SCOPED_TRACE(button);
    FreshProgramFolder();
    platform::ChildProcess running = StartOldProgram();
    ASSERT_TRUE(running.started());
    const auto old = Snapshot(folder_);
    const std::string url = Serve("/pkg/vorek-2.1.zip", zipfixture::SmallProgramFolder("new"));
    // An earlier failure is planted so that its absence at the end shows that a successful install
    // removes it.
    RecordFailedUpdate("StudioConsole", {versions_.announced, "下载不完整，请稍后重试"});
    CDownloadDlg dlg(url, program_, versions_, {}, install_);
    bool inputOffAtBox = false, runningAtBox = false;
    QString textAtBox;
    // Set again in each round because it captures that round's locals. It only stores what it
    // sees; the checks follow once the dialog has ended.
    onBox_ = [&](const MsgDlgRequest&) {
      inputOffAtBox = !dlg.Root()->isEnabled();
      runningAtBox = running.running();
      textAtBox = TextOf(dlg, "percent_text");
    };
    const int result = RunModal(dlg, [&] {
      // The states on the way are passed over by returning false. Once installed, the progress
      // controls have given way to btn_run and input is on again.
      if (dlg.state() != CDownloadDlg::State::kInstalled) return false;
      EXPECT_TRUE(Shown(dlg, "btn_run"));
      EXPECT_FALSE(Shown(dlg, "percent_text"));
      EXPECT_FALSE(Shown(dlg, "progress_bar"));
      EXPECT_TRUE(dlg.Root()->isEnabled());
      Click(dlg.FindChildByName(button));
      return true;
    });
    EXPECT_EQ(result, std::string(button) == "btn_run" ? IDOK : IDCANCEL);

    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].content, texts::kProgramRunning);
    EXPECT_EQ(boxes_[0].caption, texts::kCaptionTip);
    EXPECT_TRUE(runningAtBox) << "closed before the teacher was told";
    EXPECT_TRUE(inputOffAtBox);
    EXPECT_EQ(textAtBox, QString::fromStdWString(texts::kInstalling));
    // 128 + SIGTERM is 143, which tells an end by that signal from a normal exit of the helper.
    EXPECT_EQ(running.Wait(5s), 128 + SIGTERM);

    EXPECT_EQ(platform::ReadFile(folder_ + "/version.txt"), "new\n");
    // The replaced folder has to survive whole under the .previous name, with the same entries,
    // permissions and bytes as before the update.
    EXPECT_EQ(Snapshot(folder_ + ".previous"), old);
    EXPECT_FALSE(ReadFailedUpdate("StudioConsole")) << "an earlier failure still counts";
    EXPECT_FALSE(fs::exists(fs::path(dlg.PackagePath()).parent_path())) << "download folder left";
    if (std::string(button) == "btn_run") {
      std::optional<std::string> started;
      // The new program starts on its own time after the dialog ends, so its file is polled for,
      // up to 1000 times 5 ms.
      for (int i = 0; i < 1000 && !(started = platform::ReadFile(folder_ + "/started.txt")); ++i)
        std::this_thread::sleep_for(5ms);
      EXPECT_EQ(started, "new started\n");
    } else {
      // Absence cannot be polled for, so a program started by mistake gets a short while to leave
      // its file.
      std::this_thread::sleep_for(100ms);
      EXPECT_FALSE(fs::exists(folder_ + "/started.txt")) << "closing started the program";
    }
  }
}

TEST_F(DownloadWindowTest, ABadPackageClosesNothingAndChangesNothing) {
  struct Case {
    const char* what;
    std::vector<zipfixture::Entry> entries;
    // Rows that give no message expect this one; the older version names its own.
    std::wstring message = texts::kBadPackage;
  };
  std::vector<zipfixture::Entry> leaving = zipfixture::SmallProgramFolder("new");
  // Seen from the program folder, ../x is base_/x, the path checked for after the run.
  leaving.push_back(zipfixture::File("../x", "planted"));
  std::vector<zipfixture::Entry> noProgram = zipfixture::SmallProgramFolder("new");
  noProgram.erase(noProgram.begin());  // StudioConsole
  const Case cases[] = {
      {"a name leaving the folder", leaving},
      {"no program", noProgram},
      {"an older version", zipfixture::SmallProgramFolder("new", "0.9.0.0"),
       texts::WrongVersion(L"0.9.0.0", L"2.0.0.0")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreshProgramFolder();
    // Ensures that the record read after the run was written by this case.
    ForgetFailedUpdate("StudioConsole");
    platform::ChildProcess running = StartOldProgram();
    const auto old = Snapshot(folder_);
    CDownloadDlg dlg(Serve("/pkg/bad.zip", c.entries), program_, versions_, {}, install_);
    const int result = RunModal(dlg, [&] {
      if (dlg.state() != CDownloadDlg::State::kFailed) return false;
      EXPECT_TRUE(dlg.Root()->isEnabled());
      EXPECT_EQ(TextOf(dlg, "percent_text"), QString::fromStdWString(c.message));
      Click(dlg.FindChildByName("btn_close1"));
      return true;
    });
    EXPECT_EQ(result, IDCANCEL);
    // Exactly one box also shows that the user was not told to expect the program to be closed.
    EXPECT_EQ(BoxTexts(), std::vector<std::wstring>{c.message});
    // Kept, so the console does not close for this update at its next start.
    const std::optional<FailedUpdate> failed = ReadFailedUpdate("StudioConsole");
    // Without a record the text "none kept" is compared, so the check fails readably instead of
    // reading an empty optional.
    EXPECT_EQ(failed ? failed->version : "none kept", versions_.announced);
    EXPECT_EQ(failed ? failed->reason : "none kept", platform::ToUtf8(c.message));
    EXPECT_EQ(boxes_[0].caption, texts::kCaptionError);
    EXPECT_TRUE(running.running());
    EXPECT_EQ(Snapshot(folder_), old);
    EXPECT_FALSE(fs::exists(folder_ + ".previous"));
    EXPECT_FALSE(fs::exists(base_ + "/x"));
    EXPECT_FALSE(fs::exists(fs::path(dlg.PackagePath()).parent_path()));
    // The rejected package left the old program running, so the test has to end it.
    running.Terminate();
  }
}

TEST_F(DownloadWindowTest, ADownloadThatCannotStartOrFailsSaysSoAndClosesAtOnce) {
  struct Case {
    const char* what;
    // A function rather than a string, because several rows set up the service's reply as they
    // build the address. It is called inside the loop, just before the dialog is made.
    std::function<std::string()> url;
    const wchar_t* message;
    bool asks;  // the service got a request
  };
  const Case cases[] = {
      {"http address", [&] { return plain_.baseUrl() + "/pkg/a.zip"; }, texts::kAddressRefused, false},
      {"empty address", [] { return std::string(); }, texts::kCannotStart, false},
      {"a name with a slash", [&] { return tls_.baseUrl() + "/pkg/a%2Fb.zip"; }, texts::kWriteFailed, false},
      {"404", [&] { return tls_.baseUrl() + "/pkg/missing.zip"; }, texts::kCannotStart, true},
      {"404 with a page",
       [&] {
         tls_.SetReply("/pkg/gone.zip", Reply{404, std::string(64 * 1024, 'x'), "text/html", {}, {}});
         return tls_.baseUrl() + "/pkg/gone.zip";
       },
       texts::kCannotStart, true},
      {"a redirect to http",
       [&] {
         tls_.SetReply("/pkg/moved.zip", Reply{302, "", "text/plain", {{"Location", plain_.baseUrl() + "/pkg/a.zip"}}, {}});
         return tls_.baseUrl() + "/pkg/moved.zip";
       },
       texts::kAddressRefused, true},
      {"another host's certificate",
       [&] {
         tls_.SetStreamedReply("/pkg/a.zip", StreamedReply{});
         // Same port, but under a host name the certificate does not cover. The handshake fails
         // before a request is sent, hence asks is false.
         return "https://localhost:" + std::to_string(tls_.port()) + "/pkg/a.zip";
       },
       texts::kCertificateFailed, false},
      {"cut short",
       [&] {
         StreamedReply half;
         half.body = Body(64 * 1024);
         // Only 100 of the 65,536 bytes are sent.
         half.sendBytes = 100;
         tls_.SetStreamedReply("/pkg/half.zip", half);
         return tls_.baseUrl() + "/pkg/half.zip";
       },
       texts::kCutShort, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreshProgramFolder();
    const std::size_t before = tls_.Requests().size();
    CDownloadDlg dlg(c.url(), program_, versions_, {}, install_);
    bool folderGoneAtBox = false;
    onBox_ = [&](const MsgDlgRequest&) {
      // Looked at while the box is open: the download folder is already gone before the user
      // answers. An empty path means there is no package file to look for.
      folderGoneAtBox = dlg.PackagePath().empty() || !fs::exists(fs::path(dlg.PackagePath()).parent_path());
    };
    const int result = RunModal(dlg, [&] {
      if (dlg.state() != CDownloadDlg::State::kFailed) return false;
      // The reason, never a percentage of what was not the package.
      EXPECT_EQ(TextOf(dlg, "percent_text"), QString::fromStdWString(c.message));
      EXPECT_EQ(dlg.FindChildByName2<Progress>("progress_bar")->Value(), 0);
      Click(dlg.FindChildByName("btn_close1"));
      return true;
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(BoxTexts(), std::vector<std::wstring>{c.message});
    EXPECT_EQ(boxes_[0].caption, texts::kCaptionError);
    EXPECT_TRUE(folderGoneAtBox);
    // The service is shared by the rows and its request list keeps growing, so the count from
    // before this row is the baseline.
    EXPECT_EQ(tls_.Requests().size() > before, c.asks);
  }
  // Covers both the plain http address and the redirect: the refusal has to come before a
  // connection is used for a request, not after.
  EXPECT_TRUE(plain_.Requests().empty());
  EXPECT_EQ(platform::ReadFile(folder_ + "/version.txt"), "old\n");
}

TEST_F(DownloadWindowTest, QuittingWhileBusyAsksAndCancelLetsItGoOn) {
  StreamedReply stalling;
  stalling.body = Body(200 * 1024);
  // The service stops after 50 of the 200 KiB, so the download stays busy for as long as the two
  // clicks need.
  stalling.stallAfter = 50 * 1024;
  tls_.SetStreamedReply("/pkg/stall.zip", stalling);
  CDownloadDlg dlg(tls_.baseUrl() + "/pkg/stall.zip", program_, versions_, {}, install_);  // stall limit 60 s
  int clicks = 0;
  std::chrono::steady_clock::time_point quitAt;
  const int result = RunModal(dlg, [&] {
    if (tls_.RequestsTo("/pkg/stall.zip").empty()) return false;
    // The first click is answered with cancel and the step returns, so the checks below run on a
    // later tick, when the dialog has had time to react to that answer.
    if (clicks == 0) {
      answers_ = {IDCANCEL};
      Click(dlg.FindChildByName("btn_close1"));
      ++clicks;
      return false;
    }
    EXPECT_TRUE(dlg.IsRunning());
    EXPECT_EQ(dlg.state(), CDownloadDlg::State::kDownloading);
    answers_ = {IDOK};
    quitAt = std::chrono::steady_clock::now();
    Click(dlg.FindChildByName("btn_close1"));
    return true;
  });
  EXPECT_EQ(result, IDCANCEL);
  // Well below the 60 s stall limit, so quitting has to break off the waiting transfer instead of
  // sitting it out.
  EXPECT_LT(std::chrono::steady_clock::now() - quitAt, 5s);
  ASSERT_EQ(BoxTexts(), (std::vector<std::wstring>{texts::kQuitWhileBusy, texts::kQuitWhileBusy}));
  EXPECT_EQ(boxes_[0].caption, texts::kCaptionQuit);
  EXPECT_EQ(boxes_[0].type, 1);
  EXPECT_EQ(platform::ReadFile(folder_ + "/version.txt"), "old\n");
}

TEST_F(DownloadWindowTest, ADownloadThatEndsWhileTheQuitQuestionIsOpenWaitsForTheAnswer) {
  for (const int answer : {IDCANCEL, IDOK}) {
    SCOPED_TRACE(answer == IDOK ? "quit" : "go on");
    FreshProgramFolder();
    const auto old = Snapshot(folder_);
    EXPECT_TRUE(zipfixture::WritePackage(base_ + "/served.zip", zipfixture::SmallProgramFolder("new")));
    StreamedReply reply;
    reply.body = platform::ReadFile(base_ + "/served.zip").value_or("");
    // Small delayed pieces stretch the transfer, so that the click comes while it is still under
    // way.
    reply.pieceBytes = 1024;
    reply.pieceDelay = 5ms;
    tls_.SetStreamedReply("/pkg/slow.zip", reply);
    CDownloadDlg dlg(tls_.baseUrl() + "/pkg/slow.zip", program_, versions_, {}, install_);
    bool endedDuringQuestion = false;
    onBox_ = [&](const MsgDlgRequest& r) {
      if (r.content != texts::kQuitWhileBusy) return;
      // The download completes while the teacher thinks about the question.
      const QString done = QString::fromStdWString(texts::ProgressText(100));
      // The hook replaces the box and with it the box's event loop, so events are pumped here by
      // hand; otherwise the progress text would stand still. The bound is 3000 rounds of at least
      // 1 ms.
      for (int i = 0; i < 3000 && TextOf(dlg, "percent_text") != done; ++i) {
        QApplication::processEvents();
        std::this_thread::sleep_for(1ms);
      }
      for (int i = 0; i < 10; ++i) QApplication::processEvents();  // the end message behind it
      endedDuringQuestion = TextOf(dlg, "percent_text") == done;
      // The finished download has to be held back: installing now would change the folder before
      // the user has decided whether to quit.
      EXPECT_EQ(dlg.state(), CDownloadDlg::State::kDownloading) << "installing while asked";
    };
    bool asked = false;
    const int result = RunModal(dlg, [&] {
      if (!asked && !tls_.RequestsTo("/pkg/slow.zip").empty()) {
        asked = true;
        answers_ = {answer};
        Click(dlg.FindChildByName("btn_close1"));
        // After a quit the dialog ends and there is nothing more to step through. After going on,
        // the step keeps running until the held package is installed and then closes the window,
        // so both rounds return IDCANCEL.
        return answer == IDOK;
      }
      if (dlg.state() != CDownloadDlg::State::kInstalled) return false;
      Click(dlg.FindChildByName("btn_close1"));
      return true;
    });
    EXPECT_TRUE(endedDuringQuestion);
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(BoxTexts().front(), texts::kQuitWhileBusy);
    if (answer == IDOK) {
      // Quitting shows no further box and leaves the folder as it was, although the whole package
      // had arrived.
      EXPECT_EQ(boxes_.size(), 1u);
      EXPECT_EQ(Snapshot(folder_), old);
    } else {
      EXPECT_EQ(platform::ReadFile(folder_ + "/version.txt"), "new\n");
    }
    EXPECT_FALSE(fs::exists(fs::path(dlg.PackagePath()).parent_path()));
  }
}
