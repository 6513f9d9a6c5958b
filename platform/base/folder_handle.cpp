#include "platform/folder_handle.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace platform {

FolderHandle::~FolderHandle() {
  if (fd_ >= 0) close(fd_);
}

FolderHandle::FolderHandle(FolderHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FolderHandle FolderHandle::Open(const std::string& path, bool followLink) {
  return FolderHandle(open(path.empty() ? "." : path.c_str(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW)));
}

FolderHandle FolderHandle::OpenChild(const std::string& name) const {
  if (fd_ < 0) return {};
  return FolderHandle(openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

std::vector<DirEntry> FolderHandle::List() const {
  std::vector<DirEntry> entries;
  if (fd_ < 0) return entries;
  // fdopendir takes the descriptor over; give it a copy so this handle stays usable.
  const int copy = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return entries;
  DIR* dir = fdopendir(copy);
  if (!dir) {
    close(copy);
    return entries;
  }
  rewinddir(dir);  // the copy shares its position with earlier listings
  while (const dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    DirEntry entry;
    entry.name = e->d_name;
    struct stat st;
    if (fstatat(fd_, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      entry.type = S_ISREG(st.st_mode)   ? EntryType::File
                   : S_ISDIR(st.st_mode) ? EntryType::Folder
                   : S_ISLNK(st.st_mode) ? EntryType::Link
                                         : EntryType::Other;
      entry.size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
      entry.modifiedSec = st.st_mtim.tv_sec;
    }
    entries.push_back(std::move(entry));
  }
  closedir(dir);
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

bool FolderHandle::RemoveChild(const std::string& name) const {
  return fd_ >= 0 && unlinkat(fd_, name.c_str(), 0) == 0;
}

bool FolderHandle::RemoveChildFolder(const std::string& name) const {
  return fd_ >= 0 && unlinkat(fd_, name.c_str(), AT_REMOVEDIR) == 0;
}

namespace {

// The first failure of a deletion: where, and the errno it gave.
struct Failure {
  std::string path;
  int error = 0;
  bool Set(const std::string& at) {
    path = at;
    error = errno;
    return false;
  }
};

// One folder on the way down: its name in the folder above, who it is, and what of it is left.
struct Level {
  std::string name;
  dev_t device = 0;
  ino_t inode = 0;
  std::vector<DirEntry> left;  // not yet removed, the next one last
};

bool Identify(const FolderHandle& folder, Level& level) {
  struct stat st;
  if (fstat(folder.Descriptor(), &st) != 0) return false;
  level.device = st.st_dev;
  level.inode = st.st_ino;
  level.left = folder.List();
  std::reverse(level.left.begin(), level.left.end());
  return true;
}

// The path of `levels` below `path` (the first level is `path` itself), then `name`.
std::string PathOf(const std::string& path, const std::vector<Level>& levels, std::size_t count,
                   const std::string& name = {}) {
  const int error = errno;  // the failure's reason, read after this
  std::string joined = path;
  for (std::size_t i = 1; i < count; ++i) joined += "/" + levels[i].name;
  if (!name.empty()) joined += "/" + name;
  errno = error;
  return joined;
}

// Depth first with only the current folder open (the way back is through ".."), so any depth
// fits in a fixed number of descriptors; the levels above are kept as names and identities,
// and paths are only made for a failure report.
bool RemoveContents(FolderHandle current, const std::string& path, Failure& failure) {
  std::vector<Level> levels(1);
  if (!Identify(current, levels[0])) return failure.Set(path);
  while (true) {
    const std::size_t depth = levels.size();
    if (levels.back().left.empty()) {
      if (depth == 1) return true;
      const Level& above = levels[depth - 2];
      FolderHandle parent = current.OpenChild("..");
      struct stat st;
      if (!parent.IsOpen() || fstat(parent.Descriptor(), &st) != 0)
        return failure.Set(PathOf(path, levels, depth - 1));
      if (st.st_dev != above.device || st.st_ino != above.inode) {
        errno = ESTALE;  // moved elsewhere while we were below it: go no further
        return failure.Set(PathOf(path, levels, depth));
      }
      current = std::move(parent);
      if (!current.RemoveChildFolder(levels.back().name)) return failure.Set(PathOf(path, levels, depth));
      levels.pop_back();
      continue;
    }
    const DirEntry entry = std::move(levels.back().left.back());
    levels.back().left.pop_back();
    if (entry.type == EntryType::Folder) {
      FolderHandle child = current.OpenChild(entry.name);
      if (child.IsOpen()) {
        Level below;
        below.name = entry.name;
        if (!Identify(child, below)) return failure.Set(PathOf(path, levels, depth, entry.name));
        levels.push_back(std::move(below));
        current = std::move(child);
        continue;
      }
      // Swapped for a link or a file since the listing: removed below as what it is now.
      if (errno != ELOOP && errno != ENOTDIR) return failure.Set(PathOf(path, levels, depth, entry.name));
    }
    if (!current.RemoveChild(entry.name)) return failure.Set(PathOf(path, levels, depth, entry.name));
  }
}

bool RemovePath(const std::string& path, Failure& failure) {
  struct stat st;
  if (path.empty()) {
    errno = ENOENT;
    return failure.Set(path);
  }
  if (lstat(path.c_str(), &st) != 0) return failure.Set(path);
  if (S_ISLNK(st.st_mode)) return unlink(path.c_str()) == 0 || failure.Set(path);
  FolderHandle handle = FolderHandle::Open(path, /*followLink=*/false);
  if (!handle.IsOpen()) return failure.Set(path);
  if (!RemoveContents(std::move(handle), path, failure)) return false;
  return rmdir(path.c_str()) == 0 || failure.Set(path);
}

}  // namespace

bool RemoveTree(const std::string& path, std::string* failedPath) {
  Failure failure;
  if (RemovePath(path, failure)) return true;
  if (failedPath) *failedPath = failure.path;
  errno = failure.error;
  return false;
}

}  // namespace platform
