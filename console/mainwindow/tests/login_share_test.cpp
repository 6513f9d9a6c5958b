// The login through the main window and its dialog against the played cloud service, the saved
// login at the next start, the logout; and the share dialog offscreen.
#include "mainwindow_fixture.h"

#include "CloudFixture.h"
#include "CloudLogin.h"
#include "LoginDlg.h"
#include "MainDlg.h"
#include "SavedLogins.h"
#include "ShareLinks.h"
#include "ShareViewDlg.h"
#include "UsageEvents.h"

#include "TestFolder.h"
#include "foundation/Config.h"
#include "foundation/QRCode.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "controls/tip_controls.h"
#include "platform/ui/controls.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QLineEdit>

#include <filesystem>
#include <fstream>

using namespace platform::ui;
namespace fs = std::filesystem;

namespace {

// Runs the real main window and login dialog against a played cloud service, then checks the share
// dialog and its address helpers. LoginTest::Open() stands for a program start: it destroys the
// old window and builds a new one, while the service, the saved logins and the recorded events
// live on. LoginThroughDialog() takes the user's way and LogIn() skips the dialog. Modal dialogs
// block the click that opens them, so their steps are handed to WhenModal first. Tests about
// overlapping logins first wait until the service has the request, then act.
const std::wstring kTeacher = platform::FromUtf8(kUser);
const std::wstring kPassword = L"教师 password";  // CloudFixture's user has its digest

// The login dialog on the screen, if any.
SLoginDlg* ShownLoginDlg() {
  // A dialog that exists but is hidden doesn't count, so null also tells a test that the dialog
  // has been closed.
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* dlg = dynamic_cast<SLoginDlg*>(widget); dlg && dlg->isVisible()) return dlg;
  return nullptr;
}

// Holds one service and one main window per test. What the window reports through its seams is
// collected in the members below, where the tests read it.
class LoginTest : public MainWindowGuiTest {
 protected:
  void SetUp() override {
    MainWindowGuiTest::SetUp();
    // A login saved by an earlier test would otherwise log the first Open() in by itself.
    fs::remove_all(platform::UserDataFolder() + "User");
    // Guards the shared teacher name and is held to the end of SetUp.
    std::lock_guard lock(ConfigMutex());
    g_strTeacherName.clear();
  }
  void TearDown() override {
    // The window goes first: its seams write to menus_ and events_, which are declared after main_
    // and would otherwise be destroyed before it.
    main_.reset();
    MainWindowGuiTest::TearDown();
  }

  // A main window whose login goes to the played service and whose login dialog gets
  // `name` and `password` and OK; it stays open (then cancelled) when the login fails.
  void Open() {
    // The old window must be gone before its successor starts, as with a real restart; this is
    // also what ends a login still running in it.
    main_.reset();
    CMainDlg::Seams seams;
    seams.registerTitle = false;
    seams.quit = [] {};
    seams.registerAddin = [] {};
    // Returns at once with menuChoice_ instead of showing a menu, and notes which layout was asked
    // for.
    seams.chooseMenu = [this](std::wstring_view layout, const QPoint&, QWidget*) {
      menus_.emplace_back(layout);
      return menuChoice_;
    };
    // Code and course are joined by a space, so an event without a course ends in one, as in
    // "login ".
    seams.recordEvent = [this](const UsageEvent& event, const std::wstring& course) {
      events_.push_back(std::wstring(event.code) + L" " + course);
    };
    seams.cloudService = [this] { return cloud_.Service(); };
    // Keeps a copy, which holds the course as it was when the share dialog would have opened.
    seams.showShare = [this](const CourseRecord& course) { shares_.push_back(course); };
    // Nothing writes a marker into this fresh folder, so no start counts as the first after an
    // installation.
    const fs::path folder = FreshTestFolder("login_");
    seams.freshInstallMarker = (folder / "FreshInstall").string();
    seams.freshInstallRecord = (folder / "FreshInstall.consumed").string();
    main_ = std::make_unique<CMainDlg>(std::move(seams));
    ASSERT_TRUE(main_->Create());
    main_->show();
    Settle();
  }
  // Runs the login dialog from the caption's button with this input.
  void LoginThroughDialog(const QString& name, const QString& password, bool expectEnd) {
    auto& boxes = RecordMessageBoxes(1);
    boxes.clear();
    bool ended = false;
    // Has to be set up before the click on btn_login below, because that click doesn't return
    // until the dialog is closed.
    WhenModal([&] {
      SLoginDlg* dlg = ShownLoginDlg();
      ASSERT_NE(dlg, nullptr);
      dlg->FindChildByName2<ComboBox>("combobox_username")->SetWindowText(name);
      dlg->FindChildByName("edit_password")->SetWindowText(password);
      ClickElement(dlg->FindChildByName("btn_ok"));
      // A login that works closes the dialog itself, so nothing is left to click.
      if (expectEnd) return;
      // The dialog waits with its buttons off, then stays open after the failure.
      EXPECT_FALSE(dlg->FindChildByName("btn_ok")->isEnabled() && boxes_.empty());
      ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes_.empty() || ended; }, 10000));
      EXPECT_TRUE(dlg->FindChildByName("btn_ok")->isEnabled());
      // After a failure the dialog would stay open for good and the outer click would never
      // return.
      ClickElement(dlg->FindChildByName("btn_cancel"));
    });
    ClickElement(main_->FindChildByName("btn_login"));
    ended = true;
    Settle();
  }
  // Logged in to the played service without the dialog; false when it did not come in 10 s.
  bool LogIn() {
    bool done = false;
    main_->DoLogin(kUser, kPasswordMd5, [&](bool) { done = true; });
    // done also turns true for a failed login, so LoggedIn() decides; a failure then uses up the
    // full 10 s before false comes back.
    return QTest::qWaitFor([&] { return done && main_->LoggedIn(); }, 10000);
  }
  // A listed course named after `folder`, with its config.xml and an empty chapter 001.
  static void AddCourse(const fs::path& folder) {
    // Creates the course folder itself along the way, so config.xml can be written next.
    fs::create_directories(folder / "001" / "data");
    std::ofstream(folder / "config.xml") << "<config/>";
    auto record = std::make_unique<CourseRecord>();
    record->Name = platform::FromUtf8(folder.filename().string());
    record->Path = platform::FromUtf8(folder.string());
    // Appended at the end: the order of the calls gives the index that the item commands use.
    g_vecCourseList.push_back(std::move(record));
  }

  // Asks for both halves, so a caption showing both buttons or neither doesn't pass as logged in.
  bool ShowsLoggedIn() const {
    return main_->FindChildByName("btn_logout")->isVisible() &&
           !main_->FindChildByName("btn_login")->isVisible();
  }

  // Outlives every window of a test, so its request list grows over several starts. That is why
  // tests note a count before a step and compare with it afterwards.
  CloudFixture cloud_;
  std::vector<CourseRecord> shares_;
  std::unique_ptr<CMainDlg> main_;
  std::vector<std::wstring> menus_, events_;
  // 0 until a test sets 1, the choice that logs out in the logout menu.
  int menuChoice_ = 0;
};

