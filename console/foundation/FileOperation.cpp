#include "FileOperation.h"

#include <fcntl.h>
#include <glog/logging.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "FolderHandle.h"
#include "platform/text.h"

bool CFileOperation::Fail(const std::string& path) {
  LOG(ERROR) << "cannot delete " << path << ": " << std::strerror(errno);
  failedPath_ = platform::FromUtf8(path);
  return false;
}

bool CFileOperation::DeleteFolder(const std::wstring& folder) {
  failedPath_.clear();
  const std::string path = platform::ToUtf8(folder);
  struct stat st;
  if (path.empty() || lstat(path.c_str(), &st) != 0) return Fail(path);
  if (S_ISLNK(st.st_mode)) return unlink(path.c_str()) == 0 || Fail(path);
  const FolderHandle handle = FolderHandle::Open(path, /*followLink=*/false);
  if (!handle.IsOpen()) return Fail(path);
  if (!DeleteContents(handle, path)) return false;
  return rmdir(path.c_str()) == 0 || Fail(path);
}

bool CFileOperation::DeleteContents(const FolderHandle& folder, const std::string& path) {
  for (const platform::DirEntry& entry : folder.List()) {
    const std::string entryPath = path + "/" + entry.name;
    if (entry.type == platform::EntryType::Folder) {
      const FolderHandle child = folder.OpenChild(entry.name);
      if (child.IsOpen()) {
        if (!DeleteContents(child, entryPath)) return false;
        if (unlinkat(folder.Fd(), entry.name.c_str(), AT_REMOVEDIR) != 0) return Fail(entryPath);
        continue;
      }
      // Swapped for a link or a file since the listing: removed below as what it is now.
      if (errno != ELOOP && errno != ENOTDIR) return Fail(entryPath);
    }
    if (unlinkat(folder.Fd(), entry.name.c_str(), 0) != 0) return Fail(entryPath);
  }
  return true;
}
