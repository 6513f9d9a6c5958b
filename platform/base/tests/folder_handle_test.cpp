#include "platform/folder_handle.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "file_access_fixture.h"
#include "platform/files.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

TEST(FolderHandle, ChildThatIsALinkOrAFileIsNotOpened) {
  const std::string dir = TestFolder();
  ASSERT_FALSE(dir.empty());
  fs::create_directory(dir + "sub");
  fs::create_directory_symlink(dir + "sub", dir + "link");
  ASSERT_TRUE(WriteFileAtomic(dir + "file", "x"));

  const FolderHandle folder = FolderHandle::Open(dir);
  ASSERT_TRUE(folder.IsOpen());
  EXPECT_TRUE(folder.OpenChild("sub").IsOpen());
  errno = 0;
  EXPECT_FALSE(folder.OpenChild("link").IsOpen());
  EXPECT_TRUE(errno == ELOOP || errno == ENOTDIR) << errno;
  errno = 0;
  EXPECT_FALSE(folder.OpenChild("file").IsOpen());
  EXPECT_EQ(errno, ENOTDIR);
  // The given folder may be a link unless the caller says otherwise.
  EXPECT_TRUE(FolderHandle::Open(dir + "link").IsOpen());
  EXPECT_FALSE(FolderHandle::Open(dir + "link", /*followLink=*/false).IsOpen());

  // Listing twice gives the same entries (the handle's position is not used up).
  ASSERT_EQ(folder.List().size(), 3u);
  ASSERT_EQ(folder.List().size(), 3u);
  EXPECT_FALSE(folder.RemoveChildFolder("file"));
  EXPECT_TRUE(folder.RemoveChild("link"));
  EXPECT_TRUE(fs::is_directory(dir + "sub"));
  EXPECT_TRUE(folder.RemoveChildFolder("sub"));
  EXPECT_EQ(folder.List().size(), 1u);
}

TEST(RemoveTree, FailureGivesPathAndReason) {
  const std::string dir = TestFolder();
  ASSERT_TRUE(WriteFileAtomic(dir + "file", "x"));
  std::string failed;
  errno = 0;
  EXPECT_FALSE(RemoveTree(dir + "file", &failed));  // a file is no tree
  EXPECT_EQ(failed, dir + "file");
  EXPECT_EQ(errno, ENOTDIR);
  EXPECT_TRUE(fs::exists(dir + "file"));
  EXPECT_FALSE(RemoveTree(dir + "missing", &failed));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(RemoveTree("", &failed));
  EXPECT_EQ(failed, "");
}

}  // namespace
}  // namespace platform