TEST_F(LoginTest, ALoginShowsTheNameSavesItAndTheNextStartUsesIt) {
  Open();
  EXPECT_FALSE(ShowsLoggedIn());
  // The blanks around the name must not reach the caption or the saved file, as the checks below
  // compare with the bare name.
  LoginThroughDialog("  " + QString::fromStdWString(kTeacher) + " ", QString::fromStdWString(kPassword), true);
  EXPECT_TRUE(boxes_.empty());
  ASSERT_TRUE(ShowsLoggedIn());
  EXPECT_TRUE(main_->LoggedIn());
  EXPECT_EQ(main_->FindChildByName("btn_logout")->GetWindowText().toStdWString(), kTeacher);
  EXPECT_EQ(g_strTeacherName, kTeacher);  // it was empty
  EXPECT_EQ(events_, std::vector<std::wstring>{L"login "});
  EXPECT_EQ(SavedLogins::ForThisUser().ComboNames(), std::vector<std::wstring>{kTeacher});

  // The next start logs in by itself; a teacher name already set stays.
  {
    // Locked just for this assignment and released before the window is opened again.
    std::lock_guard lock(ConfigMutex());
    g_strTeacherName = L"王老师";
  }
  Open();
  // The automatic login runs on after Open() has returned, so the caption changes some time later.
  ASSERT_TRUE(QTest::qWaitFor([&] { return ShowsLoggedIn(); }, 10000));
  EXPECT_TRUE(main_->LoggedIn());
  EXPECT_EQ(main_->UserName(), kTeacher);
  EXPECT_EQ(g_strTeacherName, L"王老师");
  EXPECT_TRUE(cloud_.cloud().Violations().empty());

  // Logout: the caption, the event, the saved login gone; the next start stays logged out.
  menuChoice_ = 1;
  ClickElement(main_->FindChildByName("btn_logout"));
  EXPECT_EQ(menus_.back(), L"LAYOUT:XML_MENU_LONGIN");
  EXPECT_FALSE(ShowsLoggedIn());
  EXPECT_FALSE(main_->LoggedIn());
  EXPECT_EQ(events_.back(), L"loginOut " + kTeacher);
  // Counted after the logout; the start that follows must not add to it.
  const std::size_t requests = cloud_.service().Requests().size();
  Open();
  // Time for an automatic login to send its request, if there were one.
  QTest::qWait(300);
  EXPECT_FALSE(ShowsLoggedIn());
  EXPECT_EQ(cloud_.service().Requests().size(), requests);
  // The user's own file stays for the combo box.
  EXPECT_EQ(SavedLogins::ForThisUser().ComboNames(), std::vector<std::wstring>{kTeacher});
}

