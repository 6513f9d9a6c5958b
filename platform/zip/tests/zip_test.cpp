#include "platform/zip.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "ZipFixture.h"
#include "platform/files.h"
#include "platform/folders.h"

using platform::ExtractLimits;
using platform::ExtractZip;
using platform::ZipEntryKind;
using platform::ZipReader;
using zipfixture::Entry;
using zipfixture::File;
using zipfixture::Folder;

namespace {

std::string NewFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ziptest-XXXXXX";
  return mkdtemp(pattern.data()) ? pattern + "/" : std::string();
}

unsigned ModeOf(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

Entry Special(std::string name, Entry::Type type, unsigned mode, std::string data = {}) {
  Entry e = File(std::move(name), std::move(data), mode);
  e.type = type;
  return e;
}

}  // namespace

TEST(ZipReader, ListsNamesKindsModesAndSizes) {
  const std::string folder = NewFolder();
  Entry dos = File("readme.txt", "hello");
  dos.unixAttributes = false;
  ASSERT_TRUE(zipfixture::WriteZip(folder + "a.zip",
                                   {File("bin/run", "#!/bin/sh\n", 0700), Folder("share/"),
                                    Special("lnk", Entry::Type::kLink, 0777, "/etc/passwd"),
                                    Special("pipe", Entry::Type::kFifo, 0644), dos}));
  ZipReader reader;
  ASSERT_TRUE(reader.Open(folder + "a.zip")) << reader.error();
  const auto& entries = reader.Entries();
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].name, "bin/run");
  EXPECT_EQ(entries[0].kind, ZipEntryKind::kFile);
  EXPECT_TRUE(entries[0].hasMode);
  EXPECT_EQ(entries[0].mode, 0700u);
  EXPECT_EQ(entries[0].size, 10u);
  EXPECT_EQ(entries[1].kind, ZipEntryKind::kFolder);
  EXPECT_EQ(entries[2].kind, ZipEntryKind::kLink);
  EXPECT_EQ(entries[3].kind, ZipEntryKind::kOther);
  EXPECT_EQ(entries[4].kind, ZipEntryKind::kFile);
  EXPECT_FALSE(entries[4].hasMode);

  std::string bytes;
  ASSERT_TRUE(reader.Read(0, [&](std::string_view piece) {
    bytes += piece;
    return true;
  }));
  EXPECT_EQ(bytes, "#!/bin/sh\n");
  EXPECT_FALSE(reader.Read(0, [](std::string_view) { return false; }));
  EXPECT_FALSE(reader.Read(9, [](std::string_view) { return true; }));
}

TEST(ExtractZip, WritesFilesAndFoldersWithPlainModes) {
  const std::string folder = NewFolder();
  const std::string target = folder + "out";
  ASSERT_TRUE(platform::MakeFolders(target));
  Entry dos = File("dos/readme.txt", "from dos", 0755);
  dos.unixAttributes = false;
  ASSERT_TRUE(zipfixture::WriteZip(
      folder + "a.zip",
      {File("./bin/run", "#!/bin/sh\n", 0700), File("bin/data", "d", 0600), Folder("empty/"),
       File("group", "g", 0775), File("深/课件.txt", std::string(200000, 'x')), dos}));
  std::string error;
  ASSERT_TRUE(ExtractZip(folder + "a.zip", target, {}, &error)) << error;

  struct Expected {
    std::string path;
    unsigned mode;
  };
  for (const Expected& e : {Expected{"bin", S_IFDIR | 0755}, Expected{"bin/run", S_IFREG | 0755},
                            Expected{"bin/data", S_IFREG | 0644}, Expected{"empty", S_IFDIR | 0755},
                            Expected{"group", S_IFREG | 0755}, Expected{"深/课件.txt", S_IFREG | 0644},
                            Expected{"dos/readme.txt", S_IFREG | 0644}}) {
    EXPECT_EQ(ModeOf(target + "/" + e.path), e.mode) << e.path;
  }
  EXPECT_EQ(platform::ReadFile(target + "/深/课件.txt"), std::string(200000, 'x'));
  EXPECT_EQ(platform::ReadFile(target + "/bin/run"), "#!/bin/sh\n");
}

