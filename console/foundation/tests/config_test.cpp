/*
 * Runs LoadConfig and SaveConfig against throwaway folders and compares the global settings, the
 * XML text on disk and the folders left behind. The functions under test take no arguments: they
 * find their files through environment variables and exchange values through the g_ globals, so
 * the fixture has to prepare both before a test body starts. Most tests follow one path: set
 * globals or write XML, load or save, then check the globals or the file. Two tests depend on
 * refused file permissions and run their body through RunAsOrdinaryUser, which hands back a number
 * in place of test assertions.
 */
#include "foundation/Config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "OrdinaryUser.h"
#include "TestFolder.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own per-user, home and program folders.
class ConfigTest : public ::testing::Test {
 protected:
  // The globals outlive each test because all tests may share one process, so every one is emptied
  // or zeroed here. Without that, a value left by an earlier test could satisfy or spoil an
  // expectation. The variables must be set before the first call of ConfigFilePath or LoadConfig,
  // or the tests would touch the real user's settings.
  void SetUp() override {
    root_ = FreshTestFolder("config_");
    for (const char* dir : {"config", "home", "bin", "data"}) fs::create_directories(root_ / dir);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    setenv("HOME", (root_ / "home").c_str(), 1);
    setenv("TAVIX_PROGRAM_DIR", (root_ / "bin").c_str(), 1);
    for (std::wstring* text : {&g_strSavePath, &g_strCourseDir, &g_strChapterDir, &g_strCourseName,
                               &g_strChapterName, &g_strTeacherName, &g_strMultiCourseDir,
                               &g_strMultiChapterDir, &g_strMultiCourseName,
                               &g_strMultiChapterName, &g_strVideoDev, &g_strAudioDev,
                               &g_strCopyRight}) {
      text->clear();
    }
    for (int* value : {&g_nCourseStyle, &g_nStartCount, &g_nShowShortcut, &g_nShowQuitConfirm,
                       &g_nNoRemind, &g_nRecordModel}) {
      *value = 0;
    }
  }
  // A failed ASSERT leaves only this helper, not the calling test, which then goes on to
  // LoadConfig with the failure already recorded.
  void WriteConfig(const std::string& xml) {
    ASSERT_TRUE(platform::WriteFileAtomic(ConfigFilePath(), xml));
  }

  fs::path root_;
};

// A load creates folders as a side effect: the save folder gets its subfolder even when no
// settings file exists.
TEST_F(ConfigTest, WithoutAnyFileTheSaveFolderIsTheHomeFolder) {
  LoadConfig();
  EXPECT_EQ(g_strSavePath, (root_ / "home").wstring() + L"/");
  EXPECT_TRUE(fs::is_directory(root_ / "home" / "单章节"));
}

// Compares the whole file byte for byte, so tabs, line ends and order are part of the contract.
// Names inside a parent are in alphabetical order, not in the order assigned here. g_strSavePath
// and g_strTeacherName have no multi-course counterpart, so each is written twice, once under
// SingCourse and once under MultiCourse.
TEST_F(ConfigTest, SaveWritesEveryElementInItsOrder) {
  g_strSavePath = L"/data/课程/";
  g_strCourseDir = L"c1";
  g_strChapterDir = L"ch1";
  g_strCourseName = L"数学";
  g_strChapterName = L"第一章";
  g_strTeacherName = L"王老师";
  g_strMultiCourseDir = L"mc";
  g_strMultiChapterDir = L"mch";
  g_strMultiCourseName = L"mname";
  g_strMultiChapterName = L"mchname";
  g_nCourseStyle = 1;
  g_strVideoDev = L"Camera";
  // The ampersand must come out as an entity; written raw it would make the XML malformed and the
  // next load would reject the file.
  g_strAudioDev = L"Mic & Line";
  g_nStartCount = 7;
  g_nShowShortcut = 1;
  g_nShowQuitConfirm = 1;
  g_nNoRemind = 0;
  g_nRecordModel = 2;
  g_strCopyRight = L"© 2026";
  ASSERT_TRUE(SaveConfig());
  EXPECT_EQ(platform::ReadFile(ConfigFilePath()).value_or(""),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<config>\n"
            "\t<course>\n"
            "\t\t<SingCourse>\n"
            "\t\t\t<ChapterDir>ch1</ChapterDir>\n"
            "\t\t\t<ChapterName>第一章</ChapterName>\n"
            "\t\t\t<CourseDir>c1</CourseDir>\n"
            "\t\t\t<CourseName>数学</CourseName>\n"
            "\t\t\t<SavePath>/data/课程/</SavePath>\n"
            "\t\t\t<TeacherName>王老师</TeacherName>\n"
            "\t\t</SingCourse>\n"
            "\t\t<MultiCourse>\n"
            "\t\t\t<ChapterDir>mch</ChapterDir>\n"
            "\t\t\t<ChapterName>mchname</ChapterName>\n"
            "\t\t\t<CourseDir>mc</CourseDir>\n"
            "\t\t\t<CourseName>mname</CourseName>\n"
            "\t\t\t<SavePath>/data/课程/</SavePath>\n"
            "\t\t\t<TeacherName>王老师</TeacherName>\n"
            "\t\t</MultiCourse>\n"
            "\t\t<Style>1</Style>\n"
            "\t</course>\n"
            "\t<media>\n"
            "\t\t<AudioDev>Mic &amp; Line</AudioDev>\n"
            "\t\t<VideoDev>Camera</VideoDev>\n"
            "\t</media>\n"
            "\t<setting>\n"
            "\t\t<CopyRight>© 2026</CopyRight>\n"
            "\t\t<NoRemind>0</NoRemind>\n"
            "\t\t<RecordModel>2</RecordModel>\n"
            "\t\t<ShowQuitConfirm>1</ShowQuitConfirm>\n"
            "\t\t<ShowShortcut>1</ShowShortcut>\n"
            "\t\t<StartCount>7</StartCount>\n"
            "\t</setting>\n"
            "</config>\n");
}

