// The item commands' programs and arguments, and which folders a delete may remove.
#include "CourseCommands.h"
#include "course_trees.h"

#include "TestFolder.h"
#include "platform/named_lock.h"

#include <gtest/gtest.h>


#include <unistd.h>

using namespace course_trees;
using platform::FromUtf8;

namespace {

// Compares whole starts, program and arguments together, and std::nullopt where a command has
// nothing to start. The folders are made in both layouts because the expected paths differ between
// them.
TEST(CourseCommands, ProgramAndArgumentsOfEachCommand) {
  const fs::path root = FreshTestFolder("commands_");
  MakeCourse(root / "cur");
  MakeCourse(root / "old", Layout::kOlder);
  const std::string cur = (root / "cur").string(), old = (root / "old").string();

  // A record is only data in memory, so records of types 1, 2 and 4 can share one folder; the
  // commands go by the type in the record.
  auto camera = Record(root / "cur", 1), screen = Record(root / "cur", 4);
  auto older = Record(root / "old", 1), composed = Record(root / "cur", 2);
  auto twoChapters = Record(root / "cur", 4);
  // The second chapter exists only in the record; no folder "002" is made.
  twoChapters->AddChapter(L"2", twoChapters->Path + L"/002");

  using Start = std::optional<ToolStart>;
  // The cutter gets the chapter's data folder with a closing slash, in the older layout the one
  // below TavixFlash. A type 2 course and one with two chapters can't be cut.
  EXPECT_EQ(CutStart(*screen), (Start{{"ReelCutter", {cur + "/001/data/"}}}));
  EXPECT_EQ(CutStart(*older), (Start{{"ReelCutter", {old + "/001/TavixFlash/Data/"}}}));
  EXPECT_EQ(CutStart(*composed), std::nullopt);
  EXPECT_EQ(CutStart(*twoChapters), std::nullopt);

  // Type 1 opens the chapter's own index.html, type 4 the package's index.htm in the course
  // folder.
  EXPECT_EQ(WatchStart(*camera), (ToolStart{"LessonBrowse", {cur + "/001/index.html"}}));
  EXPECT_EQ(WatchStart(*screen), (ToolStart{"LessonBrowse", {cur + "/index.htm"}}));
  EXPECT_EQ(WatchStart(*older), (ToolStart{"LessonBrowse", {old + "/001/TavixFlash/index.html"}}));

  // Folder and marker travel as one argument, so a folder whose own name contains a marker, like
  // the one below, gets no start.
  EXPECT_EQ(RemakeStart(*composed), (Start{{"DeckComposer", {cur + "###LOADREMAKE"}}}));
  auto hashes = Record(root / "a###LOADMAKE", 2);
  EXPECT_EQ(RemakeStart(*hashes), std::nullopt);

  EXPECT_EQ(NewCourseStart(L"/home/t/课程/"),
            (ToolStart{"DeckComposer", {"/home/t/课程/单章节###LOADMAKE"}}));
}

// The commands open the chapter the record names; one outside the course folder is not followed.
TEST(CourseCommands, TheListedChapterIsOpened) {
  const fs::path root = FreshTestFolder("commands_");
  MakeCourse(root / "cur");
  const std::string cur = (root / "cur").string();
  const struct {
    const wchar_t* chapter;  // below the course folder, or absolute
    const char* opened;
  } cases[] = {{L"/2024", "/2024"}, {L"/2024/", "/2024"}, {L"/..", "/001"}, {L"", "/001"}};
  // "/.." leads out of the course folder and an empty chapter is the course folder itself, so both
  // fall back to "/001". "/2024" is followed although MakeCourse made no such folder, and its
  // closing slash is dropped.
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::ToUtf8(c.chapter));
    auto screen = Record(root / "cur", 4), camera = Record(root / "cur", 1);
    for (auto* record : {screen.get(), camera.get()}) record->Chapters[0].Path = record->Path + c.chapter;
    EXPECT_EQ(CutStart(*screen), (std::optional<ToolStart>{{"ReelCutter", {cur + c.opened + "/data/"}}}));
    EXPECT_EQ(WatchStart(*camera), (ToolStart{"LessonBrowse", {cur + c.opened + "/index.html"}}));
    EXPECT_EQ(WatchStart(*screen), (ToolStart{"LessonBrowse", {cur + "/index.htm"}}));
  }
  auto outside = Record(root / "cur", 1);
  // An absolute path beside the course folder counts as outside just as "/.." does, and a record
  // with no chapters gets the same "/001".
  outside->Chapters[0].Path = platform::FromUtf8((root / "elsewhere/001").string());
  EXPECT_EQ(WatchStart(*outside), (ToolStart{"LessonBrowse", {cur + "/001/index.html"}}));
  auto none = Record(root / "cur", 1);
  none->Chapters.clear();
  EXPECT_EQ(WatchStart(*none), (ToolStart{"LessonBrowse", {cur + "/001/index.html"}}));
}

