// DeckComposer's package files: the entry page and configuration as they must read, and
// manifests that the SCORM 1.2 schemas accept.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "course_package_fixture.h"
#include "course/ComposerPackage.h"
#include "ScormSchema.h"
#include "platform/process.h"
#include "platform/text.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Expected text from the golden folder of the source tree, which is found through TAVIX_SOURCE_DIR
// or, when that is not set, below the current folder. A file that cannot be read gives a text
// naming it, so the comparison fails with the reason in its output.
std::string Golden(const std::string& name) {
  const char* source = std::getenv("TAVIX_SOURCE_DIR");
  return platform::ReadFile(std::string(source ? source : ".") + "/course/tests/golden/" + name)
      .value_or("missing golden file " + name);
}

int Validate(const fs::path& manifest) { return ValidateScormManifest(manifest); }

class ComposerPackageTest : public CoursePackageTest {};

TEST_F(ComposerPackageTest, EntryPageAndConfigurationAsGolden) {
  ASSERT_EQ(CreateIndexHtm(Folder() + L"/index.htm", L"数学"), 0);
  EXPECT_EQ(Read("index.htm"), Golden("composer_index.htm"));
  // 3725 seconds are 1 hour, 2 minutes and 5 seconds, so a mix-up of the three units cannot go
  // unseen.
  ASSERT_EQ(CreateConfigXml(Folder() + L"/config.xml", L"数学", 3725), 0);
  EXPECT_EQ(Read("config.xml"), Golden("composer_config.xml"));
}

TEST_F(ComposerPackageTest, TheEntryPageEscapesTheNameAndTheShareLinkStays) {
  ASSERT_EQ(CreateIndexHtm(Folder() + L"/index.htm", L"A&B<script>"), 0);
  EXPECT_NE(Read("index.htm").find("<title>A&amp;B&lt;script&gt;</title>"), std::string::npos);
  EXPECT_EQ(Read("index.htm").find("<script>"), std::string::npos);
  // The link has to be in place before the call: this checks that writing the configuration anew
  // carries over the share link already in the file.
  Write("config.xml", "<config><shareurl>https://s/cloud/x</shareurl></config>");
  ASSERT_EQ(CreateConfigXml(Folder() + L"/config.xml", L"数学", 1), 0);
  EXPECT_NE(Read("config.xml").find("<shareurl>https://s/cloud/x</shareurl>"), std::string::npos);
}

TEST_F(ComposerPackageTest, ManifestsOfNewAndChapteredCoursesValidate) {
  AddChapter("001", "数学 & <代数>");
  // A folder whose name merely begins like a chapter's; its name must not turn up in the manifest
  // below.
  AddChapter("001_backup", "old");
  ASSERT_TRUE(CreateChapterXML(Folder(), L"数学 & <代数>"));
  const std::string single = Read("imsmanifest.xml");
  EXPECT_EQ(Validate(course_ / "imsmanifest.xml"), 0) << single;
  EXPECT_NE(single.find("<item identifier=\"A\" identifierref=\"R_A\" isvisible=\"true\">"), std::string::npos) << single;
  EXPECT_NE(single.find("<item identifier=\"A_S1\" identifierref=\"R_A_S1\" isvisible=\"true\">\n\t\t\t\t\t<title>教师屏幕</title>"), std::string::npos) << single;
  EXPECT_NE(single.find("href=\"001/index.html#1_0\""), std::string::npos);
  EXPECT_EQ(single.find("isdefault"), std::string::npos);
  EXPECT_EQ(single.find("001_backup"), std::string::npos);

  // The same chapter folder, now with three slides. The times become seconds in the link, 00:12:05
  // giving 12 * 60 + 5 = 725. Two slides share the name s_2, but identifiers in a manifest must be
  // unique, so the repeated one falls back to the chapter letter and its position, A_S3.
  AddChapter("001", "数学", {{"导入", "s_1", "00:00:00"}, {"A&B", "s_2", "00:12:05"}, {"重复", "s_2", "00:20:00"}});
  ASSERT_TRUE(CreateChapterXML(Folder(), L"数学"));
  const std::string chaptered = Read("imsmanifest.xml");
  EXPECT_EQ(Validate(course_ / "imsmanifest.xml"), 0) << chaptered;
  EXPECT_NE(chaptered.find("identifier=\"s_1\""), std::string::npos);
  EXPECT_NE(chaptered.find("href=\"001/index.html#0_725\""), std::string::npos) << chaptered;
  EXPECT_NE(chaptered.find("identifier=\"A_S3\""), std::string::npos) << chaptered;  // s_2 again
}

TEST_F(ComposerPackageTest, FolderLettersRunInBaseTwentySix) {
  // The letters are digits with A as zero: index 0 is A, 25 is Z, and 26 = 1 * 26 + 0 is BA, not
  // AA as in spreadsheet columns. 27 folders are the fewest that reach a second letter.
  for (int k = 0; k < 27; ++k) {
    char name[8];
    std::snprintf(name, sizeof name, "%03d", k + 1);
    AddChapter(name, "c" + std::to_string(k));
  }
  ASSERT_TRUE(CreateChapterXML(Folder(), L"课程"));
  const std::string manifest = Read("imsmanifest.xml");
  for (const char* id : {"\"A\"", "\"B\"", "\"Z\"", "\"BA\""})
    EXPECT_NE(manifest.find(std::string("<item identifier=") + id), std::string::npos) << id;
  EXPECT_EQ(Validate(course_ / "imsmanifest.xml"), 0);
}

TEST_F(ComposerPackageTest, ADescriptionThatDoesNotParseLeavesNoManifest) {
  // A sound chapter comes first, so the failure stems from 002 and must still leave no manifest
  // for 001 alone.
  AddChapter("001", "One");
  fs::create_directories(course_ / "002/data");
  Write("002/data/tavixPresentation.xml", "<presentation><broken");
  EXPECT_FALSE(CreateChapterXML(Folder(), L"课程"));
  EXPECT_FALSE(fs::exists(course_ / "imsmanifest.xml"));
  EXPECT_FALSE(CreateChapterXML(Folder() + L"/missing", L"课程"));
}

}  // namespace