TEST_F(LoginTest, ALoginAskedForDuringTheAutomaticOneFollowsIt) {
  Open();
  LoginThroughDialog(QString::fromStdWString(kTeacher), QString::fromStdWString(kPassword), true);
  ASSERT_TRUE(ShowsLoggedIn());
  // The next start's automatic login stalls; the teacher logs in meanwhile.
  fakeservice::Reply stall;
  // Long enough for the dialog's login to be asked for while the automatic one is still open.
  stall.delay = std::chrono::milliseconds(1500);
  stall.played = true;
  cloud_.service().QueueReply("/sdk/authorizeUseThird", stall);
  // Taken before Open(), as the login above has already left a request of this kind.
  const std::size_t before = cloud_.service().RequestsTo("/sdk/authorizeUseThird").size();
  Open();
  // Until this request has arrived, the dialog's login might come first and nothing would overlap.
  ASSERT_TRUE(cloud_.service().WaitForRequests(before + 1, std::chrono::seconds(5),
                                               "/sdk/authorizeUseThird"));
  LoginThroughDialog(QString::fromStdWString(kTeacher), QString::fromStdWString(kPassword), true);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_TRUE(ShowsLoggedIn());
  // One request of the automatic login and one of the dialog: the second is neither dropped nor
  // merged into the first.
  EXPECT_EQ(cloud_.service().RequestsTo("/sdk/authorizeUseThird").size(), before + 2);
}

// A failed login after a working one changes nothing of the working one: the caption, the
// client and the publish button, which publishes without asking for a login. Once straight
// after it, once queued behind the automatic login of a slow service.
TEST_F(LoginTest, AFailedLoginAfterAWorkingOneLeavesTheWorkingOne) {
  const fs::path folder = FreshTestFolder("publish_") / "课程E";
  AddCourse(folder);
  Open();
  LoginThroughDialog(QString::fromStdWString(kTeacher), QString::fromStdWString(kPassword), true);
  ASSERT_TRUE(ShowsLoggedIn());
  // The first pass fails straight after the dialog's login. The second starts a new window, whose
  // own login is still under way when the wrong one is entered.
  for (const bool queued : {false, true}) {
    SCOPED_TRACE(queued ? "behind the automatic login" : "after it");
    if (queued) {
      fakeservice::Reply slow;
      slow.delay = std::chrono::milliseconds(1500);
      slow.played = true;
      cloud_.service().QueueReply("/sdk/authorizeUseThird", slow);
      // Read before Open() so that the automatic login's request is the one waited for.
      const std::size_t before = cloud_.service().RequestsTo("/sdk/authorizeUseThird").size();
      Open();
      ASSERT_TRUE(cloud_.service().WaitForRequests(before + 1, std::chrono::seconds(5),
                                                   "/sdk/authorizeUseThird"));
    }
    LoginThroughDialog("teacher9", "wrong", false);
    // Exactly one box, and the next line reads it by index.
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].content, L"用户名或密码错误");
    // The caption is judged once no login is running or waiting any more, otherwise a late change
    // would be missed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return main_->LoginIdle(); }, 10000));
    Settle();
    EXPECT_TRUE(ShowsLoggedIn());
    EXPECT_EQ(main_->FindChildByName("btn_logout")->GetWindowText().toStdWString(), kTeacher);
    ASSERT_TRUE(main_->LoggedIn());  // else 发布 below would open the login dialog
  }
  // 发布 goes straight to the upload with the working login's token.
  boxes_.clear();
  // The item index, here 0, and the command, 3 for publishing.
  ASSERT_TRUE(platform::bus::PostMessage(main_->Hwnd(), platform::bus::kMsgCourseItemCommand, 0, 3));
  // The share dialog is asked for at the end of a successful publication, so its seam serves as
  // the finish signal.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !shares_.empty(); }, 30000));
  EXPECT_EQ(ShownLoginDlg(), nullptr);
  EXPECT_EQ(g_vecCourseList[0]->Status, 3);
}

