/*
 * Checks opening, creating, reading, writing, copying and inspecting files against a real
 * temporary folder. The tests prepare files and links with the standard filesystem library or
 * WriteFileAtomic, act through OpenFile or the free functions, and read the outcome back by path.
 * Much of the attention goes to refusals: the call has to fail, often with a certain errno, and
 * leave nothing behind. Where errno is checked it is mostly cleared first, so that a value left by
 * an earlier call can't pass for the expected one.
 */
#include "platform/open_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "file_access_fixture.h"
#include "platform/files.h"
#include "platform/folder_handle.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

TEST(CreateFileOnce, FirstWriterWinsWhole) {
  const std::string dir = TestFolder();
  ASSERT_FALSE(dir.empty());
  const std::string path = dir + "secret";
  ASSERT_TRUE(CreateFileOnce(path, "first"));
  // Masking with `all` also covers the set-id and sticky bits, so the mode has to be exactly 0600.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  errno = 0;
  EXPECT_FALSE(CreateFileOnce(path, "second"));
  EXPECT_EQ(errno, EEXIST);
  // The losing call must not have truncated or replaced the content.
  EXPECT_EQ(ReadFile(path).value_or(""), "first");
  // No temporary file is left beside it, made or not.
  ASSERT_EQ(ListFolder(dir).size(), 1u);

  errno = 0;
  EXPECT_FALSE(CreateFileOnce(dir + "missing/secret", "x"));
  EXPECT_EQ(errno, ENOENT);
}

// The same OpenFile and options are reused, so each step depends on the fields set before it. The
// link is refused with ELOOP under `noFollow` and opened without it, where the size 5 is that of
// the target's content.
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
  // Without access there is nothing to read, although the file has five bytes and Status works.
  EXPECT_EQ(file.Read(&byte, 1), 0u);
  // If the creation mode counted here, this call would make the file.
  EXPECT_FALSE(file.Open(dir + "new", options));
  EXPECT_FALSE(fs::exists(dir + "new"));
}

// A dangling link counts as something that is there. Following it would create `target`, a file in
// a place the caller didn't name, so the name itself must give EEXIST.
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

// Below a folder: every way out is refused, every way that stays inside works.
TEST(OpenFile, BeneathAFolderNothingOutsideIsReached) {
  const std::string dir = TestFolder();
  fs::create_directories(dir + "root/sub");
  ASSERT_TRUE(WriteFileAtomic(dir + "root/sub/page", "inside"));
  ASSERT_TRUE(WriteFileAtomic(dir + "secret", "outside"));
  // A relative link is resolved from the folder that holds it: `../sub/page` in `root/sub` leads
  // back to `root/sub/page`, while `../secret` in `root` leaves the root.
  fs::create_symlink("sub/page", dir + "root/near");             // relative, stays inside
  fs::create_symlink("../sub/page", dir + "root/sub/up-and-in");  // climbs, but stays inside
  fs::create_symlink(dir + "root/sub/page", dir + "root/absolute-in");
  fs::create_symlink("../secret", dir + "root/out");
  fs::create_symlink(dir + "secret", dir + "root/absolute-out");
  fs::create_directory_symlink(dir, dir + "root/folder-out");
  const FolderHandle root = FolderHandle::Open(dir + "root");
  ASSERT_TRUE(root.IsOpen());
  // The table below holds bare pointers, so this string has to outlive it.
  const std::string absoluteSecret = dir + "secret";

  // What decides is where the path goes, not whether it contains `..`: `sub/../sub/page` stays
  // inside and opens, while `sub/../../secret` climbs one step above the root and is refused.
  struct Case {
    const char* path;
    bool opens;
  } cases[] = {
      {"sub/page", true},           {"near", true},
      {"sub/up-and-in", true},      {"sub/../sub/page", true},
      {"sub", true},                {"../secret", false},
      {"sub/../../secret", false},  {"out", false},
      {"absolute-out", false},      {"folder-out/secret", false},
      {"absolute-in", false},  // an absolute link is refused even when it points inside
      {absoluteSecret.c_str(), false},
      {"/proc/self/root/etc/hostname", false},
      {"missing", false},
  };
  for (const Case& c : cases) {
    OpenFile file;
    EXPECT_EQ(file.OpenBeneath(root, c.path, OpenOptions{}), c.opens) << c.path;
    // `sub` opens as a folder, which has no text to compare.
    if (file.IsOpen() && file.Status()->type == EntryType::File) {
      // Zero-filled and read one byte short, so the text is always terminated. `outside` would fit
      // as well and show up whole in a failure.
      char text[16] = {};
      file.Read(text, sizeof text - 1);
      EXPECT_STREQ(text, "inside") << c.path;
    }
  }

  // A closed folder opens nothing; the result carries the descriptor the calls on it need.
  OpenFile file;
  EXPECT_FALSE(file.OpenBeneath(FolderHandle(), "sub/page", OpenOptions{}));
  EXPECT_EQ(errno, EBADF);
  ASSERT_TRUE(file.OpenBeneath(root, "sub/page", OpenOptions{}));
  EXPECT_GE(file.Descriptor(), 0);

  // Creating below the folder works too, and its mode is kept.
  OpenOptions create;
  create.access = FileAccess::Write;
  create.creation = FileCreation::CreateOrTruncate;
  create.mode = 0600;
  ASSERT_TRUE(file.OpenBeneath(root, "sub/made", create));
  EXPECT_EQ(fs::status(dir + "root/sub/made").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(file.OpenBeneath(root, "../made", create));
  // The refusal has to come before the file is made, not after.
  EXPECT_FALSE(fs::exists(dir + "made"));
}

// Starts from `0123456789` with the position at 2, which is neither end of the file, so an offset
// call that moved it would show. Writing `ab` at 6 gives `012345ab89`; reading from 5 then finds
// just five bytes, `5ab89`, though eight were asked for.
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
  // Ten old bytes, two zeros for the hole at 10 and 11, and `z` at 12 make 13. The length is
  // spelled out because the literal contains zero bytes.
  EXPECT_EQ(ReadFile(dir + "f").value_or(""), std::string("012345ab89\0\0z", 13));
  EXPECT_TRUE(file.SyncData());
  EXPECT_TRUE(SyncFolder(dir));
  EXPECT_FALSE(SyncFolder(dir + "missing"));
}

