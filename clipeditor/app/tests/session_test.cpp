// The editing run on scripted players and a scripted cut tool: what the buttons, save, restore
// and close do to the course, in which order the players close and the busy tip runs, and
// what the teacher is told.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "EditorSession.h"
#include "NullPlaybackHost.h"
#include "TestFolder.h"
#include "platform/player/fake_media_player.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace clipeditor {
namespace {

using platform::player::FakeMediaPlayer;
using Log = std::vector<std::string>;

// Slides at 1 s and 12 s and one chapter at 0 s, for recordings of 20 s. The slides' pictures are
// named but never written, so the rows fall back to the stand-by picture.
constexpr char kPresentation[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<presentation><properties><title><![CDATA[测试]]></title><totaltime>00:00:20</totaltime><type>1</type>
<video><![CDATA[data/video.mp4]]></video><screen><![CDATA[data/screen.mp4]]></screen></properties>
<slides><slide id="1"><thumb>thumb/slide_1.jpg</thumb><title><![CDATA[一]]></title><time>00:00:01</time></slide>
<slide id="2"><thumb>thumb/slide_2.jpg</thumb><title><![CDATA[二]]></title><time>00:00:12</time></slide></slides>
<chapters><chapter id="1"><time>00:00:00</time><title>开始</title></chapter></chapters></presentation>)";

// The file the player opened last.
std::string LastOpen(const FakeMediaPlayer& player) {
  // Searches from the newest call back and returns the whole entry, "open " and path together,
  // which is why the tests compare with that prefix.
  for (auto call = player.calls.rbegin(); call != player.calls.rend(); ++call)
    if (call->rfind("open ", 0) == 0) return *call;
  return "";
}

// Records what the session asks of its window. The preview tool and the mobile video of the
// fixture write to the same log, so one comparison checks the order of steps across all of them.
struct FakeHost : IEditorHost {
  Log log;
  std::vector<int> answers;  // for questions, in turn; none left: 2
  const FakeMediaPlayer* main = nullptr;

  // Mode 0 is a statement and returns 1 without using up an answer. Any other mode is a question:
  // it takes the next queued answer, or 2, which the session treats as a no.
  int Message(const std::wstring&, const std::wstring& text, const std::wstring& caption, int mode) override {
    log.push_back((mode ? "ask " : "tell ") + platform::ToUtf8(caption) + ": " + platform::ToUtf8(text));
    if (!mode) return 1;
    if (answers.empty()) return 2;
    const int answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  }
  void RunBusy(const std::wstring&, const std::wstring& caption, const std::function<void()>& task) override {
    // Notes the player's state at the moment the busy tip starts, so a session that closes its
    // players too late shows up in the log. `main` must be set before this is called.
    log.push_back("busy " + platform::ToUtf8(caption) + (main->State() == 0 ? " (players closed)" : " (players open)"));
    // The task runs on another thread, as a worker would, but is joined before returning. The log
    // therefore needs no lock: the calling thread is waiting while the task writes to it.
    std::thread(task).join();
  }
  void ReleaseThumbnails() override { log.push_back("release"); }
  void ShowEdit() override { log.push_back("show"); }
  void Quit(int code) override { log.push_back("quit " + std::to_string(code)); }
};

// Writes the previews' files as the cut tool would, without their pictures.
struct FakePreview : ICutPreview {
  Log* log;
  // A pointer, not a copy, so a test can make a tool fail that the session already has.
  bool* fail;
  std::string dataFolder;
  FakePreview(Log* l, bool* f, std::string data) : log(l), fail(f), dataFolder(std::move(data)) {}
  bool Make(const CutMemOpera& map) override {
    // Failure is looked at first, then whether anything is cut: "preview none" means that every
    // frame is kept and no files are written.
    log->push_back(*fail ? "preview fails" : map.AllKept() ? "preview none" : "preview made");
    if (!*fail && !map.AllKept())
      for (const char* name : {"showvideo.mp4", "showscreen.mp4"}) std::ofstream(dataFolder + name) << "cut";
    return !*fail;
  }
  void DeletePreviews() override {}
};

class SessionTest : public ::testing::Test {
 protected:
  // Builds a course on disk and a session that has loaded it with its players open, the state in
  // which each test begins.
  void SetUp() override {
    root_ = FreshTestFolder("session_") / "课程" / "001";
    fs::create_directories(root_ / "data");
    std::ofstream(root_ / "data/tavixPresentation.xml") << kPresentation;
    std::ofstream(root_ / "data/mark.xml") << "<presentation><marks/></presentation>";
    // The scripted players cannot measure a file; they report this length whatever they open. A
    // test that needs another length sets it before the players reopen.
    main_.lengthMs = video_.lengthMs = 20000;
    host_.main = &main_;
    SessionSettings settings;
    settings.programFolder = "/program";
    settings.makePreview = [this](const CourseLocation& course, int) {
      return std::make_unique<FakePreview>(&host_.log, &failPreview_, course.dataFolder);
    };
    settings.makeMobileVideo = [this](const std::string&) {
      host_.log.push_back("mobile video");
      return true;
    };
    session_ = std::make_unique<EditorSession>(video_, main_, playbackHost_, host_, std::move(settings));
    std::string error;
    ASSERT_TRUE(session_->Load(DataFolder(), error)) << error;
    session_->OpenPlayers();
    // Drops what loading and opening recorded, so the tests compare their own steps alone.
    host_.log.clear();
    main_.calls.clear();
  }
  std::string DataFolder() const { return root_.string() + "/data/"; }
  // Mark() takes its time from the play position, so the position has to be set first.
  void MarkAt(double t) {
    session_->TimeLine().SetPlayPosition(t);
    session_->Mark();
  }