// Typed as a prefix of a saved name, the name stays as typed when she goes on to the password.
TEST_F(LoginTest, TheTypedNameIsTheOneSentWhenASavedNameStartsWithIt) {
  // Offered in the box, not logged in by itself at the start.
  ASSERT_TRUE(SavedLogins::ForThisUser().Save({kUser + "2", "d"}, "x\n"));
  // The name stays in the list for the combo box, but the next start has no login to repeat.
  SavedLogins::ForThisUser().ForgetLast();
  Open();
  auto& boxes = RecordMessageBoxes(1);
  boxes.clear();
  WhenModal([&] {
    SLoginDlg* dlg = ShownLoginDlg();
    ASSERT_NE(dlg, nullptr);
    auto* combo = dlg->FindChildByName2<ComboBox>("combobox_username");
    EXPECT_EQ(combo->GetWindowText().toStdString(), kUser + "2");  // offered first
    // Keys go into the box's own line edit, because completion reacts to typing; setting the text
    // directly would skip what is tested here.
    auto* typing = combo->findChild<QLineEdit*>();
    ASSERT_NE(typing, nullptr);
    typing->setFocus();
    EXPECT_TRUE(QTest::qWaitFor([&] { return typing->hasFocus(); }, 2000));
    // The first key then replaces the offered name instead of being added to it.
    typing->selectAll();
    QTest::keyClicks(typing, QString::fromStdWString(kTeacher));
    // A click into the password field takes the focus there.
    Element* password = dlg->FindChildByName("edit_password");
    auto* passwordLine = password->findChild<QLineEdit*>();
    ASSERT_NE(passwordLine, nullptr);
    // A real click takes the focus away from the combo box, the moment at which a completed name
    // could replace the typed one.
    QTest::mouseClick(passwordLine, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return passwordLine->hasFocus(); }, 2000));
    password->SetWindowText(QString::fromStdWString(kPassword));
    // The typed name is the saved one without its final 2; a completion would have put that back.
    EXPECT_EQ(combo->GetWindowText().toStdWString(), kTeacher);
    ClickElement(dlg->FindChildByName("btn_ok"));
    // A refused login leaves the dialog open: it is cancelled then.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ShowsLoggedIn() || !boxes.empty(); }, 10000));
    if (!ShowsLoggedIn()) ClickElement(dlg->FindChildByName("btn_cancel"));
  });
  ClickElement(main_->FindChildByName("btn_login"));
  Settle();
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(ShowsLoggedIn());
  EXPECT_EQ(main_->UserName(), kTeacher);
  const auto logins = cloud_.service().RequestsTo("/sdk/authorizeUseThird");
  // Just one request in all: the start sent none, and the dialog's is the one read below.
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].RawParam("uid"), kUser);
}

TEST_F(LoginTest, TheCloseStopsALoginThatHangs) {
  Open();
  LoginThroughDialog(QString::fromStdWString(kTeacher), QString::fromStdWString(kPassword), true);
  fakeservice::Reply hang;
  // Far longer than the 5 s allowed below, so the close can pass only by stopping the request, not
  // by waiting for it.
  hang.delay = std::chrono::minutes(5);
  cloud_.service().QueueReply("/sdk/authorizeUseThird", hang);
  const std::size_t before = cloud_.service().RequestsTo("/sdk/authorizeUseThird").size();
  Open();  // its automatic login hangs
  ASSERT_TRUE(cloud_.service().WaitForRequests(before + 1, std::chrono::seconds(5),
                                               "/sdk/authorizeUseThird"));
  auto& boxes = RecordMessageBoxes(1);
  boxes.clear();
  QElapsedTimer timer;
  // The click covers the question box and the whole shutdown, so the time measured includes the
  // end of the hanging login.
  timer.start();
  ClickElement(main_->FindChildByName("btn_close"));
  EXPECT_LT(timer.elapsed(), 5000);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].content, L"是否退出Vorek？");
  EXPECT_FALSE(main_->LoggedIn());
}

// A login that hangs: the dialog says that it waits, 取消 and the caption's close end the
// wait at once, and the given-up login changes nothing; the next one works.
TEST_F(LoginTest, TheDialogCanBeLeftWhileALoginWaits) {
  Open();
  // Both ways out run on the same window, so the second pass also shows that a login given up once
  // doesn't block the next.
  for (const char* way : {"btn_cancel", "btn_close"}) {
    SCOPED_TRACE(way);
    fakeservice::Reply hang;
    hang.delay = std::chrono::minutes(5);
    cloud_.service().QueueReply("/sdk/authorizeUseThird", hang);
    // Counted anew in each pass, since the pass before left its own request.
    const std::size_t before = cloud_.service().RequestsTo("/sdk/authorizeUseThird").size();
    auto& boxes = RecordMessageBoxes(1);
    boxes.clear();
    // Stays -1 when the dialog's steps stop early, which the check for at least 0 below then
    // reports.
    qint64 waited = -1;
    WhenModal([&] {
      SLoginDlg* dlg = ShownLoginDlg();
      ASSERT_NE(dlg, nullptr);
      Element* waiting = dlg->FindChildByName("login_waiting");
      ASSERT_NE(waiting, nullptr);
      // Hidden until OK is pressed, so the later check shows a change and not a label that is
      // always there.
      EXPECT_FALSE(waiting->isVisible());
      dlg->FindChildByName2<ComboBox>("combobox_username")->SetWindowText(QString::fromStdWString(kTeacher));
      dlg->FindChildByName("edit_password")->SetWindowText(QString::fromStdWString(kPassword));
      ClickElement(dlg->FindChildByName("btn_ok"));
      ASSERT_TRUE(cloud_.service().WaitForRequests(before + 1, std::chrono::seconds(5),
                                                   "/sdk/authorizeUseThird"));
      EXPECT_TRUE(waiting->isVisible());
      EXPECT_FALSE(dlg->FindChildByName("btn_ok")->isEnabled());
      // OK is off against a second login, but both ways out must stay usable during the wait.
      EXPECT_TRUE(dlg->FindChildByName(way)->isEnabled());
      QElapsedTimer timer;
      timer.start();
      ClickElement(dlg->FindChildByName(way));
      waited = timer.elapsed();
    });
    ClickElement(main_->FindChildByName("btn_login"));
    EXPECT_GE(waited, 0);
    EXPECT_LT(waited, 5000);
    EXPECT_EQ(ShownLoginDlg(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return main_->LoginIdle(); }, 10000));  // the stopped request's end came
    Settle();
    // Giving up is no failure: no box may appear, not even when the stopped request ends.
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(main_->LoggedIn());
    EXPECT_FALSE(ShowsLoggedIn());
  }
  LoginThroughDialog(QString::fromStdWString(kTeacher), QString::fromStdWString(kPassword), true);
  EXPECT_TRUE(main_->LoggedIn());
  EXPECT_TRUE(ShowsLoggedIn());
}

