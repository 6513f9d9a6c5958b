/*
 * Builds small MP4 files byte by byte in memory, runs the fast-start functions on them as real
 * files and compares the results. The atom builders nest into whole files, and expected outputs
 * come from the same builders, with the index moved and its offsets raised by the index's own
 * size. The fixture gives a test its own folder: the test writes the input, calls the function,
 * then reads the output or checks that none exists. Refusal tests damage single bytes of
 * well-formed files or put wrong sizes in by hand.
 */
#include "faststart/FastStartRewrite.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Appends the top byte first, through shifts of 24, 16, 8 and 0: 0x01020304 becomes 1, 2, 3, 4.
void Put32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}
void Put64(Bytes& b, uint64_t v) {
  Put32(b, uint32_t(v >> 32));
  Put32(b, uint32_t(v));
}
// There is no bounds check, so at + 3 must lie inside the vector; the test that reads fields this
// way asserts the output's length first.
uint32_t Get32(const Bytes& b, size_t at) {
  return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) |
         b[at + 3];
}
uint64_t Get64(const Bytes& b, size_t at) { return (uint64_t(Get32(b, at)) << 32) | Get32(b, at + 4); }

// The size field counts its own 8 header bytes, and type must have four characters.
Bytes Atom(const char* type, const Bytes& payload) {
  Bytes b;
  Put32(b, uint32_t(8 + payload.size()));
  b.insert(b.end(), type, type + 4);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}
// The value 1 in the 32-bit field sends a reader to the 64-bit size behind the type. The header is
// then 16 bytes, so 40 bytes of payload make an atom of 56.
Bytes Atom64(const char* type, const Bytes& payload) {
  Bytes b;
  Put32(b, 1);
  b.insert(b.end(), type, type + 4);
  Put64(b, 16 + payload.size());
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}
// Entries are 8 bytes wide for co64 and 4 for any other type, which drops the higher bits. Header,
// version and count take 16 bytes, so two stco entries make an atom of 24 bytes and two co64
// entries one of 32.
Bytes OffsetTable(const char* type, const std::vector<uint64_t>& offsets) {
  Bytes p;
  Put32(p, 0);  // version, flags
  Put32(p, uint32_t(offsets.size()));
  for (uint64_t o : offsets) {
    if (std::string(type) == "co64") Put64(p, o);
    else Put32(p, uint32_t(o));
  }
  return Atom(type, p);
}
// moov → trak → mdia → minf → stbl → table, with an mvhd-like filler first.
Bytes Moov(const Bytes& table) {
  // The table is the last child at its level, so it ends where moov ends; tests that damage a
  // table count back from the end of the bytes. One stco entry gives a moov of 108 bytes, two give
  // 112.
  Bytes stbl = Atom("stbl", Cat({Atom("stsz", Bytes(12, 0)), table}));
  Bytes trak = Atom("trak", Atom("mdia", Atom("minf", stbl)));
  return Atom("moov", Cat({Atom("mvhd", Bytes(20, 0)), trak}));
}

class FastStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") /
           ("faststart-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A folder left by a run that ended before TearDown could hold an old output and upset the
    // checks that no file exists.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    in_ = (dir_ / "in.mp4").string();
    out_ = (dir_ / "out.mp4").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Opening truncates, so one test can write several inputs in turn. The stream is flushed and
  // closed when f goes out of scope, before the function under test opens the file.
  void Write(const Bytes& b) {
    std::ofstream f(in_, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  }
  // A missing file reads as empty bytes, not as an error, so tests ask exists() where absence
  // matters.
  static Bytes Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
  }

  std::filesystem::path dir_;
  std::string in_, out_;
};

// These three are 16, 8 and 108 bytes long; the expected offsets are built from their sizes.
const Bytes kFtyp = Atom("ftyp", {'i', 's', 'o', 'm', 0, 0, 2, 0});
const Bytes kFree = Atom("free", {});
const Bytes kMdat = Atom("mdat", Bytes(100, 0xab));

