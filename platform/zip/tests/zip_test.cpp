/*
 * Tests the zip reader, the tree unpacker, the flat unpacker and the two writers against real
 * archives in temporary folders. Most tests build an archive with the fixture or ZipCompress, some
 * then patch its bytes on disk to get what a zip library would not write, and the outcome is
 * compared with the files, modes and skipped names that result. Patches keep the length of what
 * they replace, because the offsets in the headers and the directory must still hold. Cut archives
 * are made by dropping everything from the first central directory header on.
 */
#include "platform/zip.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <zlib.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "PrivateMounts.h"
#include "ZipFixture.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/text.h"

#include <unistd.h>

using platform::ExtractLimits;
using platform::ExtractZip;
using platform::ZipEntryKind;
using platform::ZipReader;
using zipfixture::Entry;
using zipfixture::File;
using zipfixture::Folder;

namespace {

// Makes a fresh folder and returns its path with a trailing slash, so tests append names directly.
// mkdtemp fills in the X's of `pattern` in place. An empty string means failure.
std::string NewFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ziptest-XXXXXX";
  return mkdtemp(pattern.data()) ? pattern + "/" : std::string();
}

// lstat rather than stat, so a link is reported as a link and not as what it points to. A missing
// path gives 0, which matches none of the expected modes, as those carry type bits.
unsigned ModeOf(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// Starts from a plain file entry and changes its type, for links, pipes and folders with unusual
// modes.
Entry Special(std::string name, Entry::Type type, unsigned mode, std::string data = {}) {
  Entry e = File(std::move(name), std::move(data), mode);
  e.type = type;
  return e;
}

// Overwrites `size` bytes in place, lowest first, so the length never changes: 44 in 8 bytes
// becomes 2C and seven zeros. The bytes must already exist.
void PutLe(std::string* bytes, std::size_t at, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) (*bytes)[at + i] = static_cast<char>(value >> (8 * i));
}

// Inverse of PutLe. The cast to unsigned char keeps a byte such as 0xFF from being sign-extended
// over the higher bytes.
std::uint64_t GetLe(const std::string& bytes, std::size_t at, int size) {
  std::uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The same archive as a ZIP64 one: a 64-bit end record and its locator before the end record,
// whose own counts and offsets are then left to them.
std::string AsZip64(std::string bytes) {
  // The end record is 22 bytes when no archive comment follows it, so it is found by counting back
  // from the end.
  const std::size_t end = bytes.size() - 22;  // no comment
  const std::uint64_t entries = GetLe(bytes, end + 10, 2), size = GetLe(bytes, end + 12, 4),
                      offset = GetLe(bytes, end + 16, 4);
  // 56 bytes for the 64-bit end record, then 20 for its locator.
  std::string record(56 + 20, '\0');
  PutLe(&record, 0, 0x06064b50, 4);
  // The record's own size leaves out the signature and this field: 56 - 12 = 44.
  PutLe(&record, 4, 44, 8);
  PutLe(&record, 12, 45, 2);
  PutLe(&record, 14, 45, 2);
  PutLe(&record, 24, entries, 8);
  PutLe(&record, 32, entries, 8);
  PutLe(&record, 40, size, 8);
  PutLe(&record, 48, offset, 8);
  PutLe(&record, 56, 0x07064b50, 4);
  // The record goes in where the old end record stood, so that position is what the locator must
  // give.
  PutLe(&record, 64, end, 8);
  PutLe(&record, 72, 1, 4);
  // Patched before the insertion, while `end` still points at the old end record. The all-ones
  // values send a reader to the 64-bit record.
  PutLe(&bytes, end + 8, 0xFFFF, 2);
  PutLe(&bytes, end + 10, 0xFFFF, 2);
  PutLe(&bytes, end + 12, 0xFFFFFFFF, 4);
  PutLe(&bytes, end + 16, 0xFFFFFFFF, 4);
  // The entries and the directory lie before `end` and do not move, so their offsets stay right.
  return bytes.insert(end, record);
}

// The expected lists are written in byte order ("RecordFile" before "a.zip", ASCII before Chinese
// names), so the comparisons rely on ListFolder returning that order.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const platform::DirEntry& e : platform::ListFolder(folder)) names.push_back(e.name);
  return names;
}

}  // namespace

TEST(ZipReader, ListsNamesKindsModesAndSizes) {
  const std::string folder = NewFolder();
  Entry dos = File("readme.txt", "hello");
  // Without Unix attributes the archive gives no mode, which is what the last check on hasMode is
  // about.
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
  // "#!/bin/sh" and its line break make 10 bytes.
  EXPECT_EQ(entries[0].size, 10u);
  EXPECT_EQ(entries[1].kind, ZipEntryKind::kFolder);
  EXPECT_EQ(entries[2].kind, ZipEntryKind::kLink);
  EXPECT_EQ(entries[3].kind, ZipEntryKind::kOther);
  EXPECT_EQ(entries[4].kind, ZipEntryKind::kFile);
  EXPECT_FALSE(entries[4].hasMode);

  std::string bytes;
  // The sink may be called several times for one entry, so it appends each piece.
  ASSERT_TRUE(reader.Read(0, [&](std::string_view piece) {
    bytes += piece;
    return true;
  }));
  EXPECT_EQ(bytes, "#!/bin/sh\n");
  // A sink that gives up makes the whole read fail, even though the bytes are good.
  EXPECT_FALSE(reader.Read(0, [](std::string_view) { return false; }));
  // An index past the five entries is answered with false.
  EXPECT_FALSE(reader.Read(9, [](std::string_view) { return true; }));
}