TEST_F(LoginTest, ACoursePublishedThroughTheWindowGetsItsLinkAndItsQrCode) {
  const fs::path folder = FreshTestFolder("publish_") / "课程A";
  fs::create_directories(folder / "001" / "data");
  std::ofstream(folder / "config.xml") << "<config/>";
  std::ofstream(folder / "001" / "data" / "video.mp4") << std::string(700000, 'v');
  auto record = std::make_unique<CourseRecord>();
  record->Name = L"课程A";
  record->Path = platform::FromUtf8(folder.string());
  g_vecCourseList.push_back(std::move(record));
  Open();
  bool done = false;
  // Logs in with the digest and without the dialog, which is why no "login " event appears in the
  // list checked below.
  main_->DoLogin(kUser, kPasswordMd5, [&](bool ok) {
    EXPECT_TRUE(ok);
    done = true;
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));

  ASSERT_TRUE(platform::bus::PostMessage(main_->Hwnd(), platform::bus::kMsgCourseItemCommand, 0, 3));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !shares_.empty(); }, 30000));
  const CourseRecord& course = *g_vecCourseList[0];
  EXPECT_EQ(course.Status, 3);
  EXPECT_EQ(shares_[0].Name, L"课程A");
  // rfind with position 0 looks at the start alone, so a result of 0 means that the address begins
  // with the service's share base and /cloud/.
  EXPECT_EQ(course.PublishURL.rfind(platform::FromUtf8(cloud_.Service().shareBase) + L"/cloud/", 0), 0u)
      << platform::ToUtf8(course.PublishURL);
  // The picture is written next to config.xml in the course's own folder.
  EXPECT_TRUE(fs::is_regular_file(folder / "qrcode.bmp"));
  EXPECT_TRUE(main_->UploadQueue().empty());
  EXPECT_EQ(events_, std::vector<std::wstring>{L"startShare 课程A"});
  EXPECT_TRUE(cloud_.cloud().Violations().empty());
  Settle();
  // The progress falls back to 0 once the publication is over; Settle() lets the pending updates
  // run first.
  EXPECT_EQ(course.UploadProgress, 0);
}

TEST_F(LoginTest, AFailedPublicationAsksAndCancellingMarksTheCourse) {
  const fs::path folder = FreshTestFolder("publish_") / "课程B";
  AddCourse(folder);
  Open();
  ASSERT_TRUE(LogIn());
  // The answer has status 200 but no usable content, so the publication must fail on what it says
  // and not on the status.
  cloud_.service().SetReply("/api/shares/vorcreate",
                            fakeservice::Reply{200, R"({"nothing":1})", "application/json", {}, {}});
  // The box is answered with 2, not with the 1 used elsewhere, and the publication is then dropped
  // instead of tried again.
  auto& boxes = RecordMessageBoxes(2);
  ASSERT_TRUE(platform::bus::PostMessage(main_->Hwnd(), platform::bus::kMsgCourseItemCommand, 0, 3));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.empty(); }, 30000));
  EXPECT_EQ(boxes[0].content, L"发布课程");
  EXPECT_EQ(boxes[0].caption, L"上传遇到问题，发布课程失败");
  EXPECT_EQ(boxes[0].type, 1);
  EXPECT_EQ(boxes[0].leftText, L"重新上传");
  EXPECT_EQ(boxes[0].rightText, L"取消上传");
  Settle();
  // 2 marks the failed publication, and the empty queue below shows that it isn't waiting for
  // another try.
  EXPECT_EQ(g_vecCourseList[0]->Status, 2);
  EXPECT_TRUE(main_->UploadQueue().empty());
  EXPECT_TRUE(shares_.empty());
}