TEST_F(ConfigTest, EveryValueSurvivesASaveAndALoad) {
  const std::string saveFolder = (root_ / "courses").string() + "/";
  // Widens byte by byte, which is right only while the test folder's path is plain ASCII; other
  // UTF-8 text would turn into one wide character per byte.
  g_strSavePath = std::wstring(saveFolder.begin(), saveFolder.end());
  g_strCourseName = L"物理";
  g_strMultiChapterName = L"第二章";
  g_nCourseStyle = 1;
  g_nStartCount = 42;
  g_nNoRemind = 1;
  g_nRecordModel = 1;
  g_strCopyRight = L"版权";
  ASSERT_TRUE(SaveConfig());
  // Overwritten with values that differ from the saved ones, so the checks below can pass only if
  // LoadConfig restores them. 9 also lies outside the accepted range of g_nRecordModel.
  g_strCourseName = g_strMultiChapterName = g_strCopyRight = L"changed";
  g_nCourseStyle = g_nStartCount = g_nNoRemind = g_nRecordModel = 9;
  LoadConfig();
  EXPECT_EQ(g_strCourseName, L"物理");
  EXPECT_EQ(g_strMultiChapterName, L"第二章");
  EXPECT_EQ(g_strCopyRight, L"版权");
  EXPECT_EQ(g_nCourseStyle, 1);
  EXPECT_EQ(g_nStartCount, 42);
  EXPECT_EQ(g_nNoRemind, 1);
  EXPECT_EQ(g_nRecordModel, 1);
  EXPECT_TRUE(fs::is_directory(root_ / "courses" / "单章节"));
}

TEST_F(ConfigTest, LeafNamesIgnoreCasePathsDoNotAndMissingChildrenEmpty) {
  g_strCourseName = L"previous";
  g_strVideoDev = L"previous camera";
  g_strCopyRight = L"previous";
  // One document holds several cases: leaf names in odd case, a section whose name differs only in
  // case, leaves that are absent, and numbers that are partly or wholly unreadable. "x1" has no
  // leading digits and gives 0, while "12abc" gives 12 because reading stops at the first letter.
  WriteConfig(
      "<config><course><SingCourse><coursename>语文</coursename><chapterDIR>d</chapterDIR>"
      "</SingCourse><Style>x1</Style></course><Media><VideoDev>cam</VideoDev></Media>"
      "<setting><RecordModel>7</RecordModel><StartCount>12abc</StartCount></setting></config>");
  LoadConfig();
  EXPECT_EQ(g_strCourseName, L"语文");
  EXPECT_EQ(g_strChapterDir, L"d");
  EXPECT_EQ(g_strTeacherName, L"");          // parent there, child missing: empty
  EXPECT_EQ(g_strVideoDev, L"previous camera");  // "Media" is not "media"
  // This held "previous" before the load, so it shows that an absent leaf overwrites the old value
  // once its parent exists. With the whole parent absent, as for g_strVideoDev, the old value
  // stays.
  EXPECT_EQ(g_strCopyRight, L"");
  EXPECT_EQ(g_nCourseStyle, 0);   // not a number
  EXPECT_EQ(g_nRecordModel, 0);   // outside 0..2
  EXPECT_EQ(g_nStartCount, 12);
}

TEST_F(ConfigTest, InstallerFileGivesTheSaveFolderOnceAndIsConsumed) {
  const fs::path installer = root_ / "bin" / "SavePath";
  const std::string folder = (root_ / "from installer").string();
  // Only the first line counts, its carriage return is dropped and a closing slash is added. The
  // settings file written next names another folder, so the test also fixes which source wins.
  ASSERT_TRUE(platform::WriteFileAtomic(installer.string(), folder + "\r\nsecond line\n"));
  WriteConfig("<config><course><SingCourse><SavePath>/elsewhere/</SavePath></SingCourse>"
              "</course></config>");
  LoadConfig();
  EXPECT_EQ(g_strSavePath, fs::path(folder).wstring() + L"/");
  EXPECT_FALSE(fs::exists(installer));
  EXPECT_TRUE(fs::is_directory(fs::path(folder) / "单章节"));
  // The installer file is gone by now, so the second load can get the folder only from the saved
  // settings. Clearing the global first rules out a leftover value.
  ASSERT_TRUE(SaveConfig());
  g_strSavePath.clear();
  LoadConfig();
  EXPECT_EQ(g_strSavePath, fs::path(folder).wstring() + L"/");
}

