// The record of what a course setting made, and its undo at the next start.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "TestFolder.h"
#include "UndoRecord.h"
#include "media/RecordingJournal.h"
#include "platform/text.h"

namespace fs = std::filesystem;
namespace rw = recordwindow;

namespace {

std::wstring W(const fs::path& path) { return platform::FromUtf8(path.string()); }

void Touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

}  // namespace

// A record left behind takes away what it names at the next start, unless the chapter's
// journal took it over; a record that names what is not its chapter's leaves that alone.
TEST(UndoRecord, ALeftOverRecordIsFinishedAtTheNextStart) {
  struct Case {
    const char* name;
    bool journal;   // the recording started and wrote its journal
    bool forged;    // the record also names a folder that is not above its chapter
    bool goes;      // the chapter goes
  } cases[] = {
      {"a setting never recorded", false, false, true},
      {"a recording took it over", true, false, false},
      {"a folder that is no part of the setting", false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path root = FreshTestFolder("undo_");
    const fs::path save = root / "save", course = save / "单章节/数学", chapter = course / "001";
    Touch(chapter / "index.html");
    Touch(save / "单章节/物理/001/data/tavixPresentation.xml");  // another course beside it
    Touch(root / "Documents/thesis.tex");
    if (c.journal) recording::RecordingJournal((chapter / "data").string()).Set("chapter_folder", chapter.string());
    std::vector<rw::MadeFolder> made = {{W(save) + L"/", false}, {W(save / "单章节") + L"/", false},
                                        {W(course), true}, {W(chapter), true}};
    if (c.forged) made.push_back({W(root / "Documents"), true});
    fs::create_directories(root / "user");
    const rw::UndoRecord record = rw::SettingUndoRecord((root / "user").string() + "/");
    ASSERT_TRUE(record.Note(W(chapter), made));
    ASSERT_TRUE(fs::exists(root / "user/course-setting.undo"));
    record.FinishLeftOver();
    EXPECT_FALSE(fs::exists(root / "user/course-setting.undo")) << "a record is finished once";
    EXPECT_EQ(!c.goes, fs::exists(course));
    EXPECT_TRUE(fs::exists(save / "单章节/物理/001/data/tavixPresentation.xml")) << "what is not empty stays";
    EXPECT_TRUE(fs::exists(root / "Documents/thesis.tex"));
    record.FinishLeftOver();  // nothing left: nothing happens
  }
}

// The journal's list keeps the order and the paths, breaks and backslashes included, and only
// the chapter and the folders above it count; whole, only the chapter and its course.
TEST(UndoRecord, TheMadeListSurvivesTheJournalAndNamesOnlyItsChapters) {
  const std::wstring chapter = L"/home/王/课程/单章节/a\\b\nc/001";
  const std::vector<rw::MadeFolder> made = {{L"/home/王/课程/", false},
                                            {L"/home/王/课程/单章节/a\\b\nc", true},
                                            {chapter, true},
                                            {L"/home/王/课程/单章节", true},  // above the course: never whole
                                            {L"/home/王/Documents", false},
                                            {chapter + L"/../../其他", true}};
  std::map<std::string, std::string> values;
  rw::PutMadeFolders(made, values);
  for (const auto& [key, value] : values) EXPECT_EQ(std::string::npos, value.find('\n')) << key;
  const std::vector<rw::MadeFolder> back = rw::MadeFoldersOf(values, chapter);
  ASSERT_EQ(3u, back.size());
  for (std::size_t i = 0; i < back.size(); ++i) {
    EXPECT_EQ(made[i].path, back[i].path);
    EXPECT_EQ(made[i].withContents, back[i].withContents);
  }
}