// A logout while one course uploads and another waits asks first, then ends both as the
// publish button cancels one: no request of the old login goes out after it, both rows say
// they are not published, and the next login publishes them.
TEST_F(LoginTest, ALogoutEndsTheUploadsOfItsLogin) {
  const fs::path root = FreshTestFolder("publish_");
  for (const char* name : {"课程C", "课程D"}) {
    AddCourse(root / name);
    std::ofstream(root / name / "001" / "data" / "video.mp4") << std::string(300000, 'v');
  }
  Open();
  ASSERT_TRUE(LogIn());
  // The first course's upload waits for its first answer: the logout comes meanwhile.
  fakeservice::Reply slow;
  slow.delay = std::chrono::seconds(2);
  slow.played = true;
  cloud_.service().QueueReply("/api/upload/uploadDoesObject", slow);
  ASSERT_TRUE(platform::bus::PostMessage(main_->Hwnd(), platform::bus::kMsgCourseItemCommand, 0, 3));
  // Makes sure that the first upload is really under way before the second course is added.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !cloud_.service().RequestsTo("/api/upload/uploadDoesObject").empty(); }, 10000));
  ASSERT_TRUE(platform::bus::PostMessage(main_->Hwnd(), platform::bus::kMsgCourseItemCommand, 1, 3));
  // The queue counts the running course as well as the waiting one, hence 2.
  ASSERT_TRUE(QTest::qWaitFor([&] { return main_->UploadQueue().size() == 2; }, 5000));
  // The token ties a request to its login; it is read now, while the first login is still the
  // current one.
  const std::string oldToken = cloud_.service().RequestsTo("/api/upload/uploadDoesObject")[0].Header("token");
  // With an empty token the comparisons below would say nothing about the old login.
  ASSERT_FALSE(oldToken.empty());

  auto& boxes = RecordMessageBoxes(1);
  boxes.clear();
  menuChoice_ = 1;
  ClickElement(main_->FindChildByName("btn_logout"));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].content, L"现在有课程发布，注销将取消发布，是否要继续注销？");
  EXPECT_FALSE(main_->LoggedIn());
  // Requests from this index on were sent after the logout; earlier ones rightly carry the old
  // token.
  const std::size_t afterLogout = cloud_.service().Requests().size();
  QTest::qWait(3000);  // the answer came: an upload left running would go on by now
  Settle();
  const std::vector<fakeservice::RecordedRequest> requests = cloud_.service().Requests();
  // Walks a copy of the list from the noted index on, so requests that arrive meanwhile don't
  // disturb the loop.
  for (std::size_t i = afterLogout; i < requests.size(); ++i)
    EXPECT_NE(requests[i].Header("token"), oldToken) << requests[i].target;
  EXPECT_TRUE(main_->UploadQueue().empty());
  for (const auto& course : g_vecCourseList) {
    // Back to 0, not published, and not to 2, which stands for a failure.
    EXPECT_EQ(course->Status, 0) << platform::ToUtf8(course->Name);
    EXPECT_EQ(course->UploadProgress, 0) << platform::ToUtf8(course->Name);
  }
  EXPECT_TRUE(shares_.empty());

  // The next login publishes both.
  ASSERT_TRUE(LogIn());
  // A new mark for the second round: from here on requests must carry the new login's token.
  const std::size_t afterLogin = cloud_.service().Requests().size();
  for (int i : {0, 1})
    ASSERT_TRUE(platform::bus::PostMessage(main_->Hwnd(), platform::bus::kMsgCourseItemCommand, i, 3));
  ASSERT_TRUE(QTest::qWaitFor([&] { return shares_.size() == 2; }, 30000));
  for (const auto& course : g_vecCourseList) EXPECT_EQ(course->Status, 3) << platform::ToUtf8(course->Name);
  const std::vector<fakeservice::RecordedRequest> later = cloud_.service().Requests();
  for (std::size_t i = afterLogin; i < later.size(); ++i)
    EXPECT_NE(later[i].Header("token"), oldToken) << later[i].target;
  EXPECT_TRUE(cloud_.cloud().Violations().empty());
}