TEST(ExtractZip, WritesFilesAndFoldersWithPlainModes) {
  const std::string folder = NewFolder();
  const std::string target = folder + "out";
  ASSERT_TRUE(platform::MakeFolders(target));
  // The mode 0755 given here must not reach the disk, as the entry is written without Unix
  // attributes: the file is expected as 0644.
  Entry dos = File("dos/readme.txt", "from dos", 0755);
  dos.unixAttributes = false;
  // The 200000 equal bytes pack far better than 100:1 but stay under the 1 MiB floor, so no ratio
  // applies. No entry names the folder "bin"; it has to come from the paths of its files, and
  // "./bin/run" must land in it.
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
  // The archive's modes are reduced to two: any execute bit gives 0755 (0700 and 0775 alike),
  // otherwise 0644 (from 0600). The type bits are compared too, so a link or folder in place of a
  // file would fail.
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
  std::vector<Entry> many;  // each entry within the floor, together far beyond the archive
  // Each entry is exactly 1 MiB, which is the floor and not over it, so the ratio per entry does
  // not apply. Together they unpack to 40 MiB from well under 1 MiB of archive, far above the 10:1
  // allowed in total.
  for (int i = 0; i < 40; ++i) many.push_back(File("pad/" + std::to_string(i), std::string(1 << 20, '\0')));
  std::string deep, longPath;
  // 33 folders, one more than the default depth of 32.
  for (int i = 0; i < 33; ++i) deep += "d/";
  // 17 parts of 251 bytes with their slash make 4267, above the PATH_MAX of 4096, while each part
  // is within NAME_MAX and 17 folders are within the depth. So the path's length is the one thing
  // wrong.
  for (int i = 0; i < 17; ++i) longPath += std::string(250, 'p') + "/";
  // Several cases put a good entry "ok" before the bad one: it must not be written either, which
  // shows that the whole list is checked first. The bomb entry is 4 MiB of zeros, which deflate
  // packs about 1000:1 against an allowed 100:1. "too many bytes" adds up to 1200 against 1000.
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
      {"a bomb entry", {File("ok", "1"), File("zeros", std::string(4 << 20, '\0'))}, {}},
      {"far more unpacked than packed", many, {}},
      {"too deep", {File(deep + "f", "x")}, {}},
      {"a path over PATH_MAX", {File(longPath + "f", "x")}, {}},
      {"a name over NAME_MAX", {File("ok", "1"), File(std::string(NAME_MAX + 1, 'n'), "x")}, {}},
  };
  for (const Case& c : cases) {
    // A new folder for each case, so a file left by one cannot hide or cause a failure in another.
    const std::string folder = NewFolder();
    const std::string target = folder + "out";
    ASSERT_TRUE(platform::MakeFolders(target));
    ASSERT_TRUE(zipfixture::WriteZip(folder + "a.zip", c.entries)) << c.what;
    std::string error;
    EXPECT_FALSE(ExtractZip(folder + "a.zip", target, c.limits, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    EXPECT_TRUE(platform::ListFolder(target).empty()) << c.what << ": written before the check";
    // Both "../x" and "a/../../x" would land here, beside the target.
    EXPECT_FALSE(platform::ReadFile(folder + "x")) << c.what;
  }
}

TEST(ExtractZip, FailsOnBytesThatAreNotWhatTheArchiveSays) {
  const std::string folder = NewFolder();
  const std::string target = folder + "out";
  ASSERT_TRUE(platform::MakeFolders(target));
  std::string error;

  // Begins with the signature of a local header, so a test of the first four bytes alone would
  // take it for a zip.
  ASSERT_TRUE(platform::WriteFileAtomic(folder + "not.zip", "PK\x03\x04 but nothing more"));
  EXPECT_FALSE(ExtractZip(folder + "not.zip", target, {}, &error));
  EXPECT_FALSE(ExtractZip(folder + "missing.zip", target, {}, &error));

  // One byte of a stored file changed: the checksum no longer matches.
  Entry stored = File("data.bin", "0123456789-the-payload-9876543210");
  // Stored, not deflated, so that the payload can be found as plain text in the archive.
  stored.stored = true;
  ASSERT_TRUE(zipfixture::WriteZip(folder + "spoilt.zip", {stored}));
  std::string bytes = *platform::ReadFile(folder + "spoilt.zip");
  const std::size_t at = bytes.find("the-payload");
  ASSERT_NE(at, std::string::npos);
  // One letter changes its case and the length stays, so the checksum is what has to notice it.
  bytes[at] = 'T';
  ASSERT_TRUE(platform::WriteFileAtomic(folder + "spoilt.zip", bytes));
  EXPECT_FALSE(ExtractZip(folder + "spoilt.zip", target, {}, &error));
  // The message must name the entry, not just the archive.
  EXPECT_NE(error.find("data.bin"), std::string::npos) << error;

  // A name given twice (libzip writes no such archive: the second name is patched in) is
  // refused as a whole.
  const std::string second = folder + "out2";
  // A separate folder, because a failed ExtractZip may leave files in the first one and this check
  // needs an empty start.
  ASSERT_TRUE(platform::MakeFolders(second));
  ASSERT_TRUE(zipfixture::WriteZip(folder + "twice.zip", {File("name-1", "first"), File("name-2", "second")}));
  bytes = *platform::ReadFile(folder + "twice.zip");
  // Changes the digit in the local header and in the directory alike. A patched name no longer
  // matches, so the search moves on and ends.
  for (std::size_t p; (p = bytes.find("name-2")) != std::string::npos;) bytes[p + 5] = '1';
  ASSERT_TRUE(platform::WriteFileAtomic(folder + "twice.zip", bytes));
  EXPECT_FALSE(ExtractZip(folder + "twice.zip", second, {}, &error));
  EXPECT_TRUE(platform::ListFolder(second).empty());
}

namespace {

TEST(ZipCompress, WritesWhatTheReaderReadsBackAndReplacesAnOlderArchive) {
  const std::string folder = NewFolder();
  const std::string archive = folder + "made.oxt";
  std::string error;
  // This older archive is there to be replaced; the count of three entries below shows that
  // "old.txt" is gone and was not merged in.
  ASSERT_TRUE(platform::ZipCompress(archive, {{"old.txt", "old"}}, &error)) << error;
  const std::string big(100000, 'x');
  ASSERT_TRUE(platform::ZipCompress(
      archive, {{"META-INF/manifest.xml", "<manifest/>"}, {"课程.txt", "文本"}, {"big", big}},
      &error))
      << error;
  ZipReader reader;
  ASSERT_TRUE(reader.Open(archive)) << reader.error();
  ASSERT_EQ(reader.Entries().size(), 3u);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"META-INF/manifest.xml", "<manifest/>"}, {"课程.txt", "文本"}, {"big", big}};
  // Compared by index, so the entries must also come back in the order they were given.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    std::string bytes;
    EXPECT_TRUE(reader.Read(i, [&](std::string_view piece) {
      bytes += piece;
      return true;
    }));
    EXPECT_EQ(reader.Entries()[i].name, expected[i].first);
    EXPECT_EQ(bytes, expected[i].second) << expected[i].first;
  }
  // The folder of the new archive does not exist, so it cannot be written, and the reason must be
  // reported.
  EXPECT_FALSE(platform::ZipCompress(folder + "missing/made.oxt", {{"a", "b"}}, &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
// The flat unpacking of a station's archive: plain files only, names decoded by their flag.
TEST(ZipExtract, UnpacksPlainFilesAndSkipsEverythingElse) {
  const std::string folder = NewFolder();
  const std::string target = folder + "RecordFile";
  ASSERT_TRUE(platform::MakeFolders(target));
  // Stored below without the UTF-8 flag, so the reader has to decode the name from GB18030; on the
  // disk it must appear in UTF-8.
  const std::string gbName = platform::ToGb18030(L"课件.pptx");
  std::string error;
  // The first four entries are fit to be written. The others climb out, are absolute, hold a
  // backslash or a slash, or are a link or a folder.
  ASSERT_TRUE(platform::ZipCompress(folder + "a.zip",
                                    {{"tavixPresentation.xml", "<presentation/>"},
                                     {"slide_1.jpg", "jpeg"},
                                     {"幻灯片.txt", "utf8 name"},
                                     {gbName, "pptx", false},
                                     {"../x", "out"},
                                     {"/abs", "out"},
                                     {"a\\b", "out"},
                                     {"sub/inner.jpg", "out"},
                                     {"lnk", "/etc/passwd", true, true},
                                     {"dir/", ""}},
                                    &error))
      << error;
  std::vector<std::string> skipped;
  // 1 although six of the ten entries are skipped: one bad name does not cost the rest.
  EXPECT_EQ(platform::ZipExtract(folder + "a.zip", target, {}, &skipped, &error), 1) << error;
  EXPECT_EQ(Names(target),
            (std::vector<std::string>{"slide_1.jpg", "tavixPresentation.xml", "幻灯片.txt", "课件.pptx"}));
  EXPECT_EQ(*platform::ReadFile(target + "/课件.pptx"), "pptx");
  // Without a rank the skipped names come in the archive's order.
  EXPECT_EQ(skipped, (std::vector<std::string>{"../x", "/abs", "a\\b", "sub/inner.jpg", "lnk", "dir/"}));
  // The mask drops the file type and leaves the permission, setuid, setgid and sticky bits.
  EXPECT_EQ(ModeOf(target + "/slide_1.jpg") & 07777, 0644u);
  // Nothing went beside the folder.
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"RecordFile", "a.zip"}));
}

