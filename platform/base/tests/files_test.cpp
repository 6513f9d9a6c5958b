/*
 * Checks the file helpers against a real folder made anew for each test: atomic writes, copies
 * that are refreshed only when needed, copies of broken files, sorted listings and renames that
 * refuse an existing target. Failures are brought about for real, by folder permissions and by a
 * file size limit, and the tests then look at what is left on disk.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "platform/file_status.h"
#include "platform/folders.h"
#include "OrdinaryUser.h"

namespace platform {
namespace {

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::string(std::getenv("TMPDIR")) + "/files-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The folder is named after the test, so a repeated run would find its old files and the entry
    // counts would be wrong.
    std::system(("rm -rf '" + dir_ + "'").c_str());
    ASSERT_TRUE(MakeFolders(dir_));
  }
  std::string dir_;
};

TEST_F(FilesTest, AtomicWriteReplacesAndLeavesNoTemporaries) {
  const std::string path = dir_ + "/list.xml";
  ASSERT_TRUE(WriteFileAtomic(path, "old"));
  ASSERT_TRUE(WriteFileAtomic(path, "new content", 0600));
  EXPECT_EQ(ReadFile(path).value_or(""), "new content");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(ListFolder(dir_).size(), 1u);
}

TEST_F(FilesTest, AtomicWriteFailureKeepsTheOldFile) {
  const std::string path = dir_ + "/config.xml";
  ASSERT_TRUE(WriteFileAtomic(path, "kept"));
  // Without the write bit no temporary can be made in the folder. Root is not held back by mode
  // bits, hence the ordinary user below.
  chmod(dir_.c_str(), 0500);
  const int result = RunAsOrdinaryUser([&path] { return WriteFileAtomic(path, "lost") ? 1 : 0; });
  chmod(dir_.c_str(), 0700);
  EXPECT_EQ(result, 0) << "the write into a read-only folder was not refused";
  EXPECT_EQ(ReadFile(path).value_or(""), "kept");
}

// A write that stops part-way, as on a full disk; a file size limit stops root as well.
TEST_F(FilesTest, AtomicWriteStoppedPartWayKeepsTheOldFile) {
  const std::string path = dir_ + "/config.xml";
  ASSERT_TRUE(WriteFileAtomic(path, "kept"));
  // The size limit applies to the whole process, so it is set in a child and the test program
  // keeps its own.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The default action of SIGXFSZ ends the process. Ignored, it lets the write fail with EFBIG,
    // which WriteFileAtomic has to handle.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    // "lost for good" has 13 bytes, so the write can get 2 of them down before it fails.
    limit.rlim_cur = 2;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    // The exit code is 0 when the write failed, as it should, 1 when it went through and 2 when
    // the limit could not be set. _exit keeps the child from running the test program's exit
    // handlers.
    _exit(WriteFileAtomic(path, "lost for good") ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ReadFile(path).value_or(""), "kept");
  EXPECT_EQ(ListFolder(dir_).size(), 1u);  // the part-written temporary is gone
}

TEST_F(FilesTest, AtomicWriteIntoMissingFolderFails) {
  EXPECT_FALSE(WriteFileAtomic(dir_ + "/nope/x", "data"));
}

// The add-in's copy: made once, left alone while current (a program may have it mapped), and
// replaced, never rewritten in place, when the original changes.
TEST_F(FilesTest, UpdateCopyCopiesOnlyWhatChanged) {
  const std::string original = dir_ + "/SlideHook.so", copy = dir_ + "/copy/SlideHook.so";
  ASSERT_TRUE(MakeFolders(dir_ + "/copy"));
  // "one" and "two" are equally long, so both originals have 3145731 bytes and the size cannot
  // give the change away.
  const std::string big(3 << 20, 'x');
  ASSERT_TRUE(WriteFileAtomic(original, big + "one", 0755));
  // A file replaced by a rename gets another inode number, while one rewritten in place keeps it.
  auto inode = [](const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  };

  ASSERT_TRUE(UpdateCopy(original, copy, 0755));
  EXPECT_EQ(ReadFile(copy).value_or(""), big + "one");
  struct stat a {}, b {};
  ASSERT_EQ(stat(original.c_str(), &a), 0);
  ASSERT_EQ(stat(copy.c_str(), &b), 0);
  EXPECT_EQ(b.st_mode & 07777, 0755u);
  EXPECT_EQ(b.st_mtim.tv_sec, a.st_mtim.tv_sec);
  EXPECT_EQ(b.st_mtim.tv_nsec, a.st_mtim.tv_nsec);

  const ino_t first = inode(copy);
  ASSERT_TRUE(UpdateCopy(original, copy, 0755));
  EXPECT_EQ(inode(copy), first);  // current: not written again

  // Same size, new content and time: replaced, and a reader of the old copy keeps it.
  std::FILE* reader = std::fopen(copy.c_str(), "rb");
  ASSERT_TRUE(reader);
  ASSERT_TRUE(WriteFileAtomic(original, big + "two", 0755));
  ASSERT_TRUE(UpdateCopy(original, copy, 0755));
  EXPECT_NE(inode(copy), first);
  EXPECT_EQ(ReadFile(copy).value_or(""), big + "two");
  // The reader was opened before the update and still refers to the old inode. Its last three
  // bytes would read "two" if the copy had been overwritten in place.
  std::fseek(reader, -3, SEEK_END);
  char tail[4] = {};
  EXPECT_EQ(std::fread(tail, 1, 3, reader), 3u);
  EXPECT_STREQ(tail, "one");
  std::fclose(reader);

  // A missing original is a failure that leaves the existing copy alone.
  EXPECT_FALSE(UpdateCopy(dir_ + "/missing.so", copy, 0755));
  EXPECT_EQ(ReadFile(copy).value_or(""), big + "two");
  EXPECT_EQ(ListFolder(dir_ + "/copy").size(), 1u);  // no temporaries left
}

TEST_F(FilesTest, BrokenFileIsCopiedAsideEachTime) {
  const std::string path = dir_ + "/courses.xml";
  ASSERT_TRUE(WriteFileAtomic(path, "<broken"));
  const std::string first = CopyAsideBroken(path);
  const std::string second = CopyAsideBroken(path);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  // Different names mean that the second copy did not overwrite the first.
  EXPECT_NE(first, second);
  EXPECT_EQ(first.rfind(path + ".broken-", 0), 0u);
  EXPECT_EQ(ReadFile(second).value_or(""), "<broken");
  EXPECT_EQ(ReadFile(path).value_or(""), "<broken");
  EXPECT_TRUE(CopyAsideBroken(dir_ + "/missing").empty());
}

TEST_F(FilesTest, ListingIsSortedByBytesAndDoesNotFollowLinks) {
  for (const char* name : {"b.txt", "B.txt", "a", "课程", "10", "2"}) {
    ASSERT_TRUE(WriteFileAtomic(dir_ + "/" + name, "x"));
  }
  ASSERT_TRUE(MakeFolders(dir_ + "/sub"));
  ASSERT_EQ(symlink("/", (dir_ + "/root").c_str()), 0);
  std::vector<std::string> names;
  for (const auto& e : ListFolder(dir_)) names.push_back(e.name);
  // Bytes decide, not numbers or letters regardless of case: "10" precedes "2" because '1' < '2',
  // 'B' (0x42) precedes 'a' (0x61), and UTF-8 lead bytes come after all ASCII.
  EXPECT_EQ(names, (std::vector<std::string>{"10", "2", "B.txt", "a", "b.txt", "root", "sub", "课程"}));
  const auto entries = ListFolder(dir_);
  // Index 5 is "root", reported as the link it is although it points to a folder.
  EXPECT_EQ(entries[5].type, EntryType::Link);
  EXPECT_EQ(entries[6].type, EntryType::Folder);
  EXPECT_EQ(entries[0].size, 1u);
  EXPECT_TRUE(ListFolder(dir_ + "/missing").empty());
}

TEST_F(FilesTest, RenameNoReplaceNeverPassesOverAnExistingEntry) {
  ASSERT_TRUE(MakeFolders(dir_ + "/old/sub"));
  ASSERT_TRUE(MakeFolders(dir_ + "/taken"));
  ASSERT_TRUE(WriteFileAtomic(dir_ + "/file", "x"));
  // "/taken" is an empty folder, which a plain rename would silently replace; for "/file" it would
  // give ENOTDIR instead of EEXIST.
  for (const char* target : {"/taken", "/file"}) {
    errno = 0;
    EXPECT_FALSE(RenameNoReplace(dir_ + "/old", dir_ + target)) << target;
    EXPECT_EQ(errno, EEXIST) << target;
  }
  EXPECT_TRUE(RenameNoReplace(dir_ + "/old", dir_ + "/new"));
  EXPECT_TRUE(IsFolder(dir_ + "/new/sub"));
  // "/old" was moved away just above, so now the source is what is missing.
  EXPECT_FALSE(RenameNoReplace(dir_ + "/old", dir_ + "/again"));
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
}  // namespace platform