TEST_F(LoginTest, FailuresShowTheirMessageAndKeepTheDialogOpen) {
  Open();
  LoginThroughDialog(QString::fromStdWString(kTeacher), "wrong", false);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].content, L"用户名或密码错误");
  EXPECT_EQ(boxes_[0].caption, L"登录失败");
  EXPECT_EQ(boxes_[0].iconSkin, L"skin_popup_failed");
  EXPECT_FALSE(ShowsLoggedIn());

  // A name of blanks is empty after trimming, so it gets the same refusal as an empty password.
  // The caption 错误 sets these apart from a login that the service refused.
  const struct {
    QString name, password;
    const wchar_t* message;
  } refusals[] = {{"   ", "x", L"用户名或密码不能为空"}, {"a", "", L"用户名或密码不能为空"}};
  for (const auto& r : refusals) {
    LoginThroughDialog(r.name, r.password, false);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].content, r.message);
    EXPECT_EQ(boxes_[0].caption, L"错误");
  }
  // A token the service leaves empty: the service failed, still logged out.
  cloud_.service().QueueReply("/sdk/authorizeUseThird",
                              fakeservice::Reply{200, R"({"token":""})", "application/json", {}, {}});
  auto& boxes = RecordMessageBoxes(1);
  boxes.clear();
  // Opened directly instead of through the caption's button, so that the result of DoModal() can
  // be checked.
  SLoginDlg dlg;
  dlg.SetMainDlg(main_.get());
  WhenModal([&] {
    dlg.FindChildByName2<ComboBox>("combobox_username")->SetWindowText("teacher");
    dlg.FindChildByName("edit_password")->SetWindowText(QString::fromStdWString(kPassword));
    ClickElement(dlg.FindChildByName("btn_ok"));
    // OK comes on again when the dialog has stopped waiting; cancelling earlier would end the
    // login before its answer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.FindChildByName("btn_ok")->isEnabled(); }, 10000));
    ClickElement(dlg.FindChildByName("btn_cancel"));
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].content, kLoginServiceFailed);
  EXPECT_EQ(boxes[0].caption, L"登录失败");
  EXPECT_FALSE(main_->LoggedIn());
}

TEST_F(LoginTest, WithoutAMainWindowNothingIsSent) {
  auto& boxes = RecordMessageBoxes(1);
  // SetMainDlg() is left out on purpose: the dialog then has nobody to log in through and says so.
  SLoginDlg dlg;
  WhenModal([&] {
    dlg.FindChildByName2<ComboBox>("combobox_username")->SetWindowText("teacher");
    dlg.FindChildByName("edit_password")->SetWindowText("x");
    ClickElement(dlg.FindChildByName("btn_ok"));
    ClickElement(dlg.FindChildByName("btn_cancel"));
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].content, L"父窗口没有指定");
  // Input that would otherwise be accepted produces no request at all.
  EXPECT_TRUE(cloud_.service().Requests().empty());
}

