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

TEST(OpenFile, ReadAndWriteAtAnOffsetLeaveThePositionAlone) {
  const std::string dir = TestFolder();
  ASSERT_TRUE(WriteFileAtomic(dir + "f", "0123456789"));
  OpenOptions options;
  options.access = FileAccess::ReadWrite;
  OpenFile file;
  ASSERT_TRUE(file.Open(dir + "f", options));
  ASSERT_EQ(file.Seek(2, SeekFrom::Begin), 2u);
  EXPECT_EQ(file.WriteAt(6, "ab", 2), 2u);
  char buffer[8] = {};
  EXPECT_EQ(file.ReadAt(5, buffer, 8), 5u);  // up to the end
  EXPECT_EQ(std::string(buffer, 5), "5ab89");
  EXPECT_EQ(file.Position(), 2u);
  EXPECT_EQ(file.WriteAt(12, "z", 1), 1u);  // past the end: a hole of zeros before it
  EXPECT_EQ(ReadFile(dir + "f").value_or(""), std::string("012345ab89\0\0z", 13));
  EXPECT_TRUE(file.SyncData());
  EXPECT_TRUE(SyncFolder(dir));
  EXPECT_FALSE(SyncFolder(dir + "missing"));
}

TEST(CopyFileRange, CopiesARangeBetweenFilesAtTheirOffsets) {
  const std::string dir = TestFolder();
  std::string data(3 << 20, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7 + i / 4096);
  ASSERT_TRUE(WriteFileAtomic(dir + "from", data));
  OpenFile from, to;
  ASSERT_TRUE(from.Open(dir + "from", {}));
  OpenOptions options;
  options.access = FileAccess::ReadWrite;
  options.creation = FileCreation::CreateOrTruncate;
  ASSERT_TRUE(to.Open(dir + "to", options));
  ASSERT_EQ(to.WriteAt(0, "head", 4), 4u);
  ASSERT_TRUE(CopyFileRange(from, 1000, to, 4, data.size() - 1000));
  EXPECT_EQ(ReadFile(dir + "to").value_or(""), "head" + data.substr(1000));
  // The source ends before the count: a failure, not a short copy passed off as whole.
  errno = 0;
  EXPECT_FALSE(CopyFileRange(from, data.size() - 10, to, 0, 20));
  EXPECT_NE(errno, 0);
  OpenFile closed;
  EXPECT_FALSE(CopyFileRange(closed, 0, to, 0, 1));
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
