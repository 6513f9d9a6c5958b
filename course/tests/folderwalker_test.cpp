/*
 * Tests the walk over a folder tree and the folder deletion, above all that both treat a link as
 * an entry and not as a way into another folder. Tree sets up a course with links to a folder and
 * a file outside it. Walk collects what the walker hands out, so that order and kind can be
 * compared as one list, and the deletion tests look at both the tree and the link targets
 * afterwards.
 */
#include "course/FolderWalker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "course/FileOperation.h"
#include "course/QZUtils.h"
#include "TempFolder.h"

namespace fs = std::filesystem;

namespace {

std::wstring W(const std::string& utf8) { return Utf8ToWString(utf8.c_str()); }

// A folder gets a "/" at its end in the result. A link to a folder appears without it, which shows
// that the walker does not report it as a folder.
std::vector<std::wstring> Walk(const std::wstring& root, bool descend) {
  CFolderWalker walker(root);
  std::vector<std::wstring> paths;
  std::wstring path;
  bool isFolder = false;
  while (walker.Next(path, &isFolder, descend)) paths.push_back(path + (isFolder ? L"/" : L""));
  return paths;
}

// A tree with a link to a folder outside it and a link to a file outside it.
struct Tree {
  TempFolder dir;
  std::string root, outside;
  Tree() {
    root = dir.MakeFolder("course");
    outside = dir.MakeFolder("outside");
    dir.Write("outside/keep.txt", "precious");
    dir.Write("course/b.txt", "1");
    dir.Write("course/a/2.txt", "22");
    dir.Write("course/a/1/x.mp4", "333");
    dir.MakeFolder("course/c");
    fs::create_directory_symlink(outside, root + "/a/link-dir");
    fs::create_symlink(outside + "/keep.txt", root + "/link-file");
  }
};

TEST(CFolderWalker, DepthFirstInNameOrderWithoutFollowingLinks) {
  Tree tree;
  const std::wstring r = W(tree.root) + L"/";
  // A folder comes before its contents, and these come before the next name beside it: "a/1/x.mp4"
  // precedes "a/2.txt". The entry "a/link-dir" is listed, but keep.txt behind it is not.
  EXPECT_EQ(Walk(W(tree.root), true),
            (std::vector<std::wstring>{r + L"a/", r + L"a/1/", r + L"a/1/x.mp4", r + L"a/2.txt",
                                       r + L"a/link-dir", r + L"b.txt", r + L"c/",
                                       r + L"link-file"}));
  // A trailing "/" on the root changes nothing.
  EXPECT_EQ(Walk(W(tree.root) + L"/", true), Walk(W(tree.root), true));
  // Without descending, "a/" is still handed out but its contents are skipped.
  EXPECT_EQ(Walk(W(tree.root), false),
            (std::vector<std::wstring>{r + L"a/", r + L"b.txt", r + L"c/", r + L"link-file"}));
}

TEST(CFolderWalker, MissingRootGivesNothing) {
  TempFolder dir;
  // A call that returns false must leave the caller's text as it was. The folder flag is optional,
  // so null is accepted.
  std::wstring path = L"unchanged";
  CFolderWalker walker(W(dir / "missing"));
  EXPECT_FALSE(walker.Next(path, nullptr, true));
  EXPECT_EQ(path, L"unchanged");
  EXPECT_EQ(walker.Current(), nullptr);
}

TEST(DeleteFolder, RemovesTreeButNeverWhatLinksPointTo) {
  Tree tree;
  CFileOperation op;
  EXPECT_TRUE(op.DeleteFolder(W(tree.root)));
  EXPECT_TRUE(op.GetFailedPath().empty());
  // symlink_status looks at the entry itself, so a link left behind would be noticed too.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree.root)));
  EXPECT_TRUE(fs::is_regular_file(tree.outside + "/keep.txt"));
  // The 8 bytes are the word "precious".
  EXPECT_EQ(get_dir_size(tree.outside.c_str()), 8u);
}

// Deleting through the link would empty the course it points to. The link must go and the course
// must stay whole.
TEST(DeleteFolder, RootThatIsALinkIsRemovedAsALink) {
  Tree tree;
  const std::string link = tree.dir / "course-link";
  fs::create_directory_symlink(tree.root, link);
  CFileOperation op;
  EXPECT_TRUE(op.DeleteFolder(W(link)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  EXPECT_TRUE(fs::exists(tree.root + "/a/1/x.mp4"));
}

TEST(DeleteFolder, OpenFileIsDeletedToo) {
  // Linux lets an open file be deleted; the reader keeps its data until it closes.
  Tree tree;
  std::FILE* open = std::fopen((tree.root + "/b.txt").c_str(), "rb");
  ASSERT_NE(open, nullptr);
  CFileOperation op;
  EXPECT_TRUE(op.DeleteFolder(W(tree.root)));
  // The name is gone, but the open stream can still read the "1" that Tree wrote.
  EXPECT_EQ(std::fgetc(open), '1');
  std::fclose(open);
}

TEST(DeleteFolder, FailuresNameThePath) {
  TempFolder dir;
  const std::string file = dir.Write("file.txt", "x");
  CFileOperation op;
  EXPECT_FALSE(op.DeleteFolder(W(dir / "missing")));
  // The failed path is the folder that was asked for, so a caller can show it to the user.
  EXPECT_EQ(op.GetFailedPath(), W(dir / "missing"));
  EXPECT_FALSE(op.DeleteFolder(W(file)));  // not a folder: left alone
  EXPECT_TRUE(fs::exists(file));
  EXPECT_FALSE(op.DeleteFolder(L""));
}

}  // namespace