TEST_F(LoginTest, TheComboOffersSavedNamesLatestFirst) {
  const SavedLogins logins = SavedLogins::ForThisUser();
  // Saved in the order a, b, so b is the latest and must be at index 0 and already chosen.
  for (const char* name : {"a", "b"}) ASSERT_TRUE(logins.Save({name, "d"}, "x\n"));
  SLoginDlg dlg;
  WhenModal([&] {
    auto* combo = dlg.FindChildByName2<ComboBox>("combobox_username");
    EXPECT_EQ(combo->GetCount(), 2);
    EXPECT_EQ(combo->GetLBText(0), "b");
    EXPECT_EQ(combo->GetCurSel(), 0);
    EXPECT_EQ(combo->GetWindowText(), "b");
    ClickElement(dlg.FindChildByName("btn_close"));
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

TEST(CheckedLoginInput, TrimsTheNameAndDigestsThePassword) {
  // Just the ends are trimmed; the blank inside the name belongs to it.
  const LoginInput input = CheckLoginInput(L"  张 老师  ", L"pw");
  EXPECT_EQ(input.user, L"张 老师");
  EXPECT_EQ(input.digest, PasswordDigest(L"pw"));
  // Null means accepted; otherwise refusal holds the reason to show.
  EXPECT_EQ(input.refusal, nullptr);
  EXPECT_NE(CheckLoginInput(L"  ", L"pw").refusal, nullptr);
  EXPECT_NE(CheckLoginInput(L"a", L"").refusal, nullptr);
}

// ---- share dialog ----

TEST(ShareAddresses, EveryValueIsEncodedInThePagesOrder) {
  const ShareSites sites{"https://qq.example", "https://weibo.example", "Vorek 站"};
  // &, # and % would each break a query if left as they are: & would start another parameter, #
  // would cut the address and % would begin an escape.
  const std::wstring course = L"A&B#C%D";
  const std::wstring link = L"https://s.example/cloud/x?y=1&z=2";
  // Blanks become + and other bytes are escaped as UTF-8, as the site name shows. The empty desc
  // and pics stay in the address.
  EXPECT_EQ(QqShareAddress(sites, course, link),
            "https://qq.example/widget/shareqq/index.html?url=https%3A%2F%2Fs.example%2Fcloud%2Fx%3Fy%3D1%26z%3D2"
            "&showcount=0&desc=&summary=A%26B%23C%25D&title=" +
                UrlEncode(platform::ToUtf8(ShareSentence(course, link))) +
                "&site=Vorek+%E7%AB%99&pics=");
  EXPECT_EQ(WeiboShareAddress(sites, course, link),
            "https://weibo.example/share/share.php?title=" +
                UrlEncode(platform::ToUtf8(ShareSentence(course, link))));
  // Short stand-alone values show where the course and the link land in the sentence.
  EXPECT_EQ(ShareSentence(L"课", L"L"),
            L"我使用Vorek录制了课程《课》，欢迎大家围观。观看网址：L (Vorek-最专业的课件制作工具)");
}

TEST(CopyTips, GoFiveTicksAfterTheLastCopy) {
  CopyTip tip;
  EXPECT_FALSE(tip.Tick());
  tip.Copied();
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(tip.Tick());
  // Without the restart the fifth tick would fall in the loop below: three ticks before this copy
  // and four after it make seven.
  tip.Copied();  // the count starts again
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(tip.Tick());
  EXPECT_TRUE(tip.Shown());
  // Returns true on the one tick that hides the tip; further ticks are false again, so the caller
  // acts once.
  EXPECT_TRUE(tip.Tick());
  EXPECT_FALSE(tip.Shown());
  EXPECT_FALSE(tip.Tick());
}

using ShareDialogTest = MainWindowGuiTest;

TEST_F(ShareDialogTest, TextsClipboardTipAndPages) {
  const fs::path folder = FreshTestFolder("share_");
  CourseRecord course;
  course.Name = L"A&B#C%D";
  course.Path = platform::FromUtf8(folder.string());
  course.PublishURL = L"https://share.example/cloud/abc";
  // Written before any dialog opens, at the place where the dialog looks for the course's picture.
  // 0 means success.
  ASSERT_EQ(QRCodeToBmp("https://share.example/cloud/abc", (folder / "qrcode.bmp").c_str(), 4, 0), 0);
  QImage qr;
  ASSERT_TRUE(qr.load(QString::fromStdString((folder / "qrcode.bmp").string()), "BMP"));
  auto& links = RecordOpenedLinks();
  // The greeting depends on the upload state, so the dialog is opened once for each of two states.
  for (int state : {3, 0}) {
    course.UploadState = state;
    SShareViewDlg dlg;
    dlg.SetCourse(&course);
    WhenModal([&] {
      EXPECT_EQ(dlg.FindChildByName("content")->GetWindowText().toStdWString(), ShareGreeting(state));
      EXPECT_EQ(dlg.FindChildByName("shareLink")->GetWindowText(), "https://share.example/cloud/abc");
      auto* wechat = dlg.FindChildByName2<SCustomTipWnd>("wechat_imgtip");
      EXPECT_EQ(wechat->Bubble()->Image().size(), qr.size());  // the course's QR code
      Element* tip = dlg.FindChildByName("wnd_copySuccess");
      EXPECT_FALSE(tip->isVisible());
      // Emptied in each round, otherwise the link copied in the first would satisfy the second.
      QApplication::clipboard()->clear();
      ClickElement(dlg.FindChildByName("btn_copy"));
      EXPECT_EQ(QApplication::clipboard()->text(), "https://share.example/cloud/abc");
      EXPECT_TRUE(tip->isVisible());
      QTest::qWait(300);
      ClickElement(dlg.FindChildByName("btn_copy"));  // copied again: 500 ms from now
      // 300 + 350 ms is beyond 500 ms from the first copy but not from the second, so the tip is
      // visible only if the second restarted the count.
      QTest::qWait(350);
      EXPECT_TRUE(tip->isVisible());
      EXPECT_TRUE(QTest::qWaitFor([&] { return !tip->isVisible(); }, 2000));
      ClickElement(dlg.FindChildByName("qq_imgtip"));
      ClickElement(dlg.FindChildByName("sina_imgtip"));
      // Opens no page: its code is shown in the tip, and the link count at the end leaves no room
      // for one.
      ClickElement(dlg.FindChildByName("wechat_imgtip"));
      ClickElement(dlg.FindChildByName("btn_ok"));
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
  }
  // Without the picture the WeChat tip keeps its text.
  fs::remove(folder / "qrcode.bmp");
  SShareViewDlg plain;
  plain.SetCourse(&course);
  WhenModal([&] {
    // A missing picture leaves the image null, and the dialog still opens and closes as usual.
    EXPECT_TRUE(plain.FindChildByName2<SCustomTipWnd>("wechat_imgtip")->Bubble()->Image().isNull());
    ClickElement(plain.FindChildByName("btn_close"));
  });
  EXPECT_EQ(plain.DoModal(), IDCANCEL);
  const ShareSites sites = ShareSites::FromSettings();
  // Two pages in each of two rounds; the last dialog opened none.
  ASSERT_EQ(links.size(), 4u);
  EXPECT_EQ(links[0], QqShareAddress(sites, course.Name, course.PublishURL));
  EXPECT_EQ(links[1], WeiboShareAddress(sites, course.Name, course.PublishURL));
  // The & after the name shows that the whole name went into summary and wasn't cut at its own &
  // or #.
  EXPECT_NE(links[0].find("summary=A%26B%23C%25D&"), std::string::npos);
}

}  // namespace
