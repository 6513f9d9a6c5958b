// A file cut into blocks for the cloud upload: every block's SHA-1, the file hash (the SHA-1 of
// the joined block digests) that the service knows a content by, and the part reader that
// streams one block into its part request.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

inline constexpr std::uint32_t kUploadBlockSize = 524288;

using Sha1Digest = std::array<unsigned char, 20>;

struct UploadBlock {
  std::uint64_t offset = 0;  // index × kUploadBlockSize
  int index = 0;             // sent as the part index
  Sha1Digest digest{};
  std::uint32_t size = 0;  // kUploadBlockSize; less for the last block, 0 for a trailing empty one
};

struct FileBlocks {
  std::vector<UploadBlock> blocks;
  Sha1Digest hash{};
  std::uint64_t size = 0;
};

enum class HashResult { Done, Stopped, ReadError };

// Reads `file` from its start position to its end in blocks through one reusable buffer. A
// file whose length is a whole multiple of the block size (an empty one too) ends with a block
// of 0 bytes, which counts in the hash and is sent as a part of its own, as the service expects.
// `stopping` is asked before every block; a read error spoils the hash and is reported.
HashResult MakeTaskFileHashToVec(std::FILE* file, FileBlocks& out,
                                 const std::function<bool()>& stopping = {});

// What a part reader asks of the upload it serves.
class PartReaderHost {
 public:
  virtual bool Stopping() const = 0;
  virtual void ReportProgress(std::uint64_t bytes) = 0;

 protected:
  ~PartReaderHost() = default;
};

// The body of one part request: the bytes of one block, read from the open file (not owned) in
// the pieces the transfer asks for, so no block is ever held in memory.
class UploadBlockCursor {
 public:
  // Positions the file at the block's offset (64-bit).
  UploadBlockCursor(const UploadBlock& block, std::FILE* file, PartReaderHost& host);

 private:
  friend bool readUploadPart(UploadBlockCursor& cursor, char* buffer, std::size_t wanted,
                             std::size_t& filled);

  const UploadBlock& block_;
  std::FILE* file_;
  PartReaderHost& host_;
  bool positioned_ = false;
  std::uint32_t readInBlock_ = 0;
};

// The read callback of a part request: fills up to `wanted` bytes (none once the block is used
// up) and reports them as progress. False aborts the transfer: a stop was asked for, or the file
// ended or failed before the block did.
bool readUploadPart(UploadBlockCursor& cursor, char* buffer, std::size_t wanted,
                    std::size_t& filled);