TEST(ExtractZip, RefusesArchivesThatCouldLeaveTheFolderOrPlantSpecialFiles) {
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    ExtractLimits limits;
  };
  ExtractLimits two;
  two.maxEntries = 2;
  ExtractLimits small;
  small.maxTotalBytes = 1000;
  const std::vector<Case> cases = {
      {"parent", {File("ok", "1"), File("../x", "2")}, {}},
      {"parent inside", {File("a/../../x", "2")}, {}},
      {"absolute", {File("/tmp/x", "2")}, {}},
      {"link", {File("ok", "1"), Special("bin", Entry::Type::kLink, 0777, "/usr/bin")}, {}},
      {"fifo", {Special("pipe", Entry::Type::kFifo, 0644)}, {}},
      {"setuid", {File("run", "x", 04755)}, {}},
      {"setgid", {File("run", "x", 02755)}, {}},
      {"sticky folder", {Special("tmp/", Entry::Type::kFolder, 01777)}, {}},
      {"no name left", {File("./", "")}, {}},
      {"too many entries", {File("a", "1"), File("b", "2"), File("c", "3")}, two},
      {"too many bytes", {File("a", std::string(600, 'a')), File("b", std::string(600, 'b'))}, small},
  };
  for (const Case& c : cases) {
    const std::string folder = NewFolder();
    const std::string target = folder + "out";
    ASSERT_TRUE(platform::MakeFolders(target));
    ASSERT_TRUE(zipfixture::WriteZip(folder + "a.zip", c.entries)) << c.what;
    std::string error;
    EXPECT_FALSE(ExtractZip(folder + "a.zip", target, c.limits, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    EXPECT_TRUE(platform::ListFolder(target).empty()) << c.what << ": written before the check";
    EXPECT_FALSE(platform::ReadFile(folder + "x")) << c.what;
  }
}

TEST(ExtractZip, FailsOnBytesThatAreNotWhatTheArchiveSays) {
  const std::string folder = NewFolder();
  const std::string target = folder + "out";
  ASSERT_TRUE(platform::MakeFolders(target));
  std::string error;

  ASSERT_TRUE(platform::WriteFileAtomic(folder + "not.zip", "PK\x03\x04 but nothing more"));
  EXPECT_FALSE(ExtractZip(folder + "not.zip", target, {}, &error));
  EXPECT_FALSE(ExtractZip(folder + "missing.zip", target, {}, &error));

  // One byte of a stored file changed: the checksum no longer matches.
  Entry stored = File("data.bin", "0123456789-the-payload-9876543210");
  stored.stored = true;
  ASSERT_TRUE(zipfixture::WriteZip(folder + "spoilt.zip", {stored}));
  std::string bytes = *platform::ReadFile(folder + "spoilt.zip");
  const std::size_t at = bytes.find("the-payload");
  ASSERT_NE(at, std::string::npos);
  bytes[at] = 'T';
  ASSERT_TRUE(platform::WriteFileAtomic(folder + "spoilt.zip", bytes));
  EXPECT_FALSE(ExtractZip(folder + "spoilt.zip", target, {}, &error));
  EXPECT_NE(error.find("data.bin"), std::string::npos) << error;

  // A name given twice (libzip writes no such archive: the second name is patched in) is
  // refused as a whole.
  const std::string second = folder + "out2";
  ASSERT_TRUE(platform::MakeFolders(second));
  ASSERT_TRUE(zipfixture::WriteZip(folder + "twice.zip", {File("name-1", "first"), File("name-2", "second")}));
  bytes = *platform::ReadFile(folder + "twice.zip");
  for (std::size_t p; (p = bytes.find("name-2")) != std::string::npos;) bytes[p + 5] = '1';
  ASSERT_TRUE(platform::WriteFileAtomic(folder + "twice.zip", bytes));
  EXPECT_FALSE(ExtractZip(folder + "twice.zip", second, {}, &error));
  EXPECT_TRUE(platform::ListFolder(second).empty());
}

TEST(ZipAddFile, BuildsAnArchiveOneFileAtATime) {
  const std::string dir = NewFolder();
  ASSERT_FALSE(dir.empty());
  const std::string a = dir + "a.jpg", b = dir + "b.xml", archive = dir + "out.zip";
  ASSERT_TRUE(platform::WriteFileAtomic(a, "first"));
  ASSERT_TRUE(platform::WriteFileAtomic(b, "<x/>"));
  std::string error;
  ASSERT_TRUE(platform::ZipAddFile(archive, a, "slide_1.jpg", &error)) << error;
  ASSERT_TRUE(platform::ZipAddFile(archive, b, "描述.xml", &error)) << error;
  // A second file under a name already there replaces it.
  ASSERT_TRUE(platform::WriteFileAtomic(a, "second"));
  ASSERT_TRUE(platform::ZipAddFile(archive, a, "slide_1.jpg", &error)) << error;

  ZipReader reader;
  ASSERT_TRUE(reader.Open(archive)) << reader.error();
  ASSERT_EQ(reader.Entries().size(), 2u);
  EXPECT_EQ(reader.Entries()[0].name, "slide_1.jpg");
  EXPECT_EQ(reader.Entries()[1].name, "描述.xml");
  std::string bytes;
  ASSERT_TRUE(reader.Read(0, [&](std::string_view piece) {
    bytes.append(piece);
    return true;
  }));
  EXPECT_EQ(bytes, "second");
}

TEST(ZipAddFile, RefusesWithoutTouchingTheArchive) {
  const std::string dir = NewFolder();
  ASSERT_FALSE(dir.empty());
  const std::string a = dir + "a.jpg", archive = dir + "out.zip";
  ASSERT_TRUE(platform::WriteFileAtomic(a, "first"));
  std::string error;
  ASSERT_TRUE(platform::ZipAddFile(archive, a, "a.jpg", &error));
  ASSERT_EQ(mkfifo((dir + "fifo").c_str(), 0600), 0);
  struct Case {
    std::string file, entry;
  } cases[] = {{dir + "missing.jpg", "m.jpg"}, {dir + "fifo", "f.jpg"}, {dir, "d"},
               {a, ""}, {a, "/abs.jpg"}};
  for (const Case& c : cases) {
    error.clear();
    EXPECT_FALSE(platform::ZipAddFile(archive, c.file, c.entry, &error)) << c.file << " " << c.entry;
    EXPECT_FALSE(error.empty());
  }
  ZipReader reader;
  ASSERT_TRUE(reader.Open(archive));
  EXPECT_EQ(reader.Entries().size(), 1u);
}