TEST_F(ConfigTest, BrokenFileIsKeptAsideAndDefaultsAreUsed) {
  // The closing tags are missing. CourseName itself is complete, yet its "x" must not be taken: a
  // file that does not parse gives no values at all.
  WriteConfig("<config><course><SingCourse><CourseName>x</CourseName>");
  LoadConfig();
  EXPECT_EQ(g_strCourseName, L"");
  bool aside = false;
  for (const auto& entry : fs::directory_iterator(fs::path(ConfigFilePath()).parent_path())) {
    // rfind with position 0 tests for a prefix, since the text after "broken-" differs from case
    // to case.
    aside = aside || entry.path().filename().string().rfind("vorekproconfig.xml.broken-", 0) == 0;
  }
  EXPECT_TRUE(aside);
}

// The child's own per-user, home and program folders below `root`.
void UseFoldersBelow(const fs::path& root) {
  for (const char* dir : {"config", "home", "bin", "data"}) fs::create_directories(root / dir);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  setenv("HOME", (root / "home").c_str(), 1);
  setenv("TAVIX_PROGRAM_DIR", (root / "bin").c_str(), 1);
}

TEST_F(ConfigTest, InstallerFileInAReadOnlyProgramFolderIsTakenOnce) {
  const fs::path root = root_ / "ordinary";
  fs::create_directories(root);
  // The body reports through its return value: 0 is success and each other number names the step
  // that went wrong, so a failed EXPECT_EQ below tells where to look.
  const int result = RunAsOrdinaryUser([&root] {
    UseFoldersBelow(root);
    const fs::path installer = root / "bin" / "SavePath";
    const std::string fromInstaller = (root / "from installer").string();
    const std::string elsewhere = (root / "elsewhere").string();
    if (!platform::WriteFileAtomic(installer.string(), fromInstaller + "\n")) return 1;
    // Deleting a file needs write permission on its folder, not on the file. Taking it away leaves
    // the installer file readable but impossible to remove.
    fs::permissions(root / "bin", fs::perms::owner_read | fs::perms::owner_exec);
    int code = 0;
    LoadConfig();
    if (g_strSavePath != fs::path(fromInstaller).wstring() + L"/") code = 2;
    if (!fs::exists(installer)) code = 3;  // the folder must not let us delete it
    // The teacher picks another folder; the undeletable installer file must not undo that.
    g_strSavePath = fs::path(elsewhere).wstring() + L"/";
    if (!SaveConfig()) code = 4;
    g_strSavePath.clear();
    LoadConfig();
    // The installer file still exists and still names the first folder. The load must recognise it
    // as already used and keep the folder saved since; the code check keeps an earlier failure
    // from being overwritten.
    if (code == 0 && g_strSavePath != fs::path(elsewhere).wstring() + L"/") code = 5;
    // Given back on this path whatever the outcome, or the contents of "bin" could not be deleted
    // when the test folder is cleared.
    fs::permissions(root / "bin", fs::perms::owner_all);
    return code;
  });
  EXPECT_EQ(result, 0);
}

TEST_F(ConfigTest, UnreadableFileThatCannotBeKeptAsideIsNotWrittenOver) {
  const fs::path root = root_ / "ordinary";
  fs::create_directories(root);
  const int result = RunAsOrdinaryUser([&root] {
    UseFoldersBelow(root);
    const std::string path = ConfigFilePath();
    if (!platform::WriteFileAtomic(path, "<config>the only copy</config>")) return 1;
    fs::permissions(path, fs::perms::owner_write);  // cannot be read, so not copied aside
    LoadConfig();
    // The save has to fail here. LoadConfig could neither read the file nor copy it, so writing
    // now would destroy the only copy.
    int code = SaveConfig() ? 2 : 0;
    // Readable again: the next save keeps it aside first, then writes.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    if (code == 0 && !SaveConfig()) code = 3;
    return code;
  });
  EXPECT_EQ(result, 0);
  // Spelled out by hand because the environment set inside the body is not relied on here, where
  // ConfigFilePath may still point below root_ itself.
  const fs::path config = root / "config" / "Tavix";
  std::string aside;
  for (const auto& entry : fs::directory_iterator(config)) {
    if (entry.path().filename().string().rfind("vorekproconfig.xml.broken-", 0) == 0) {
      aside = platform::ReadFile(entry.path().string()).value_or("");
    }
  }
  EXPECT_EQ(aside, "<config>the only copy</config>");
  // Both halves matter: the old bytes survive under the new name, and the settings file now holds
  // a regular save.
  EXPECT_NE(platform::ReadFile((config / "vorekproconfig.xml").string()).value_or("").find("<setting>"),
            std::string::npos);
}

}  // namespace
