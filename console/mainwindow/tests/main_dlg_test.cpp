// The main window offscreen: search, record buttons and the recording window's return, the
// close sequence, the set-up menu, the crash message and the hand-backs through its map.
#include "mainwindow_fixture.h"

#include "FakeRecordLauncher.h"
#include "CourseImportDlg.h"
#include "MainDlg.h"
#include "SRenameWnd.h"
#include "UsageEvents.h"
#include "savepos_dlg.h"
#include "small_dialogs.h"
#include "course_trees.h"

#include "TestFolder.h"
#include "foundation/Config.h"
#include "platform/bus/remote.h"
#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/settings.h"
#include "platform/text.h"
#include "platform/ui/controls.h"

#include <QInputMethodEvent>
#include <QTimer>
#include <QLineEdit>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace platform::ui;
namespace bus = platform::bus;
namespace fs = std::filesystem;

namespace {

// Fixture that runs a real CMainDlg with its outside effects replaced by seams. Menus, tools,
// opened folders, usage events and quits land in the members below, where the tests read them. A
// test sets the hook members before Open, because Open copies them into the seams or runs them
// while it builds the window.
class MainDlgTest : public MainWindowGuiTest {
 protected:
  void Open(int courses) {
    FillCourses(courses);
    CMainDlg::Seams seams;
    seams.registerTitle = false;
    seams.launchRecordDlg = launcher_.Launcher();
    // The answer stands in for the user's menu choice, so a test sets menuChoice_ before it clicks
    // btn_drop. In the tests below 1 and 2 open the two set-up dialogs, 3 the support chat and 5
    // the quit question.
    seams.chooseMenu = [this](std::wstring_view layout, const QPoint&, QWidget*) {
      menus_.emplace_back(layout);
      return menuChoice_;
    };
    seams.quit = [this] { ++quits_; };
    // Visibility is taken at the moment of the start, which lets a test prove that the window was
    // hidden before the tool ran and not merely at some later time. An empty script returns a
    // ChildProcess that was never started, which plays the failed start.
    seams.startTool = [this](const ToolStart& tool) {
      tools_.push_back(tool);
      mainVisibleAtStart_ = main_->isVisible();
      if (toolScript_.empty()) return platform::ChildProcess();
      platform::ChildProcess child = platform::ChildProcess::Start("/bin/sh", {"-c", toolScript_});
      toolPid_ = child.pid();
      return child;
    };
    seams.openFolder = [this](const std::string& folder) {
      opened_.push_back(folder);
      return true;
    };
    seams.recordEvent = [this](const UsageEvent& event, const std::wstring& course) {
      events_.push_back(std::wstring(event.code) + L" " + course);
    };
    seams.registerAddin = [] {};
    // Picks are handed out in order, one per call. An empty QString is still a pick, which the
    // import refuses as a wrong folder, while nullopt means that no folder was picked at all.
    seams.pickImportFolder = [this](QWidget*) -> std::optional<QString> {
      if (picks_.empty()) return std::nullopt;
      QString next = picks_.front();
      picks_.erase(picks_.begin());
      return next;
    };
    const fs::path folder = FreshTestFolder("maindlg_");
    seams.freshInstallMarker = (folder / "FreshInstall").string();  // none: no guide
    seams.freshInstallRecord = (folder / "FreshInstall.consumed").string();
    seams.startRecovery = startRecovery_;
    seams.completeRecovery = completeRecovery_;
    main_ = std::make_unique<CMainDlg>(std::move(seams));
    // The crash marker has to be set between construction and the first show, since the first show
    // is when the message is told. Set after Open returns, it would come too late.
    if (setCrash_) setCrash_(*main_);
    ASSERT_TRUE(main_->Create());
    main_->show();
    Settle();
    list_ = main_->FindChildByName2<SListViewCourse>("lv_course");
    ASSERT_NE(list_, nullptr);
  }
  // Chinese arrives through the input method.
  void TypeSearch(const QString& text) {
    auto* edit = main_->FindChildByName2<Edit>("edit_search");
    QInputMethodEvent input;
    // The text is committed at the cursor and does not replace what is there: "课程1" followed by
    // "x" leaves "课程1x" in the field.
    input.setCommitString(text);
    QApplication::sendEvent(edit->LineEdit(), &input);
    Settle();
  }
  void Backspaces(int count) {
    auto* edit = main_->FindChildByName2<Edit>("edit_search");
    for (int i = 0; i < count; ++i) QTest::keyClick(edit->LineEdit(), Qt::Key_Backspace);
    Settle();
  }
  QString CountText() { return main_->FindChildByName("course_count")->GetWindowText(); }
  std::vector<QString> ShownNames() {
    std::vector<QString> names;
    // Reads the item panels of the visible rows alone, so a long list gives just its shown part. A
    // negative FirstVisible ends the loop at once and gives an empty result.
    for (int i = list_->FirstVisible(); i >= 0 && i < list_->FirstVisible() + list_->VisibleCount(); ++i)
      names.push_back(list_->GetItemPanel(i)->FindChildByName("txt_course_name")->GetWindowText());
    return names;
  }
  // Clicks the local (1) or teacher-station (2) sub-button of a record button.
  void Record(const char* button, int sub) {
    Element* b = main_->FindChildByName(button);
    // The two sub-buttons are told apart by height alone: 1 clicks at y 50, any other value at y
    // 90.
    ClickThroughWindow(b, QPoint(30, sub == 1 ? 50 : 90));
    Settle();
  }