TEST_F(FastStartTest, MovesIndexAfterFtypAndPatchesOffsets) {
  // The media bytes start at 16 + 8 + 8 = 32. Behind the 112-byte stco index the entries 32 and 82
  // must become 144 and 194; the co64 index has 120 bytes, which gives 152 and 202.
  const uint64_t mdatData = kFtyp.size() + kFree.size() + 8;
  for (const char* type : {"stco", "co64"}) {
    SCOPED_TRACE(type);
    const Bytes moov = Moov(OffsetTable(type, {mdatData, mdatData + 50}));
    Write(Cat({kFtyp, kFree, kMdat, moov}));
    ASSERT_EQ(0, FastStartRewrite(in_, out_));
    const Bytes out = Read(out_);
    EXPECT_EQ(out, Cat({kFtyp, Moov(OffsetTable(type, {mdatData + moov.size(),
                                                       mdatData + 50 + moov.size()})),
                        kFree, kMdat}));
  }
}

TEST_F(FastStartTest, MediaOfManyBufferfulsMovesWhole) {
  // Megabytes and a few bytes, each byte telling its place, so a lost, doubled or misplaced
  // piece shows.
  Bytes data(2621440 + 77);
  // The low byte of i * 7 repeats every 256 positions; i / 65536 shifts the pattern by one for
  // each further 64 KiB, so exchanged blocks differ too.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 65536);
  const Bytes mdat = Atom("mdat", data);
  const uint64_t mdatData = kFtyp.size() + 8;
  const Bytes moov = Moov(OffsetTable("stco", {mdatData}));
  Write(Cat({kFtyp, mdat, moov}));
  ASSERT_EQ(0, FastStartRewrite(in_, out_));
  EXPECT_EQ(Read(out_), Cat({kFtyp, Moov(OffsetTable("stco", {mdatData + moov.size()})), mdat}));
}

TEST_F(FastStartTest, FileWithoutFtypGetsIndexFirst) {
  // The payload of mdat starts at 8, and the 108-byte index pushes it to 116.
  const Bytes moov = Moov(OffsetTable("stco", {8}));
  Write(Cat({kMdat, moov}));
  ASSERT_EQ(0, FastStartRewrite(in_, out_));
  EXPECT_EQ(Read(out_), Cat({Moov(OffsetTable("stco", {8 + moov.size()})), kMdat}));
}

TEST_F(FastStartTest, SixtyFourBitAndToTheEndSizesAreWalked) {
  // A 64-bit mdat; an stbl whose size 0 means "to the end of its parent".
  const Bytes mdat = Atom64("mdat", Bytes(40, 1));
  // The media bytes start at 32, behind ftyp and the 16-byte mdat header; the 60-byte index makes
  // that 92.
  Bytes table = OffsetTable("stco", {kFtyp.size() + 16});
  Bytes stbl = Atom("stbl", table);
  stbl[0] = stbl[1] = stbl[2] = stbl[3] = 0;
  Bytes moov = Atom("moov", Atom("trak", Atom("mdia", Atom("minf", stbl))));
  Write(Cat({kFtyp, mdat, moov}));
  ASSERT_EQ(0, FastStartRewrite(in_, out_));
  const Bytes out = Read(out_);
  ASSERT_EQ(out.size(), kFtyp.size() + moov.size() + mdat.size());
  // The table's single entry sits in the last four bytes of the moov atom.
  EXPECT_EQ(Get32(out, kFtyp.size() + moov.size() - 4), kFtyp.size() + 16 + moov.size());
  // The 64-bit size stands 8 bytes into mdat and must arrive unchanged, as 56.
  EXPECT_EQ(Get64(out, kFtyp.size() + moov.size() + 8), mdat.size());
}

TEST_F(FastStartTest, AnIndexSizedToTheEndGetsItsSizeWhenMoved) {
  const Bytes moov = Moov(OffsetTable("stco", {kFtyp.size() + 8}));
  Bytes toTheEnd = moov;
  // Size 0 fits only the last atom. Kept in front of mdat it would take in the media as well, so
  // the moved index must carry its real size, 108.
  toTheEnd[0] = toTheEnd[1] = toTheEnd[2] = toTheEnd[3] = 0;
  Write(Cat({kFtyp, kMdat, toTheEnd}));
  ASSERT_EQ(0, FastStartRewrite(in_, out_));
  EXPECT_EQ(Read(out_), Cat({kFtyp, Moov(OffsetTable("stco", {kFtyp.size() + 8 + moov.size()})), kMdat}));
}

