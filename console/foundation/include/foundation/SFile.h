// A file opened by path with access and creation chosen by flag bits, read and written in blocks.
// Linux has no share modes: the sharing bits are accepted and have no effect, and an open file
// can be renamed or deleted by others. Every descriptor is close-on-exec.
#pragma once

#include <cstdint>
#include <string>

#include "platform/open_file.h"

// Flag bits of SFile::Open.
inline constexpr std::uint32_t kFileRead = 0x0;
inline constexpr std::uint32_t kFileWrite = 0x1;
inline constexpr std::uint32_t kFileReadWrite = 0x2;
inline constexpr std::uint32_t kFileShareRead = 0x20;
inline constexpr std::uint32_t kFileShareWrite = 0x30;
inline constexpr std::uint32_t kFileShareReadWrite = 0x40;
inline constexpr std::uint32_t kFileNoInherit = 0x80;    // always so here
inline constexpr std::uint32_t kFileCreate = 0x1000;     // create or truncate
inline constexpr std::uint32_t kFileNoTruncate = 0x2000; // with kFileCreate: create or keep
inline constexpr std::uint32_t kFileNoBuffering = 0x10000;  // accepted, no effect
inline constexpr std::uint32_t kFileWriteThrough = 0x20000;
inline constexpr std::uint32_t kFileRandomAccess = 0x40000;
inline constexpr std::uint32_t kFileSequentialScan = 0x80000;

// Origins of SFile::Seek.
inline constexpr int kSeekBegin = 0;
inline constexpr int kSeekCurrent = 1;
inline constexpr int kSeekEnd = 2;

struct SFileStatus {
  std::int64_t creationTime = 0;  // seconds since the epoch; 0 where the file system keeps none
  std::int64_t lastAccessTime = 0;
  std::int64_t lastWriteTime = 0;
  std::uint64_t size = 0;
  std::uint32_t attributes = 0;  // FILE_ATTRIBUTE_* of FileFind.h
  std::wstring fullName;
};

class SFile {
 public:
  SFile() = default;
  ~SFile();
  SFile(const SFile&) = delete;
  SFile& operator=(const SFile&) = delete;

  // Access by flags & 3 (0 read, 1 write, 2 both, 3 none), creation by kFileCreate and
  // kFileNoTruncate (without kFileCreate the file must exist). New files get mode 0644.
  bool Open(const std::wstring& path, std::uint32_t flags);

  std::uint32_t Read(void* buffer, std::uint32_t count);        // bytes read, 0 on failure
  void Write(const void* buffer, std::uint32_t count);          // failures are not reported
  std::uint64_t GetPosition() const;
  std::uint64_t Seek(std::uint32_t offsetLow, std::int32_t offsetHigh, int origin);
  void SetLength(std::uint64_t length);
  std::uint64_t GetLength() const;
  bool LockRange(std::uint32_t posLow, std::uint32_t posHigh, std::uint32_t countLow,
                 std::uint32_t countHigh);
  bool UnlockRange(std::uint32_t posLow, std::uint32_t posHigh, std::uint32_t countLow,
                   std::uint32_t countHigh);
  void Flush();
  void Close();

  void SetFilePath(const std::wstring& path) { name_ = path; }
  std::wstring GetFilePath() const { return name_; }
  std::wstring GetFileName() const;   // after the last "/"
  std::wstring GetFileTitle() const { return GetFileName(); }

  // False for a closed file.
  bool GetStatus(SFileStatus& status) const;

  bool IsOpen() const { return file_.IsOpen(); }

 private:
  platform::OpenFile file_;
  std::wstring name_;
};