  FakeRecordLauncher launcher_;
  // Runs inside Open on the finished object, before Create.
  std::function<void(CMainDlg&)> setCrash_;
  // Receives the callback to be called when the recovery worker ends. Open copies this and
  // completeRecovery_, so a later assignment has no effect on an open window.
  std::function<void(std::function<void()>)> startRecovery_;
  std::function<std::wstring()> completeRecovery_;
  std::unique_ptr<CMainDlg> main_;
  // Borrowed from the window's element tree, so it is valid just as long as main_ lives.
  SListViewCourse* list_ = nullptr;
  std::vector<std::wstring> menus_;
  int menuChoice_ = 0;
  int quits_ = 0;
  std::vector<ToolStart> tools_;
  std::string toolScript_ = "exit 0";  // the stand-in tool's shell text; empty: it cannot start
  // Kept so that a test can kill the running tool; it belongs to the latest start that had a
  // script.
  pid_t toolPid_ = -1;
  bool mainVisibleAtStart_ = false;
  std::vector<std::string> opened_;
  std::vector<std::wstring> events_;
  std::vector<QString> picks_;
};

TEST_F(MainDlgTest, SearchShowsMatchesInReverseOrderAndAnEmptyTextShowsAll) {
  Open(13);
  // Teachers are changed after Open and before the typing, so the search has to read the records
  // as they are at that moment.
  g_vecCourseList[3]->TeacherName = L"课程1组";  // a teacher match
  g_vecCourseList[1]->TeacherName = L"课程1组";  // name and teacher: once
  EXPECT_EQ(CountText(), "13");
  TypeSearch("课程1");
  EXPECT_EQ(g_bSearchActive, 1);
  EXPECT_EQ(CountText(), "5");
  // Indexes 1, 10, 11 and 12 match by name and 3 by its teacher, which makes five. Record 1
  // matches both ways and still counts once. The highest index comes first.
  EXPECT_EQ(ShownNames(), (std::vector<QString>{"课程12", "课程11", "课程10", "课程3", "课程1"}));
  TypeSearch("x");
  EXPECT_EQ(CountText(), "0");
  EXPECT_EQ(list_->VisibleCount(), 0);
  // The field holds four characters by now, "课程1x". Six presses empty it, and the two left over
  // must do no harm on an empty field.
  Backspaces(6);
  EXPECT_EQ(g_bSearchActive, 0);
  EXPECT_EQ(CountText(), "13");
  EXPECT_EQ(ShownNames().front(), "课程0");
}

TEST_F(MainDlgTest, RecordButtonsSetTheGlobalsHideTheWindowAndComeBack) {
  Open(2);
  Record("btn_sfp", 2);
  Record("btn_dsp", 1);
  Record("btn_single_camera", 2);
  Record("btn_single_camera", 1);
  struct Expected {
    int model, remoteRecord, remoteMode;
  };
  // One row per click above, in the same order. The button decides the model: btn_sfp 0,
  // btn_single_camera 1, btn_dsp 2. Sub-button 2 sets remoteMode for both buttons tried with it,
  // but remoteRecord is set for btn_sfp and stays 0 for the single camera.
  const Expected expected[] = {{0, 1, 1}, {2, 0, 0}, {1, 0, 1}, {1, 0, 0}};
  ASSERT_EQ(launcher_.launches.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(launcher_.launches[i].recordModel, expected[i].model);
    EXPECT_EQ(launcher_.launches[i].remoteRecord, expected[i].remoteRecord);
    EXPECT_EQ(launcher_.launches[i].remoteMode, expected[i].remoteMode);
    EXPECT_FALSE(launcher_.launches[i].mainVisible);
  }
  EXPECT_TRUE(main_->isVisible());  // back after 0x1412
  // A press beside the sub-buttons records nothing.
  ClickThroughWindow(main_->FindChildByName("btn_sfp"), QPoint(5, 5));
  Settle();
  EXPECT_EQ(launcher_.launches.size(), 4u);
}

TEST_F(MainDlgTest, BackFromRecordingReloadsTheListOnlyWhenItChanged) {
  Open(12);
  TypeSearch("课程1");
  // Of 课程0 to 课程11 the names 课程1, 课程10 and 课程11 match.
  ASSERT_EQ(CountText(), "3");
  // With the flag at 0 the return must leave the search, its text and the filtered list as they
  // were.
  launcher_.reloadFlag = 0;
  Record("btn_sfp", 1);
  EXPECT_TRUE(main_->isVisible());
  EXPECT_EQ(g_bSearchActive, 1);
  EXPECT_EQ(CountText(), "3");
  EXPECT_EQ(main_->FindChildByName("edit_search")->GetWindowText(), "课程1");

  launcher_.reloadFlag = 1;
  // Plays a recording that added a course. It goes to the front of the global list because the
  // unfiltered list is shown in list order, so the new name must come first, and 12 courses become
  // 13.
  launcher_.changeCourses = [] {
    auto record = std::make_unique<CourseRecord>();
    record->Name = L"新录制";
    g_vecCourseList.insert(g_vecCourseList.begin(), std::move(record));
  };
  Record("btn_dsp", 1);
  EXPECT_EQ(g_bSearchActive, 0);
  EXPECT_EQ(main_->FindChildByName("edit_search")->GetWindowText(), "");
  EXPECT_EQ(CountText(), "13");
  EXPECT_EQ(ShownNames().front(), "新录制");
}

// Windows of this process under the tools' titles, counting the close messages they get.
struct ToolWindows {
  ToolWindows() {
    for (int i = 0; i < 2; ++i) {
      // The handlers go in before the titles are registered, so a close message that arrives
      // straight after registration is already counted. They capture this, so the object has to
      // stay where it is while its windows live.
      windows[i].SetHandler(bus::kMsgCloseTool, [this, i](bus::WParam, bus::LParam) {
        ++closes[i];
        return 0;
      });
    }
    // Stays false when either title cannot be registered. The tests assert it first, because
    // otherwise the close counts would prove nothing.
    registered = windows[0].RegisterTitle("Vorek课件编辑器", {bus::kMsgCloseTool}) &&
                 windows[1].RegisterTitle("PPT做课", {bus::kMsgCloseTool});
  }
  bool registered = false;
  bus::Window windows[2];
  int closes[2] = {0, 0};
};

TEST_F(MainDlgTest, ClosingAsksOnceAndOnYesClosesTheToolsAndEnds) {
  ToolWindows tools;
  ASSERT_TRUE(tools.registered);
  Open(2);
  // The argument is the answer given to each recorded box. In these tests 2 declines and 1 goes
  // ahead.
  auto& boxes = RecordMessageBoxes(2);
  main_->close();  // WM_CLOSE: the same sequence as btn_close
  Settle();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].content, L"是否退出Vorek？");
  EXPECT_EQ(boxes[0].caption, L"提示");
  EXPECT_EQ(boxes[0].type, 4);
  EXPECT_EQ(quits_, 0);
  EXPECT_TRUE(main_->isVisible());

  // A queued upload changes the question asked on closing. The same course added twice takes one
  // place, so three calls leave a queue of two.
  main_->AddCourseUpload(*g_vecCourseList[0]);
  main_->AddCourseUpload(*g_vecCourseList[0]);  // queued once
  main_->AddCourseUpload(*g_vecCourseList[1]);
  EXPECT_EQ(main_->UploadQueue().size(), 2u);
  // The recording goes on in the same list when the answer is changed, so the first question is
  // cleared here to let the check below count the second one alone.
  boxes.clear();
  RecordMessageBoxes(1);
  ClickThroughWindow(main_->FindChildByName("btn_close"));
  // The close messages may reach the tool windows after the click has returned. This turns the
  // event loop for at most 50 times 20 ms, about one second, and stops as soon as both have
  // arrived.
  for (int i = 0; i < 50 && tools.closes[0] + tools.closes[1] < 2; ++i) {
    QTest::qWait(20);
  }
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].content, L"现在有课程发布，是否要继续退出Vorek？");
  EXPECT_TRUE(main_->UploadQueue().empty());
  EXPECT_EQ(quits_, 1);
  EXPECT_FALSE(main_->isVisible());
  EXPECT_EQ(tools.closes[0], 1);
  EXPECT_EQ(tools.closes[1], 1);
}

