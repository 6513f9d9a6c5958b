/*
 * Owns one folder descriptor and lists or opens what lies below it. Open starts from a path, and
 * OpenChild steps down from the held descriptor by name, so a walk does not resolve the full path
 * again. A failed open yields a handle with a negative descriptor, on which OpenChild returns
 * another closed handle and List returns nothing.
 */
#include "FolderHandle.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

FolderHandle::~FolderHandle() {
  if (fd_ >= 0) close(fd_);
}

// The source is left with -1, so its destructor does not close the descriptor that moved here.
FolderHandle::FolderHandle(FolderHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far must be closed before it is overwritten, or it would leak.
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

std::vector<platform::DirEntry> FolderHandle::List() const {
  std::vector<platform::DirEntry> entries;
  if (fd_ < 0) return entries;
  // fdopendir takes the descriptor over; give it a copy so this handle stays usable.
  const int copy = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return entries;
  DIR* dir = fdopendir(copy);
  if (!dir) {
    // A failed fdopendir has not taken the copy over, so it is closed here; after success closedir
    // does that.
    close(copy);
    return entries;
  }
  rewinddir(dir);  // the copy shares its position with earlier listings
  while (const dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    platform::DirEntry entry;
    entry.name = e->d_name;
    struct stat st;
    // An entry that vanishes between readdir and this call is still listed, with the default type,
    // size and time.
    if (fstatat(fd_, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      entry.type = S_ISREG(st.st_mode)   ? platform::EntryType::File
                   : S_ISDIR(st.st_mode) ? platform::EntryType::Folder
                   : S_ISLNK(st.st_mode) ? platform::EntryType::Link
                                         : platform::EntryType::Other;
      entry.size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
      entry.modifiedSec = st.st_mtim.tv_sec;
    }
    entries.push_back(std::move(entry));
  }
  closedir(dir);
  // readdir gives no fixed order. The comparison is by bytes, so "Z" comes before "a".
  std::sort(entries.begin(), entries.end(),
            [](const platform::DirEntry& a, const platform::DirEntry& b) { return a.name < b.name; });
  return entries;
}