  fs::path root_;
  FakeMediaPlayer video_, main_;
  NullPlaybackHost playbackHost_;
  FakeHost host_;
  bool failPreview_ = false;
  // Declared last and so destroyed first, while the players and hosts it was given still exist.
  std::unique_ptr<EditorSession> session_;
};

// The three folders lack a presentation, hold a broken one, or are that broken one without the
// closing slash. Each refusal must also give a reason, since the caller has nothing else to show.
TEST(SessionLoad, RefusesWhatIsNotACourse) {
  const fs::path root = FreshTestFolder("session_") / "001";
  fs::create_directories(root / "data");
  fs::create_directories(root / "other");
  std::ofstream(root / "data/tavixPresentation.xml") << "<presentation><broken";
  FakeMediaPlayer video, main;
  NullPlaybackHost playbackHost;
  FakeHost host;
  for (const std::string& folder : {(root / "other").string() + "/", (root / "data").string() + "/",
                                    (root / "data").string()}) {
    EditorSession session(video, main, playbackHost, host, SessionSettings{});
    std::string error;
    EXPECT_FALSE(session.Load(folder, error)) << folder;
    EXPECT_NE(error, "") << folder;
  }
}

// The folder put aside is a sibling of the course, so a manifest built from the parent folder
// could list it as a chapter. The save must have removed it before the manifest is written.
TEST_F(SessionTest, ASaveRemovesWhatARestoreLeftAside) {
  const fs::path aside = root_.string() + "_del";
  fs::create_directories(aside / "data");
  std::ofstream(aside / "data/tavixPresentation.xml") << kPresentation;
  session_->Save();
  EXPECT_FALSE(fs::exists(aside));
  const std::string manifest = [&] {
    std::ifstream in(root_.parent_path() / "imsmanifest.xml");
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }();
  EXPECT_EQ(manifest.find("001_del"), std::string::npos) << "no chapter of the old course";
}

// Load alone does the clearing here: the second session never opens its players. The last check
// guards against the course itself going with the folder put aside.
TEST_F(SessionTest, AStartRemovesWhatAnEarlierDeleteLeftAside) {
  const fs::path aside = root_.string() + "_del";
  fs::create_directories(aside / "data");
  std::ofstream(aside / "data/video.mp4") << "the old course";
  SessionSettings settings;
  settings.makePreview = [this](const CourseLocation& course, int) {
    return std::make_unique<FakePreview>(&host_.log, &failPreview_, course.dataFolder);
  };
  EditorSession again(video_, main_, playbackHost_, host_, std::move(settings));
  std::string error;
  ASSERT_TRUE(again.Load(DataFolder(), error)) << error;
  EXPECT_FALSE(fs::exists(aside));
  EXPECT_TRUE(fs::exists(DataFolder() + "tavixPresentation.xml"));
}

// A mark is enough to give undo and redo something to do, without any preview being made. Undo has
// to come first in the loop, because it creates the entry that redo needs.
TEST_F(SessionTest, UndoAndRedoPausePlaybackForEveryCommand) {
  MarkAt(2);
  for (const bool undo : {true, false}) {
    SCOPED_TRACE(undo ? "undo" : "redo");
    session_->Playback().Play();
    ASSERT_TRUE(session_->Playback().Playing());
    undo ? session_->Undo() : session_->Redo();
    EXPECT_FALSE(session_->Playback().Playing());
    EXPECT_NE(main_.State(), platform::player::kStatePlaying);
  }
}

// Both tools throw on the thread that RunBusy starts. An exception that left that thread would end
// the whole test program through std::terminate, so the session has to turn it into an ordinary
// failure inside its task.
TEST(SessionWorkers, AWorkerThatThrowsReportsAFailure) {
  struct ThrowingPreview : ICutPreview {
    bool Make(const CutMemOpera&) override { throw std::runtime_error("damaged"); }
    void DeletePreviews() override {}
  };
  const fs::path root = FreshTestFolder("session_") / "课程" / "001";
  fs::create_directories(root / "data");
  std::ofstream(root / "data/tavixPresentation.xml") << kPresentation;
  FakeMediaPlayer video, main;
  main.lengthMs = video.lengthMs = 20000;
  NullPlaybackHost playbackHost;
  FakeHost host;
  host.main = &main;
  SessionSettings settings;
  settings.makePreview = [](const CourseLocation&, int) { return std::make_unique<ThrowingPreview>(); };
  settings.makeMobileVideo = [](const std::string&) -> bool { throw std::runtime_error("no ffmpeg"); };
  EditorSession session(video, main, playbackHost, host, std::move(settings));
  std::string error;
  ASSERT_TRUE(session.Load(root.string() + "/data/", error)) << error;
  session.OpenPlayers();
  session.CutArea(2, 4);
  // A cut whose previews failed must not become a history entry that undo would then try to
  // reverse.
  EXPECT_EQ(session.History().Size(), 0u);
  EXPECT_EQ(host.log.back().rfind("tell ", 0), 0u) << "the failed cut is told";
  session.Save();
  // Searched for in the whole log, because showing the window again comes after the message and is
  // the last entry.
  EXPECT_NE(std::find(host.log.begin(), host.log.end(), "tell 提示: 手机视频生成失败。"), host.log.end());
  EXPECT_EQ(host.log.back(), "show") << "the window stays";
}

TEST_F(SessionTest, TheLoadedCourseSetsDurationAndButtons) {
  EXPECT_DOUBLE_EQ(session_->Duration(), 20);
  EXPECT_EQ(session_->Buttons(), (EditButtons{true, false, false, false}));
  EXPECT_EQ(session_->ThumbRows().size(), 2u);
  EXPECT_EQ(session_->ThumbRows()[0].picture, "/program/uires/image/screen.jpg");  // no picture in thumb/
}

// Cutting 12 of 20 s leaves 8 s.
TEST_F(SessionTest, MarkingStaysAllowedAfterACutBelowTenSeconds) {
  session_->CutArea(0, 12);
  EXPECT_NEAR(session_->Duration(), 8, 1e-6);
  EXPECT_TRUE(session_->Buttons().mark);
}

TEST_F(SessionTest, MarksOpenAndCloseAnAreaAndABoundaryIsRefused) {
  MarkAt(2);
  // The same point again is a boundary already, so it is refused with a message and makes no
  // history entry. That is why three marks leave two entries below.
  MarkAt(2);
  EXPECT_EQ(host_.log, (Log{"show", "tell 提示: 该点已经有标记!"}));
  MarkAt(4);
  EXPECT_EQ(session_->TimeLine().CommittedAreas(), (std::vector<clipeditor::CutArea>{{2, 4}}));
  EXPECT_EQ(session_->History().Size(), 2u);
  EXPECT_TRUE(session_->Buttons().cut);
}

TEST_F(SessionTest, ACutClosesThePlayersRunsBusyAndPlaysThePreviews) {
  // No area is complete yet, so the cut is refused before the players close: neither "release" nor
  // "busy" is logged.
  session_->Cut();
  EXPECT_EQ(host_.log, (Log{"tell 提示: 缺少终点或起点，无法执行裁剪。"}));
  host_.log.clear();
  MarkAt(2);
  MarkAt(4);
  MarkAt(10);
  MarkAt(11);
  main_.calls.clear();
  host_.log.clear();
  // The areas 2 to 4 and 10 to 11 take 3 s out of 20. The player has to be told, as the fake
  // previews hold no pictures to measure.
  main_.lengthMs = 17000;
  session_->Cut();
  EXPECT_EQ(host_.log, (Log{"release", "busy 正在剪切中，请稍候... (players closed)", "preview made", "show"}));
  EXPECT_EQ(LastOpen(main_), "open " + DataFolder() + "showscreen.mp4");
  // Four marks and one cut make five; a command for each area would make six.
  EXPECT_EQ(session_->History().Size(), 5u) << "the two areas in one command";
  EXPECT_NEAR(session_->Duration(), 17, 1e-6);
  EXPECT_TRUE(session_->History().HasModifications());
}

// After the failure everything is as before the cut: the two marks are still in the history, the
// frame map keeps all frames and the player is back on the recording. The window is shown before
// the message, so the teacher reads it over a working editor.
TEST_F(SessionTest, AFailedCutSaysSoAndLeavesTheRecordingsPlaying) {
  MarkAt(2);
  MarkAt(4);
  failPreview_ = true;
  host_.log.clear();
  main_.calls.clear();
  session_->Cut();
  EXPECT_EQ(host_.log, (Log{"release", "busy 正在剪切中，请稍候... (players closed)", "preview fails", "show",
                            "tell 提示: 剪切失败，课程未改变。"}));
  EXPECT_EQ(LastOpen(main_), "open " + DataFolder() + "screen.mp4");
  EXPECT_DOUBLE_EQ(session_->Duration(), 20);
  EXPECT_EQ(session_->History().Size(), 2u);
  EXPECT_TRUE(session_->FrameMap().AllKept());
}

// The tool is called for an undo too, and with every frame kept it has nothing to write. The
// player must then open the recording and not the preview left on disk.
TEST_F(SessionTest, UndoOfACutRemakesThePreviewsAndRedoCutsAgain) {
  session_->CutArea(2, 4);
  host_.log.clear();
  main_.calls.clear();
  session_->Undo();
  EXPECT_EQ(host_.log, (Log{"release", "busy 正在剪切中，请稍候... (players closed)", "preview none", "show"}));
  EXPECT_EQ(LastOpen(main_), "open " + DataFolder() + "screen.mp4") << "every frame kept: the recordings";
  EXPECT_DOUBLE_EQ(session_->Duration(), 20);
  host_.log.clear();
  session_->Redo();
  // 20 s less the 2 s cut, although main_ goes on reporting 20 s.
  EXPECT_NEAR(session_->Duration(), 18, 1e-6);
  // Entry 2 follows "release" and "busy".
  EXPECT_EQ(host_.log.at(2), "preview made");
  host_.log.clear();
  session_->Redo();  // nothing left to redo
  EXPECT_EQ(host_.log, Log{});
}

TEST_F(SessionTest, TheMenusCutOnlyAValidArea) {
  const struct {
    // A negative start, a negative end, an empty area and a reversed one are refused; a start at
    // exactly 0 is valid.
    double start, end;
    bool cuts;
  } cases[] = {{-1, 4, false}, {2, -1, false}, {3, 3, false}, {5, 2, false}, {0, 2, true}};
  for (const auto& c : cases) {
    host_.log.clear();
    // Read anew for each row, as the valid row adds to the history.
    const size_t before = session_->History().Size();
    session_->CutArea(c.start, c.end);
    EXPECT_EQ(session_->History().Size(), before + (c.cuts ? 1 : 0)) << c.start << " " << c.end;
    if (!c.cuts) {
      EXPECT_EQ(host_.log, (Log{"tell 提示: 所选剪裁区域无效"})) << c.start << " " << c.end;
    }
  }
}

TEST_F(SessionTest, CloseAsksOnlyWithEditsAndNoKeepsTheWindow) {
  MarkAt(2);  // a mark alone is no modification
  // The fake Quit merely logs, so the session can go on being used after this close.
  EXPECT_TRUE(session_->Close());
  EXPECT_EQ(host_.log, (Log{"show", "quit 0"}));
  session_->CutArea(2, 4);
  // The no comes first: the edits must survive it, or the second close would not ask.
  for (int answer : {2, 1}) {
    host_.log.clear();
    host_.answers = {answer};
    EXPECT_EQ(session_->Close(), answer == 1);
    Log expected{"ask 关闭提醒: 您有未保存操作，是否继续关闭?"};
    if (answer == 1) expected.push_back("quit 0");
    EXPECT_EQ(host_.log, expected);
  }
}

// The mobile video is made inside the busy step, and the message comes before the quit so that it
// can still be read. The backup is created by the save itself, as none existed before.
TEST_F(SessionTest, ASaveWritesTheCourseSaysSoAndQuits) {
  session_->Save();
  EXPECT_EQ(host_.log, (Log{"release", "busy 保存中... (players closed)", "mobile video", "tell 提示: 保存完成！", "quit 0"}));
  EXPECT_TRUE(fs::exists(root_.string() + "_backup/data/tavixPresentation.xml"));
  EXPECT_TRUE(fs::exists(root_.parent_path() / "imsmanifest.xml"));
}

// Uses a session of its own because the mobile video tool is fixed when a session is built. It
// shares the players, host and folder of the fixture.
TEST_F(SessionTest, AFailedSaveSaysWhyAndTheWindowStays) {
  SessionSettings settings;
  settings.makePreview = [this](const CourseLocation& course, int) {
    return std::make_unique<FakePreview>(&host_.log, &failPreview_, course.dataFolder);
  };
  settings.makeMobileVideo = [](const std::string&) { return false; };
  EditorSession session(video_, main_, playbackHost_, host_, std::move(settings));
  std::string error;
  ASSERT_TRUE(session.Load(DataFolder(), error));
  session.OpenPlayers();
  host_.log.clear();
  main_.calls.clear();
  session.Save();
  EXPECT_EQ(host_.log, (Log{"release", "busy 保存中... (players closed)", "tell 提示: 手机视频生成失败。", "show"}));
  EXPECT_EQ(LastOpen(main_), "open " + DataFolder() + "screen.mp4") << "the players are back";
}

TEST_F(SessionTest, RestoreAsksThenBringsTheBackupBack) {
  session_->Restore();
  // Without a backup folder there is nothing to go back to, so the session says so and asks
  // nothing.
  EXPECT_EQ(host_.log, (Log{"tell 还原提示: 您现在的课程已是原始课程，无需还原。"}));

  session_->CutArea(2, 4);  // the fake tool makes no backup: the save below does
  fs::copy(root_, root_.string() + "_backup", fs::copy_options::recursive);
  // The live description loses its slides after the copy was taken. The two thumbs found at the
  // end can then have come from the backup alone.
  std::ofstream(root_ / "data/tavixPresentation.xml") << "<presentation><properties/></presentation>";
  host_.log.clear();
  host_.answers = {2};
  session_->Restore();
  EXPECT_EQ(host_.log, (Log{"ask 还原提醒: 课程将还原到原始状态，确定要执行该操作吗?"}));
  // After a no the cut is still in force: 20 s less 2 s.
  EXPECT_NEAR(session_->Duration(), 18, 1e-6);

  host_.log.clear();
  host_.answers = {1};
  main_.calls.clear();
  session_->Restore();
  EXPECT_EQ(host_.log, (Log{"ask 还原提醒: 课程将还原到原始状态，确定要执行该操作吗?", "release",
                            "busy 还原中... (players closed)", "show"}));
  // The backup became the course again, so a further restore would find none. History, play
  // position and areas start afresh with it, since they described the edited recordings.
  EXPECT_FALSE(fs::exists(root_.string() + "_backup"));
  EXPECT_EQ(session_->Presentation().Thumbs().size(), 2u) << "the backup's description";
  EXPECT_EQ(session_->History().Size(), 0u);
  EXPECT_DOUBLE_EQ(session_->Duration(), 20);
  EXPECT_DOUBLE_EQ(session_->TimeLine().Position(), 0);
  EXPECT_TRUE(session_->TimeLine().CommittedAreas().empty());
  EXPECT_EQ(LastOpen(main_), "open " + DataFolder() + "screen.mp4");
}

}  // namespace
}  // namespace clipeditor