TEST_F(MainDlgTest, QuitFromTheRecordingWindowStopsUploadsAndClosesTheToolsWithoutAsking) {
  ToolWindows tools;
  ASSERT_TRUE(tools.registered);
  Open(1);
  auto& boxes = RecordMessageBoxes(1);
  // The upload is queued on purpose: closing from the main window would ask about it, while this
  // way out must drop it without a question.
  main_->AddCourseUpload(*g_vecCourseList[0]);
  // Makes the recording window leave with the close message, which ends the program, where the
  // other tests let it come back to the main window.
  launcher_.leaveWith = bus::kMsgRecordClose;
  Record("btn_sfp", 1);
  for (int i = 0; i < 50 && tools.closes[0] + tools.closes[1] < 2; ++i) QTest::qWait(20);
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(main_->UploadQueue().empty());
  EXPECT_EQ(quits_, 1);
  EXPECT_EQ(tools.closes[0], 1);
  EXPECT_EQ(tools.closes[1], 1);
}

TEST_F(MainDlgTest, SetupMenuOpensTheSupportChatAndQuits) {
  platform::Settings::Instance().Set("support.chat_key", "a b&c");
  Open(1);
  auto& links = RecordOpenedLinks();
  menuChoice_ = 3;
  ClickThroughWindow(main_->FindChildByName("btn_drop"));
  Settle();
  EXPECT_EQ(menus_, std::vector<std::wstring>{L"LAYOUT:XML_MENU_MAIN_SETUP"});
  // The key must be encoded for a query: the space becomes + and the & becomes %26. A bare & would
  // end the key after "a b" and start another parameter.
  EXPECT_EQ(links,
            std::vector<std::string>{"https://chat.tavix.example/cgi/wpa.php?ln=1&key=a+b%26c"});
  auto& boxes = RecordMessageBoxes(1);
  // Quitting from the menu goes through the same question as the close button, and the answer 1
  // then ends the program once.
  menuChoice_ = 5;
  ClickThroughWindow(main_->FindChildByName("btn_drop"));
  Settle();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].content, L"是否退出Vorek？");
  EXPECT_EQ(quits_, 1);
  // The settings object is shared by the whole process, so the key is put back for the tests that
  // follow.
  platform::Settings::Instance().Set("support.chat_key", "");
}

