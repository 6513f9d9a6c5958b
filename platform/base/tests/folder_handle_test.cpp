/*
 * Exercises FolderHandle, which works on children by name relative to an open folder, and
 * RemoveTree, which deletes a whole tree. The tests check that links are not followed into their
 * targets, that errno and the failed path tell what went wrong, and that depth is limited neither
 * by path length nor by the number of descriptors.
 */
#include "platform/folder_handle.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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
  // Which of the two comes depends on the open flags: O_NOFOLLOW alone gives ELOOP, together with
  // O_DIRECTORY Linux gives ENOTDIR.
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
  // Removing the link must leave its target, which the next line checks.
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
  // The string held a path from the calls before, so this shows that it is set anew.
  EXPECT_EQ(failed, "");
}

// 3000 levels, each with a file, made by descriptor: the paths are longer than PATH_MAX.
void MakeDeepTree(const std::string& top, int levels) {
  ASSERT_EQ(mkdir(top.c_str(), 0700), 0);
  int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY);
  // Only the current level and the one below are open at once. At two characters a level ("d/"),
  // 3000 levels make about 6000, beyond the 4096 of PATH_MAX.
  for (int i = 0; i < levels && fd >= 0; ++i) {
    close(openat(fd, "f", O_CREAT | O_WRONLY, 0600));
    ASSERT_EQ(mkdirat(fd, "d", 0700), 0);
    const int below = openat(fd, "d", O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = below;
  }
  ASSERT_GE(fd, 0);
  close(fd);
}

TEST(RemoveTree, AnyDepthWithinFewDescriptors) {
  const std::string dir = TestFolder();
  // An ASSERT inside the helper only returns from the helper; this wrapper stops the test as well.
  ASSERT_NO_FATAL_FAILURE(MakeDeepTree(dir + "deep", 3000));
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  // One open descriptor for each of the 3000 levels would run out long before the bottom.
  low.rlim_cur = 256;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::string failed;
  const bool removed = RemoveTree(dir + "deep", &failed);
  // Saved at once, since the calls that follow may change errno.
  const int error = errno;
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_TRUE(removed) << failed << ": " << std::strerror(error);
  EXPECT_FALSE(fs::exists(dir + "deep"));
}

}  // namespace
}  // namespace platform
