// The course setting's checks, the chapter numbers and the record of what it made.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "CourseSetting.h"
#include "OrdinaryUser.h"
#include "TestFolder.h"
#include "UndoRecord.h"
#include "course/FolderCopy.h"
#include "media/RecordingJournal.h"
#include "platform/text.h"

namespace fs = std::filesystem;
namespace rw = recordwindow;

namespace {

// Paths with Chinese names: the C locale cannot widen them, the platform's converter can.
std::wstring W(const fs::path& path) { return platform::FromUtf8(path.string()); }

void Touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

// A program folder with the four templates, whole.
fs::path MakeProgramFolder(const fs::path& root) {
  const fs::path program = root / "bin";
  Touch(program / "Template/Basic/model/images/a.png");
  for (const char* name : {"Basic", "Basic_bigVideo", "Course", "Course_bigVideo"})
    for (const std::string& file : TemplateFiles(name)) Touch(program / "Template" / name / file);
  return program;
}

rw::CourseSettingInput Input(const fs::path& root, std::wstring title, std::wstring lecturer) {
  rw::CourseSettingInput in;
  in.title = std::move(title);
  in.lecturer = std::move(lecturer);
  in.savePath = (root / "save").wstring() + L"/";
  in.programFolder = (root / "bin").wstring();
  return in;
}

}  // namespace

TEST(GetNextChapterNo, LargestLeadingNumberPlusOne) {
  const fs::path dir = FreshTestFolder("setting_");
  EXPECT_EQ(rw::GetNextChapterNo(dir.wstring()), L"001");
  EXPECT_EQ(rw::GetNextChapterNo((dir / "missing").wstring()), L"001");
  fs::create_directories(dir / "model");
  fs::create_directories(dir / "001");
  fs::create_directories(dir / "003_backup");
  Touch(dir / "077.txt");  // files do not count
  EXPECT_EQ(rw::GetNextChapterNo(dir.wstring()), L"004");
  fs::create_directories(dir / "009");
  EXPECT_EQ(rw::GetNextChapterNo(dir.wstring()), L"010");
  fs::create_directories(dir / "1234.5");  // the title is the name before the extension
  EXPECT_EQ(rw::GetNextChapterNo(dir.wstring()), L"1235");
}

TEST(CourseSetting, RefusedTextsKeepTheDialogOpen) {
  const fs::path root = FreshTestFolder("setting_");
  MakeProgramFolder(root);
  const std::wstring longTitle(221 - (root / "save/").wstring().size(), L'课');
  struct Case {
    std::wstring title, lecturer;
    const wchar_t* message;
  } cases[] = {
      {L"   ", L"王老师", L"请输入课程名称!"},
      {L"数学", L"  ", L"请输入主讲人!"},
      {longTitle, L"王老师", L"您输入的课程名称过长，请重新输入!"},
      {L"数学", std::wstring(31, L'王'), L"主讲人姓名最长为30个字符，请重新输入!"},
      {L"数/学", L"王老师", L"课程名称不能包含特殊符号,如\\ % / : * ? \" < > | + # =^等"},
      {L"..", L"王老师", L"课程名称不能包含特殊符号,如\\ % / : * ? \" < > | + # =^等"},
      {L"数学", L"王|老师", L"教师名不能包含特殊符号,如\\ % / : * ? \" < > | + # =^等"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rw::ConfirmCourseSetting(Input(root, c.title, c.lecturer)).message, c.message);
  }
  EXPECT_FALSE(fs::exists(root / "save")) << "nothing is made for a refused text";

  rw::CourseSettingInput noSave = Input(root, L"数学", L"王老师");
  noSave.savePath.clear();
  EXPECT_EQ(rw::ConfirmCourseSetting(noSave).message, L"保存位置为空，请先在设置菜单选择保存位置!");
}

TEST(CourseSetting, SingleChapterCourseGetsTemplatesAndNextChapter) {
  const fs::path root = FreshTestFolder("setting_");
  MakeProgramFolder(root);
  // Full-width letters and an ideographic blank become half-width, then are trimmed.
  const rw::CourseSettingResult r =
      rw::ConfirmCourseSetting(Input(root, L" \u3000ＡＢ数学 ", L" 王老师 "));
  ASSERT_EQ(r.message, L"");
  EXPECT_EQ(r.title, L"AB数学");
  EXPECT_EQ(r.lecturer, L"王老师");
  const fs::path course = root / "save/单章节/AB数学";
  EXPECT_EQ(r.courseDir, W(course));
  EXPECT_EQ(r.chapterDir, W(course / "001"));
  EXPECT_TRUE(fs::exists(course / "model/images/a.png"));
  EXPECT_TRUE(fs::exists(course / "001/index.html"));

  // Once recorded, the same title is refused.
  Touch(course / "001/data/tavixPresentation.xml");
  EXPECT_EQ(rw::ConfirmCourseSetting(Input(root, L"AB数学", L"王老师")).message,
            L"课程名称已存在，请输入其它名称!");
}