TEST_F(MainDlgTest, ACrashBeforeIsToldOnceAtTheFirstShowAndItsMarkerGoes) {
  const fs::path marker = FreshTestFolder("maindlg_crash_") / "StudioConsole.crashed";
  ASSERT_TRUE(platform::WriteFileAtomic(marker.string(), "pid=7\ncrash=1\n"));
  auto& boxes = RecordMessageBoxes(1);
  // Only stored here. Open calls it before Create, with main_ already built.
  setCrash_ = [&](CMainDlg& main) {
    main.SetCrashMarker(ParseCrashMarker("pid=7\ncrash=1\n"), marker.string());
  };
  Open(0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].content, L"程序运行异常，请联系tavix技术人员，然后重新启动程序");
  EXPECT_EQ(boxes[0].caption, L"错误");
  EXPECT_EQ(boxes[0].type, 0);
  EXPECT_FALSE(fs::exists(marker));
  // A repeated first-show message must find nothing left to tell; the count of boxes stays at one.
  bus::PostMessage(main_->Hwnd(), bus::kMsgFirstShow, 0, 0);
  Settle();
  EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(MainDlgTest, RecordingsACrashInterruptedAreToldOnceWhenTheirWorkerEnds) {
  auto& boxes = RecordMessageBoxes(1);
  std::function<void()> finished;
  int starts = 0, completions = 0;
  // Keeps the callback in place of running a worker, so the test decides when the recovery ends
  // and can first check that opening the window alone tells nothing.
  startRecovery_ = [&](std::function<void()> f) {
    ++starts;
    finished = std::move(f);
  };
  completeRecovery_ = [&]() -> std::wstring {
    // The first call adds the recovered course and returns the text to show. From the second call
    // on the text is empty, which has to mean no box.
    if (++completions > 1) return {};
    auto record = std::make_unique<CourseRecord>();
    record->Name = L"恢复的课程";
    record->Path = L"/courses/恢复的课程";
    g_vecCourseList.insert(g_vecCourseList.begin(), std::move(record));
    return L"上次录制意外中断，已恢复课程：《恢复的课程》";
  };
  Open(1);
  EXPECT_EQ(1, starts);
  EXPECT_TRUE(boxes.empty());
  ASSERT_TRUE(finished);
  // The callback is called off the window's thread, as a real worker would do. The join comes
  // before Settle, so the thread is gone when the box and the list are checked.
  std::thread([&finished] { finished(); }).join();  // the end comes from the worker
  Settle();
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ(L"上次录制意外中断，已恢复课程：《恢复的课程》", boxes[0].content);
  EXPECT_EQ(L"提示", boxes[0].caption);
  EXPECT_EQ("2", CountText().toStdString());
  EXPECT_EQ(QString("恢复的课程"), ShownNames().at(0));
  finished();  // nothing more to complete: nothing to tell
  Settle();
  EXPECT_EQ(1u, boxes.size());
  // The second end did ask for a completion; it was the empty text that kept the box away.
  EXPECT_EQ(2, completions);
}

TEST_F(MainDlgTest, HandBacksThroughTheMessageMap) {
  Open(2);
  TypeSearch("课程1");
  const fs::path folder = FreshTestFolder("maindlg_handback_") / "新课程";
  fs::create_directories(folder / "001" / "data");
  std::ofstream(folder / "001" / "data" / "tavixPresentation.xml") << "<presentation/>";
  // Sends text the way another program hands work back. The size counts bytes, two for each UTF-16
  // unit, and not characters. The buffer is a local, which is enough because SendMessage returns
  // after the handler is done.
  auto send = [this](std::uintptr_t dwData, const std::wstring& text) {
    const std::string bytes = platform::ToUtf16Le(text);
    bus::CopyDataStruct data{dwData, static_cast<std::uint32_t>(bytes.size()), bytes.data()};
    return bus::SendMessage(main_->Hwnd(), bus::WM_COPYDATA, 0, reinterpret_cast<bus::LParam>(&data));
  };
  const std::wstring path = platform::FromUtf8(folder.string());
  // Nothing stands before the ### here, so there is no folder to take. The refusal returns 0 and
  // must leave the running search alone.
  EXPECT_EQ(send(1, L"###王老师"), 0);
  EXPECT_EQ(g_bSearchActive, 1);
  // A full hand-back ends the search, puts the course at the front and makes it the current one.
  // Its name comes from the folder, its teacher from the text after ###, and its chapter is the
  // folder 001. The two courses become three, and the list file is written at once.
  EXPECT_EQ(send(1, path + L"###王老师"), 1);
  EXPECT_EQ(g_bSearchActive, 0);
  EXPECT_EQ(main_->FindChildByName("edit_search")->GetWindowText(), "");
  EXPECT_EQ(CountText(), "3");
  EXPECT_EQ(ShownNames().front(), "新课程");
  EXPECT_EQ(g_strCourseDir, path);
  EXPECT_EQ(g_strChapterDir, path + L"/001");
  EXPECT_EQ(g_strTeacherName, L"王老师");
  EXPECT_EQ(g_strCourseName, L"新课程");
  const std::string saved = platform::ReadFile(CourseListFilePath()).value_or("");
  EXPECT_NE(saved.find(folder.string()), std::string::npos);

  // Value 0 names a chapter's data folder and not the course. The course is found from the path,
  // and its status becomes 4 while its neighbour's stays 0. The bare course path on the last line
  // of the test is refused with 0.
  EXPECT_EQ(send(0, path + L"/001/data/"), 1);
  EXPECT_EQ(g_vecCourseList.front()->Status, 4);
  EXPECT_EQ(g_vecCourseList[1]->Status, 0);
  EXPECT_EQ(send(0, path), 0);
}

