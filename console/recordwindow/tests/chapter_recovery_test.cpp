// The console's next start after a crash: chapters left by a recording killed with SIGKILL
// (the local recorder and the teacher-stream recorder) are finished, completed and listed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>

#include "ChapterOutput.h"
#include "ChapterRecovery.h"
#include "MediaFixture.h"
#include "TestWait.h"
#include "UndoRecord.h"
#include "course/CourseUtil.h"
#include "course/FolderCopy.h"
#include "course/WindowTitleTree.h"
#include "media/RecordingFinish.h"
#include "media/RecordingJournal.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/text.h"
#include "xml/XmlFile.h"

namespace fs = std::filesystem;
namespace rw = recordwindow;
using namespace std::chrono_literals;

namespace {

struct Killed {
  const char* childMode;  // the crash child's recorder
  const char* file;
  int recordModel;
};
constexpr Killed kLocal{"local", "video.mp4", 1};
constexpr Killed kTeacher{"teacher", "screen.mp4", 2};

fs::path FixtureRoot() {
  const char* base = std::getenv("TMPDIR");
  return fs::path(base && *base ? base : "/tmp") / "chapter_recovery_killed";
}

// A chapter as a recording killed after about three seconds leaves it: fragments and their
// marker, the description, the journal.
void KillRecordingInto(const fs::path& chapter, const char* childMode) {
  fs::create_directories(chapter);
  platform::ChildProcess child = platform::ChildProcess::Start(RECORDING_CRASH_CHILD, {childMode, chapter.string()});
  ASSERT_TRUE(child.started());
  testwait::Until([&] { return fs::exists(chapter / "started") || !child.running(); }, 20s, 10ms);
  ASSERT_TRUE(fs::exists(chapter / "started"));
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(128 + 9, child.Kill());
  fs::remove(chapter / "started");
}

class ChapterRecoveryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fs::remove_all(FixtureRoot());
    for (const Killed& k : {kLocal, kTeacher}) KillRecordingInto(FixtureRoot() / k.childMode, k.childMode);
  }

  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    save_ = FixtureRoot().parent_path() / ("chapter_recovery_" + name);
    fs::remove_all(save_);
    fs::create_directories(save_);
    fs::remove_all(RecordFolder());
    fs::create_directories(RecordFolder());
    saves_ = 0;
  }

  // The killed chapter as chapter 001 of `course`, with the journal its window wrote.
  rw::JournalledChapter PlaceChapter(const Killed& k, const std::wstring& course, int courseStyle = 0) {
    const fs::path courseDir = save_ / (courseStyle == 1 ? "多章节" : "单章节") / platform::ToUtf8(course);
    const fs::path chapter = courseDir / "001";
    const bool existed = fs::exists(courseDir);
    fs::create_directories(courseDir);
    fs::copy(FixtureRoot() / k.childMode, chapter, fs::copy_options::recursive);
    rw::JournalledChapter j;
    j.plan.recordModel = k.recordModel;
    j.plan.courseStyle = courseStyle;
    j.plan.courseName = course;
    j.plan.courseDir = platform::FromUtf8(courseDir.string());
    j.plan.chapterDir = platform::FromUtf8(chapter.string());
    j.plan.teacherName = L"王老师";
    j.plan.startTimeText = L"2026-03-02 08:30:00";
    j.plan.version = L"1.0.0.1";
    j.title = course;
    j.copyright = L"第一行\n第二行 C:\\课程";
    // As the course setting made them: the course folder when it was not there before.
    if (!existed) j.made.push_back({j.plan.courseDir, true});
    j.made.push_back({j.plan.chapterDir, true});
    EXPECT_TRUE(rw::WriteRecordingJournal(j));
    return j;
  }

  // One start: the worker's end is reported, then the GUI thread's part.
  std::wstring Recover(CourseList& list, bool listSaves = true) {
    rw::CRecordingRecovery recovery(RecordFolder());
    std::promise<void> done;
    std::vector<std::string> listed;
    for (const auto& course : list) listed.push_back(platform::ToUtf8(course->Path));
    recovery.Start(save_.string(), listed, {"/nonexistent/ffmpeg", 5s}, [&done] { done.set_value(); });
    EXPECT_EQ(std::future_status::ready, done.get_future().wait_for(60s));
    recovery.WaitForFiles();
    return recovery.Complete(list, [&] {
      ++saves_;
      return listSaves;
    });
  }

  // The per-user folder of the console's records, beside the save folder.
  std::string RecordFolder() const { return save_.string() + ".user/"; }

  static std::string DataOf(const rw::JournalledChapter& j) { return platform::ToUtf8(j.plan.chapterDir) + "/data"; }

  fs::path save_;
  int saves_ = 0;
};