TEST(CourseSetting, AMissingTemplateIsToldAndNothingIsMade) {
  struct Case {
    const char* removed;
    int mode;
    const char* file = "";  // only this file of it; empty: the whole template
  } cases[] = {{"Basic", 0},           {"Course", 0},         {"Basic_bigVideo", 1}, {"Course_bigVideo", 2},
               {"Basic", 0, "js/jwplayer.js"}, {"Basic_bigVideo", 1, "js/init.min.js"}};
  for (const Case& c : cases) {
    const fs::path root = FreshTestFolder("setting_");
    fs::remove_all(MakeProgramFolder(root) / "Template" / c.removed / c.file);
    rw::CourseSettingInput in = Input(root, L"数学", L"王老师");
    in.recordModel = c.mode;
    EXPECT_EQ(rw::ConfirmCourseSetting(in).message,
              L"程序文件夹缺少课件模板“Template/" + W(c.removed) + L"”，无法录制，请重新安装本程序!")
        << c.removed;
    EXPECT_FALSE(fs::exists(root / "save")) << c.removed;
    // The multi-chapter style copies no template.
    in.courseStyle = 1;
    EXPECT_EQ(rw::ConfirmCourseSetting(in).message, L"") << c.removed;
  }
}

// A template that cannot be read is damaged: she is told to reinstall, not to try again, and
// nothing of the course stays.
TEST(CourseSetting, AnUnreadableTemplateIsToldAsDamaged) {
  struct Case {
    const char* unreadable;
    const char* named;
    int mode;
  } cases[] = {{"Basic/js/init.min.js", "Basic", 0},
               {"Course/index.html", "Course", 0},
               {"Basic_bigVideo/js/jwplayer.js", "Basic_bigVideo", 1},
               {"Course_bigVideo/index.html", "Course_bigVideo", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unreadable);
    const fs::path root = FreshTestFolder("setting_");
    const fs::path file = MakeProgramFolder(root) / "Template" / c.unreadable;
    ASSERT_EQ(chmod(file.c_str(), 0), 0);
    rw::CourseSettingInput in = Input(root, L"数学", L"王老师");
    in.recordModel = c.mode;
    const std::wstring told =
        L"程序文件夹中的课件模板“Template/" + W(c.named) + L"”已损坏，无法录制，请重新安装本程序!";
    const int result = RunAsOrdinaryUser([&] {
      if (rw::ConfirmCourseSetting(in).message != told) return 1;
      return fs::exists(root / "save/单章节/数学") ? 2 : 0;
    });
    chmod(file.c_str(), 0700);
    EXPECT_EQ(result, 0) << "1: another message, 2: the course folder stays";
  }
}

TEST(CourseSetting, CameraOnlyTakesTheBigVideoTemplates) {
  const fs::path root = FreshTestFolder("setting_");
  MakeProgramFolder(root);
  rw::CourseSettingInput in = Input(root, L"物理", L"李老师");
  in.recordModel = 1;
  ASSERT_EQ(rw::ConfirmCourseSetting(in).message, L"");
  EXPECT_TRUE(fs::exists(root / "save/单章节/物理/js/init.min.js"));
  EXPECT_FALSE(fs::exists(root / "save/单章节/物理/model/images/a.png"));  // Basic's alone
  EXPECT_TRUE(fs::exists(root / "save/单章节/物理/001/index.html"));
}

TEST(CourseSetting, MultiChapterStyleOnlyMakesTheCourseFolder) {
  const fs::path root = FreshTestFolder("setting_");
  MakeProgramFolder(root);
  rw::CourseSettingInput in = Input(root, L"化学", L"张老师");
  in.courseStyle = 1;
  const rw::CourseSettingResult r = rw::ConfirmCourseSetting(in);
  ASSERT_EQ(r.message, L"");
  EXPECT_TRUE(r.multiChapter);
  EXPECT_TRUE(r.chapterDir.empty());
  EXPECT_TRUE(fs::is_directory(root / "save/多章节/化学"));
  EXPECT_TRUE(fs::is_empty(root / "save/多章节/化学"));
  in.courseStyle = 2;  // any other value is single-chapter
  EXPECT_FALSE(rw::ConfirmCourseSetting(in).multiChapter);
}