TEST_F(FastStartTest, AlreadyFastStartCreatesNothing) {
  const Bytes moov = Moov(OffsetTable("stco", {100}));
  Write(Cat({kFtyp, moov, kMdat}));
  EXPECT_EQ(0, FastStartRewrite(in_, out_));
  EXPECT_FALSE(std::filesystem::exists(out_));
  EXPECT_EQ(0, FastStartReplace(in_));
  EXPECT_EQ(Read(in_), Cat({kFtyp, moov, kMdat}));
  EXPECT_FALSE(std::filesystem::exists(in_ + "tmp"));
}

TEST_F(FastStartTest, RefusedFilesLeaveNoOutputAndTheOriginalUntouched) {
  const uint64_t data = kFtyp.size() + 8;
  // Twelve bytes from the end is the top byte of the count, ahead of two 4-byte entries, so the
  // count 2 becomes 0x03000002.
  Bytes shortStco = Moov(OffsetTable("stco", {data, data}));
  // Entry count says 1000 entries inside a table of two.
  shortStco[shortStco.size() - 12] = 0x03;
  // The one-entry table is the last 20 bytes, and its byte 3 is the low byte of its size, which
  // grows from 20 to 60.
  Bytes stcoTooLong = Moov(OffsetTable("stco", {data}));
  stcoTooLong[stcoTooLong.size() - 20 + 3] += 40;  // table size passes the end of stbl
  Bytes tinyMoov = Atom("moov", {});  // 8 bytes, no room for a child
  Bytes moovPastEnd = Moov(OffsetTable("stco", {data}));
  moovPastEnd[3] += 1;  // one byte longer than the file
  const Bytes cmov = Atom("moov", Atom("cmov", Bytes(16, 0)));
  // mdat that ends beyond 4 GiB - 100: the moved offset no longer fits 32 bits.
  const Bytes far = Moov(OffsetTable("stco", {0xffffffffu - 100}));
  // In the 4 GiB case the entry is 4294967195; the 108-byte index would make it 4294967303, 8
  // above the largest 32-bit value.
  struct Case {
    const char* name;
    Bytes file;
  } cases[] = {
      {"entry count past table", Cat({kFtyp, kMdat, shortStco})},
      {"table past stbl", Cat({kFtyp, kMdat, stcoTooLong})},
      {"moov too small", Cat({kFtyp, kMdat, tinyMoov})},
      {"moov past end of file", Cat({kFtyp, kMdat, moovPastEnd})},
      {"compressed index", Cat({kFtyp, kMdat, cmov})},
      {"offset passes 4 GiB", Cat({kFtyp, kMdat, far})},
      {"trailing bytes after moov", Cat({kFtyp, kMdat, Moov(OffsetTable("stco", {data})), Bytes(3, 0)})},
      {"atom size below its header", Cat({kFtyp, Bytes{0, 0, 0, 4, 'm', 'd', 'a', 't'}})},
      {"64-bit size past end", Cat({kFtyp, Atom64("mdat", {}), Bytes{0, 0, 0, 1, 'm', 'o', 'o', 'v', 0x7f, 0, 0, 0, 0, 0, 0, 0}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(c.file);
    EXPECT_EQ(-1, FastStartRewrite(in_, out_));
    EXPECT_FALSE(std::filesystem::exists(out_));
    EXPECT_EQ(-1, FastStartReplace(in_));
    EXPECT_EQ(Read(in_), c.file);
    EXPECT_FALSE(std::filesystem::exists(in_ + "tmp"));
  }
}

TEST_F(FastStartTest, BadArguments) {
  // This file could be rewritten, its index being last and its table empty, so each -1 below comes
  // from the arguments.
  Write(Cat({kFtyp, kMdat, Moov(OffsetTable("stco", {}))}));
  EXPECT_EQ(-1, FastStartRewrite("", out_));
  EXPECT_EQ(-1, FastStartRewrite(in_, ""));
  EXPECT_EQ(-1, FastStartRewrite(in_, in_));
  EXPECT_EQ(-1, FastStartRewrite((dir_ / "missing.mp4").string(), out_));
  EXPECT_EQ(-1, FastStartRewrite(in_, (dir_ / "no/such/folder.mp4").string()));
}

TEST_F(FastStartTest, ReplaceRenamesTheCopyOverTheOriginal) {
  const Bytes moov = Moov(OffsetTable("stco", {kFtyp.size() + 8}));
  Write(Cat({kFtyp, kMdat, moov}));
  // A stale copy from an earlier crash must not survive.
  std::ofstream(in_ + "tmp") << "stale";
  ASSERT_EQ(0, FastStartReplace(in_));
  EXPECT_EQ(Read(in_), Cat({kFtyp, Moov(OffsetTable("stco", {kFtyp.size() + 8 + moov.size()})), kMdat}));
  EXPECT_FALSE(std::filesystem::exists(in_ + "tmp"));
}

}  // namespace

TEST_F(FastStartTest, StepHookSeesTheWholeFileAndItsResultsAreDistinct) {
  const uint64_t mdatData = kFtyp.size() + 8;
  const Bytes moov = Moov(OffsetTable("stco", {mdatData}));
  const Bytes file = Cat({kFtyp, kMdat, moov});
  Write(file);
  std::vector<uint64_t> seen;
  // The total is 16 + 108 + 108 = 232 for the rewrite as well as the plain copy, since moving the
  // index adds no bytes.
  auto record = [&seen, &file](uint64_t copied, uint64_t total) {
    EXPECT_EQ(total, file.size());
    seen.push_back(copied);
    return true;
  };
  ASSERT_EQ(CopyResult::Written, FastStartRewriteWithSteps(in_, out_, record));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), file.size());

  // Stopped at the first step: no success, and no output is left.
  auto stop = [](uint64_t, uint64_t) { return false; };
  // The first run's output has to go, or the check after the stopped run would find it.
  std::filesystem::remove(out_);
  EXPECT_EQ(CopyResult::Stopped, FastStartRewriteWithSteps(in_, out_, stop));
  EXPECT_FALSE(std::filesystem::exists(out_));
  EXPECT_EQ(CopyResult::Stopped, CopyFileWithSteps(in_, out_, stop));
  EXPECT_FALSE(std::filesystem::exists(out_));

  // A plain copy is byte for byte and tells its last step with the whole size.
  seen.clear();
  ASSERT_EQ(CopyResult::Written, CopyFileWithSteps(in_, out_, record));
  EXPECT_EQ(Read(out_), file);
  EXPECT_EQ(seen.back(), file.size());

  // Already fast-start: nothing made.
  Write(Cat({kFtyp, moov, kMdat}));
  std::filesystem::remove(out_);
  EXPECT_EQ(CopyResult::AlreadyFastStart, FastStartRewriteWithSteps(in_, out_, record));
  EXPECT_FALSE(std::filesystem::exists(out_));
  // A copy onto its own input is refused, as is a missing input.
  EXPECT_EQ(CopyResult::Failed, CopyFileWithSteps(in_, in_, record));
  EXPECT_EQ(CopyResult::Failed, CopyFileWithSteps((dir_ / "none").string(), out_, record));
}

TEST_F(FastStartTest, AnOffsetPassingFourGibIsToldApart) {
  Write(Cat({kFtyp, kMdat, Moov(OffsetTable("stco", {0xFFFFFFF0u}))}));
  // An empty function is accepted as the hook. The entry 0xFFFFFFF0 has room for 15 more, while
  // the index adds 108.
  EXPECT_EQ(CopyResult::OffsetTooLarge, FastStartRewriteWithSteps(in_, out_, {}));
  EXPECT_FALSE(std::filesystem::exists(out_));
  // A broken table is a plain failure.
  Bytes broken = OffsetTable("stco", {1, 2});
  // Byte 15 is the low byte of the count, behind size, type and version: it claims 200 entries
  // where two are stored.
  broken[15] = 200;  // more entries than the atom holds
  Write(Cat({kFtyp, kMdat, Moov(broken)}));
  EXPECT_EQ(CopyResult::Failed, FastStartRewriteWithSteps(in_, out_, {}));
  EXPECT_FALSE(std::filesystem::exists(out_));
}
