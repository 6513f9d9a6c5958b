/*
 * Tests copying, deleting and probing of folders on a real file system. Each test builds a small
 * tree in a fresh folder, runs a CFileOperation on it and then inspects the disk. Links to a
 * folder outside the tree show whether an operation stays inside it.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "OrdinaryUser.h"
#include "TestFolder.h"
#include "course/FileOperation.h"

namespace fs = std::filesystem;

namespace {

std::string Read(const fs::path& p) {
  std::ifstream in(p);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(FileOperation, CopyOverwritesSameNamesKeepsOthersAndCopiesLinksAsLinks) {
  const fs::path dir = FreshTestFolder("fileop_");
  fs::create_directories(dir / "src/sub");
  fs::create_directories(dir / "dst");
  fs::create_directories(dir / "outside");
  std::ofstream(dir / "src/a.txt") << "new";
  std::ofstream(dir / "src/sub/b.txt") << "b";
  std::ofstream(dir / "outside/secret.txt") << "secret";
  fs::create_directory_symlink(dir / "outside", dir / "src/link");
  std::ofstream(dir / "dst/a.txt") << "old";
  std::ofstream(dir / "dst/keep.txt") << "keep";
  CFileOperation op;
  // The target already exists here, so the copy merges into it: a.txt is replaced and keep.txt,
  // which has no counterpart in the source, stays.
  ASSERT_TRUE(op.CopyFolder((dir / "src").wstring(), (dir / "dst").wstring()));
  EXPECT_EQ(Read(dir / "dst/a.txt"), "new");
  EXPECT_EQ(Read(dir / "dst/keep.txt"), "keep");
  EXPECT_EQ(Read(dir / "dst/sub/b.txt"), "b");
  EXPECT_TRUE(fs::is_symlink(dir / "dst/link"));
  // Neither "fresh" nor "target" exists yet, so the copy has to make the parent folders as well.
  ASSERT_TRUE(op.CopyFolder((dir / "src").wstring(), (dir / "fresh/target").wstring()));
  EXPECT_EQ(Read(dir / "fresh/target/sub/b.txt"), "b");
}

TEST(FileOperation, DeleteNeverFollowsALink) {
  const fs::path dir = FreshTestFolder("fileop_");
  fs::create_directories(dir / "tree/sub");
  fs::create_directories(dir / "outside");
  std::ofstream(dir / "outside/secret.txt") << "secret";
  std::ofstream(dir / "tree/sub/x.txt") << "x";
  fs::create_directory_symlink(dir / "outside", dir / "tree/sub/link");
  CFileOperation op;
  ASSERT_TRUE(op.DeleteFolder((dir / "tree").wstring()));
  EXPECT_FALSE(fs::exists(dir / "tree"));
  EXPECT_EQ(Read(dir / "outside/secret.txt"), "secret");
  fs::create_directories(dir / "tree2/a");
  std::ofstream(dir / "tree2/f") << "f";
  // Unlike DeleteFolder, this empties the folder and keeps the folder itself.
  ASSERT_TRUE(op.DeleteFolderContents((dir / "tree2").wstring()));
  EXPECT_TRUE(fs::is_directory(dir / "tree2"));
  EXPECT_TRUE(fs::is_empty(dir / "tree2"));
}

TEST(FileOperation, ExistenceAndFreeFolders) {
  const fs::path dir = FreshTestFolder("fileop_");
  CFileOperation op;
  // The flag tells a definite answer from a failed look: a missing path gives false with certain
  // set to true.
  bool certain = false;
  EXPECT_FALSE(op.IsExist((dir / "missing/below").wstring(), certain));
  EXPECT_TRUE(certain);
  EXPECT_TRUE(op.IsExist(dir.wstring(), certain));
  fs::create_directories(dir / "course/data");
  std::ofstream(dir / "course/data/video.mp4") << "v";
  EXPECT_TRUE(op.IsFolderFree((dir / "course").wstring()));
  EXPECT_FALSE(op.IsFolderFree((dir / "nothere").wstring()));
  fs::permissions(dir / "course/data/video.mp4", fs::perms::none);
  // Root can read a file even without permission bits, so this check needs an ordinary user. The
  // lambda's number tells which expectation failed.
  const int result = RunAsOrdinaryUser([&dir] {
    CFileOperation unreadable;
    if (unreadable.IsFolderFree((dir / "course").wstring())) return 1;
    return unreadable.GetFailedPath() == (dir / "course/data/video.mp4").wstring() ? 0 : 2;
  });
  // The permissions are given back before the check, so they are restored whatever the result was.
  fs::permissions(dir / "course/data/video.mp4", fs::perms::owner_all);
  EXPECT_EQ(result, 0) << "1: an unreadable file counted as free; 2: another path was named";
}

}  // namespace