// A start that does not go on takes away what its confirmation made and nothing else: the next
// confirmation of the same title makes chapter 001 again.
TEST(CourseSetting, AStartThatDoesNotGoOnLeavesNothingOfItsSetting) {
  struct Case {
    const char* name;
    int style;
    std::function<void(const fs::path& save)> before;  // what is there already
    std::vector<const char*> kept;                     // below the save folder afterwards
    const char* chapter;                               // of the next confirmation
  } cases[] = {
      {"a new course", 0, [](const fs::path&) {}, {}, "001"},
      {"beside another course", 0,
       [](const fs::path& save) { Touch(save / "单章节/物理/001/data/tavixPresentation.xml"); },
       {"单章节/物理/001/data/tavixPresentation.xml"}, "001"},
      // Its files stay, and the templates copied over them (they may have been the teacher's).
      {"into a folder of the teacher's", 0,
       [](const fs::path& save) { Touch(save / "单章节/数学/notes.txt"); },
       {"单章节/数学/css/player.css", "单章节/数学/js/init.min.js", "单章节/数学/js/jquery.min.js",
        "单章节/数学/js/jwplayer.js", "单章节/数学/model/images/a.png", "单章节/数学/model/images/wait.png",
        "单章节/数学/notes.txt"},
       "001"},
      {"multi-chapter", 1, [](const fs::path&) {}, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path root = FreshTestFolder("setting_");
    MakeProgramFolder(root);
    const fs::path save = root / "save";
    fs::create_directories(save);
    c.before(save);
    rw::CourseSettingInput in = Input(root, L"数学", L"王老师");
    in.courseStyle = c.style;
    const rw::CourseSettingResult r = rw::ConfirmCourseSetting(in);
    ASSERT_EQ(r.message, L"");
    ASSERT_FALSE(r.made.empty());
    EXPECT_TRUE(rw::UndoCourseSetting(r.made));
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(save))
      if (!entry.is_directory()) left.push_back(fs::relative(entry.path(), save).string());
    std::sort(left.begin(), left.end());
    std::vector<std::string> kept(c.kept.begin(), c.kept.end());
    EXPECT_EQ(left, kept);
    if (kept.empty()) {
      EXPECT_TRUE(fs::is_empty(save)) << "no folder of its own stays";
    }
    if (c.chapter) {
      EXPECT_EQ(rw::ConfirmCourseSetting(in).chapterDir, W(save / "单章节/数学" / c.chapter));
    }
  }
}

// A folder made by the confirmation that was turned into a link meanwhile goes as a link.
TEST(CourseSetting, UndoingFollowsNoLink) {
  const fs::path root = FreshTestFolder("setting_");
  MakeProgramFolder(root);
  fs::create_directories(root / "save");
  const rw::CourseSettingResult r = rw::ConfirmCourseSetting(Input(root, L"数学", L"王老师"));
  ASSERT_EQ(r.message, L"");
  Touch(root / "outside/keep.txt");
  Touch(root / "outside/001/keep.txt");  // where the chapter was, seen through the link
  fs::remove_all(root / "save/单章节/数学");
  fs::create_directory_symlink(root / "outside", root / "save/单章节/数学");
  EXPECT_TRUE(rw::UndoCourseSetting(r.made));
  EXPECT_TRUE(fs::exists(root / "outside/keep.txt"));
  EXPECT_TRUE(fs::exists(root / "outside/001/keep.txt"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "save/单章节/数学")));
}

// What a confirmation makes is told before any of it is made, and a refusal to write it down
// makes nothing.
TEST(CourseSetting, WhatItMakesIsToldFirst) {
  const fs::path root = FreshTestFolder("setting_");
  MakeProgramFolder(root);
  const fs::path save = root / "save";
  struct Case {
    const char* name;
    std::function<void()> before;
    std::vector<std::pair<fs::path, bool>> told;  // folder, whole
  } cases[] = {
      {"a new save folder", [] {},
       {{save, false}, {save / "单章节", false}, {save / "单章节/数学", true}, {save / "单章节/数学/001", true}}},
      {"a folder of the teacher's", [&] { Touch(save / "单章节/数学/教案.txt"); },
       {{save / "单章节/数学/001", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(save);
    c.before();
    rw::CourseSettingInput in = Input(root, L"数学", L"王老师");
    std::vector<rw::MadeFolder> told;
    std::wstring toldChapter;
    in.beforeMaking = [&](const std::wstring& chapter, const std::vector<rw::MadeFolder>& made) {
      for (const rw::MadeFolder& folder : made)
        EXPECT_FALSE(fs::exists(platform::ToUtf8(folder.path))) << "made before it was told";
      toldChapter = chapter;
      told = made;
      return true;
    };
    const rw::CourseSettingResult r = rw::ConfirmCourseSetting(in);
    ASSERT_EQ(r.message, L"");
    EXPECT_EQ(toldChapter, r.chapterDir);
    ASSERT_EQ(told.size(), c.told.size());
    for (std::size_t i = 0; i < told.size(); ++i) {
      std::string path = platform::ToUtf8(told[i].path);
      if (path.back() == '/') path.pop_back();
      EXPECT_EQ(path, c.told[i].first.string()) << i;
      EXPECT_EQ(told[i].withContents, c.told[i].second) << i;
    }
  }
  fs::remove_all(save);
  rw::CourseSettingInput in = Input(root, L"数学", L"王老师");
  in.beforeMaking = [](const std::wstring&, const std::vector<rw::MadeFolder>&) { return false; };
  EXPECT_EQ(rw::ConfirmCourseSetting(in).message, L"创建目录失败，请重新录制!");
  EXPECT_FALSE(fs::exists(save));
}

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
    if (c.journal) {
      fs::create_directories(chapter / "data");
      ASSERT_TRUE(recording::RecordingJournal((chapter / "data").string()).Set("chapter_folder", chapter.string()));
    }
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