TEST(ZipExtract, RefusesWholeArchivesOverTheByteLimitAndLeavesNoPartialFile) {
  const std::string folder = NewFolder();
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    // 600 + 600 = 1200 bytes against 1000. Either file alone would fit, so an empty folder shows
    // that the sum is checked before the first one is written.
    platform::ZipExtractLimits limits;
  } cases[] = {
      {"too many bytes", {File("1", std::string(600, 'a')), File("2", std::string(600, 'b'))}, {.maxEntries = 10, .maxTotalBytes = 1000}},
  };
  for (Case& c : cases) {
    const std::string target = folder + c.what;
    ASSERT_TRUE(platform::MakeFolders(target));
    const std::string archive = folder + c.what + ".zip";
    ASSERT_TRUE(zipfixture::WriteZip(archive, c.entries));
    std::string error;
    // `skipped` may be null when the caller does not want the names.
    EXPECT_EQ(platform::ZipExtract(archive, target, c.limits, nullptr, &error), 0) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    EXPECT_TRUE(platform::ListFolder(target).empty()) << c.what;
  }
}

// A station's archive past the entry limit: its first entries are kept, the rest named.
TEST(ZipExtract, PastTheEntryLimitTheFirstEntriesAreKept) {
  const std::string folder = NewFolder();
  const std::string target = folder + "RecordFile";
  ASSERT_TRUE(platform::MakeFolders(target));
  ASSERT_TRUE(zipfixture::WriteZip(folder + "a.zip", {File("1", "a"), File("2", "b"), File("3", "c"), File("4", "d")}));
  std::vector<std::string> skipped;
  std::string error;
  // Starts as true, so the check at the end shows that ZipExtract itself sets it to false for a
  // whole archive.
  bool cutShort = true;
  EXPECT_EQ(platform::ZipExtract(folder + "a.zip", target, {.maxEntries = 2, .maxTotalBytes = 1000}, &skipped, &error, &cutShort), 1) << error;
  EXPECT_EQ(Names(target), (std::vector<std::string>{"1", "2"}));
  // Entries past the limit are reported by name, not dropped silently.
  EXPECT_EQ(skipped, (std::vector<std::string>{"3", "4"}));
  EXPECT_FALSE(cutShort);
}

