// Base64, the block hash of a file and the part reader, without network.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Base64.h"
#include "TestFolder.h"
#include "UploadBlocks.h"

namespace fs = std::filesystem;

namespace {

// A SHA-1 digest has 20 bytes, so this gives 28 characters: 6 groups of three bytes make 24, and
// the last 2 bytes make three more and one "=". The expected hashes below are written in that
// form.
std::string FileHashText(const FileBlocks& blocks) {
  return Base64Encode(blocks.hash.data(), blocks.hash.size());
}

// The stream is a temporary that closes at the end of the statement, so the bytes are on file
// before a test opens the path again. The parent folder must exist, since a stream creates none.
void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Bytes that differ from block to block and within one.
std::string Pattern(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  // i * 31 alone repeats every 256 bytes, and a block is a multiple of 256 long, so all full
  // blocks would be equal. i / 4099 adds a slow shift: at the start of the second block it is
  // 524288 / 4099 = 127, so a block read from the wrong place shows.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + seed + i / 4099) & 0xFF);
  return bytes;
}

// The reader asks this host whether to go on and tells it the bytes handed over. The sum runs on
// across cursors, so a test with several of them sets it back to 0 for each.
struct Host : PartReaderHost {
  bool Stopping() const override { return stop; }
  void ReportProgress(std::uint64_t bytes) override { reported += bytes; }
  bool stop = false;
  std::uint64_t reported = 0;
};

TEST(Base64, EncodesWithPaddingInTheStandardAlphabet) {
  // The lengths 0 to 4 cover each remainder by three. The bytes fb ff bf split into the values 62,
  // 63, 62, 63, the last two letters of the alphabet, where the URL-safe variant would give
  // "-_-_".
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"\xfb\xff\xbf", "+/+/"},
      {std::string(20, '\0'), "AAAAAAAAAAAAAAAAAAAAAAAAAAA="},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(Base64Encode(bytes.data(), bytes.size()), text) << text;
  }
}

TEST(Base64, DecodesUpToTheFirstCharacterOutsideTheAlphabet) {
  const std::pair<std::string, std::string> cases[] = {
      {"Zm9vYg==", "foob"},
      {"Zm9v YWJj", "foo"},   // a blank ends the text
      {"Zm9vYm", "foob"},     // 6 characters: 4 bytes
      {"Zm9vY", "foo"},       // 5 characters: the single leftover gives nothing
      {"Zm8=Zm9v", "fo"},     // "=" ends it
      {"+/+/", "\xfb\xff\xbf"},
      {"", ""},
  };
  for (const auto& [text, bytes] : cases) EXPECT_EQ(Base64Decode(text), bytes) << text;

  // Every byte value takes the round trip, zero and those above 127 included. 256 is 85 * 3 + 1,
  // so the text also ends in "==".
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_EQ(Base64Decode(Base64Encode(all.data(), all.size())), all);
}