TEST_F(MainDlgTest, ShowWindowMessagesAndItemCommandRange) {
  Open(3);
  EXPECT_EQ(bus::SendMessage(main_->Hwnd(), bus::WM_SHOWWINDOW, 0, 0), 0);
  EXPECT_FALSE(main_->isVisible());
  bus::SendMessage(main_->Hwnd(), bus::WM_SHOWWINDOW, 1, 0);
  EXPECT_TRUE(main_->isVisible());
  struct Case {
    bus::WParam index;
    bus::LParam command;
    bus::LResult result;
  };
  // With three courses the valid indexes are 0 to 2 and the valid commands 1 to 8. The cases take
  // the last valid index and command, then go one past each edge: index 3, command 0 and command 9
  // give -1.
  for (const Case& c : {Case{0, 1, 0}, Case{2, 8, 0}, Case{3, 1, -1}, Case{0, 0, -1},
                        Case{0, 9, -1}}) {
    SCOPED_TRACE(testing::Message() << c.index << " " << c.command);
    EXPECT_EQ(bus::SendMessage(main_->Hwnd(), bus::kMsgCourseItemCommand, c.index, c.command),
              c.result);
  }
}

// The commands on real course folders: what they start, what they delete and what they refuse.
class CourseCommandTest : public MainDlgTest {
 protected:
  // Builds three course folders on disk. Every test gets its own fresh root, so deleting and
  // renaming in one does not reach the others.
  void SetUp() override {
    MainDlgTest::SetUp();
    root_ = FreshTestFolder("commands_");
    course_trees::MakeCourse(root_ / "cur");
    course_trees::MakeCourse(root_ / "two");
    course_trees::MakeCourse(root_ / "composed");
  }
  void OpenWithCourses() {
    // Open fills the global list itself, so it gets zero courses and the records are added
    // afterwards, followed by a refresh to show them. The tests rely on the order: 0 is cur, 1 is
    // two with a second chapter, 2 is composed with status 2.
    Open(0);
    g_vecCourseList.push_back(course_trees::Record(root_ / "cur", 4));
    auto two = course_trees::Record(root_ / "two", 4);
    two->AddChapter(L"2", two->Path + L"/002");
    g_vecCourseList.push_back(std::move(two));
    g_vecCourseList.push_back(course_trees::Record(root_ / "composed", 2, L"合成"));
    main_->RefreshCourseList();
  }
  bus::LResult Command(bus::WParam index, bus::LParam command) {
    // The call returns when the command is done, including its boxes and modal dialogs. An action
    // for a dialog must therefore be scheduled with WhenDialog before this is called. The index
    // counts in the shown list, which is the found list during a search.
    return bus::SendMessage(main_->Hwnd(), bus::kMsgCourseItemCommand, index, command);
  }
  std::string P(const char* sub) { return (root_ / sub).string(); }
  course_trees::fs::path root_;
};

TEST_F(CourseCommandTest, EachCommandStartsItsProgramWithItsArgument) {
  OpenWithCourses();
  auto& boxes = RecordMessageBoxes();
  EXPECT_EQ(Command(0, 1), 0);  // cut
  EXPECT_EQ(Command(1, 1), 0);  // cut of two chapters: nothing started, still recorded
  EXPECT_EQ(Command(2, 1), 0);  // cut of a composed course: nothing at all
  EXPECT_EQ(Command(2, 7), 0);  // re-time
  EXPECT_EQ(Command(0, 8), 0);  // open the folder
  EXPECT_EQ(Command(0, 4), 0);  // nothing
  // The cutter gets the data folder of the first chapter, with a slash at the end. DeckComposer
  // gets the course folder with ###LOADREMAKE appended.
  EXPECT_EQ(tools_, (std::vector<ToolStart>{{"ReelCutter", {P("cur") + "/001/data/"}},
                                            {"DeckComposer", {P("composed") + "###LOADREMAKE"}}}));
  EXPECT_EQ(opened_, std::vector<std::string>{P("cur")});
  // Two events against one started cutter: the course with two chapters is recorded too, the
  // composed one is not.
  EXPECT_EQ(events_, (std::vector<std::wstring>{L"videoCut 课", L"videoCut 课"}));
  EXPECT_TRUE(boxes.empty());
}

TEST_F(CourseCommandTest, WatchNamesWhatIsMissing) {
  OpenWithCourses();
  auto& boxes = RecordMessageBoxes();
  // A program folder without LessonBrowse.
  const std::string programs = (FreshTestFolder("programs-") / "bin").string();
  std::filesystem::create_directories(programs);
  // Sets the program folder for this scope. The destructor puts the old value back even when an
  // ASSERT leaves the test early.
  struct ProgramFolderFor {
    std::string built;
    explicit ProgramFolderFor(const std::string& folder) {
      const char* was = std::getenv("TAVIX_PROGRAM_DIR");
      // Copied before setenv, because the pointer from getenv may no longer hold the old value
      // once the variable changes.
      built = was ? was : "";
      setenv("TAVIX_PROGRAM_DIR", folder.c_str(), 1);
    }
    ~ProgramFolderFor() { setenv("TAVIX_PROGRAM_DIR", built.c_str(), 1); }
  } programFolder(programs);
  const std::string browser = platform::ProgramPath("LessonBrowse");
  ASSERT_FALSE(platform::IsFile(browser));
  EXPECT_EQ(Command(0, 2), 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].content, L"该课程不能预览! 未找到" + platform::FromUtf8(browser));
  EXPECT_EQ(boxes[0].caption, L"警告");
  EXPECT_TRUE(tools_.empty());
  EXPECT_TRUE(events_.empty());
}

