/*
 * Turns one statx call into the platform's own FileStatus, on which the path lookup and the file
 * and folder tests are built; a failed call gives an empty optional, so a path that cannot be
 * examined is neither file nor folder.
 */
#include "platform/file_status.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>

#include "stat_at.h"

namespace platform {

static_assert(kMaxPathBytes == PATH_MAX);

std::optional<FileStatus> StatAt(int folderFd, const char* path, int flags) {
  struct statx sx;
  if (statx(folderFd, path, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return {};
  FileStatus status;
  status.type = S_ISREG(sx.stx_mode)   ? EntryType::File
                : S_ISDIR(sx.stx_mode) ? EntryType::Folder
                : S_ISLNK(sx.stx_mode) ? EntryType::Link
                                       : EntryType::Other;
  status.size = sx.stx_size;
  status.inode = sx.stx_ino;
  status.accessSec = sx.stx_atime.tv_sec;
  status.modifiedSec = sx.stx_mtime.tv_sec;
  // Not every file system records a creation time; the returned mask tells whether this one did,
  // and without it birthSec keeps its default.
  if (sx.stx_mask & STATX_BTIME) status.birthSec = sx.stx_btime.tv_sec;
  return status;
}

std::optional<FileStatus> StatPath(const std::string& path, bool followLink) {
  return StatAt(AT_FDCWD, path.c_str(), followLink ? 0 : AT_SYMLINK_NOFOLLOW);
}

bool IsFile(const std::string& path) {
  const std::optional<FileStatus> status = StatPath(path);
  return status && status->type == EntryType::File;
}

bool IsFolder(const std::string& path) {
  const std::optional<FileStatus> status = StatPath(path);
  return status && status->type == EntryType::Folder;
}

}  // namespace platform
