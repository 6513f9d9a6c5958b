// Every manifest the console writes must validate against the SCORM 1.2 package schemas,
// which learning-management systems check on import. Validated offline with xmllint.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "course/CourseUtil.h"
#include "course_package_fixture.h"
#include "platform/process.h"
#include "platform/text.h"
#include "ScormSchema.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class ScormManifestTest : public CoursePackageTest {
 protected:
  static int Validate(const std::string& manifest) { return ValidateScormManifest(manifest); }
  // Writes imsmanifest.xml for the chapters the test has added and checks it, printing the
  // manifest when validation fails. The CCourseUtil is new on each call, so a test may call this
  // twice to try both playerPage values on the same chapters. A failed ASSERT ends only this
  // helper, not the calling test.
  void WriteAndValidate(const std::wstring& courseName, bool playerPage) {
    CCourseUtil util(courseName);
    ASSERT_EQ(util.LoadChapterInfo(Folder()), 0);
    const std::string manifest = (course_ / "imsmanifest.xml").string();
    ASSERT_EQ(util.create_imsmanifest(platform::FromUtf8(manifest), playerPage), 0);
    EXPECT_EQ(Validate(manifest), 0) << Read("imsmanifest.xml");
  }
};

// Shows that the validator does report errors; without it, the zero results the other tests expect
// could come from a check that finds nothing.
TEST_F(ScormManifestTest, TheValidatorRejectsAnEmptyScormType) {
  AddChapter("001", "One");
  CCourseUtil util(L"Course");
  ASSERT_EQ(util.LoadChapterInfo(Folder()), 0);
  ASSERT_EQ(util.create_imsmanifest(Folder() + L"/imsmanifest.xml", false), 0);
  std::string text = Read("imsmanifest.xml");
  const std::size_t at = text.find("adlcp:scormtype=\"sco\"");
  ASSERT_NE(at, std::string::npos);
  // 21 is the length of adlcp:scormtype="sco", so the whole attribute is swapped for one with an
  // empty value and the rest of the manifest stays well formed.
  text.replace(at, 21, "adlcp:scormtype=\"\"");
  Write("broken.xml", text);
  EXPECT_NE(Validate((course_ / "broken.xml").string()), 0);
}

TEST_F(ScormManifestTest, OneChapter) {
  AddChapter("001", "Only chapter");
  WriteAndValidate(L"Course", false);
  WriteAndValidate(L"Course", true);
}

TEST_F(ScormManifestTest, TwoChaptersWithHiddenAndVisibleSections) {
  // A fourth value of true marks the section as hidden; the times mix the comma form, the colon
  // form and an empty text.
  AddChapter("001", "First", {{"Intro", "S1", "0,0,5"}, {"Hidden", "S2", "0,1,0", true}});
  AddChapter("002", "Second", {{"Part A", "SA", "00:02:00"}, {"Part B", "SB", ""}});
  WriteAndValidate(L"Two chapters", false);
  WriteAndValidate(L"Two chapters", true);
}

TEST_F(ScormManifestTest, ChineseAndMarkupInNames) {
  AddChapter("第一章", "绪论 & <基础>", {{"小节 <一>", "S1", "0,0,1"}});
  WriteAndValidate(L"高等数学 & <线性代数>", false);
  WriteAndValidate(L"A & B < C", true);
}

TEST_F(ScormManifestTest, SectionIdentifiersThatAreNoIdsOrRepeatAreReplaced) {
  // Empty, starting with a digit, holding a blank, repeated, taking a chapter's or a
  // resource's identifier, or Chinese.
  AddChapter("001", "One",
             {{"a", "", "0,0,1"}, {"b", "1abc", "0,0,2"}, {"c", "has blank", "0,0,3"},
              {"d", "S", "0,0,4"}, {"e", "S", "0,0,5"}, {"f", "B100", "0,0,6"},
              {"g", "R_A100", "0,0,7"}, {"h", "节", "0,0,8"}});
  // S already stands twice in the first chapter. XML identifiers must be unique in the whole
  // document, so a check within one chapter would not be enough.
  AddChapter("002", "Two", {{"i", "S", "0,0,9"}});
  WriteAndValidate(L"Course", false);
}

TEST_F(ScormManifestTest, LongTitlesAreCutTo200Characters) {
  std::string longTitle;
  // 300 characters take 900 bytes in UTF-8, so the title is over 200 whichever way it is counted.
  // Chapter, section and course name are all made this long.
  for (int i = 0; i < 300; ++i) longTitle += "题";
  AddChapter("001", longTitle, {{longTitle, "S1", "0,0,1"}});
  std::wstring longName(300, L'课');
  WriteAndValidate(longName, false);
}

TEST_F(ScormManifestTest, ManyChapters) {
  for (int i = 1; i <= 28; ++i) {
    char folder[8];
    std::snprintf(folder, sizeof folder, "%03d", i);
    // i % 3 gives S1, S2, S0, S1 and so on, so section identifiers also repeat from chapter to
    // chapter.
    AddChapter(folder, std::string("Chapter ") + folder, {{"s", "S" + std::to_string(i % 3), "0,0,1"}});
  }
  WriteAndValidate(L"Course", false);
  // 28 chapters are more than the alphabet has letters, and the identifier BB100 has to turn up
  // among them.
  EXPECT_NE(Read("imsmanifest.xml").find("identifier=\"BB100\""), std::string::npos);
}

}  // namespace