TEST_F(CourseCommandTest, DeleteRemovesACourseAndSavesTheList) {
  OpenWithCourses();
  auto& boxes = RecordMessageBoxes(1);
  EXPECT_EQ(Command(0, 6), 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].content, L"确认删除课程《课》此操作不可恢复");
  EXPECT_FALSE(course_trees::fs::exists(root_ / "cur"));
  ASSERT_EQ(g_vecCourseList.size(), 2u);
  EXPECT_EQ(events_, std::vector<std::wstring>{L"delete 课"});
  // The saved file must still name the course that stayed, so the list was rewritten and not just
  // emptied.
  EXPECT_NE(platform::ReadFile(CourseListFilePath()).value_or("").find("two"), std::string::npos);
}

TEST_F(CourseCommandTest, DeleteRefusalsKeepFolderAndRecord) {
  OpenWithCourses();
  // Two folders that must survive a confirmed delete: the home folder, and a link whose target is
  // a real course. They take indexes 3 and 4 behind the three usual records.
  g_vecCourseList.push_back(course_trees::Record(platform::HomeFolder(), 4, L"家"));
  course_trees::fs::create_directory_symlink(root_ / "cur", root_ / "link");
  g_vecCourseList.push_back(course_trees::Record(root_ / "link", 4, L"链接"));
  main_->RefreshCourseList();
  auto& boxes = RecordMessageBoxes(1);
  for (bus::WParam index : {3, 4}) EXPECT_EQ(Command(index, 6), 0);
  // Each command shows two boxes, the question and then the refusal, so the refusals are at 1 and
  // 3.
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[1].content, L"该目录不是课程，未删除：" + platform::FromUtf8(platform::HomeFolder()));
  EXPECT_EQ(boxes[3].content, L"该目录不是课程，未删除：" + platform::FromUtf8(P("link")));
  EXPECT_EQ(g_vecCourseList.size(), 5u);
  // The link's target is still whole, so the delete did not follow the link.
  EXPECT_TRUE(course_trees::fs::exists(root_ / "cur/config.xml"));
  EXPECT_TRUE(platform::IsFolder(platform::HomeFolder()));
  EXPECT_TRUE(events_.empty());
}

TEST_F(CourseCommandTest, DeleteOfAGoneFolderOnlyDropsTheRecordAndANoKeepsAll) {
  OpenWithCourses();
  auto& boxes = RecordMessageBoxes(2);
  EXPECT_EQ(Command(0, 6), 0);  // answered no
  EXPECT_EQ(g_vecCourseList.size(), 3u);
  EXPECT_TRUE(course_trees::fs::exists(root_ / "cur"));
  course_trees::fs::remove_all(root_ / "two");
  // Changes the answer without clearing the record of boxes. The total of two below is therefore
  // one question from each command.
  RecordMessageBoxes(1);
  EXPECT_EQ(Command(1, 6), 0);
  EXPECT_EQ(g_vecCourseList.size(), 2u);
  EXPECT_EQ(boxes.size(), 2u);  // the question only
  // Dropping a record whose folder is already gone is not counted as a delete.
  EXPECT_TRUE(events_.empty());
}

// A file that cannot be deleted: a folder without write permission, or for root an immutable
// file (chattr); "undo" gives it back.
bool Undeletable(const course_trees::fs::path& file, bool undo) {
  namespace fs = course_trees::fs;
  // Removing a file needs write permission on its folder, so taking that away is enough for an
  // ordinary user. Root passes over permission bits and needs the immutable flag.
  if (geteuid() != 0) {
    fs::permissions(file.parent_path(),
                    undo ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_exec);
    return true;
  }
  auto chattr = platform::ChildProcess::Start("chattr", {undo ? "-i" : "+i", file.string()});
  // False when chattr is missing, takes longer than ten seconds or is refused by the file system.
  // The caller then stops, since the delete would simply succeed.
  return chattr.started() && chattr.Wait(std::chrono::seconds(10)) == 0;
}

TEST_F(CourseCommandTest, AFailedDeleteKeepsTheRecord) {
  OpenWithCourses();
  const auto file = root_ / "cur/001/data/tavixPresentation.xml";
  ASSERT_TRUE(Undeletable(file, false)) << "chattr +i " << file << " failed: the file system takes no immutable flag";
  auto& boxes = RecordMessageBoxes(1);
  EXPECT_EQ(Command(0, 6), 0);
  // Undone before the checks, because a failed ASSERT would return and leave a file that later
  // clean-up could not remove.
  Undeletable(file, true);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].content, L"部分文件未能删除，可能被占用,请稍后重试或手动删除");
  EXPECT_EQ(boxes[1].caption, L"Vorek");
  EXPECT_EQ(g_vecCourseList.size(), 3u);
  EXPECT_TRUE(course_trees::fs::exists(file));
}

TEST_F(CourseCommandTest, DeleteWhileSearchingTakesTheRecordOutOfBothLists) {
  OpenWithCourses();
  TypeSearch("合成");
  // The hit is the composed course, index 2 in the full list but 0 in the found list. Command 0
  // must remove that one and not cur.
  ASSERT_EQ(g_vecFoundCourseList.size(), 1u);
  RecordMessageBoxes(1);
  EXPECT_EQ(Command(0, 6), 0);
  EXPECT_TRUE(g_vecFoundCourseList.empty());
  EXPECT_EQ(g_vecCourseList.size(), 2u);
  EXPECT_EQ(CountText(), "0");
}

