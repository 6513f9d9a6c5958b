#include "SFile.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "FileFind.h"
#include "platform/text.h"

namespace {

std::uint64_t Join(std::uint32_t low, std::uint32_t high) {
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

}  // namespace

SFile::~SFile() { Close(); }

bool SFile::Open(const std::wstring& path, std::uint32_t flags) {
  Close();
  const std::string utf8 = platform::ToUtf8(path);
  if (utf8.empty() || utf8.size() >= PATH_MAX) return false;
  name_ = path;

  int access;
  switch (flags & 3) {
    case 0: access = O_RDONLY; break;
    case 1: access = O_WRONLY; break;
    case 2: access = O_RDWR; break;
    default: access = O_PATH; break;  // opened, but neither readable nor writable
  }
  int creation = 0;
  if (flags & kFileCreate) creation = (flags & kFileNoTruncate) ? O_CREAT : O_CREAT | O_TRUNC;
  if (access == O_PATH) creation = 0;
  if (access == O_RDONLY && (creation & O_TRUNC)) access = O_RDWR;  // truncating needs write
  const int sync = (flags & kFileWriteThrough) ? O_DSYNC : 0;

  const int fd = open(utf8.c_str(), access | creation | sync | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  if (flags & kFileRandomAccess) posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
  if (flags & kFileSequentialScan) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  fd_ = fd;
  return true;
}

std::uint32_t SFile::Read(void* buffer, std::uint32_t count) {
  if (count == 0 || fd_ < 0) return 0;
  std::uint32_t done = 0;
  while (done < count) {
    const ssize_t n = read(fd_, static_cast<char*>(buffer) + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::uint32_t>(n);
  }
  return done;
}

void SFile::Write(const void* buffer, std::uint32_t count) {
  std::uint32_t done = 0;
  while (fd_ >= 0 && done < count) {
    const ssize_t n = write(fd_, static_cast<const char*>(buffer) + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::uint32_t>(n);
  }
}

std::uint64_t SFile::GetPosition() const {
  const off_t pos = fd_ >= 0 ? lseek(fd_, 0, SEEK_CUR) : -1;
  return pos < 0 ? 0 : static_cast<std::uint64_t>(pos);
}

std::uint64_t SFile::Seek(std::uint32_t offsetLow, std::int32_t offsetHigh, int origin) {
  const int whence = origin == kSeekCurrent ? SEEK_CUR : origin == kSeekEnd ? SEEK_END : SEEK_SET;
  const auto offset = static_cast<off_t>(
      Join(offsetLow, static_cast<std::uint32_t>(offsetHigh)));
  const off_t pos = fd_ >= 0 ? lseek(fd_, offset, whence) : -1;
  return pos < 0 ? GetPosition() : static_cast<std::uint64_t>(pos);
}

void SFile::SetLength(std::uint64_t length) {
  if (fd_ < 0) return;
  Seek(static_cast<std::uint32_t>(length), static_cast<std::int32_t>(length >> 32), kSeekBegin);
  [[maybe_unused]] const int unreported = ftruncate(fd_, static_cast<off_t>(length));
}

std::uint64_t SFile::GetLength() const {
  struct stat st;
  if (fd_ < 0 || fstat(fd_, &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

bool SFile::Lock(std::uint32_t posLow, std::uint32_t posHigh, std::uint32_t countLow,
                 std::uint32_t countHigh, short type) {
  if (fd_ < 0) return false;
  // Locks of the open file itself (not of the process), so two SFile objects exclude each other.
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(Join(posLow, posHigh));
  lock.l_len = static_cast<off_t>(Join(countLow, countHigh));
  return fcntl(fd_, F_OFD_SETLK, &lock) == 0;
}

bool SFile::LockRange(std::uint32_t posLow, std::uint32_t posHigh, std::uint32_t countLow,
                      std::uint32_t countHigh) {
  return Lock(posLow, posHigh, countLow, countHigh, F_WRLCK);
}

bool SFile::UnlockRange(std::uint32_t posLow, std::uint32_t posHigh, std::uint32_t countLow,
                        std::uint32_t countHigh) {
  return Lock(posLow, posHigh, countLow, countHigh, F_UNLCK);
}

void SFile::Flush() {
  if (fd_ >= 0) fsync(fd_);
}

void SFile::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  name_.clear();
}

std::wstring SFile::GetFileName() const {
  const std::size_t slash = name_.rfind(L'/');
  return slash == std::wstring::npos ? name_ : name_.substr(slash + 1);
}

bool SFile::GetStatus(SFileStatus& status) const {
  status = SFileStatus{};
  status.fullName = name_;
  struct statx sx;
  if (fd_ < 0 ||
      statx(fd_, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
    return false;
  }
  if (sx.stx_mask & STATX_BTIME) status.creationTime = sx.stx_btime.tv_sec;
  status.lastAccessTime = sx.stx_atime.tv_sec;
  status.lastWriteTime = sx.stx_mtime.tv_sec;
  status.size = sx.stx_size;
  status.attributes = S_ISDIR(sx.stx_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
  return true;
}
