/*
 * Runs SFile on real files in a temporary folder made for each test: creation flags, position and
 * length, a write through a read-only open, and range locks between two openers. Contents are read
 * back through a separate stream after Close, so those checks don't depend on SFile's own reading.
 */
#include "foundation/SFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <iterator>

#include "foundation/FileFind.h"
#include "course/QZUtils.h"
#include "TempFolder.h"

namespace {

std::wstring W(const std::string& utf8) { return Utf8ToWString(utf8.c_str()); }

// A file that can't be opened gives an empty string, the same as an empty file.
std::string Content(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SFile, CreationFlags) {
  TempFolder dir;
  const std::string path = dir.Write("archive.zip", "old contents");
  SFile file;
  // Without the create bit the file must exist.
  EXPECT_FALSE(file.Open(W(dir / "missing"), 0));
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
  // 0x3001 opens for writing and keeps what is there.
  ASSERT_TRUE(file.Open(W(path), 0x3001));
  EXPECT_EQ(file.GetLength(), 12u);
  file.Close();
  EXPECT_EQ(Content(path), "old contents");
  // 0x1001 (the teacher link's archive) truncates.
  ASSERT_TRUE(file.Open(W(path), 0x1001));
  EXPECT_EQ(file.GetLength(), 0u);
  file.Write("new", 3);
  file.Close();
  EXPECT_EQ(Content(path), "new");
  // 0x1001 also creates.
  ASSERT_TRUE(file.Open(W(dir / "fresh"), 0x1001));
  file.Close();
  EXPECT_TRUE(std::filesystem::exists(dir / "fresh"));
  EXPECT_FALSE(file.Open(L"", 0));
}

TEST(SFile, ReadWriteSeekAndLength) {
  TempFolder dir;
  SFile file;
  ASSERT_TRUE(file.Open(W(dir / "课程.bin"), kFileReadWrite | kFileCreate));
  file.Write("0123456789", 10);
  EXPECT_EQ(file.GetPosition(), 10u);
  // The offset comes in two halves, low then high, followed by the origin.
  EXPECT_EQ(file.Seek(2, 0, kSeekBegin), 2u);
  char buf[16] = {};
  EXPECT_EQ(file.Read(buf, 4), 4u);
  EXPECT_STREQ(buf, "2345");
  // Minus three as a 64-bit offset: the low half is 0xFFFFFFFD and the high half must be -1 to
  // carry the sign. From the end at 10 this lands on 7.
  EXPECT_EQ(file.Seek(static_cast<std::uint32_t>(-3), -1, kSeekEnd), 7u);
  // Only bytes 7 to 9 are left, so a request for 16 returns a short count and not an error.
  EXPECT_EQ(file.Read(buf, 16), 3u);
  EXPECT_EQ(file.Read(buf, 0), 0u);
  file.SetLength(4);
  EXPECT_EQ(file.GetLength(), 4u);
  // The position was 10 after the last read; SetLength moves it to the new end.
  EXPECT_EQ(file.GetPosition(), 4u);
  file.Flush();
  EXPECT_EQ(file.GetFileName(), L"课程.bin");
  EXPECT_EQ(file.GetFilePath(), W(dir / "课程.bin"));

  SFileStatus status;
  ASSERT_TRUE(file.GetStatus(status));
  EXPECT_EQ(status.size, 4u);
  EXPECT_EQ(status.fullName, W(dir / "课程.bin"));
  EXPECT_GT(status.lastWriteTime, 1'600'000'000);
  file.Close();
  EXPECT_FALSE(file.IsOpen());
  EXPECT_TRUE(file.GetFilePath().empty());
  EXPECT_FALSE(file.GetStatus(status));
}

TEST(SFile, ReadOnlyOpenCannotWrite) {
  TempFolder dir;
  const std::string path = dir.Write("a.txt", "abc");
  SFile file;
  ASSERT_TRUE(file.Open(W(path), kFileRead | kFileShareRead));
  file.Write("xyz", 3);  // not reported, and nothing written
  file.Close();
  EXPECT_EQ(Content(path), "abc");
}

// Both openers are in one process, so the locks must belong to the opener; locks owned by the
// process would not conflict here. With bytes 0 to 9 held by the first, 5 to 14 overlap and fail,
// while 10 to 19 only touch them and succeed. After the unlock, 5 to 9 are free for the second.
TEST(SFile, LockedRangesExcludeOtherOpeners) {
  TempFolder dir;
  const std::string path = dir.Write("lock", std::string(100, 'x'));
  SFile first, second;
  ASSERT_TRUE(first.Open(W(path), kFileReadWrite));
  ASSERT_TRUE(second.Open(W(path), kFileReadWrite));
  EXPECT_TRUE(first.LockRange(0, 0, 10, 0));
  EXPECT_FALSE(second.LockRange(5, 0, 10, 0));
  EXPECT_TRUE(second.LockRange(10, 0, 10, 0));
  EXPECT_TRUE(first.UnlockRange(0, 0, 10, 0));
  EXPECT_TRUE(second.LockRange(5, 0, 5, 0));
}

}  // namespace
