// Folder operations of the console and the editors: existence, a recursive copy, a recursive
// delete that never follows a link, and the test that every file of a tree can be opened.
#pragma once

#include <string>

class CFileOperation {
 public:
  // Whether `path` exists (a link counts as itself). `certain` is false when the answer is not
  // sure (the path could not be examined for another reason than its absence).
  bool IsExist(const std::wstring& path, bool& certain) const;

  // Copies the tree `source` into `target` (made when missing), overwriting files of the same
  // name and keeping the target's others. Links are copied as links, never followed. False at
  // the first failure; what was copied stays.
  bool CopyFolder(const std::wstring& source, const std::wstring& target);

  // Deletes `folder` (no trailing "/") and everything below it. A `folder` that is itself a
  // link is removed as a link. When everything below is gone but the folder itself will not
  // go, it is renamed to a free "<folder>_del…" name and counts as deleted. On failure the
  // entries not yet reached stay, and GetFailedPath names the entry that could not be deleted.
  bool DeleteFolder(const std::wstring& folder);
  // Deletes what `folder` holds and keeps the folder.
  bool DeleteFolderContents(const std::wstring& folder);

  // True when every file of the tree can be opened for reading now. There are no mandatory
  // locks here, so this answers only for files that cannot be read at all; the first one
  // becomes the failed path.
  bool IsFolderFree(const std::wstring& folder);

  const std::wstring& GetFailedPath() const { return failedPath_; }

 private:
  std::wstring failedPath_;
};