TEST(CopyFileRange, CopiesARangeBetweenFilesAtTheirOffsets) {
  const std::string dir = TestFolder();
  std::string data(3 << 20, '\0');
  // `i * 7` alone repeats every 256 bytes, so a copy that slipped by a 4096-byte page would look
  // right. Adding the page number prevents that: byte 0 is 0, byte 4096 is 1.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7 + i / 4096);
  ASSERT_TRUE(WriteFileAtomic(dir + "from", data));
  OpenFile from, to;
  ASSERT_TRUE(from.Open(dir + "from", {}));
  OpenOptions options;
  options.access = FileAccess::ReadWrite;
  options.creation = FileCreation::CreateOrTruncate;
  ASSERT_TRUE(to.Open(dir + "to", options));
  // These four bytes lie before the copy's target offset and must survive it.
  ASSERT_EQ(to.WriteAt(0, "head", 4), 4u);
  ASSERT_TRUE(CopyFileRange(from, 1000, to, 4, data.size() - 1000));
  EXPECT_EQ(ReadFile(dir + "to").value_or(""), "head" + data.substr(1000));
  // The source ends before the count: a failure, not a short copy passed off as whole.
  errno = 0;
  // Only 10 bytes are left from this offset and 20 are asked for.
  EXPECT_FALSE(CopyFileRange(from, data.size() - 10, to, 0, 20));
  EXPECT_NE(errno, 0);
  OpenFile closed;
  EXPECT_FALSE(CopyFileRange(closed, 0, to, 0, 1));
}

// The file is four blocks filled with a, b, c and d. The arguments are an offset and a length, so
// (block, 2 * block) takes out b and c, and d moves up behind a.
TEST(OpenFile, CollapseRangeTakesWholeBlocksOutOrRefuses) {
  const std::string dir = TestFolder();
  OpenOptions options;
  options.access = FileAccess::ReadWrite;
  options.creation = FileCreation::CreateOrTruncate;
  OpenFile file;
  ASSERT_TRUE(file.Open(dir + "f", options));
  // Asked of the open file because the size depends on the file system; the offsets below are
  // built from it.
  const std::uint64_t block = file.BlockSize().value_or(0);
  ASSERT_GT(block, 0u);
  std::string data(4 * block, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = char('a' + i / block);
  ASSERT_EQ(file.WriteAt(0, data.data(), data.size()), data.size());
  errno = 0;
  EXPECT_FALSE(file.CollapseRange(block / 2, block));  // not on a block's edge
  EXPECT_EQ(errno, EINVAL);
  ASSERT_TRUE(file.CollapseRange(block, 2 * block));
  EXPECT_EQ(ReadFile(dir + "f").value_or(""), data.substr(0, block) + data.substr(3 * block));
  OpenFile closed;
  EXPECT_FALSE(closed.CollapseRange(0, block));
  EXPECT_FALSE(closed.BlockSize().has_value());
}

// By default a link is followed, so a link to a file is a file and a link to a folder is a folder.
// Link is reported only when following is turned off.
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
