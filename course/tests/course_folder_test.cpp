/*
 * Checks which folders LooksLikeCourseFolder takes for a course. A table builds one small folder
 * per case and asks about it; a second test covers wide paths, linked markers and paths that lead
 * nowhere.
 */
#include "course/CourseFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "TempFolder.h"
#include "course/QZUtils.h"

namespace {

TEST(CourseFolder, OneOfTheThreeMarkersAsAFile) {
  struct Case {
    const char* made;  // a file below the folder ("" none); "dir:" makes a folder instead
    bool accepted;
  } cases[] = {
      {"config.xml", true},
      {"001/data/tavixPresentation.xml", true},
      {"001/TavixFlash/Data/tavixPresentation.xml", true},
      {"", false},
      {"index.html", false},
      {"002/data/tavixPresentation.xml", false},
      {"001/tavixPresentation.xml", false},
      {"001/data/TAVIXPRESENTATION.XML", false},  // names are exact on Linux
      {"dir:config.xml", false},                 // a folder of that name is no marker
  };
  for (const Case& c : cases) {
    // A new folder for each case, so a marker made for one cannot make the next pass.
    TempFolder folder;
    const std::string made = c.made;
    if (made.rfind("dir:", 0) == 0)
      folder.MakeFolder(made.substr(4));
    else if (!made.empty())
      folder.Write(made, "<x/>");
    EXPECT_EQ(LooksLikeCourseFolder(folder.Path()), c.accepted) << c.made;
    // A trailing slash must not change the answer.
    EXPECT_EQ(LooksLikeCourseFolder(folder.Path() + "/"), c.accepted) << c.made;
  }
}

TEST(CourseFolder, WideNamesAndLinksToMarkers) {
  TempFolder folder;
  const std::string course = folder.MakeFolder("课程 一");
  folder.Write("elsewhere/config.xml", "<x/>");
  // The marker may be a link, even to a file outside the course folder.
  std::filesystem::create_symlink(folder / "elsewhere/config.xml", course + "/config.xml");
  EXPECT_TRUE(LooksLikeCourseFolder(course));
  EXPECT_TRUE(LooksLikeCourseFolder(Utf8ToWString(course.c_str())));
  EXPECT_FALSE(LooksLikeCourseFolder(std::string()));
  EXPECT_FALSE(LooksLikeCourseFolder(folder / "missing"));
}

}  // namespace