// One entry by hand, its sizes and CRC in a record after its deflated bytes, as archivers
// writing to a stream make it.
std::string EntryWithSizesAfter(const std::string& name, const std::string& data) {
  // EXPECT rather than ASSERT in this helper, because a fatal assertion can only stand in a
  // function that returns void.
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound gives room for the worst case, so a single deflate call with Z_FINISH must reach
  // the end of the stream.
  std::string packed(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(packed.data());
  z.avail_out = static_cast<uInt>(packed.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  // Cut to what was really written; spare zeros would stand where the record is expected.
  packed.resize(z.total_out);
  deflateEnd(&z);
  auto le = [](std::uint64_t v, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += static_cast<char>(v >> (8 * i) & 0xFF);
    return out;
  };
  const std::uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(data.data()), data.size());
  // The fixed 30 bytes of a local header come first: flag 0x8 announces the record, method 8 is
  // deflate, and CRC and both sizes are left 0. The name and the deflated bytes follow, then a
  // record of 16 bytes with the signature, the CRC and the two sizes.
  return le(0x04034b50, 4) + le(20, 2) + le(0x8, 2) + le(8, 2) + le(0, 4) + le(0, 4) + le(0, 4) +
         le(0, 4) + le(name.size(), 2) + le(0, 2) + name + packed + le(0x08074b50, 4) + le(crc, 4) +
         le(packed.size(), 4) + le(data.size(), 4);
}

// A transfer that stopped half-way: the directory at the end never came. Every entry that lies
// whole before the cut is unpacked, checked by its CRC, with the refusals of a whole archive;
// the one the cut went through is not.
TEST(ZipExtract, ACutShortArchiveKeepsItsWholeEntries) {
  const std::string folder = NewFolder();
  Entry ppt = File("093000.ppt", std::string(3000, 'p'));
  Entry slide1 = File("slide_1.jpg", std::string(2000, '1'));
  // Stored entries keep their text readable in the archive, which lets the test find the place to
  // cut or to spoil.
  slide1.stored = true;
  Entry slide2 = File("slide_2.jpg", "the-second-slide");
  slide2.stored = true;
  ASSERT_TRUE(zipfixture::WriteZip(folder + "whole.zip",
                                   {ppt, slide1, File("../out.jpg", "out"), slide2,
                                    File("tavixPresentation.xml", "<presentation/>")}));
  const std::string whole = *platform::ReadFile(folder + "whole.zip");
  const std::size_t second = whole.find("the-second-slide");
  ASSERT_NE(second, std::string::npos);
  // The first directory header marks the end of the entries, so this keeps each of them whole and
  // drops the directory.
  std::string spoilt = whole.substr(0, whole.find("PK\x01\x02"));
  // The position found in `whole` is valid here too, as both begin with the same bytes.
  spoilt[second] = 'T';
  const std::string described = EntryWithSizesAfter("slide_1.jpg", std::string(5000, 'd')) +
                                EntryWithSizesAfter("slide_2.jpg", "two");
  // An entry the cut went through is never listed, so it is not among the skipped names;
  // "../out.jpg" is whole and refused, so it is. A whole entry with a wrong CRC is listed and then
  // skipped.
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> names;
    std::vector<std::string> skipped;
  } cases[] = {
      {"cut inside the second slide", whole.substr(0, second + 4),
       {"093000.ppt", "slide_1.jpg"}, {"../out.jpg"}},
      {"cut inside the directory", whole.substr(0, whole.find("PK\x01\x02") + 10),
       {"093000.ppt", "slide_1.jpg", "slide_2.jpg", "tavixPresentation.xml"}, {"../out.jpg"}},
      {"a whole entry with bytes not as its CRC", spoilt,
       {"093000.ppt", "slide_1.jpg", "tavixPresentation.xml"}, {"../out.jpg", "slide_2.jpg"}},
      {"sizes after the data", described, {"slide_1.jpg", "slide_2.jpg"}, {}},
      {"sizes after the data, cut in the second's record", described.substr(0, described.size() - 3),
       {"slide_1.jpg"}, {}},
  };
  for (const Case& c : cases) {
    const std::string target = folder + c.what;
    ASSERT_TRUE(platform::MakeFolders(target));
    const std::string archive = target + ".zip";
    ASSERT_TRUE(platform::WriteFileAtomic(archive, c.bytes));
    std::vector<std::string> skipped;
    std::string error;
    // Starts as false, so the expected true must come from ZipExtract.
    bool cutShort = false;
    EXPECT_EQ(platform::ZipExtract(archive, target, {}, &skipped, &error, &cutShort), 1) << c.what << ": " << error;
    EXPECT_TRUE(cutShort) << c.what;
    EXPECT_EQ(Names(target), c.names) << c.what;
    EXPECT_EQ(skipped, c.skipped) << c.what;
  }
  EXPECT_EQ(*platform::ReadFile(folder + "cut inside the second slide/slide_1.jpg"), std::string(2000, '1'));
  EXPECT_EQ(*platform::ReadFile(folder + "sizes after the data/slide_1.jpg"), std::string(5000, 'd'));

  // More bytes than allowed refuse it whole, also when only inflating tells the sizes.
  ASSERT_TRUE(platform::MakeFolders(folder + "over"));
  // The headers of this archive give sizes of 0. Inflating shows 5000 bytes for the first entry
  // alone, against 1000 allowed.
  ASSERT_TRUE(platform::WriteFileAtomic(folder + "over.zip", described));
  std::string overError;
  EXPECT_EQ(platform::ZipExtract(folder + "over.zip", folder + "over", {.maxEntries = 10, .maxTotalBytes = 1000}, nullptr, &overError), 0);
  EXPECT_TRUE(platform::ListFolder(folder + "over").empty());

  // Nothing whole at all: no archive.
  ASSERT_TRUE(platform::WriteFileAtomic(folder + "head.zip", whole.substr(0, 20)));
  ASSERT_TRUE(platform::MakeFolders(folder + "head"));
  std::string error;
  EXPECT_EQ(platform::ZipExtract(folder + "head.zip", folder + "head", {}, nullptr, &error), 0);
  EXPECT_FALSE(error.empty());
}

