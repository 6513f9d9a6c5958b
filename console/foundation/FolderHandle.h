// A folder opened by descriptor. Walks, sizes and deletes go from one open folder to the next
// by name, never following a symbolic link, so they stay inside the folder they were given even
// when an entry is swapped for a link while they run.
#pragma once

#include <string>
#include <vector>

#include "platform/files.h"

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

  // Opens the sub-folder `name`; not open when it is a link or no folder.
  FolderHandle OpenChild(const std::string& name) const;

  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }

  // The entries except "." and "..", sorted by name; links are reported, not followed.
  std::vector<platform::DirEntry> List() const;

 private:
  explicit FolderHandle(int fd) : fd_(fd) {}
  int fd_ = -1;
};
