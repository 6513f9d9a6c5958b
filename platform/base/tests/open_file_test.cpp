#include "platform/open_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "file_access_fixture.h"
#include "platform/files.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

TEST(CreateFileOnce, FirstWriterWinsWhole) {
  const std::string dir = TestFolder();
  ASSERT_FALSE(dir.empty());
  const std::string path = dir + "secret";
  ASSERT_TRUE(CreateFileOnce(path, "first"));
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  errno = 0;
  EXPECT_FALSE(CreateFileOnce(path, "second"));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(ReadFile(path).value_or(""), "first");
  // No temporary file is left beside it, made or not.
  ASSERT_EQ(ListFolder(dir).size(), 1u);

  errno = 0;
  EXPECT_FALSE(CreateFileOnce(dir + "missing/secret", "x"));
  EXPECT_EQ(errno, ENOENT);
}

TEST(OpenFile, NoFollowRefusesALinkAndStatusNeedsNoAccess) {
  const std::string dir = TestFolder();
  ASSERT_TRUE(WriteFileAtomic(dir + "real", "12345"));
  fs::create_symlink(dir + "real", dir + "link");

  OpenOptions options;
  options.noFollow = true;
  OpenFile file;
  errno = 0;
  EXPECT_FALSE(file.Open(dir + "link", options));
  EXPECT_EQ(errno, ELOOP);
  options.noFollow = false;
  ASSERT_TRUE(file.Open(dir + "link", options));
  EXPECT_EQ(file.Status()->size, 5u);

  options.access = FileAccess::None;
  options.creation = FileCreation::CreateOrTruncate;  // ignored: nothing may change
  ASSERT_TRUE(file.Open(dir + "real", options));
  EXPECT_EQ(file.Status()->type, EntryType::File);
  EXPECT_EQ(file.Status()->size, 5u);
  char byte;
  EXPECT_EQ(file.Read(&byte, 1), 0u);
  EXPECT_FALSE(file.Open(dir + "new", options));
  EXPECT_FALSE(fs::exists(dir + "new"));
}

TEST(OpenFile, CreateNewNeverOpensWhatIsThere) {
  const std::string dir = TestFolder();
  ASSERT_TRUE(WriteFileAtomic(dir + "there", "kept"));
  fs::create_symlink(dir + "target", dir + "dangling");
  OpenOptions options;
  options.access = FileAccess::Write;
  options.creation = FileCreation::CreateNew;
  options.mode = 0600;
  OpenFile file;
  for (const std::string name : {"there", "dangling"}) {
    errno = 0;
    EXPECT_FALSE(file.Open(dir + name, options)) << name;
    EXPECT_EQ(errno, EEXIST) << name;
  }
  EXPECT_FALSE(fs::exists(dir + "target"));
  EXPECT_EQ(ReadFile(dir + "there"), "kept");
  ASSERT_TRUE(file.Open(dir + "new", options));
  EXPECT_EQ(file.Write("abc", 3), 3u);
  file.Close();
  EXPECT_EQ(ReadFile(dir + "new"), "abc");
  EXPECT_EQ(fs::status(dir + "new").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST(StatPath, LinkItselfOrItsTarget) {
  const std::string dir = TestFolder();
  ASSERT_TRUE(WriteFileAtomic(dir + "real", "abc"));
  fs::create_directory_symlink(dir, dir + "to-folder");
  fs::create_symlink(dir + "real", dir + "to-file");
  EXPECT_EQ(StatPath(dir + "to-file")->type, EntryType::File);
  EXPECT_EQ(StatPath(dir + "to-file", /*followLink=*/false)->type, EntryType::Link);
  EXPECT_TRUE(IsFile(dir + "to-file"));
  EXPECT_TRUE(IsFolder(dir + "to-folder"));
  EXPECT_FALSE(IsFile(dir + "to-folder"));
  errno = 0;
  EXPECT_FALSE(StatPath(dir + "missing"));
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
}  // namespace platform
