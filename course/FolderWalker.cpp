/*
 * Walks a folder tree depth first, one entry per call of Next and each folder before its contents.
 * The stack levels_ stands in for recursion: a level holds an open folder, its entries and the
 * index of the next one. Descending is put off until the following call, so the caller can see a
 * folder first and then decide.
 */
#include "course/FolderWalker.h"

#include "platform/text.h"

CFolderWalker::CFolderWalker(const std::wstring& root) {
  std::wstring path = root;
  if (!path.empty() && path.back() != L'/') path += L'/';
  Push(platform::FolderHandle::Open(platform::ToUtf8(root)), std::move(path));
}

void CFolderWalker::Push(platform::FolderHandle folder, std::wstring path) {
  Level level;
  // The listing has to come before the handle is moved away.
  level.entries = folder.List();
  level.folder = std::move(folder);
  level.path = std::move(path);
  levels_.push_back(std::move(level));
}

const platform::DirEntry* CFolderWalker::Current() const {
  if (firstCall_ || levels_.empty()) return nullptr;
  const Level& top = levels_.back();
  // next is already one past the entry handed out last.
  return top.next > 0 ? &top.entries[top.next - 1] : nullptr;
}

bool CFolderWalker::Next(std::wstring& path, bool* isFolder, bool descend) {
  if (firstCall_) {
    firstCall_ = false;
  } else if (descend) {
    if (const platform::DirEntry* current = Current();
        current && current->type == platform::EntryType::Folder) {
      const Level& top = levels_.back();
      // A folder that cannot be opened (or became a link meanwhile) yields nothing.
      Push(top.folder.OpenChild(current->name),
           top.path + platform::FromUtf8(current->name) + L'/');
    }
  }
  // Empty or finished folders are dropped here, and the walk resumes in the parent.
  while (!levels_.empty() && levels_.back().next >= levels_.back().entries.size()) {
    levels_.pop_back();
  }
  if (levels_.empty()) return false;
  Level& top = levels_.back();
  const platform::DirEntry& entry = top.entries[top.next++];
  path = top.path + platform::FromUtf8(entry.name);
  if (isFolder) *isFolder = entry.type == platform::EntryType::Folder;
  return true;
}