// The same archive with entry `name`'s unpacked size given as `size`, in its local header and,
// when there is one, in the central directory.
std::string Understated(std::string bytes, const std::string& name, std::uint32_t size) {
  // A name stands 30 bytes after the start of its local header and 46 after that of its directory
  // header. A match without the right signature at that distance is left alone, so the text may
  // also occur in file data. The size field is at 22 in the first and at 24 in the second.
  for (std::size_t at = bytes.find(name); at != std::string::npos; at = bytes.find(name, at + 1)) {
    // The test of `at` comes first, since at - 30 would wrap near the start of the file.
    if (at >= 30 && GetLe(bytes, at - 30, 4) == 0x04034b50) PutLe(&bytes, at - 30 + 22, size, 4);
    if (at >= 46 && GetLe(bytes, at - 46, 4) == 0x02014b50) PutLe(&bytes, at - 46 + 24, size, 4);
  }
  return bytes;
}

// An entry whose headers understate its size, stored or deflated, in a whole archive and in
// one cut short before its directory: no more than the announced size reaches the sink, the
// entry is refused, and the entries before and after it are unpacked.
TEST(ZipReader, AnEntryThatUnderstatesItsSizeGivesNoMoreThanThat) {
  const std::string folder = NewFolder();
  // Small enough to pass the limits: 64 KiB from about 8 KiB packed is roughly 8:1 and below the
  // floor. The false size has to be noticed while reading.
  constexpr std::uint32_t kAnnounced = 64 * 1024;
  const std::string zeros(8 << 20, '\0');  // deflates to about 8 KiB
  struct Case {
    const char* what;
    bool stored;
    bool cutShort;
  } cases[] = {
      {"deflated, whole", false, false},
      {"stored, whole", true, false},
      {"deflated, cut short", false, true},
      {"stored, cut short", true, true},
  };
  for (const Case& c : cases) {
    Entry slide2 = File("slide_2.jpg", zeros);
    slide2.stored = c.stored;
    const std::string archive = folder + c.what + ".zip";
    ASSERT_TRUE(zipfixture::WriteZip(archive, {File("tavixPresentation.xml", "<presentation/>"),
                                               File("slide_1.jpg", "one"), slide2,
                                               File("093000.ppt", "ppt")}));
    // The packed sizes are left as they were, so the walk by local headers still finds the entry
    // after this one.
    std::string bytes = Understated(*platform::ReadFile(archive), "slide_2.jpg", kAnnounced);
    if (c.cutShort) bytes.resize(bytes.find("PK\x01\x02"));
    ASSERT_TRUE(platform::WriteFileAtomic(archive, bytes));

    ZipReader reader;
    // In the cut cases Open has to fail before the same reader is used with OpenByLocalHeaders, so
    // this also shows that a failed Open does not spoil the reader.
    ASSERT_TRUE(c.cutShort ? !reader.Open(archive, false) && reader.OpenByLocalHeaders(archive, 10, 1 << 30)
                           : reader.Open(archive, false))
        << c.what << ": " << reader.error();
    ASSERT_EQ(reader.Entries().size(), 4u) << c.what;
    // The listing repeats what the headers claim; the truth comes out in Read.
    ASSERT_EQ(reader.Entries()[2].size, kAnnounced) << c.what;
    std::uint64_t given = 0;
    // The sink accepts everything, so a false here is the reader's own verdict.
    EXPECT_FALSE(reader.Read(2, [&](std::string_view piece) {
      given += piece.size();
      return true;
    })) << c.what;
    // A deflated entry may deliver up to the announced 65536 bytes before it is refused. A stored
    // one that is cut short is refused by comparing its two sizes, with nothing delivered.
    EXPECT_LE(given, kAnnounced) << c.what;

    const std::string target = folder + c.what;
    ASSERT_TRUE(platform::MakeFolders(target));
    std::vector<std::string> skipped;
    std::string error;
    // Starts as the opposite of what is expected, so the value must have been set by the call.
    bool cutShort = !c.cutShort;
    EXPECT_EQ(platform::ZipExtract(archive, target, {}, &skipped, &error, &cutShort), 1) << c.what << ": " << error;
    EXPECT_EQ(cutShort, c.cutShort) << c.what;
    EXPECT_EQ(skipped, std::vector<std::string>{"slide_2.jpg"}) << c.what;
    // "093000.ppt" comes after the bad entry in the archive, so its presence shows that the
    // unpacking went on.
    EXPECT_EQ(Names(target), (std::vector<std::string>{"093000.ppt", "slide_1.jpg", "tavixPresentation.xml"}))
        << c.what;
    EXPECT_EQ(platform::ReadFile(target + "/093000.ppt").value_or(""), "ppt") << c.what;
  }
}

