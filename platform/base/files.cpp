/*
 * Reads, replaces, copies and swaps whole files and folders so that a reader of the target path
 * meets either the old content or the new one. WriteFileAtomic and UpdateCopy share
 * ReplaceByTemporary and differ only in how they fill the temporary file. CopyAsideBroken combines
 * ReadFile and WriteFileAtomic. Failures come back as false or an empty result, some of them
 * logged here and others left to the caller.
 */
#include "platform/files.h"

#include "platform/folder_handle.h"
#include "platform/open_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <glog/logging.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <ctime>

namespace platform {
namespace {

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing counts as failure; going on would loop forever. Short writes are
    // normal and continue with the rest.
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

namespace {

// Fills a temporary file beside `path` through `fill(fd, temporaryPath)`, flushes it and
// renames it over `path`.
template <class Fill>
bool ReplaceByTemporary(const std::string& path, unsigned mode, Fill fill) {
  // The temporary file lies in the same folder because rename cannot cross file systems. mkostemp
  // replaces the X characters in the string itself, so tmp holds the real name afterwards.
  std::string tmp = path + ".tmp-XXXXXX";
  const int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) {
    LOG(ERROR) << "cannot write " << path << ": " << std::strerror(errno);
    return false;
  }
  // mkostemp creates the file with mode 0600, so the wanted mode is set explicitly and is not cut
  // by the umask. The data is flushed before the rename; otherwise a crash could leave the new
  // name with incomplete content.
  const bool ok = fchmod(fd, mode) == 0 && fill(fd, tmp) && fsync(fd) == 0;
  const int err = errno;
  // close stands first in the condition so the descriptor is closed on failure too. It may change
  // errno, which is why the earlier reason was saved.
  if (close(fd) != 0 || !ok) {
    LOG(ERROR) << "cannot write " << path << ": " << std::strerror(ok ? errno : err);
    unlink(tmp.c_str());
    return false;
  }
  if (rename(tmp.c_str(), path.c_str()) != 0) {
    LOG(ERROR) << "cannot replace " << path << ": " << std::strerror(errno);
    unlink(tmp.c_str());
    return false;
  }
  // Make the rename itself durable.
  const int dirFd = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The new content is already in place here, so a failure to open or flush the folder does not
  // turn the result into false.
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
  return true;
}

}  // namespace

bool WriteFileAtomic(const std::string& path, std::string_view data, unsigned mode) {
  return ReplaceByTemporary(path, mode,
                            [data](int fd, const std::string&) { return WriteAll(fd, data); });
}

bool UpdateCopy(const std::string& from, const std::string& to, unsigned mode) {
  OpenFile in;
  struct stat source {};
  if (!in.Open(from, OpenOptions{}) || fstat(in.Descriptor(), &source) != 0 ||
      !S_ISREG(source.st_mode)) {
    LOG(ERROR) << "cannot copy " << from << ": "
               << (in.IsOpen() ? "not a file" : std::strerror(errno));
    return false;
  }
  struct stat copy {};
  // The copy counts as current by mode, size and modification time to the nanosecond; contents are
  // not compared. A changed mode alone is enough for a new copy.
  const bool current = stat(to.c_str(), &copy) == 0 && S_ISREG(copy.st_mode) &&
                       (copy.st_mode & 07777) == mode && copy.st_size == source.st_size &&
                       copy.st_mtim.tv_sec == source.st_mtim.tv_sec &&
                       copy.st_mtim.tv_nsec == source.st_mtim.tv_nsec;
  return current || ReplaceByTemporary(to, mode, [&](int fd, const std::string& tmp) {
    OpenFile out;
    const timespec times[2] = {source.st_atim, source.st_mtim};
    // The times are set after the copying, since writing would move the modification time.
    // Carrying over the source's time is what lets the next call find the copy current.
    return out.Open(tmp, OpenOptions{FileAccess::Write}) &&
           CopyFileRange(in, 0, out, 0, static_cast<std::uint64_t>(source.st_size)) &&
           futimens(fd, times) == 0;
  });
}

bool SyncToDisk(std::FILE* file) {
  // fflush hands the stdio buffer to the kernel first; fsync alone would miss what is still in it.
  return std::fflush(file) == 0 && fsync(fileno(file)) == 0;
}

std::optional<std::string> ReadFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  return out;
}

std::string CopyAsideBroken(const std::string& path) {
  const auto content = ReadFile(path);
  if (!content) return {};
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  std::string target = path + ".broken-" + stamp;
  // Two failures in one second must not overwrite the first copy.
  for (int n = 1; access(target.c_str(), F_OK) == 0; ++n) {
    // The suffix goes after the time stamp, first "-1", then "-2", until a free name is found.
    target = path + ".broken-" + stamp + "-" + std::to_string(n);
  }
  if (!WriteFileAtomic(target, *content, 0600)) return {};
  LOG(WARNING) << "kept the unreadable file " << path << " as " << target;
  return target;
}

std::vector<DirEntry> ListFolder(const std::string& folder) {
  return FolderHandle::Open(folder).List();
}

bool ExchangeFolders(const std::string& a, const std::string& b) {
  for (const std::string* path : {&a, &b}) {
    struct stat st {};
    // lstat does not follow links, so a link to a folder is refused with ENOTDIR and not swapped.
    if (lstat(path->c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
      errno = ENOTDIR;
      return false;
    }
  }
  if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) {
    LOG(ERROR) << "cannot swap " << a << " and " << b << ": " << std::strerror(errno);
    return false;
  }
  return true;
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  // An existing target makes the call fail with EEXIST in the kernel, without a gap between check
  // and rename. Nothing is logged; errno is left for the caller.
  return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

}  // namespace platform
