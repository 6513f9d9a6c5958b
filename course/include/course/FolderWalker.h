// Depth-first walk over a folder tree, one full path at a time. Folders come before their
// contents, entries of a folder in name order. Symbolic links are returned as entries but never
// followed, so the walk never leaves the folder it was given.
#pragma once

#include <string>
#include <vector>

#include "platform/folder_handle.h"

class CFolderWalker {
 public:
  // `root` without or with a trailing "/"; "" walks the current folder with bare names.
  explicit CFolderWalker(const std::wstring& root);

  // The next entry's full path. When `descend` is true and the entry returned last was a
  // folder, its contents come next. False when no entry is left.
  bool Next(std::wstring& path, bool* isFolder, bool descend);

  // The entry returned last (type and size of the entry itself); null before the first one.
  const platform::DirEntry* Current() const;

 private:
  struct Level {
    platform::FolderHandle folder;
    std::wstring path;  // ends with "/" unless it is ""
    std::vector<platform::DirEntry> entries;
    std::size_t next = 0;
  };
  void Push(platform::FolderHandle folder, std::wstring path);

  std::vector<Level> levels_;  // innermost last
  bool firstCall_ = true;
};
