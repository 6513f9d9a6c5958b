// The template copy: only folders and regular files, never through a link.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "OrdinaryUser.h"
#include "TestFolder.h"
#include "course/FolderCopy.h"

namespace fs = std::filesystem;

namespace {

void Touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

}  // namespace

TEST(CopyFolder, LinksAndSpecialFilesStayBehind) {
  const fs::path root = FreshTestFolder("copy_");
  Touch(root / "src/a/b.txt");
  Touch(root / "outside/secret.txt");
  fs::create_directory_symlink(root / "outside", root / "src/a/link");
  fs::create_symlink(root / "outside/secret.txt", root / "src/file_link");
  ASSERT_EQ(mkfifo((root / "src/fifo").c_str(), 0600), 0);
  ASSERT_EQ(CopyFolder((root / "src").wstring(), (root / "dst/").wstring()), CopyResult::Copied);
  EXPECT_TRUE(fs::exists(root / "dst/a/b.txt"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "dst/a/link")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "dst/file_link")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "dst/fifo")));

  // A missing template fails the copy and makes nothing.
  EXPECT_EQ(CopyFolder((root / "none").wstring(), (root / "dst2").wstring()), CopyResult::SourceUnreadable);
  EXPECT_FALSE(fs::exists(root / "dst2"));

  // A file that cannot be written fails the copy.
  fs::create_directories(root / "dst3/a/b.txt");  // a folder where the file should go
  EXPECT_EQ(CopyFolder((root / "src").wstring(), (root / "dst3").wstring()), CopyResult::TargetFailed);
}

// A template file or folder that cannot be read fails the copy as the source's fault, which a
// new try would not mend.
TEST(CopyFolder, AnUnreadableSourceIsToldApart) {
  for (const char* unreadable : {"src/a/b.txt", "src/a"}) {
    SCOPED_TRACE(unreadable);
    const fs::path root = FreshTestFolder("copy_");
    Touch(root / "src/a/b.txt");
    Touch(root / "src/c.txt");
    ASSERT_EQ(chmod((root / unreadable).c_str(), 0), 0);
    const int result = RunAsOrdinaryUser([&root] {
      return static_cast<int>(CopyFolder((root / "src").wstring(), (root / "dst").wstring()));
    });
    chmod((root / unreadable).c_str(), 0700);
    EXPECT_EQ(result, static_cast<int>(CopyResult::SourceUnreadable));
  }
}

TEST(MissingTemplate, NamesTheFirstThatIsNotAWholeTemplate) {
  const fs::path root = FreshTestFolder("copy_");
  for (const std::string& file : TemplateFiles("Basic")) Touch(root / "Template/Basic" / file);
  Touch(root / "Template/Course");  // a file is no template
  for (const std::string& file : TemplateFiles("Basic_bigVideo"))
    if (file != "js/jwplayer.js") Touch(root / "Template/Basic_bigVideo" / file);
  Touch(root / "Template/Course_bigVideo/other.html");
  EXPECT_EQ(MissingTemplate(root.wstring(), {L"Basic"}), L"");
  EXPECT_EQ(MissingTemplate(root.wstring(), {L"Basic", L"Course"}), L"Template/Course");
  EXPECT_EQ(MissingTemplate(root.wstring(), {L"Basic_bigVideo", L"Basic"}), L"Template/Basic_bigVideo");
  EXPECT_EQ(MissingTemplate(root.wstring(), {L"Course_bigVideo"}), L"Template/Course_bigVideo");
  EXPECT_EQ(TemplateFiles("Course"), std::vector<std::string>{"index.html"});
}
