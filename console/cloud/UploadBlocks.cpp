/*
 * Cuts an open file into hashed blocks, then streams single blocks back from the same handle.
 * Hashing leaves the handle at the end of the file, so each cursor seeks to its own block first.
 * Cursors on one handle share its position, so one must be finished before the next is built.
 */
#include "UploadBlocks.h"

#include <algorithm>

#include "course/QZUtils.h"

HashResult MakeTaskFileHashToVec(std::FILE* file, FileBlocks& out,
                                 const std::function<bool()>& stopping) {
  out = FileBlocks{};
  std::vector<unsigned char> buffer(kUploadBlockSize);
  std::vector<unsigned char> joined;
  // The end-of-file test comes before each read, so a length that is a multiple of the block
  // size gives a last block of 0 bytes.
  while (!std::feof(file)) {
    if (stopping && stopping()) return HashResult::Stopped;
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file);
    if (std::ferror(file)) return HashResult::ReadError;
    UploadBlock block;
    block.index = static_cast<int>(out.blocks.size());
    // Widened before multiplying, so offsets past 4 GiB don't wrap; block 3 starts at 1572864.
    block.offset = static_cast<std::uint64_t>(block.index) * kUploadBlockSize;
    block.size = static_cast<std::uint32_t>(got);
    GetSha1(buffer.data(), block.size, block.digest.data());
    joined.insert(joined.end(), block.digest.begin(), block.digest.end());
    out.size += got;
    out.blocks.push_back(block);
  }
  GetSha1(joined.data(), static_cast<std::uint32_t>(joined.size()), out.hash.data());
  return HashResult::Done;
}

UploadBlockCursor::UploadBlockCursor(const UploadBlock& block, std::FILE* file,
                                     PartReaderHost& host)
    : block_(block), file_(file), host_(host) {
  // A failed seek surfaces only at the first read, which then returns false.
  positioned_ = file_ && fseeko(file_, static_cast<off_t>(block_.offset), SEEK_SET) == 0;
}

bool readUploadPart(UploadBlockCursor& cursor, char* buffer, std::size_t wanted,
                    std::size_t& filled) {
  filled = 0;
  if (cursor.host_.Stopping() || !cursor.positioned_) return false;
  const std::size_t remaining = cursor.block_.size - cursor.readInBlock_;
  // Success with nothing filled marks the end of the body; an empty block gets here at once.
  if (remaining == 0 || wanted == 0) return true;
  // The cap at `remaining` keeps the read out of the next block.
  filled = std::fread(buffer, 1, std::min(wanted, remaining), cursor.file_);
  cursor.readInBlock_ += static_cast<std::uint32_t>(filled);
  cursor.host_.ReportProgress(filled);
  return filled > 0;
}