TEST_F(CourseCommandTest, NewCourseFromAPresentationHidesUntilDeckComposerEndsOrCannotStart) {
  OpenWithCourses();
  std::wstring before;
  {
    // The save path is shared configuration, so it is swapped under its mutex. The block ends the
    // lock before the first click.
    std::lock_guard lock(ConfigMutex());
    before = g_strSavePath;
    g_strSavePath = platform::FromUtf8((root_ / "save").string());  // no "/" yet
  }
  auto& boxes = RecordMessageBoxes();
  // Polls every 20 ms and returns as soon as the window shows. When the window is expected to stay
  // hidden, the full time is spent waiting.
  const auto shownWithin = [this](int ms) {
    for (int waited = 0; waited < ms && !main_->isVisible(); waited += 20) QTest::qWait(20);
    return main_->isVisible();
  };
  // A DeckComposer that runs keeps the window hidden; one that ends without handing back,
  // or is killed, brings it back.
  struct Case {
    const char* script;
    bool kill;
  };
  // exec replaces the shell with sleep, so the kill hits the process that toolPid_ names and
  // leaves no child behind. Exit codes 0 and 3 must act alike: it is the end of the tool that
  // brings the window back, not its result.
  for (const Case& c :
       {Case{"exec sleep 30", true}, Case{"exit 0", false}, Case{"exit 3", false}}) {
    SCOPED_TRACE(c.script);
    tools_.clear();
    toolScript_ = c.script;
    ClickThroughWindow(main_->FindChildByName("btn_ppt_create"));
    Settle();
    ASSERT_EQ(tools_.size(), 1u);
    EXPECT_EQ(tools_[0], (ToolStart{"DeckComposer", {P("save") + "/单章节###LOADMAKE"}}));
    EXPECT_FALSE(mainVisibleAtStart_);
    if (c.kill) {
      EXPECT_FALSE(shownWithin(600));
      kill(toolPid_, SIGKILL);
    }
    EXPECT_TRUE(shownWithin(5000));
  }
  EXPECT_TRUE(platform::IsFolder(P("save") + "/单章节"));
  EXPECT_TRUE(boxes.empty());

  // Without a script the tool cannot start, so no process end will ever bring the window back. The
  // window must return by itself and name the program in a box.
  toolScript_.clear();
  ClickThroughWindow(main_->FindChildByName("btn_ppt_create"));
  Settle();
  EXPECT_TRUE(main_->isVisible());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].content, L"无法启动" + platform::FromUtf8(platform::ProgramPath("DeckComposer")));
  std::lock_guard lock(ConfigMutex());
  g_strSavePath = before;
}

template <class Dialog>
Dialog* OpenDialog() {
  // Returns the first visible top-level window of the wanted type, or null while there is none.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = dynamic_cast<Dialog*>(w); d && d->isVisible()) return d;
  return nullptr;
}

// Runs `action` on the dialog once its modal run shows it (events before it may turn the loop).
template <class Dialog>
void WhenDialog(std::function<void(Dialog*)> action, int turns = 1000) {
  // A modal dialog blocks the code that opens it, so its action has to be queued beforehand. The
  // first look comes at once, then up to 1000 more follow at 10 ms each, about ten seconds, and
  // after that the test fails. The action is moved along from try to try and runs at most once.
  QTimer::singleShot(turns == 1000 ? 0 : 10, [action = std::move(action), turns]() mutable {
    if (Dialog* dlg = OpenDialog<Dialog>()) return action(dlg);
    if (turns > 0) WhenDialog<Dialog>(std::move(action), turns - 1);
    else ADD_FAILURE() << "the dialog never showed";
  });
}

TEST_F(MainDlgTest, SetupDialogsSaveTheConfigurationAtOnce) {
  Open(1);
  // Both values are globals that outlive the test, so they are kept and put back at the end.
  const std::wstring savePath = g_strSavePath;
  const std::wstring copyright = g_strCopyRight;
  const std::string folder = (FreshTestFolder("savepos_") / "课件").string();
  struct Case {
    int menu;
    const char* field;
    QString text;
    std::string saved;
  };
  for (const Case& c : {Case{1, "edit_save_path", QString::fromStdString(folder), folder + "/"},
                        Case{2, "edit_course_copyright", "新版权所有", "新版权所有"}}) {
    SCOPED_TRACE(c.menu);
    menuChoice_ = c.menu;
    // Takes the base class, so one lambda serves both dialogs. Its reference to c holds because
    // the dialog opens and closes within the same round of the loop.
    auto fill = [&c](HostDialog* dlg) {
      ASSERT_NE(dlg->FindChildByName(c.field), nullptr);
      dlg->FindChildByName(c.field)->SetWindowText(c.text);
      ClickElement(dlg->FindChildByName("btn_ok"));
    };
    if (c.menu == 1)
      WhenDialog<CSaveposSetupDlg>(fill);
    else
      WhenDialog<CCopytightDlg>(fill);
    ClickThroughWindow(main_->FindChildByName("btn_drop"));
    Settle();
    EXPECT_NE(platform::ReadFile(ConfigFilePath()).value_or("").find(c.saved), std::string::npos);
  }
  std::lock_guard lock(ConfigMutex());
  g_strSavePath = savePath;
  g_strCopyRight = copyright;
}