// Leaves only the header and the room kept for the index, as a kill before the first moof does.
void CutBeforeFirstFragment(const std::string& recording) {
  std::ifstream in(recording, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t moof = bytes.find("moof");
  ASSERT_NE(std::string::npos, moof) << recording;
  fs::resize_file(recording, moof - 4);
}

std::string Text(const fs::path& path) { return platform::ReadFile(path.string()).value_or("(none)"); }

// The line of a data folder whose journal belongs to another folder.
std::wstring SetAsideLine(const fs::path& data) {
  return L"课程文件夹 " + platform::FromUtf8(data.string()) + L" 中的录制记录属于其他文件夹，已搁置";
}

constexpr const wchar_t* kRecovered = L"上次录制意外中断，已恢复课程：《期中复习》";
constexpr const wchar_t* kTooShort = L"上次录制意外中断，录制时间太短，未能保留课程：《期中复习》";

std::wstring Property(CXmlFile& xml, const std::wstring& name) {
  return platform::FromUtf8(xml.FindElement(L"presentation/properties/" + name).text().get());
}

TEST_F(ChapterRecoveryTest, AKilledChapterIsCompletedListedAndToldOnce) {
  const struct {
    Killed killed;
    int courseStyle;
    int courseType;  // of the listed course; 0: none (a multi-chapter course is not listed)
  } cases[] = {{kLocal, 0, 5}, {kTeacher, 0, 4}, {kLocal, 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.killed.childMode) + " style " + std::to_string(c.courseStyle));
    SetUp();
    const rw::JournalledChapter j = PlaceChapter(c.killed, L"期中复习", c.courseStyle);
    const std::string data = DataOf(j);
    const std::string recording = data + "/" + c.killed.file;
    {
      // A slide the window saved while it recorded.
      CWindowTitleTree saved;
      saved.SetXmlPath(platform::FromUtf8(data + "/tavixPresentation.xml"));
      ASSERT_TRUE(saved.LoadXml());
      saved.SetCurTime(1);
      ASSERT_EQ(0, saved.AddSlide(L"第一页", L""));
    }
    ASSERT_TRUE(fs::exists(recording::RecordingMarkerPath(recording)));

    CourseList list;
    list.push_back(std::make_unique<CourseRecord>());
    list.back()->Name = L"旧课程";
    list.back()->Path = L"/elsewhere/旧课程";
    EXPECT_EQ(L"上次录制意外中断，已恢复课程：《期中复习》", Recover(list));
    EXPECT_EQ(1, saves_);

    // The recording is a regular file that plays, and the chapter's description lists it.
    EXPECT_FALSE(fs::exists(recording::RecordingMarkerPath(recording)));
    EXPECT_TRUE(rw::RecordingPlays(recording));
    EXPECT_FALSE(recording::RecordingJournal::Load(data).has_value());
    CXmlFile description;
    ASSERT_TRUE(description.Load(platform::FromUtf8(data + "/tavixPresentation.xml")));
    EXPECT_EQ(L"期中复习", Property(description, L"title"));
    EXPECT_EQ(L"第一行\n第二行 C:\\课程", Property(description, L"copyright"));
    const std::wstring total = Property(description, L"totaltime");
    EXPECT_TRUE(total == L"00:00:02" || total == L"00:00:03" || total == L"00:00:04") << platform::ToUtf8(total);
    EXPECT_EQ(L"001/data/" + platform::FromUtf8(c.killed.file),
              Property(description, c.killed.recordModel == 1 ? L"video" : L"screen"));
    EXPECT_EQ(L"第一页", platform::FromUtf8(description.FindElement(L"presentation/slides/slide/title").text().get()));
    EXPECT_TRUE(fs::exists(data + "/version.xml"));

    if (c.courseType == 0) {
      EXPECT_EQ(1u, list.size());
    } else {
      ASSERT_EQ(2u, list.size());
      const CourseRecord& r = *list.front();
      EXPECT_EQ(L"期中复习", r.Name);
      EXPECT_EQ(j.plan.courseDir, r.Path);
      EXPECT_EQ(L"王老师", r.TeacherName);
      EXPECT_EQ(c.courseType, r.CourseType);
      EXPECT_EQ(L"2026-03-02 08:30:00", r.CreateTime);
      ASSERT_EQ(1u, r.Chapters.size());
      EXPECT_EQ(j.plan.courseDir + L"/001", r.Chapters[0].Path);
    }

    // The next start finds nothing more to do or tell.
    const std::size_t listed = list.size();
    EXPECT_EQ(L"", Recover(list));
    EXPECT_EQ(listed, list.size());
  }
}