TEST(FileHash, BlocksAndHashOfTheServiceRule) {
  const fs::path folder = FreshTestFolder("hash-");
  // A file has size / 524288 + 1 blocks: an empty file still has one block of size 0, and a file
  // that fills its last block exactly gets an empty one after it. One byte more turns that empty
  // block into a block of 1.
  const struct {
    std::size_t size;
    std::vector<std::uint32_t> blockSizes;
    const char* hash;  // the digests the service computes for zero bytes
  } cases[] = {
      {0, {0}, "vhvewKp0tNyweZQ+cFKAlsyphfg="},
      {524288, {524288, 0}, "GYwpSkv5RFpQaVAnNssXA3CdjEk="},
      {524289, {524288, 1}, "mWTBwlme2ctkG6iu5yfxNO2Kzpw="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const fs::path file = folder / ("zeros-" + std::to_string(c.size));
    WriteFile(file, std::string(c.size, '\0'));
    std::FILE* stream = std::fopen(file.c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    FileBlocks blocks;
    EXPECT_EQ(MakeTaskFileHashToVec(stream, blocks), HashResult::Done);
    // The hash function leaves the stream open; closing it stays with the caller.
    std::fclose(stream);
    EXPECT_EQ(FileHashText(blocks), c.hash);
    EXPECT_EQ(blocks.size, c.size);
    std::vector<std::uint32_t> sizes;
    for (std::size_t i = 0; i < blocks.blocks.size(); ++i) {
      sizes.push_back(blocks.blocks[i].size);
      EXPECT_EQ(blocks.blocks[i].index, static_cast<int>(i));
      EXPECT_EQ(blocks.blocks[i].offset, i * kUploadBlockSize);
    }
    EXPECT_EQ(sizes, c.blockSizes);
  }
}

TEST(FileHash, EachBlockDigestIsTheSha1OfItsBytes) {
  const fs::path file = FreshTestFolder("hash-") / "pattern";
  // Two full blocks and a tail of 777 bytes, each with different content, so swapped blocks or a
  // wrong tail length change a digest.
  const std::string bytes = Pattern(kUploadBlockSize * 2 + 777, 5);
  WriteFile(file, bytes);
  std::FILE* stream = std::fopen(file.c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  FileBlocks blocks;
  ASSERT_EQ(MakeTaskFileHashToVec(stream, blocks), HashResult::Done);
  std::fclose(stream);
  ASSERT_EQ(blocks.blocks.size(), 3u);
  // The file hash is not the SHA-1 of the file's bytes but of the raw block digests joined in
  // order, here 3 * 20 = 60 bytes.
  std::string joined;
  for (const UploadBlock& block : blocks.blocks) {
    unsigned char digest[20];
    unsigned int length = 0;
    const std::string piece = bytes.substr(block.offset, block.size);
    EVP_Digest(piece.data(), piece.size(), digest, &length, EVP_sha1(), nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(digest), 20),
              std::string(reinterpret_cast<const char*>(block.digest.data()), 20));
    joined.append(reinterpret_cast<const char*>(block.digest.data()), 20);
  }
  unsigned char whole[20];
  unsigned int length = 0;
  EVP_Digest(joined.data(), joined.size(), whole, &length, EVP_sha1(), nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(whole), 20),
            std::string(reinterpret_cast<const char*>(blocks.hash.data()), 20));
}

TEST(FileHash, AReadErrorOrAStopIsNoHash) {
  // A folder opens as a stream but cannot be read: its hash must not pass for an empty file's.
  const fs::path folder = FreshTestFolder("hash-");
  std::FILE* stream = std::fopen(folder.c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  FileBlocks blocks;
  EXPECT_EQ(MakeTaskFileHashToVec(stream, blocks), HashResult::ReadError);
  std::fclose(stream);

  WriteFile(folder / "f", std::string(kUploadBlockSize * 3, 'x'));
  stream = std::fopen((folder / "f").c_str(), "rb");
  int asked = 0;
  // The callback says no the first time and yes the second, so the run ends with one of the three
  // blocks read and must not report a hash.
  EXPECT_EQ(MakeTaskFileHashToVec(stream, blocks, [&] { return ++asked > 1; }),
            HashResult::Stopped);
  std::fclose(stream);
  EXPECT_EQ(asked, 2) << "asked before each block";
}

class PartReader : public ::testing::Test {
 protected:
  // Reads a whole part the way a transfer does, `ask` bytes at a time.
  std::vector<std::string> ReadPart(UploadBlockCursor& cursor, std::size_t ask, bool* aborted) {
    std::vector<std::string> pieces;
    std::string buffer(ask, '\0');
    for (;;) {
      // The preset is not 0, so the loop sees the end of the part only if the reader itself writes
      // 0.
      std::size_t filled = 123;
      // False means the transfer must be aborted, true with 0 bytes means the part is complete.
      // The flag is only ever set here, so callers start it at false; the pieces read before the
      // abort are still returned.
      if (!readUploadPart(cursor, buffer.data(), ask, filled)) {
        *aborted = true;
        return pieces;
      }
      if (filled == 0) return pieces;
      pieces.push_back(buffer.substr(0, filled));
    }
  }
  Host host_;
};

TEST_F(PartReader, GivesTheBlocksBytesInThePiecesAsked) {
  const fs::path file = FreshTestFolder("part-") / "f";
  const std::string bytes = Pattern(kUploadBlockSize * 2 + 10, 9);
  WriteFile(file, bytes);
  std::FILE* stream = std::fopen(file.c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  // A block is given as offset, index, digest and size; the digest stays empty since these checks
  // don't compare it. The piece counts are the size over the request, rounded up: 524288 / 16384 =
  // 32, 10 bytes make 1, and an empty block makes 0.
  const struct {
    UploadBlock block;
    std::size_t ask;
    std::size_t pieces;
  } cases[] = {
      {{kUploadBlockSize, 1, {}, kUploadBlockSize}, 16384, 32},
      {{kUploadBlockSize * 2, 2, {}, 10}, 16384, 1},
      {{kUploadBlockSize * 2 + 10, 3, {}, 0}, 16384, 0},  // a trailing empty block
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.block.index);
    host_.reported = 0;
    // The cursors share one stream. The first case starts at block 1 while the stream stands at 0,
    // so the bytes match only if the reader goes to the block's offset.
    UploadBlockCursor cursor(c.block, stream, host_);
    bool aborted = false;
    const std::vector<std::string> pieces = ReadPart(cursor, c.ask, &aborted);
    EXPECT_FALSE(aborted);
    ASSERT_EQ(pieces.size(), c.pieces);
    std::string joined;
    for (const std::string& piece : pieces) {
      EXPECT_LE(piece.size(), c.ask);
      joined += piece;
    }
    EXPECT_EQ(joined, bytes.substr(c.block.offset, c.block.size));
    EXPECT_EQ(host_.reported, c.block.size);
  }
  std::fclose(stream);
}

TEST_F(PartReader, AStopOrAFileShorterThanTheBlockAbortsTheTransfer) {
  const fs::path file = FreshTestFolder("part-") / "f";
  WriteFile(file, std::string(1000, 'a'));
  std::FILE* stream = std::fopen(file.c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  const UploadBlock block{0, 0, {}, kUploadBlockSize};  // the file shrank since it was hashed

  UploadBlockCursor shrunk(block, stream, host_);
  bool aborted = false;
  // The bytes that are there come as one piece; the next read finds the file at its end with the
  // block unfinished, which must be an abort and not a short part.
  EXPECT_EQ(ReadPart(shrunk, 16384, &aborted).size(), 1u);
  EXPECT_TRUE(aborted);

  // The stop is set before the first read, so not even the bytes the file does have are handed
  // over.
  host_.stop = true;
  UploadBlockCursor stopped(block, stream, host_);
  aborted = false;
  EXPECT_TRUE(ReadPart(stopped, 16384, &aborted).empty());
  EXPECT_TRUE(aborted);
  std::fclose(stream);
}

TEST_F(PartReader, ABlockPastTwoGibibytesIsReadFromItsOwnPlace) {
  const fs::path file = FreshTestFolder("part-") / "sparse";
  // Rounded down to a block boundary, which 5 GiB already is: block 10240. Cut to 32 bits the
  // offset would become 1 GiB, inside the hole before the marker, and the read would give zeros.
  const std::uint64_t offset = (std::uint64_t{5} << 30) / kUploadBlockSize * kUploadBlockSize;
  const std::string marker = Pattern(4096, 77);
  {
    std::ofstream out(file, std::ios::binary);
    // Seeking past the end and writing there leaves a hole, so on file systems with sparse files
    // the test needs little disk space.
    out.seekp(static_cast<std::streamoff>(offset));
    out << marker;
  }
  std::FILE* stream = std::fopen(file.c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  const UploadBlock block{offset, static_cast<int>(offset / kUploadBlockSize), {}, 4096};
  UploadBlockCursor cursor(block, stream, host_);
  bool aborted = false;
  // The request is larger than the block, so the single piece is bounded by the block's 4096
  // bytes.
  const std::vector<std::string> pieces = ReadPart(cursor, 65536, &aborted);
  EXPECT_FALSE(aborted);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0], marker);
  std::fclose(stream);
}

}  // namespace