// The disk fills up while an entry is written (each small file takes a page of the 64 KiB
// file system, so the announced sizes fit and the files do not): that entry is lost, its
// partial file removed; the files written before it stay, and one after it that fits is written.
// On a disk where no file can be written the archive is not unpacked.
TEST(ZipExtract, AFullDiskLosesOnlyTheEntryItStoppedIn) {
  const std::string folder = NewFolder();
  // An empty string means that it worked. The mounts below depend on it, so the test stops here
  // with the reason otherwise.
  const std::string why = EnterPrivateMountNamespace();
  ASSERT_TRUE(why.empty()) << why;
  const std::string disk = folder + "disk";
  ASSERT_TRUE(platform::MakeFolders(disk));
  ASSERT_EQ(mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
  struct statvfs space {};
  ASSERT_EQ(statvfs(disk.c_str(), &space), 0);
  // The numbers of this test hold for exactly 64 KiB free, which is 16 pages of 4 KiB.
  ASSERT_EQ(space.f_bavail * space.f_frsize, 64u * 1024);
  // The announced sizes add up to 15 + 3 + 3 + 61440 + 10 = 61471 bytes, below 65536. In pages of
  // 4 KiB the first three files take 3 and leave 13, while "slide_2.jpg" needs 15. "version.xml"
  // needs one page, which it gets once the partial file is removed.
  ASSERT_TRUE(zipfixture::WriteZip(folder + "a.zip", {File("tavixPresentation.xml", "<presentation/>"),
                                                      File("slide_1.jpg", "one"), File("093000.ppt", "ppt"),
                                                      File("slide_2.jpg", std::string(60 * 1024, '2')),
                                                      File("version.xml", "<version/>")}));
  std::vector<std::string> skipped;
  std::string error;
  EXPECT_EQ(platform::ZipExtract(folder + "a.zip", disk, {}, &skipped, &error), 1) << error;
  EXPECT_EQ(skipped, std::vector<std::string>{"slide_2.jpg"});
  // The reason is given even though the call returns 1, so a caller can tell a full disk from an
  // odd entry.
  EXPECT_NE(error.find(std::strerror(ENOSPC)), std::string::npos) << error;
  EXPECT_EQ(Names(disk), (std::vector<std::string>{"093000.ppt", "slide_1.jpg", "tavixPresentation.xml", "version.xml"}));
  EXPECT_EQ(platform::ReadFile(disk + "/tavixPresentation.xml").value_or(""), "<presentation/>");
  EXPECT_EQ(platform::ReadFile(disk + "/version.xml").value_or(""), "<version/>");

  // Detached so that the same folder can take the next mount, even if something still holds the
  // old one.
  umount2(disk.c_str(), MNT_DETACH);

  // Not one file can be written: nothing is unpacked, and the reason says why.
  ASSERT_EQ(mount("tmpfs", disk.c_str(), "tmpfs", MS_RDONLY, "size=1m"), 0) << std::strerror(errno);
  skipped.clear();
  EXPECT_EQ(platform::ZipExtract(folder + "a.zip", disk, {}, &skipped, &error), 0);
  EXPECT_NE(error.find(std::strerror(EROFS)), std::string::npos) << error;
  EXPECT_TRUE(platform::ListFolder(disk).empty());
  umount2(disk.c_str(), MNT_DETACH);
}

// Each odd entry alone in an otherwise good archive: it is skipped, the rest is unpacked.
TEST(ZipExtract, AnOddEntryIsSkippedAndTheRestUnpacked) {
  const std::string folder = NewFolder();
  // 304 bytes with its ending, above the NAME_MAX of 255.
  const std::string longName = std::string(300, 'n') + ".jpg";
  struct Case {
    const char* what;
    std::string stored;  // the odd entry's name as written
    // Needed for names that the writer could not be asked for, such as a second entry of one name
    // or bytes that are not UTF-8 under the UTF-8 flag.
    std::string patched;  // its name's bytes in the archive afterwards (same length), or ""
    std::string skipped;  // as reported
    bool spoil = false;   // its bytes do not match the checksum
    bool zip64 = false;
  } cases[] = {
      {"too long a name", longName, "", longName},
      {"a second entry of a name", "slide_X.jpg", "slide_1.jpg", "slide_1.jpg"},
      {"a name flagged UTF-8 that is not", "bad_é.jpg", "bad_\xff\xfe.jpg", "bad_\xef\xbf\xbd\xef\xbf\xbd.jpg"},
      {"a name flagged UTF-8 that is not, in a ZIP64 archive", "bad_é.jpg", "bad_\xff\xfe.jpg",
       "bad_\xef\xbf\xbd\xef\xbf\xbd.jpg", false, true},
      {"a name of a dot", "X", ".", "."},
      {"spoilt bytes", "data.bin", "", "data.bin", true},
  };
  for (const Case& c : cases) {
    const std::string target = folder + c.what;
    ASSERT_TRUE(platform::MakeFolders(target));
    const std::string archive = folder + c.what + ".zip";
    // Stored, so that the case with spoilt bytes can find the payload as text.
    Entry odd = File(c.stored, "0123456789-the-payload");
    odd.stored = true;
    ASSERT_TRUE(zipfixture::WriteZip(archive, {File("tavixPresentation.xml", "<presentation/>"),
                                               File("slide_1.jpg", "jpeg"), odd,
                                               File("lesson.pptx", "pptx")}))
        << c.what;
    std::string bytes = *platform::ReadFile(archive);
    // Replaces the name in the local header and in the directory. The patched names do not contain
    // the one searched for, so the loop ends.
    for (std::size_t at; !c.patched.empty() && (at = bytes.find(c.stored)) != std::string::npos;)
      bytes.replace(at, c.stored.size(), c.patched);
    if (c.spoil) bytes[bytes.find("the-payload")] = 'T';
    // Converted last, as AsZip64 works from the end record of the finished archive.
    ASSERT_TRUE(platform::WriteFileAtomic(archive, c.zip64 ? AsZip64(bytes) : bytes));

    std::vector<std::string> skipped;
    std::string error;
    EXPECT_EQ(platform::ZipExtract(archive, target, {}, &skipped, &error), 1) << c.what << ": " << error;
    // Exactly one name: the odd entry is reported once and takes no neighbour with it.
    EXPECT_EQ(skipped, std::vector<std::string>{c.skipped}) << c.what;
    EXPECT_EQ(Names(target), (std::vector<std::string>{"lesson.pptx", "slide_1.jpg", "tavixPresentation.xml"}))
        << c.what;
    // For the doubled name this shows that the first entry wins: the second holds the payload
    // text, not "jpeg".
    EXPECT_EQ(platform::ReadFile(target + "/slide_1.jpg").value_or(""), "jpeg") << c.what;
  }
}

// A name holding a NUL, a line break, a tab or a carriage return, in a whole archive and in one
// cut short before its directory: both readers see the whole name, the entry is refused (named
// without its control characters, so it forges no log line), the others unpacked. The unpacker
// of whole trees refuses such an archive.
TEST(ZipExtract, ANameWithAControlCharacterIsRefusedByBothReaders) {
  const std::string folder = NewFolder();
  struct Case {
    const char* what;
    char control;
  } cases[] = {{"NUL", '\0'}, {"line break", '\n'}, {"tab", '\t'}, {"carriage return", '\r'}};
  for (const Case& c : cases) {
    for (const bool cut : {false, true}) {
      const std::string what = std::string(c.what) + (cut ? ", cut short" : "");
      SCOPED_TRACE(what);
      const std::string archive = folder + what + ".zip";
      // The X is a placeholder at index 11 of the name; the writer gets an ordinary name, and the
      // control character is put in afterwards.
      ASSERT_TRUE(zipfixture::WriteZip(archive, {File("slide_1.jpg", "one"), File("slide_2.jpgX.txt", "forged"),
                                                 File("tavixPresentation.xml", "<presentation/>")}));
      std::string bytes = *platform::ReadFile(archive);
      // Changes the local header and the directory alike, as the two readers take the name from
      // different places.
      for (std::size_t at; (at = bytes.find("slide_2.jpgX")) != std::string::npos;) bytes[at + 11] = c.control;
      if (cut) bytes.resize(bytes.find("PK\x01\x02"));
      ASSERT_TRUE(platform::WriteFileAtomic(archive, bytes));

      ZipReader reader;
      // As in the test of understated sizes, the ordinary Open must refuse the cut archive before
      // the local headers are tried.
      ASSERT_TRUE(cut ? !reader.Open(archive, false) && reader.OpenByLocalHeaders(archive, 10, 1 << 20)
                      : reader.Open(archive, false));
      ASSERT_EQ(reader.Entries().size(), 3u);
      // With a NUL the name would end at "slide_2.jpg" if it were handled as a C string, and the
      // entry would pass for a harmless picture. The raw bytes must keep the ".txt" behind it.
      EXPECT_EQ(reader.Entries()[1].rawName, std::string("slide_2.jpg") + c.control + ".txt");

      const std::string target = folder + what;
      ASSERT_TRUE(platform::MakeFolders(target));
      std::vector<std::string> skipped;
      std::string error;
      EXPECT_EQ(platform::ZipExtract(archive, target, {}, &skipped, &error), 1) << error;
      // The control character is shown as "?", so the report stays on one line.
      EXPECT_EQ(skipped, std::vector<std::string>{"slide_2.jpg?.txt"});
      EXPECT_EQ(Names(target), (std::vector<std::string>{"slide_1.jpg", "tavixPresentation.xml"}));
      // The tree unpacker is tried with the whole archive alone, and there the one bad name
      // refuses everything, not just its entry.
      if (!cut) {
        const std::string tree = folder + what + " tree";
        ASSERT_TRUE(platform::MakeFolders(tree));
        EXPECT_FALSE(ExtractZip(archive, tree, {}, &error));
        EXPECT_NE(error.find("control character"), std::string::npos) << error;
        EXPECT_TRUE(platform::ListFolder(tree).empty());
      }
    }
  }
}

TEST(ZipExtract, NeverWritesOverAnExistingNameOrThroughALink) {
  const std::string folder = NewFolder();
  const std::string target = folder + "RecordFile";
  ASSERT_TRUE(platform::MakeFolders(target));
  ASSERT_TRUE(platform::WriteFileAtomic(folder + "outside", "kept"));
  // A link planted under the name of an entry: writing through it would change the file outside
  // the target.
  ASSERT_EQ(symlink((folder + "outside").c_str(), (target + "/x.xml").c_str()), 0);
  std::string error;
  ASSERT_TRUE(platform::ZipCompress(folder + "a.zip", {{"x.xml", "new"}, {"y.jpg", "y"}}, &error));
  std::vector<std::string> skipped;
  // Still 1, because "y.jpg" could be written.
  EXPECT_EQ(platform::ZipExtract(folder + "a.zip", target, {}, &skipped, &error), 1) << error;
  // Unchanged content shows that the link was not followed.
  EXPECT_EQ(*platform::ReadFile(folder + "outside"), "kept");
  EXPECT_EQ(skipped, std::vector<std::string>{"x.xml"});
  EXPECT_EQ(*platform::ReadFile(target + "/y.jpg"), "y");
}

TEST(ZipAddFile, BuildsAnArchiveOneFileAtATime) {
  const std::string dir = NewFolder();
  ASSERT_FALSE(dir.empty());
  const std::string a = dir + "a.jpg", b = dir + "b.xml", archive = dir + "out.zip";
  ASSERT_TRUE(platform::WriteFileAtomic(a, "first"));
  ASSERT_TRUE(platform::WriteFileAtomic(b, "<x/>"));
  std::string error;
  ASSERT_TRUE(platform::ZipAddFile(archive, a, "slide_1.jpg", &error)) << error;
  // The second call has to keep what the first one stored.
  ASSERT_TRUE(platform::ZipAddFile(archive, b, "描述.xml", &error)) << error;
  // A second file under a name already there replaces it.
  ASSERT_TRUE(platform::WriteFileAtomic(a, "second"));
  ASSERT_TRUE(platform::ZipAddFile(archive, a, "slide_1.jpg", &error)) << error;

  ZipReader reader;
  ASSERT_TRUE(reader.Open(archive)) << reader.error();
  // Three calls but two entries: the last call replaced one and did not add a second of the same
  // name.
  ASSERT_EQ(reader.Entries().size(), 2u);
  // The replaced entry keeps its place at index 0, which the read below relies on.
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
  // Gives the refusals below an existing archive that they must leave alone.
  ASSERT_TRUE(platform::ZipAddFile(archive, a, "a.jpg", &error));
  // Opening a pipe for reading normally waits for a writer, so this case also shows that the
  // refusal comes without hanging.
  ASSERT_EQ(mkfifo((dir + "fifo").c_str(), 0600), 0);
  // The first three cases have a source that is missing or no regular file, the last two a good
  // file under an empty or absolute entry name.
  struct Case {
    std::string file, entry;
  } cases[] = {{dir + "missing.jpg", "m.jpg"}, {dir + "fifo", "f.jpg"}, {dir, "d"},
               {a, ""}, {a, "/abs.jpg"}};
  for (const Case& c : cases) {
    // Emptied each time, so a message from the case before cannot pass for this one's.
    error.clear();
    EXPECT_FALSE(platform::ZipAddFile(archive, c.file, c.entry, &error)) << c.file << " " << c.entry;
    EXPECT_FALSE(error.empty());
  }
  ZipReader reader;
  ASSERT_TRUE(reader.Open(archive));
  // Still the one entry from the start: none of the five refused calls added anything, and the
  // archive can still be opened.
  EXPECT_EQ(reader.Entries().size(), 1u);
}
