// A folder opened by descriptor. Walks, sizes and deletes go from one open folder to the next
// by name, never following a symbolic link, so they stay inside the folder they were given even
// when an entry is swapped for a link while they run.
#pragma once

#include <string>
#include <vector>

#include "platform/files.h"

namespace platform {

class FolderHandle {
 public:
  FolderHandle() = default;
  ~FolderHandle();
  FolderHandle(FolderHandle&& other) noexcept;
  FolderHandle& operator=(FolderHandle&& other) noexcept;
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;

  // Opens the folder at `path` ("" is the current folder). A link given here is followed
  // unless `followLink` is false.
  static FolderHandle Open(const std::string& path, bool followLink = true);

  // Opens the sub-folder `name`; not open when it is a link or no folder (errno ELOOP or
  // ENOTDIR: Linux gives ENOTDIR for a link too).
  FolderHandle OpenChild(const std::string& name) const;

  bool IsOpen() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }

  // The entries except "." and "..", sorted by name; links are reported, not followed.
  std::vector<DirEntry> List() const;

  // Remove the entry `name`: a file or a link (the link itself) / an empty folder.
  // False, errno set, on failure.
  bool RemoveChild(const std::string& name) const;
  bool RemoveChildFolder(const std::string& name) const;

 private:
  explicit FolderHandle(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Deletes the folder `path` (no trailing "/") and everything below it, going by FolderHandle;
// a `path` that is itself a link is removed as a link. On failure the entries not yet reached
// stay, `*failedPath` names the entry that could not be deleted and errno says why.
bool RemoveTree(const std::string& path, std::string* failedPath);

}  // namespace platform
