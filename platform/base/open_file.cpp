/*
 * Wraps one Linux descriptor for positioned, sequential and locked file work, and adds helpers
 * that create, copy, remove and sync by path. Both ways of opening turn the options into flags and
 * hand the result to Adopt, which stores it in fd_, the one piece of state that the methods share.
 * A negative fd_ means closed, and the methods then report failure or do nothing instead of
 * passing it to the system. Read, Write and Seek move the shared file position; ReadAt, WriteAt
 * and CopyFileRange carry their own offsets and leave it alone.
 */
#include "platform/open_file.h"

#include "platform/files.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/folder_handle.h"
#include "stat_at.h"

namespace platform {
namespace {

int OpenFlags(const OpenOptions& options) {
  int flags = O_CLOEXEC | (options.noFollow ? O_NOFOLLOW : 0) |
              (options.nonBlocking ? O_NONBLOCK : 0);
  switch (options.access) {
    case FileAccess::Read: flags |= O_RDONLY; break;
    case FileAccess::Write: flags |= O_WRONLY; break;
    case FileAccess::ReadWrite: flags |= O_RDWR; break;
    // Returning here skips creation and writeThrough, so CreateOrTruncate combined with None
    // neither creates nor empties a file. The descriptor only names the file: Status works on it,
    // reads and writes fail.
    case FileAccess::None: return flags | O_PATH;  // the system ignores the rest
  }
  switch (options.creation) {
    case FileCreation::MustExist: break;
    case FileCreation::CreateOrTruncate: flags |= O_CREAT | O_TRUNC; break;
    case FileCreation::CreateOrKeep: flags |= O_CREAT; break;
    // O_EXCL makes an existing name fail with EEXIST, even when that name is a dangling symbolic
    // link.
    case FileCreation::CreateNew: flags |= O_CREAT | O_EXCL; break;
  }
  if (options.writeThrough) flags |= O_DSYNC;
  return flags;
}

}  // namespace

bool OpenFile::Open(const std::string& path, const OpenOptions& options) {
  // Adopt overwrites fd_ without closing it, so the old descriptor must go first. A failed open
  // therefore leaves the object closed, not on its former file.
  Close();
  return Adopt(open(path.c_str(), OpenFlags(options), options.mode), options);
}

// Resolves the path below the folder's descriptor, so renaming the folder meanwhile does not lead
// the open elsewhere. On failure the object is closed and errno tells why.
bool OpenFile::OpenBeneath(const FolderHandle& folder, const std::string& relativePath,
                           const OpenOptions& options) {
  Close();
  if (!folder.IsOpen()) {
    errno = EBADF;
    return false;
  }
  open_how how{};
  how.flags = static_cast<std::uint64_t>(OpenFlags(options));
  // The system refuses a mode without O_CREAT.
  how.mode = (how.flags & (O_CREAT | O_TMPFILE)) ? options.mode : 0;
  // An absolute path, a ".." that climbs above the folder or a symbolic link leading out fails
  // with EXDEV. Links that stay inside are still followed unless noFollow forbids it for the last
  // component.
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  // EAGAIN: a rename raced the ".." check; a few tries, then the caller gets the error.
  long fd = -1;
  for (int attempt = 0; attempt < 8; ++attempt) {
    fd = syscall(SYS_openat2, folder.Descriptor(), relativePath.c_str(), &how, sizeof how);
    if (fd >= 0 || (errno != EAGAIN && errno != EINTR)) break;
  }
  return Adopt(static_cast<int>(fd), options);
}

bool OpenFile::Adopt(int fd, const OpenOptions& options) {
  if (fd < 0) return false;
  // The access pattern is a hint: posix_fadvise returns its error instead of setting errno, and a
  // refusal does not fail the open.
  if (options.pattern == AccessPattern::Random) posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
  if (options.pattern == AccessPattern::Sequential) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  fd_ = fd;
  return true;
}

void OpenFile::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

// Repeats short reads until the buffer is full. A smaller result means end of file or an error,
// and the count alone does not tell which; bytes read before an error are still counted.
std::size_t OpenFile::Read(void* buffer, std::size_t count) {
  std::size_t done = 0;
  while (fd_ >= 0 && done < count) {
    const ssize_t n = read(fd_, static_cast<char*>(buffer) + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::size_t OpenFile::Write(const void* buffer, std::size_t count) {
  std::size_t done = 0;
  while (fd_ >= 0 && done < count) {
    const ssize_t n = write(fd_, static_cast<const char*>(buffer) + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// Empty for a closed file and for descriptors without a position, such as pipes.
std::optional<std::uint64_t> OpenFile::Position() const {
  const off_t pos = fd_ >= 0 ? lseek(fd_, 0, SEEK_CUR) : -1;
  if (pos < 0) return {};
  return static_cast<std::uint64_t>(pos);
}

// The offset may be negative for Current and End. The result is counted from the start of the
// file: -10 from the End of a 100-byte file gives 90.
std::optional<std::uint64_t> OpenFile::Seek(std::int64_t offset, SeekFrom from) {
  const int whence = from == SeekFrom::Current ? SEEK_CUR : from == SeekFrom::End ? SEEK_END
                                                                                  : SEEK_SET;
  const off_t pos = fd_ >= 0 ? lseek(fd_, static_cast<off_t>(offset), whence) : -1;
  if (pos < 0) return {};
  return static_cast<std::uint64_t>(pos);
}

bool OpenFile::Truncate(std::uint64_t length) {
  return fd_ >= 0 && ftruncate(fd_, static_cast<off_t>(length)) == 0;
}

// Cuts the bytes out and moves the tail forward: collapsing 4096 bytes at offset 0 of a 12288-byte
// file leaves 8192. It needs a file system that supports this, offset and length in whole blocks,
// and a range that ends before the end of the file.
bool OpenFile::CollapseRange(std::uint64_t offset, std::uint64_t length) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  return fallocate(fd_, FALLOC_FL_COLLAPSE_RANGE, static_cast<off_t>(offset), static_cast<off_t>(length)) == 0;
}

// Starts writing dirty pages out and promises no durability; Sync or SyncData is still needed for
// that. A length of 0 reaches to the end of the file.
void OpenFile::StartWriteBack(std::uint64_t offset, std::uint64_t length) {
  if (fd_ >= 0) sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
}

std::optional<std::uint64_t> OpenFile::BlockSize() const {
  struct statvfs info {};
  if (fd_ < 0 || fstatvfs(fd_, &info) != 0) return {};
  return info.f_bsize;
}

std::optional<FileStatus> OpenFile::Status() const {
  if (fd_ < 0) return {};
  // With an empty path, AT_EMPTY_PATH asks about the descriptor itself, so a renamed or unlinked
  // file still answers.
  return StatAt(fd_, "", AT_EMPTY_PATH);
}

bool OpenFile::Sync() { return fd_ >= 0 && fsync(fd_) == 0; }

// Unlike Sync, this may leave out metadata that reading the data back does not need, such as the
// modification time; a changed size is still written.
bool OpenFile::SyncData() const { return fd_ >= 0 && fdatasync(fd_) == 0; }

std::size_t OpenFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t count) const {
  std::size_t done = 0;
  while (fd_ >= 0 && done < count) {
    const ssize_t n = pread(fd_, static_cast<char*>(buffer) + done, count - done,
                            static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// Each round adds what is done to the offset: if 30 of 50 bytes at offset 100 were written, the
// next call writes 20 at 130.
std::size_t OpenFile::WriteAt(std::uint64_t offset, const void* buffer, std::size_t count) {
  std::size_t done = 0;
  while (fd_ >= 0 && done < count) {
    const ssize_t n = pwrite(fd_, static_cast<const char*>(buffer) + done, count - done,
                             static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

namespace {

// Open-file-description locks belong to the open file, not the process, so two separate opens in
// one process conflict, and closing an unrelated descriptor of the same file drops nothing. The
// call does not wait: a conflict returns false. A length of 0 covers everything from start on.
bool SetLock(int fd, std::int64_t start, std::int64_t length, short type) {
  if (fd < 0) return false;
  // Zeroing matters: the kernel refuses these lock commands unless l_pid is 0.
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(start);
  lock.l_len = static_cast<off_t>(length);
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

}  // namespace

bool OpenFile::LockRange(std::int64_t start, std::int64_t length) {
  return SetLock(fd_, start, length, F_WRLCK);
}

bool OpenFile::UnlockRange(std::int64_t start, std::int64_t length) {
  return SetLock(fd_, start, length, F_UNLCK);
}

// Writes and syncs a temporary file beside the target, then links it to the final name, so a
// reader never meets a half-written file. If the name exists, the result is false with errno
// EEXIST.
bool CreateFileOnce(const std::string& path, std::string_view data) {
  std::string tmp = path + ".new-XXXXXX";
  const int fd = mkostemp(tmp.data(), O_CLOEXEC);  // O_EXCL, mode 0600
  if (fd < 0) return false;
  const bool written = WriteAll(fd, data) && fsync(fd) == 0;
  // Kept because close and unlink below may change errno before the caller reads it.
  int error = errno;
  close(fd);
  // link, unlike rename, never replaces a file that is there already.
  const bool linked = written && link(tmp.c_str(), path.c_str()) == 0;
  if (written && !linked) error = errno;
  unlink(tmp.c_str());
  errno = error;
  return linked;
}

bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

bool CopyFileRange(const OpenFile& from, std::uint64_t fromOffset, OpenFile& to,
                   std::uint64_t toOffset, std::uint64_t count) {
  if (from.fd_ < 0 || to.fd_ < 0) {
    errno = EBADF;
    return false;
  }
  auto in = static_cast<off_t>(fromOffset);
  auto out = static_cast<off_t>(toOffset);
  while (count > 0) {
    const ssize_t n = copy_file_range(from.fd_, &in, to.fd_, &out, count, 0);
    if (n < 0 && errno == EINTR) continue;
    // These errors mean that the kernel cannot do this copy, so the loop below takes over. in, out
    // and count already reflect what was copied, and it resumes there.
    if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) break;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;  // the source ended early
      return false;
    }
    count -= static_cast<std::uint64_t>(n);
  }
  // Where the kernel cannot copy between these files: through one buffer.
  std::vector<char> buffer(count > 0 ? std::min<std::uint64_t>(count, 8 << 20) : 0);
  // Steps are at most 8 MiB: 20 MiB left goes as 8, 8 and 4. A failure leaves the steps already
  // written in the target.
  while (count > 0) {
    const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(count, buffer.size()));
    if (from.ReadAt(static_cast<std::uint64_t>(in), buffer.data(), step) != step) {
      if (errno == 0) errno = EIO;
      return false;
    }
    if (to.WriteAt(static_cast<std::uint64_t>(out), buffer.data(), step) != step) return false;
    in += static_cast<off_t>(step);
    out += static_cast<off_t>(step);
    count -= step;
  }
  return true;
}

// A file's own fsync need not save its directory entry; syncing the folder makes a created,
// renamed or removed name durable. An empty folder name means the current one.
bool SyncFolder(const std::string& folder) {
  const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  const int error = errno;
  close(fd);
  errno = error;
  return ok;
}

}  // namespace platform