// A small home folder with the save folder and course "a" in it. The links lie outside the home
// folder, so a check that compared only the path's text would miss where they lead.
class DeleteGuard : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = FreshTestFolder("delete_");
    home_ = root_ / "home";
    save_ = home_ / "课程";
    MakeCourse(save_ / "a");
    fs::create_directories(save_ / "单章节");
    fs::create_directories(root_ / "plain");
    Put(root_ / "plain/notes.txt");
    fs::create_directory_symlink(save_ / "a", root_ / "link-to-a");
    fs::create_directory_symlink(save_, root_ / "link-to-save");
    Put(root_ / "file");
  }
  // The save folder is passed with a closing slash, so the check has to match it against paths
  // written without one.
  DeleteVerdict Check(const fs::path& path) {
    return CheckCourseToDelete(FromUtf8(path.string()), home_.string(),
                               FromUtf8(save_.string() + "/"));
  }
  fs::path root_, home_, save_;
};

TEST_F(DeleteGuard, OnlyACourseFolderMayGo) {
  struct Case {
    fs::path path;
    DeleteVerdict verdict;
  };
  // Refused is for folders that exist but must stay, or paths that aren't absolute; gone is for a
  // path with no folder behind it, whether missing or a plain file. A link to a course is refused,
  // although the course it points to may be deleted.
  const Case cases[] = {
      {save_ / "a", DeleteVerdict::kDelete},
      {fs::path(save_.string() + "/a/"), DeleteVerdict::kDelete},
      {root_ / "link-to-a", DeleteVerdict::kRefused},
      {root_ / "link-to-save/a", DeleteVerdict::kDelete},   // a course, its parent a link
      {root_ / "link-to-save", DeleteVerdict::kRefused},
      {fs::path(home_.string() + "/../home"), DeleteVerdict::kRefused},
      {root_ / "link-to-save/..", DeleteVerdict::kRefused},  // the home folder
      {"/", DeleteVerdict::kRefused},
      {home_, DeleteVerdict::kRefused},
      {save_, DeleteVerdict::kRefused},
      {save_ / "单章节", DeleteVerdict::kRefused},
      {root_, DeleteVerdict::kRefused},  // holds the home folder
      {root_ / "plain", DeleteVerdict::kRefused},
      {"relative/a", DeleteVerdict::kRefused},
      {root_ / "missing", DeleteVerdict::kGone},
      {root_ / "file", DeleteVerdict::kGone},
  };
  for (const Case& c : cases) EXPECT_EQ(Check(c.path), c.verdict) << c.path;
}

// Makes these folders pass for courses by their content, so only their place can be the reason for
// refusing them.
TEST_F(DeleteGuard, HomeAndSaveFolderAreRefusedEvenWhenTheyLookLikeCourses) {
  MakeCourse(home_);
  MakeCourse(save_);
  MakeCourse(save_ / "单章节");
  for (const fs::path& p : {home_, save_, save_ / "单章节"})
    EXPECT_EQ(Check(p), DeleteVerdict::kRefused) << p;
}

// The lock's name comes from the course's path. Checking the same folder again after the unlock
// shows that the held lock alone caused the first verdict.
TEST_F(DeleteGuard, ACourseLessonBrowseServesIsNotDeleted) {
  platform::NamedLock lock(BrowserLockName(FromUtf8((save_ / "a").string())));
  ASSERT_TRUE(lock.TryLock());
  // Another process holds it while it serves; the probe is the same from this one.
  EXPECT_EQ(Check(save_ / "a"), DeleteVerdict::kBrowserRunning);
  lock.Unlock();
  EXPECT_EQ(Check(save_ / "a"), DeleteVerdict::kDelete);
}

TEST(CourseRecords, RemovingARecordTakesItOutOfTheFoundListToo) {
  CourseList list;
  for (const char* p : {"/a", "/b", "/c"}) list.push_back(Record(p));
  // The found list holds plain pointers to records the course list owns, so a removed record left
  // in it would dangle. Here {c, b} must become {c}, and c has moved from index 2 to 1.
  std::vector<CourseRecord*> found = {list[2].get(), list[1].get()};
  CourseRecord* b = list[1].get();
  RemoveCourseRecord(list, found, b);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1]->Path, L"/c");
  EXPECT_EQ(found, (std::vector<CourseRecord*>{list[1].get()}));
}

}  // namespace