// Whatever the stop or the crash left, the chapter's length is its recording's, and the
// teacher hears of it only when the next start had something to do.
TEST_F(ChapterRecoveryTest, TheLengthIsTheRecordingsAndOnlyARecoveryIsTold) {
  enum class Left { Fragments, Finished, Garbage, NoFragment, Nothing };
  const struct {
    const char* name;
    Left left;             // the recording at the kill
    bool listed;           // the stop had put the course into the list
    int savedSeconds;      // the stop had saved the description's length (0: not)
    const wchar_t* told;
    int seconds;           // the length afterwards (±1 s); -1: the course is gone
  } rows[] = {
      {"killed while recording", Left::Fragments, false, 0, kRecovered, 3},
      {"killed during the mobile copy", Left::Finished, false, 0, kRecovered, 3},
      {"journal outlived a whole stop", Left::Finished, true, 0, L"", 3},
      {"journal outlived a stop that saved the length", Left::Finished, true, 3, L"", 3},
      {"a recording that is not one", Left::Garbage, false, 0, kTooShort, -1},
      {"killed before its first fragment", Left::NoFragment, false, 0, kTooShort, -1},
      {"nothing recorded", Left::Nothing, false, 0, kTooShort, -1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SetUp();
    const rw::JournalledChapter j = PlaceChapter(kLocal, L"期中复习");
    const std::string recorded = DataOf(j) + "/video.mp4";
    if (row.left == Left::NoFragment) {
      CutBeforeFirstFragment(recorded);
    } else if (row.left != Left::Fragments) {
      const std::string video = DataOf(j) + "/video.mp4";
      fs::remove(recording::RecordingMarkerPath(video));
      fs::remove(video);
      if (row.left == Left::Finished) {
        mediafixture::ClipSpec spec;
        spec.seconds = 3;
        ASSERT_EQ("", mediafixture::MakeClip(video, spec));
      } else if (row.left == Left::Garbage) {
        std::ofstream(video) << "not a recording";
        std::ofstream(recording::RecordingMarkerPath(video)) << "TAVIX-RECORDING 1\n";
      }
      if (row.savedSeconds > 0) {
        CWindowTitleTree saved;
        saved.SetXmlPath(platform::FromUtf8(DataOf(j) + "/tavixPresentation.xml"));
        ASSERT_TRUE(saved.LoadXml());
        saved.SetRecordModel(1);
        saved.SetCurTime(row.savedSeconds);
        ASSERT_TRUE(saved.SaveProperties());
      }
    }
    CourseList list;
    if (row.listed) {
      list.push_back(std::make_unique<CourseRecord>());
      list.back()->Name = L"期中复习";
      list.back()->Path = j.plan.courseDir;
    }
    const std::wstring told = Recover(list);
    EXPECT_EQ(row.told, told);
    EXPECT_FALSE(recording::RecordingJournal::Load(DataOf(j)).has_value());
    if (row.seconds < 0) {
      // Nothing that plays: the course goes whole, so its title can be recorded again.
      EXPECT_FALSE(fs::exists(platform::ToUtf8(j.plan.courseDir)));
      EXPECT_EQ(row.listed ? 1u : 0u, list.size());
      EXPECT_EQ(L"", Recover(list)) << "told once";
      continue;
    }
    CXmlFile description;
    ASSERT_TRUE(description.Load(platform::FromUtf8(DataOf(j) + "/tavixPresentation.xml")));
    const int total = TimeTextToSeconds(Property(description, L"totaltime"));
    EXPECT_NEAR(row.seconds, total, 1);
    CXmlFile config;
    ASSERT_TRUE(config.Load(j.plan.courseDir + L"/config.xml"));
    const int duration = TimeTextToSeconds(
        platform::FromUtf8(config.FindElement(L"config/navigates/navigate/duration").text().get()));
    EXPECT_EQ(total, duration);
    ASSERT_EQ(1u, list.size());
  }
}

// A stop whose finish failed leaves fragments and their marker, as a kill does: the stop says
// the recording is not finished, never "保存成功!".
TEST_F(ChapterRecoveryTest, AStopWithARecordingLeftUnfinishedSaysSo) {
  const rw::JournalledChapter j = PlaceChapter(kLocal, L"期中复习");
  CWindowTitleTree description;
  description.SetXmlPath(platform::FromUtf8(DataOf(j) + "/tavixPresentation.xml"));
  ASSERT_TRUE(description.LoadXml());
  rw::ChapterFinishPlan plan = j.plan;
  const rw::ChapterFinishOutcome out = rw::FinishChapter(plan, description, 3);
  EXPECT_FALSE(out.complete);
  ASSERT_EQ(1u, out.problems.size());
  EXPECT_EQ(0u, out.problems[0].find(L"video.mp4 未能完成")) << platform::ToUtf8(out.problems[0]);
  EXPECT_TRUE(rw::RecordingPlays(DataOf(j) + "/video.mp4")) << "what was recorded still plays";
  EXPECT_FALSE(rw::RecordingFinished(DataOf(j) + "/video.mp4"));
}

TEST_F(ChapterRecoveryTest, TemporariesThatAKilledWriteLeftAreRemoved) {
  const rw::JournalledChapter j = PlaceChapter(kLocal, L"期中复习");
  const fs::path data = DataOf(j), chapter = platform::ToUtf8(j.plan.chapterDir);
  const struct {
    const char* name;  // in the chapter folder
    bool removed;
  } files[] = {{"data/tavixPresentation.xml.tmp-Ab12Cd", true}, {"data/mark.xml.tmp-000000", true},
               {"data/video.mp4tmp", true},                     {"data/notes.tmp-Ab1", false},
               {"data/report.tmp-Ab12Cd.txt", false},           {"data/.tmp-Ab12Cd", false},
               {"data/screen_mobile.mp4tmp", true},             {"data/video.mp4.recording.tmp-a1B2c3", true},
               {"thumb/slide_12.jpg.tmp-Ab12Cd", true},         {"thumb/photo.jpg.tmp-Ab12Cd", false},
               {"083015.ppt.tmp-Ab12Cd", true},                 {"lecture.ppt.tmp-Ab12Cd", false},
               {"../config.xml.tmp-Ab12Cd", true},              {"../notes.xml.tmp-Ab12Cd", false}};
  for (const auto& f : files) {
    fs::create_directories((chapter / f.name).parent_path());
    std::ofstream(chapter / f.name) << "x";
    fs::last_write_time(chapter / f.name, fs::file_time_type::clock::now() - 1h);
  }
  CourseList list;
  Recover(list);
  for (const auto& f : files) EXPECT_EQ(!f.removed, fs::exists(chapter / f.name)) << f.name;
  EXPECT_TRUE(rw::RecordingPlays(data.string() + "/video.mp4"));
}

TEST_F(ChapterRecoveryTest, TwoCoursesAreNamedInOneMessageAndAListedOneIsFoundAgain) {
  const rw::JournalledChapter first = PlaceChapter(kLocal, L"代数");
  PlaceChapter(kTeacher, L"几何");
  CourseList list;
  list.push_back(std::make_unique<CourseRecord>());
  list.back()->Name = L"几何";
  list.back()->Path = platform::FromUtf8((save_ / "单章节" / "几何").string());
  EXPECT_EQ(L"上次录制意外中断，已恢复课程：《代数》、《几何》", Recover(list));
  ASSERT_EQ(2u, list.size());
  EXPECT_EQ(first.plan.courseDir, list[0]->Path);
  EXPECT_EQ(L"几何", list[1]->Name);
}

TEST_F(ChapterRecoveryTest, AnUnkeptChapterBesideAnotherChapterWithRecordingsTakesOnlyItself) {
  // An unlisted course whose 001 holds recordings; its 002 was killed before it wrote anything.
  const fs::path course = save_ / "单章节/旧课程";
  fs::create_directories(course);
  fs::copy(FixtureRoot() / kLocal.childMode, course / "001", fs::copy_options::recursive);
  recording::RecordingJournal((course / "001/data").string()).Remove();
  rw::JournalledChapter nothing;
  nothing.plan.recordModel = 1;
  nothing.plan.courseName = L"旧课程";
  nothing.plan.courseDir = platform::FromUtf8(course.string());
  nothing.plan.chapterDir = nothing.plan.courseDir + L"/002";
  fs::create_directories(DataOf(nothing));
  ASSERT_TRUE(rw::WriteRecordingJournal(nothing));

  nothing.made = {{nothing.plan.chapterDir, true}};  // the course was there
  ASSERT_TRUE(rw::WriteRecordingJournal(nothing));

  CourseList list;
  EXPECT_EQ(L"上次录制意外中断，录制时间太短，未能保留课程《旧课程》中新录制的一章", Recover(list));
  EXPECT_FALSE(fs::exists(course / "002"));
  EXPECT_TRUE(rw::RecordingPlays((course / "001/data/video.mp4").string()));
}

TEST_F(ChapterRecoveryTest, AChapterThatCannotBeCompletedKeepsWhatIsNeededForLater) {
  // Killed before the recorders wrote anything: only the journal (and an empty data folder).
  rw::JournalledChapter nothing;
  nothing.plan.recordModel = 1;
  nothing.plan.courseName = L"空课程";
  nothing.plan.courseDir = platform::FromUtf8((save_ / "单章节/空课程").string());
  nothing.plan.chapterDir = nothing.plan.courseDir + L"/001";
  nothing.made = {{nothing.plan.courseDir, true}, {nothing.plan.chapterDir, true}};
  fs::create_directories(DataOf(nothing));
  ASSERT_TRUE(rw::WriteRecordingJournal(nothing));
  // Recordings without a journal: finished, the chapter left alone.
  const fs::path orphan = save_ / "单章节/无日志/001";
  fs::create_directories(orphan.parent_path());
  fs::copy(FixtureRoot() / kLocal.childMode, orphan, fs::copy_options::recursive);
  recording::RecordingJournal((orphan / "data").string()).Remove();

  CourseList list;
  EXPECT_EQ(L"上次录制意外中断，录制时间太短，未能保留课程：《空课程》", Recover(list));
  EXPECT_TRUE(list.empty());
  EXPECT_FALSE(fs::exists(save_ / "单章节/空课程"));
  const std::string orphanFile = (orphan / "data/video.mp4").string();
  EXPECT_FALSE(fs::exists(recording::RecordingMarkerPath(orphanFile)));
  EXPECT_TRUE(rw::RecordingPlays(orphanFile));

  // A list that cannot be saved: the journal stays and the next start tells, listing once.
  const rw::JournalledChapter j = PlaceChapter(kLocal, L"期中复习");
  EXPECT_EQ(L"", Recover(list, false));
  EXPECT_EQ(1u, list.size());
  EXPECT_TRUE(recording::RecordingJournal::Load(DataOf(j)).has_value());
  list.clear();  // the next start reads the list that was not saved
  EXPECT_EQ(L"上次录制意外中断，已恢复课程：《期中复习》", Recover(list));
  EXPECT_EQ(1u, list.size());
  EXPECT_FALSE(recording::RecordingJournal::Load(DataOf(j)).has_value());
}

// Killed before a recording's first fragment, or holding another chapter's journal: what the
// start lists plays to its end, with its own length, and the message names what it lost.
TEST_F(ChapterRecoveryTest, EveryListedChapterPlaysAndWhatCouldNotBeKeptIsNamed) {
  const struct {
    const char* name;
    int recordModel;
    const char* cut;       // the recording killed before its first fragment
    bool foreignJournal;   // the chapter holds the journal of the course 甲's chapter
    const wchar_t* told;
    int courseType;        // of 期中复习 in the list; 0: not listed
  } rows[] = {
      {"camera and screen, the screen cut", 0, "screen.mp4", false,
       L"上次录制意外中断，已恢复课程：《期中复习》\n未能恢复《期中复习》：screen.mp4", 5},
      {"camera and screen, the camera cut", 0, "video.mp4", false,
       L"上次录制意外中断，已恢复课程：《期中复习》\n未能恢复《期中复习》：video.mp4", 4},
      {"camera only, cut", 1, "video.mp4", false, kTooShort, 0},
      {"screen only, cut", 2, "screen.mp4", false, kTooShort, 0},
      {"a journal of another chapter", 1, nullptr, true, L"上次录制意外中断，已恢复课程：《甲》", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SetUp();
    rw::JournalledChapter j = PlaceChapter(row.recordModel == 2 ? kTeacher : kLocal, L"期中复习");
    const std::string data = DataOf(j);
    if (row.recordModel == 0) {
      const fs::path screen = FixtureRoot() / kTeacher.childMode / "data/screen.mp4";
      fs::copy_file(screen, data + "/screen.mp4");
      fs::copy_file(recording::RecordingMarkerPath(screen.string()), recording::RecordingMarkerPath(data + "/screen.mp4"));
      j.plan.recordModel = 0;
      ASSERT_TRUE(rw::WriteRecordingJournal(j));
    }
    if (row.cut) CutBeforeFirstFragment(data + "/" + row.cut);
    if (row.foreignJournal) {
      const rw::JournalledChapter other = PlaceChapter(kLocal, L"甲");
      ASSERT_TRUE(recording::RecordingJournal(data).Set(rw::JournalValues(other)));
    }
    const std::string description = Text(data + "/tavixPresentation.xml");

    CourseList list;
    EXPECT_EQ(row.foreignJournal ? row.told + (L"\n" + SetAsideLine(data)) : row.told, Recover(list));
    for (const auto& course : list) {
      SCOPED_TRACE(platform::ToUtf8(course->Name));
      ASSERT_EQ(1u, course->Chapters.size());
      const std::string listed = platform::ToUtf8(course->Chapters[0].Path) + "/data";
      const int mode = course->CourseType == 1 ? 0 : course->CourseType == 5 ? 1 : 2;
      double seconds = 0;
      for (const std::string& file : rw::ExpectedRecordings(mode, listed)) {
        EXPECT_TRUE(rw::RecordingPlays(file)) << file;
        EXPECT_TRUE(rw::RecordingFinished(file)) << file;
        seconds = std::max(seconds, recording::RecordingSeconds(file));
      }
      EXPECT_GT(seconds, 1.0);
      CXmlFile xml;
      ASSERT_TRUE(xml.Load(platform::FromUtf8(listed + "/tavixPresentation.xml")));
      EXPECT_EQ(std::lround(seconds), TimeTextToSeconds(Property(xml, L"totaltime")));
      // The description names only what plays.
      EXPECT_EQ(mode == 2 ? L"" : L"001/data/video.mp4", Property(xml, L"video"));
      EXPECT_EQ(mode == 1 ? L"" : L"001/data/screen.mp4", Property(xml, L"screen"));
    }
    const auto ours = std::find_if(list.begin(), list.end(), [&j](const auto& r) { return r->Path == j.plan.courseDir; });
    if (row.courseType != 0) {
      ASSERT_NE(list.end(), ours);
      EXPECT_EQ(row.courseType, (*ours)->CourseType);
      EXPECT_FALSE(fs::exists(data + "/" + row.cut)) << "what does not play is not kept";
    } else {
      EXPECT_EQ(list.end(), ours);
    }
    if (row.foreignJournal) {
      EXPECT_EQ(description, Text(data + "/tavixPresentation.xml")) << "another chapter's journal is not followed";
      EXPECT_TRUE(recording::RecordingJournal::Load(data).has_value()) << "set aside, not removed";
    } else if (row.courseType == 0) {
      EXPECT_FALSE(fs::exists(platform::ToUtf8(j.plan.courseDir)));
    }
  }
}

// The save folder is the home folder: the start looks only into its courses, whatever else
// the home holds, and a journal that names a folder elsewhere is not followed.
TEST_F(ChapterRecoveryTest, TheStartLeavesOtherProgramsFilesAndStrayJournalsAlone) {
  const char* others[] = {"Documents/thesis/chapter1.tex.tmp-Ab12Cd", ".cache/otherapp/index.db.tmp-000001",
                          "Videos/holiday.mp4tmp",                    "Videos/holiday.mp4.recording",
                          "单章节/notes.tmp-Ab12Cd",                  "单章节/课/readme.txt.tmp-Ab12Cd",
                          "单章节/课/001/data/notes.txt.tmp-Ab12Cd",  "单章节/课/001/data/clip.mp4tmp"};
  for (const char* name : others) {
    fs::create_directories((save_ / name).parent_path());
    std::ofstream(save_ / name) << "theirs";
    fs::last_write_time(save_ / name, fs::file_time_type::clock::now() - 1h);
  }
  const fs::path site = save_ / "mysite";
  fs::create_directories(site);
  std::ofstream(site / "index.html") << "<html>";
  const fs::path strays[] = {save_ / "Downloads/oldcourse/001/data", save_ / "单章节/Old/001/data"};
  for (const fs::path& data : strays) {
    fs::create_directories(data);
    fs::copy_file(FixtureRoot() / kLocal.childMode / "data/video.mp4", data / "video.mp4");
    fs::copy_file(FixtureRoot() / kLocal.childMode / "data/video.mp4.recording", data / "video.mp4.recording");
    rw::JournalledChapter stray;
    stray.plan.recordModel = 1;
    stray.plan.courseName = L"Old";
    stray.plan.courseDir = platform::FromUtf8(site.string());
    stray.plan.chapterDir = platform::FromUtf8((site / "001").string());
    ASSERT_TRUE(recording::RecordingJournal(data.string()).Set(rw::JournalValues(stray)));
  }

  CourseList list;
  // The one in the console's own layout is told, at the first start only.
  EXPECT_EQ(SetAsideLine(strays[1]), Recover(list));
  EXPECT_EQ(L"", Recover(list));
  EXPECT_TRUE(list.empty());
  for (const char* name : others) EXPECT_EQ("theirs", Text(save_ / name)) << name;
  std::vector<std::string> inSite;
  for (const auto& entry : fs::recursive_directory_iterator(site)) inSite.push_back(entry.path().filename().string());
  EXPECT_EQ(std::vector<std::string>{"index.html"}, inSite);
  for (const fs::path& data : strays) EXPECT_TRUE(recording::RecordingJournal::Load(data.string()).has_value());
  EXPECT_TRUE(fs::exists(strays[0] / "video.mp4.recording")) << "a folder outside the courses is not looked into";
}

// A recording that cannot be finished now (a disk still full) keeps its chapter for a later
// start, and the teacher hears that it waits.
TEST_F(ChapterRecoveryTest, AChapterThatCannotBeFinishedNowWaitsAndSaysSo) {
  const rw::JournalledChapter j = PlaceChapter(kLocal, L"期中复习");
  recording::InterruptedChapter found;
  found.folder = DataOf(j);
  found.files.push_back({DataOf(j) + "/video.mp4", recording::RecoveryOutcome::Failed, 0});
  found.journal = *recording::RecordingJournal::Load(DataOf(j));
  std::vector<rw::RecoveredChapter> out = rw::CompleteInterruptedChapters({found}, {"/nonexistent/ffmpeg", 5s}, rw::RemovalUndoRecord(RecordFolder()));
  ASSERT_EQ(1u, out.size());
  EXPECT_EQ(rw::RecoveryState::Waiting, out[0].state);
  EXPECT_EQ(L"期中复习", out[0].courseName);
  EXPECT_FALSE(out[0].lacksRoom) << "this disk has room";
  EXPECT_FALSE(fs::exists(DataOf(j) + "/version.xml")) << "nothing was completed";

  // (The wording for a full disk: the disk test.)
  rw::RecoveryNews news;
  news.waiting = {L"期中复习"};
  EXPECT_EQ(L"上次录制的课程《期中复习》尚未完成，下次启动时再完成", rw::RecoveryMessage(news));
}

TEST(ChapterJournal, TextsSurviveTheJournalAndAJournalWithoutItsChapterIsRefused) {
  rw::JournalledChapter j;
  j.plan.recordModel = 2;
  j.plan.courseStyle = 1;
  j.plan.courseName = L"课\\n程";
  j.plan.courseDir = L"/save/多章节/课\\n程";
  j.plan.chapterDir = L"/save/多章节/课\\n程/002";
  j.plan.teacherName = L"王\r\n老师";
  j.plan.startTimeText = L"2026-03-02 08:30:00";
  j.plan.version = L"1.0.0.1";
  j.title = L"第二章\\";
  j.copyright = L"一\n二\\n三";
  for (const auto& [key, value] : rw::JournalValues(j))
    EXPECT_EQ(std::string::npos, value.find_first_of("\r\n")) << key;
  const std::optional<rw::JournalledChapter> back = rw::ReadJournal(rw::JournalValues(j));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(j.plan.recordModel, back->plan.recordModel);
  EXPECT_EQ(j.plan.courseStyle, back->plan.courseStyle);
  EXPECT_EQ(j.plan.courseName, back->plan.courseName);
  EXPECT_EQ(j.plan.courseDir, back->plan.courseDir);
  EXPECT_EQ(j.plan.chapterDir, back->plan.chapterDir);
  EXPECT_EQ(j.plan.teacherName, back->plan.teacherName);
  EXPECT_EQ(j.plan.startTimeText, back->plan.startTimeText);
  EXPECT_EQ(j.plan.version, back->plan.version);
  EXPECT_EQ(j.title, back->title);
  EXPECT_EQ(j.copyright, back->copyright);

  using recording::RecordingJournal;
  const struct {
    const char* key;
    const char* value;  // nullptr: the key is missing
  } refused[] = {{RecordingJournal::kChapterFolder, nullptr}, {RecordingJournal::kChapterFolder, ""},
                 {RecordingJournal::kRecordMode, nullptr},    {RecordingJournal::kRecordMode, "3"},
                 {RecordingJournal::kRecordMode, "-1"},       {RecordingJournal::kRecordMode, "x"}};
  for (const auto& r : refused) {
    SCOPED_TRACE(std::string(r.key) + "=" + (r.value ? r.value : "(missing)"));
    std::map<std::string, std::string> values = rw::JournalValues(j);
    if (r.value)
      values[r.key] = r.value;
    else
      values.erase(r.key);
    EXPECT_FALSE(rw::ReadJournal(values).has_value());
  }
}

}  // namespace

namespace {

// A program folder with the camera's templates, whole.
fs::path MakeTemplates(const fs::path& root) {
  for (const char* name : {"Basic_bigVideo", "Course_bigVideo"}) {
    for (const std::string& file : TemplateFiles(name)) {
      fs::create_directories((root / "Template" / name / file).parent_path());
      std::ofstream(root / "Template" / name / file) << "template";
    }
  }
  return root;
}

// The folders and files below `folder`, relative to it.
std::vector<std::string> Tree(const fs::path& folder) {
  std::vector<std::string> entries;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(fs::relative(it->path(), folder).string());
  std::sort(entries.begin(), entries.end());
  return entries;
}

}  // namespace

class ConsoleEndTest : public ChapterRecoveryTest {
 protected:
  // The course setting's 确定 for `title` (camera only), written down as the dialog does; a
  // `refuse` after the record stands for a console ended before it made anything.
  rw::CourseSettingResult Confirm(const std::wstring& title, bool refuse = false) {
    rw::CourseSettingInput in;
    in.title = title;
    in.lecturer = L"王老师";
    in.savePath = platform::FromUtf8(save_.string()) + L"/";
    in.programFolder = platform::FromUtf8(MakeTemplates(save_.parent_path() / (save_.filename().string() + ".bin")).string());
    in.recordModel = 1;
    in.beforeMaking = [this, refuse](const std::wstring& chapter, const std::vector<rw::MadeFolder>& made) {
      return rw::SettingUndoRecord(RecordFolder()).Note(chapter, made) && !refuse;
    };
    return rw::ConfirmCourseSetting(in);
  }

  // The start of a recording as the window does it: its journal with what the setting made,
  // then the camera's recording (a killed one's fragments, `cut` before the first).
  rw::JournalledChapter StartRecording(const rw::CourseSettingResult& setting, bool cut, bool dropRecord = true) {
    rw::JournalledChapter j;
    j.plan.recordModel = 1;
    j.plan.courseName = setting.title;
    j.plan.courseDir = setting.courseDir;
    j.plan.chapterDir = setting.chapterDir;
    j.plan.teacherName = setting.lecturer;
    j.plan.startTimeText = L"2026-03-02 08:30:00";
    j.plan.version = L"1.0.0.1";
    j.plan.ffmpeg = "/nonexistent/ffmpeg";
    j.title = setting.title;
    j.made = setting.made;
    const std::string data = DataOf(j);
    fs::create_directories(data);
    EXPECT_TRUE(rw::WriteRecordingJournal(j));
    for (const char* name : {"video.mp4", "video.mp4.recording"})
      fs::copy_file(FixtureRoot() / kLocal.childMode / "data" / name, fs::path(data) / name);
    if (cut) CutBeforeFirstFragment(data + "/video.mp4");
    if (dropRecord) rw::SettingUndoRecord(RecordFolder()).Drop();
    return j;
  }

  // Its stop: the recording finished, the chapter's files, the course in the list.
  void StopRecording(const rw::JournalledChapter& j, CourseList& list) {
    const std::string data = DataOf(j);
    recording::FinishInterruptedRecordings({data});
    CWindowTitleTree description;
    description.SetXmlPath(platform::FromUtf8(data + "/tavixPresentation.xml"));
    description.SetTitle(j.title);
    description.SetRecordModel(1);
    ASSERT_TRUE(description.CreateXml());
    rw::ChapterFinishOutcome done = rw::FinishChapter(j.plan, description, 3);
    EXPECT_TRUE(done.complete) << (done.problems.empty() ? "" : platform::ToUtf8(done.problems[0]));
    EXPECT_TRUE(rw::ListFinishedCourse(list, std::move(done.newCourse), [] { return true; }).saved);
    rw::RemoveRecordingJournal(j.plan.chapterDir);
  }
};

// Wherever between 确定 and the end of the recording's first second the console ended (killed,
// or its session gone), and wherever the next start's removal of what kept nothing was cut
// short: after the next start, a recording of the same title is the course's one listed
// chapter 001, it plays, and nothing else of the console's is left.
TEST_F(ConsoleEndTest, WhereverTheConsoleEndedTheNextRecordingOfTheTitleIsListedOnce) {
  enum class Moment { BeforeTheFolders, AfterConfirm, FirstSecond, FirstSecondWithTheRecord, DuringTheRemoval };
  const struct {
    const char* name;
    Moment moment;
    const wchar_t* told;  // at the next start
  } rows[] = {
      {"after 确定, before its folders", Moment::BeforeTheFolders, L""},
      {"after 确定 and during the count-down", Moment::AfterConfirm, L""},
      {"in the first second", Moment::FirstSecond, L"上次录制意外中断，录制时间太短，未能保留课程：《代数》"},
      {"in the first second, the setting's record not yet dropped", Moment::FirstSecondWithTheRecord,
       L"上次录制意外中断，录制时间太短，未能保留课程：《代数》"},
      {"during the recovery's removal", Moment::DuringTheRemoval, L""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SetUp();
    const fs::path course = save_ / "单章节/代数";
    if (row.moment == Moment::BeforeTheFolders) {
      EXPECT_EQ(L"创建目录失败，请重新录制!", Confirm(L"代数", /*refuse=*/true).message);
    } else {
      const rw::CourseSettingResult setting = Confirm(L"代数");
      ASSERT_EQ(L"", setting.message);
      if (row.moment != Moment::AfterConfirm) {
        const rw::JournalledChapter j =
            StartRecording(setting, /*cut=*/true, row.moment != Moment::FirstSecondWithTheRecord);
        if (row.moment == Moment::DuringTheRemoval) {
          // Written down, the journal gone, part of the chapter taken away.
          ASSERT_TRUE(rw::RemovalUndoRecord(RecordFolder()).Note(j.plan.chapterDir, j.made));
          rw::RemoveRecordingJournal(j.plan.chapterDir);
          fs::remove(course / "001/data/video.mp4");
          fs::remove(course / "001/data/video.mp4.recording");
        }
      }
    }

    CourseList list;
    EXPECT_EQ(row.told, Recover(list));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(std::vector<std::string>{}, Tree(RecordFolder())) << "every record is finished";
    EXPECT_EQ((std::vector<std::string>{}), Tree(save_)) << "nothing of the setting stays";

    const rw::CourseSettingResult again = Confirm(L"代数");
    ASSERT_EQ(L"", again.message);
    EXPECT_EQ(platform::FromUtf8((course / "001").string()), again.chapterDir);
    StopRecording(StartRecording(again, /*cut=*/false), list);

    ASSERT_EQ(1u, list.size());
    EXPECT_EQ(platform::FromUtf8(course.string()), list[0]->Path);
    ASSERT_EQ(1u, list[0]->Chapters.size());
    EXPECT_EQ(again.chapterDir, list[0]->Chapters[0].Path);
    EXPECT_TRUE(rw::RecordingPlays((course / "001/data/video.mp4").string()));
    EXPECT_NE(std::string::npos, Text(course / "index.htm").find("coursePath=\"001\""));
    std::vector<std::string> top;
    for (const auto& entry : fs::directory_iterator(course)) top.push_back(entry.path().filename().string());
    std::sort(top.begin(), top.end());
    EXPECT_EQ((std::vector<std::string>{"001", "config.xml", "css", "imsmanifest.xml", "index.htm", "js", "model"}), top);
    std::vector<std::string> saved;
    for (const std::string& entry : Tree(save_))
      if (entry.find('/', std::string("单章节/").size()) == std::string::npos) saved.push_back(entry);
    EXPECT_EQ((std::vector<std::string>{"单章节", "单章节/代数"}), saved) << "no other course or folder";
    EXPECT_EQ(std::vector<std::string>{}, Tree(RecordFolder()));
  }
}

// A course folder of the teacher's own that a recording killed in its first second went into:
// her folder and her file stay, and the next recording of the title is its chapter 001.
TEST_F(ConsoleEndTest, AFoundCourseFolderKeepsTheTeachersFiles) {
  const fs::path course = save_ / "单章节/Algebra";
  fs::create_directories(course);
  std::ofstream(course / "教案.txt") << "她的教案";
  const rw::CourseSettingResult setting = Confirm(L"Algebra");
  ASSERT_EQ(L"", setting.message);
  StartRecording(setting, /*cut=*/true);

  CourseList list;
  EXPECT_EQ(L"上次录制意外中断，录制时间太短，未能保留课程：《Algebra》", Recover(list));
  EXPECT_EQ("她的教案", Text(course / "教案.txt"));
  EXPECT_FALSE(fs::exists(course / "001"));
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(platform::FromUtf8((course / "001").string()), Confirm(L"Algebra").chapterDir);
}

// A chapter whose data or thumb folder is a link, or whose recording is one, is left as it is
// (nothing where a link points is touched) and told at the first start only.
TEST_F(ChapterRecoveryTest, ALinkBelowAChapterIsNotFollowed) {
  enum class Link { Data, Thumbs, Recording };
  const struct {
    const char* name;
    Link link;
  } rows[] = {{"data", Link::Data}, {"thumb", Link::Thumbs}, {"a recording", Link::Recording}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SetUp();
    const rw::JournalledChapter j = PlaceChapter(kLocal, L"期中复习");
    const fs::path chapter = platform::ToUtf8(j.plan.chapterDir), data = chapter / "data";
    const fs::path outside = save_ / "elsewhere";
    fs::create_directories(outside);
    const fs::path temporary = outside / "tavixPresentation.xml.tmp-Ab12Cd";
    std::ofstream(temporary) << "theirs";
    fs::last_write_time(temporary, fs::file_time_type::clock::now() - 1h);
    fs::path kept = outside / "video.mp4";  // what must stay as it is
    switch (row.link) {
      case Link::Data:
        for (const auto& entry : fs::directory_iterator(data)) fs::rename(entry.path(), outside / entry.path().filename());
        fs::remove(data);
        fs::create_directory_symlink(outside, data);
        break;
      case Link::Thumbs:
        fs::rename(temporary, outside / "slide_1.jpg.tmp-Ab12Cd");
        fs::create_directory_symlink(outside, chapter / "thumb");
        kept = data / "video.mp4";
        break;
      case Link::Recording:
        fs::rename(data / "video.mp4", outside / "video.mp4");
        fs::create_symlink(outside / "video.mp4", data / "video.mp4");
        break;
    }
    const std::string before = Text(kept);
    std::vector<std::string> outsideBefore = Tree(outside);

    CourseList list;
    EXPECT_EQ(L"课程文件夹 " + j.plan.chapterDir + L" 中含有链接，启动时未作处理", Recover(list));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(before, Text(kept));
    EXPECT_EQ(outsideBefore, Tree(outside)) << "nothing where the link points was touched";
    EXPECT_TRUE(recording::RecordingJournal::Load((data).string()).has_value()) << "left as it is";
    EXPECT_EQ(L"", Recover(list)) << "told once";
  }
}
