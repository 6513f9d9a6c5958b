// Recursive deletion of a folder tree. Symbolic links inside the tree are removed as links:
// the deletion never follows one and never leaves the folder it was given.
#pragma once

#include <string>

class CFileOperation {
 public:
  // Deletes `folder` (no trailing "/") and everything below it. A `folder` that is itself a
  // link is removed as a link. On failure the entries not yet reached stay, and
  // GetFailedPath names the entry that could not be deleted.
  bool DeleteFolder(const std::wstring& folder);

  const std::wstring& GetFailedPath() const { return failedPath_; }

 private:
  std::wstring failedPath_;
};
