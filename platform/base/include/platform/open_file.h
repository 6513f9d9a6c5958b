// A file opened by path and then used through its descriptor (close-on-exec), and the two
// steps that make or remove one file as a whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_status.h"

namespace platform {

class FolderHandle;

enum class FileAccess { Read, Write, ReadWrite, None };  // None: for its status only
// ignored with None; CreateNew fails (EEXIST) when anything, a link too, is at the path
enum class FileCreation { MustExist, CreateOrTruncate, CreateOrKeep, CreateNew };
enum class AccessPattern { Normal, Random, Sequential };                // a hint to the cache
enum class SeekFrom { Begin, Current, End };

struct OpenOptions {
  FileAccess access = FileAccess::Read;
  FileCreation creation = FileCreation::MustExist;
  AccessPattern pattern = AccessPattern::Normal;
  bool noFollow = false;      // a link at the path is refused
  bool writeThrough = false;  // each write reaches the disk before it returns
  bool nonBlocking = false;   // the open never waits (a FIFO without a writer)
  unsigned mode = 0644;       // of a file created
};

class OpenFile {
 public:
  OpenFile() = default;
  ~OpenFile() { Close(); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  // Closes what was open first. False, errno set, when the file cannot be opened.
  bool Open(const std::string& path, const OpenOptions& options);
  // Opens `relativePath` below `folder` so that it can never name anything outside it: an
  // absolute path, a ".." above the folder and a link leading out fail with EXDEV (links that
  // stay inside are followed). With FileCreation other than MustExist it may create the file.
  bool OpenBeneath(const FolderHandle& folder, const std::string& relativePath,
                   const OpenOptions& options);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  // For the calls that work on a descriptor directly (sending a file to a socket).
  int Descriptor() const { return fd_; }

  // Both go on until `count` bytes, the end of the file or an error; they give the bytes done.
  std::size_t Read(void* buffer, std::size_t count);
  std::size_t Write(const void* buffer, std::size_t count);

  std::optional<std::uint64_t> Position() const;
  std::optional<std::uint64_t> Seek(std::int64_t offset, SeekFrom from);  // the new position
  bool Truncate(std::uint64_t length);
  // Removes `length` bytes at `offset`, moving what follows down and shrinking the file, without
  // copying data (both multiples of BlockSize()). False (errno set) where the file system
  // cannot: EOPNOTSUPP, or EINVAL for a range it will not take.
  bool CollapseRange(std::uint64_t offset, std::uint64_t length);
  // Starts writing the range's dirty pages to the disk without waiting, so a later Sync has
  // less left to wait for. A hint: nothing is promised about durability.
  void StartWriteBack(std::uint64_t offset, std::uint64_t length);
  // The file system's block size; nothing (errno set) when it cannot be read.
  std::optional<std::uint64_t> BlockSize() const;
  std::optional<FileStatus> Status() const;
  bool Sync();
  // The data and the size only (no other metadata); callable while another thread writes.
  bool SyncData() const;

  // At `offset`, leaving the position alone; the bytes done, as Read and Write.
  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count) const;
  std::size_t WriteAt(std::uint64_t offset, const void* buffer, std::size_t count);

  // Exclusive advisory lock of a byte range, taken without waiting. It belongs to this open
  // file (not to the process), so two OpenFiles of one process exclude each other too.
  bool LockRange(std::int64_t start, std::int64_t length);
  bool UnlockRange(std::int64_t start, std::int64_t length);

 private:
  bool Adopt(int fd, const OpenOptions& options);  // takes an opened descriptor (or -1)
  friend bool CopyFileRange(const OpenFile&, std::uint64_t, OpenFile&, std::uint64_t, std::uint64_t);
  int fd_ = -1;
};

// Makes `path` (mode 0600) holding `data` so that it appears whole or not at all: written to
// a temporary file beside it, flushed, then linked into place. False with errno EEXIST when
// `path` exists already (what is there stays), with another errno on other failures.
bool CreateFileOnce(const std::string& path, std::string_view data);

// Removes a file or a link (the link itself), never a folder. False, errno set, on failure.
bool RemoveFile(const std::string& path);

// Copies `count` bytes at `fromOffset` of `from` to `toOffset` of `to` inside the kernel
// (copy_file_range: no pass through our memory, shared blocks where the file system can),
// falling back to reads and writes where it cannot. False, errno set, unless all were copied.
bool CopyFileRange(const OpenFile& from, std::uint64_t fromOffset, OpenFile& to,
                   std::uint64_t toOffset, std::uint64_t count);

// Makes the folder's entries (a file created, renamed or removed in it) durable.
bool SyncFolder(const std::string& folder);

}  // namespace platform
