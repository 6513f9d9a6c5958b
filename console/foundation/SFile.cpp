/*
 * Offers file access with flag words and 64-bit values split into 32-bit halves, on top of the
 * platform file object file_. Open turns the flags into options through OptionsOf, and Join puts
 * split offsets and ranges together. The path is kept beside the file in name_, which serves
 * GetFileName and GetStatus. Opening again or destroying the object closes the current file first.
 */
#include "foundation/SFile.h"

#include "foundation/FileFind.h"
#include "platform/text.h"

namespace {

// Both halves are unsigned, so a low half with its top bit set does not spill into the high one.
// Join(0, 1) is 4294967296.
std::uint64_t Join(std::uint32_t low, std::uint32_t high) {
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

platform::OpenOptions OptionsOf(std::uint32_t flags) {
  platform::OpenOptions options;
  // The low two bits hold the access as a number, not as separate flags: 0 reads, 1 writes, 2 does
  // both.
  switch (flags & 3) {
    case 0: options.access = platform::FileAccess::Read; break;
    case 1: options.access = platform::FileAccess::Write; break;
    case 2: options.access = platform::FileAccess::ReadWrite; break;
    default: options.access = platform::FileAccess::None; break;  // neither readable nor writable
  }
  // Creation is ignored when no access is asked for. Without kFileNoTruncate an existing file is
  // emptied.
  if ((flags & kFileCreate) && options.access != platform::FileAccess::None) {
    options.creation = (flags & kFileNoTruncate) ? platform::FileCreation::CreateOrKeep
                                                 : platform::FileCreation::CreateOrTruncate;
  }
  if (options.access == platform::FileAccess::Read &&
      options.creation == platform::FileCreation::CreateOrTruncate) {
    options.access = platform::FileAccess::ReadWrite;  // truncating needs write
  }
  options.writeThrough = (flags & kFileWriteThrough) != 0;
  if (flags & kFileRandomAccess) options.pattern = platform::AccessPattern::Random;
  // Tested last, so sequential wins when both pattern flags are set.
  if (flags & kFileSequentialScan) options.pattern = platform::AccessPattern::Sequential;
  return options;
}

}  // namespace

SFile::~SFile() { Close(); }

bool SFile::Open(const std::wstring& path, std::uint32_t flags) {
  // Comes before the checks, so even a rejected path leaves the earlier file closed.
  Close();
  const std::string utf8 = platform::ToUtf8(path);
  if (utf8.empty() || utf8.size() >= platform::kMaxPathBytes) return false;
  // Set before the open, so the name stays available when the open itself fails.
  name_ = path;
  return file_.Open(utf8, OptionsOf(flags));
}

std::uint32_t SFile::Read(void* buffer, std::uint32_t count) {
  return static_cast<std::uint32_t>(file_.Read(buffer, count));
}

void SFile::Write(const void* buffer, std::uint32_t count) { file_.Write(buffer, count); }

std::uint64_t SFile::GetPosition() const { return file_.Position().value_or(0); }

// The two halves form one signed offset: low 0xFFFFFFFF with high -1 is -1, which from kSeekEnd
// means one byte before the end. An origin other than kSeekCurrent and kSeekEnd counts from the
// beginning.
std::uint64_t SFile::Seek(std::uint32_t offsetLow, std::int32_t offsetHigh, int origin) {
  const platform::SeekFrom from = origin == kSeekCurrent ? platform::SeekFrom::Current
                                  : origin == kSeekEnd   ? platform::SeekFrom::End
                                                         : platform::SeekFrom::Begin;
  const auto offset =
      static_cast<std::int64_t>(Join(offsetLow, static_cast<std::uint32_t>(offsetHigh)));
  const std::optional<std::uint64_t> pos = file_.Seek(offset, from);
  // After a failed seek the caller gets the current position, so success shows only by comparing
  // it with the one expected.
  return pos ? *pos : GetPosition();
}

void SFile::SetLength(std::uint64_t length) {
  if (!IsOpen()) return;
  // Moves the position to the new length too, so a write that follows continues at that point. The
  // length is split into halves because Seek takes it that way.
  Seek(static_cast<std::uint32_t>(length), static_cast<std::int32_t>(length >> 32), kSeekBegin);
  file_.Truncate(length);  // failures are not reported
}

std::uint64_t SFile::GetLength() const {
  const std::optional<platform::FileStatus> status = file_.Status();
  // 0 stands for an empty file as well as for a status that cannot be read.
  return status ? status->size : 0;
}

bool SFile::LockRange(std::uint32_t posLow, std::uint32_t posHigh, std::uint32_t countLow,
                      std::uint32_t countHigh) {
  return file_.LockRange(static_cast<std::int64_t>(Join(posLow, posHigh)),
                         static_cast<std::int64_t>(Join(countLow, countHigh)));
}

bool SFile::UnlockRange(std::uint32_t posLow, std::uint32_t posHigh, std::uint32_t countLow,
                        std::uint32_t countHigh) {
  return file_.UnlockRange(static_cast<std::int64_t>(Join(posLow, posHigh)),
                           static_cast<std::int64_t>(Join(countLow, countHigh)));
}

void SFile::Flush() { file_.Sync(); }

void SFile::Close() {
  file_.Close();
  name_.clear();
}

std::wstring SFile::GetFileName() const {
  const std::size_t slash = name_.rfind(L'/');
  // Just '/' separates here, so a backslash stays part of the name.
  return slash == std::wstring::npos ? name_ : name_.substr(slash + 1);
}

bool SFile::GetStatus(SFileStatus& status) const {
  // Clears values left from an earlier call; when the status query fails, the full name is the one
  // field filled in.
  status = SFileStatus{};
  status.fullName = name_;
  const std::optional<platform::FileStatus> file = file_.Status();
  if (!file) return false;
  // Not every file system records a birth time; 0 marks its absence.
  status.creationTime = file->birthSec.value_or(0);
  status.lastAccessTime = file->accessSec;
  status.lastWriteTime = file->modifiedSec;
  status.size = file->size;
  status.attributes = file->type == platform::EntryType::Folder ? FILE_ATTRIBUTE_DIRECTORY
                                                                : FILE_ATTRIBUTE_NORMAL;
  return true;
}
