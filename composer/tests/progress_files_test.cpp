// The progress file and the unsaved marker: read-only once written, rewritten whole, and a
// marker that names no course is dropped.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "ComposerFixture.h"
#include "ProgressFiles.h"
#include "TestFolder.h"
#include "platform/text.h"

namespace {

using namespace composer_test;

// Takes the progress file and the unsaved marker through writing, reading back and removal in a
// fresh test folder. The composer's functions get their folders as wide strings made from UTF-8
// paths, while the checks look at the same files through fs::path, so a returned value and the
// state on disk are compared separately. ModeOf supplies the permission bits for the read-only
// checks.
unsigned ModeOf(const fs::path& path) {
  struct stat st{};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

TEST(ProgressFile, WrittenReadOnlyAndRewritten) {
  const fs::path course = FreshTestFolder("progress_");
  fs::create_directories(course / "001/data");
  const std::wstring folder = platform::FromUtf8(course.string());
  // The course folder exists but holds no progress file yet, so the result must test false.
  EXPECT_FALSE(composer::ReadProgressTotal(folder));
  ASSERT_TRUE(composer::WriteProgressFile(folder, 3, 12));
  const fs::path file = course / "001/data/CourseNodeInfo.xml";
  EXPECT_EQ(ModeOf(file), 0444u);
  EXPECT_NE(ReadText(file).find("<nodeinfo>\n\t<doted>3</doted>\n\t<total>12</total>"), std::string::npos);
  // The file is already 0444 here, so for an ordinary user this write succeeds only if the old
  // file is replaced or made writable first.
  ASSERT_TRUE(composer::WriteProgressFile(folder, 5, 13));
  EXPECT_EQ(composer::ReadProgressTotal(folder), 13);
  EXPECT_TRUE(composer::RemoveProgressFile(folder));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(composer::RemoveProgressFile(folder));  // nothing there is no failure
}

TEST(UnsavedMarker, NamesTheCourseAndWhetherItIsNew) {
  const fs::path root = FreshTestFolder("marker_");
  const std::wstring config = platform::FromUtf8(root.string()) + L"/";
  // The Chinese name takes the path through the UTF-8 conversion and the marker's text in both
  // directions.
  fs::create_directories(root / "课程");
  const std::wstring course = platform::FromUtf8((root / "课程").string());
  // The second pass also writes over the read-only marker that the first pass left.
  for (bool made : {true, false}) {
    ASSERT_TRUE(composer::WriteUnsavedMarker(config, {course, made}));
    EXPECT_EQ(ModeOf(root / "DeckComposer.Unsave"), 0444u);
    const auto marker = composer::ReadUnsavedMarker(config);
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->courseFolder, course);
    EXPECT_EQ(marker->made, made);
  }
  EXPECT_TRUE(composer::RemoveUnsavedMarker(config));
  EXPECT_FALSE(composer::ReadUnsavedMarker(config));
}

TEST(UnsavedMarker, OneNamingNoFolderOrNotParsingIsDropped) {
  const fs::path root = FreshTestFolder("marker_");
  const std::wstring config = platform::FromUtf8(root.string()) + L"/";
  // "gone" is never created, so this marker is well formed and fails only because its folder is
  // missing.
  ASSERT_TRUE(composer::WriteUnsavedMarker(config, {config + L"gone", true}));
  EXPECT_FALSE(composer::ReadUnsavedMarker(config));
  EXPECT_FALSE(fs::exists(root / "DeckComposer.Unsave"));
  // Neither element is closed, so this one fails in the parser, before a folder could be looked
  // up.
  Touch(root / "DeckComposer.Unsave", "<courseinfo><path>");
  EXPECT_FALSE(composer::ReadUnsavedMarker(config));
  EXPECT_FALSE(fs::exists(root / "DeckComposer.Unsave"));
}

}  // namespace