TEST_F(CourseCommandTest, RenameThroughTheWindowMovesFolderAndRecord) {
  OpenWithCourses();
  g_vecCourseList[0]->Status = 3;
  auto& boxes = RecordMessageBoxes();
  WhenDialog<SRenameWnd>([](SRenameWnd* dlg) {
    EXPECT_EQ(dlg->FindChildByName("edit_rename")->GetWindowText(), "课");
    // The space at the end is typed on purpose: it must be gone from the new folder name and from
    // the usage event.
    dlg->FindChildByName("edit_rename")->SetWindowText("新课 ");
    dlg->FindChildByName("edit_teacher_rename")->SetWindowText("李");
    ClickElement(dlg->FindChildByName("btn_ok"));
  });
  EXPECT_EQ(Command(0, 5), 0);
  EXPECT_TRUE(boxes.empty());
  const auto moved = root_ / "新课-李-20170305";
  EXPECT_TRUE(course_trees::fs::exists(moved / "001/data/tavixPresentation.xml"));
  EXPECT_FALSE(course_trees::fs::exists(root_ / "cur"));
  EXPECT_EQ(g_vecCourseList[0]->Path, platform::FromUtf8(moved.string()));
  // The status was set to 3 above, so this shows that the rename itself sets it to 4.
  EXPECT_EQ(g_vecCourseList[0]->Status, 4);
  EXPECT_EQ(events_, std::vector<std::wstring>{L"Rename 新课"});
  EXPECT_NE(platform::ReadFile(CourseListFilePath()).value_or("").find("新课-李-20170305"),
            std::string::npos);
}

TEST_F(CourseCommandTest, RenameRefusalKeepsTheDialogOpen) {
  OpenWithCourses();
  auto& boxes = RecordMessageBoxes();
  WhenDialog<SRenameWnd>([](SRenameWnd* dlg) {
    ClickElement(dlg->FindChildByName("btn_ok"));  // nothing changed
    // The refusal box has been answered by now and the dialog must still be open. The cancel after
    // it is needed as well, since Command returns only when the modal run ends.
    EXPECT_TRUE(dlg->isVisible());
    ClickElement(dlg->FindChildByName("btn_cancel"));
  });
  EXPECT_EQ(Command(0, 5), 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].content, L"信息未修改，请重新输入!");
  EXPECT_TRUE(course_trees::fs::exists(root_ / "cur"));
  EXPECT_TRUE(events_.empty());
}

TEST_F(CourseCommandTest, ImportAddsNewCoursesAtTheFrontAndCountsTheSkipped) {
  OpenWithCourses();
  // Lies two levels below the picked root, so the scan has to go down into subfolders to find it.
  // Its description is then replaced by one that names a teacher but leaves the field before it
  // empty.
  course_trees::MakeCourse(root_ / "deeper/fresh", course_trees::Layout::kCurrent, "新", "");
  course_trees::Put(root_ / "deeper/fresh/001/data/tavixPresentation.xml",
                    course_trees::Description("新", "", "赵"));
  // The first two picks, an empty one and a missing folder, each bring an error box and a new
  // question. The third is the root that holds all the courses.
  picks_ = {QString(), QString::fromStdString(P("missing")), QString::fromStdString(root_.string())};
  auto& boxes = RecordMessageBoxes();
  WhenDialog<CCourseImportDlg>([](CCourseImportDlg* dlg) {
    Element* ok = dlg->FindChildByName("btn_ok");
    // The scan runs while the dialog is open, and btn_ok becomes enabled when it is done. qWaitFor
    // keeps the event loop turning meanwhile, so the dialog can take in the results.
    ASSERT_TRUE(QTest::qWaitFor([ok] { return ok->isEnabled(); }, 60000));
    EXPECT_EQ(dlg->FindChildByName("seaching_count")->GetWindowText(), "已扫描课程：4");
    EXPECT_EQ(dlg->FindChildByName("seaching")->GetWindowText(), "扫描完成请选择");
    EXPECT_FALSE(dlg->FindChildByName("seach_img")->isVisible()) << "no spinner once done";
    ClickElement(ok);
  });
  ClickThroughWindow(main_->FindChildByName("btn_import"));
  Settle();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].content, L"您选择的目录有错误，请重新选择");
  EXPECT_EQ(boxes[1].content, L"您选择的目录有错误，请重新选择");
  // The scan finds cur, two, composed and fresh. Three of them are in the list already, so one is
  // imported and the list grows from three to four.
  EXPECT_EQ(boxes[2].content, L"已成功导入课程: 1， 跳过已存在课程: 3");
  EXPECT_EQ(boxes[2].caption, L"导入完成");
  ASSERT_EQ(g_vecCourseList.size(), 4u);
  EXPECT_EQ(g_vecCourseList[0]->Path, platform::FromUtf8(P("deeper/fresh")));
  EXPECT_EQ(g_vecCourseList[0]->TeacherName, L"赵");
  // The imported course's description gains its presenter.
  EXPECT_NE(platform::ReadFile(P("deeper/fresh/001/data/tavixPresentation.xml")).value_or("").find("<name>赵</name>"),
            std::string::npos);
}

TEST_F(CourseCommandTest, ClosingTheImportDuringItsScanImportsNothing) {
  OpenWithCourses();
  // Many courses make the scan long enough for the close button to be pressed while it is still
  // running.
  for (int i = 0; i < 200; ++i) course_trees::MakeCourse(root_ / ("many/" + std::to_string(i)));
  picks_ = {QString::fromStdString(root_.string())};
  auto& boxes = RecordMessageBoxes();
  WhenDialog<CCourseImportDlg>([](CCourseImportDlg* dlg) {
    ClickElement(dlg->FindChildByName("btn_close"));
  });
  ClickThroughWindow(main_->FindChildByName("btn_import"));
  Settle();
  EXPECT_TRUE(boxes.empty());
  // The three records from before are all that is left, and no summary box was shown: what the
  // scan had found up to then is dropped.
  EXPECT_EQ(g_vecCourseList.size(), 3u);
}

}  // namespace
