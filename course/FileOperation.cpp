/*
 * Tests, copies and deletes folders and reports failure through the return value, with the path
 * concerned in failedPath_. Apart from IsExist, the operations clear that field when they start,
 * so it has to be read before the next call. Work stops at the first failure and what was done
 * until then is not undone.
 */
#include "course/FileOperation.h"

#include <glog/logging.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/files.h"
#include "platform/folder_handle.h"
#include "platform/text.h"

namespace fs = std::filesystem;

// Looks at the entry itself, so a link whose target is gone still exists. A false result proves
// absence only if certain is true; when access is denied, for example, both are false.
bool CFileOperation::IsExist(const std::wstring& path, bool& certain) const {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(fs::path(platform::ToUtf8(path)), ec);
  // A missing path can come with an error code set, so not_found is accepted as a sure answer as
  // well.
  certain = !ec || status.type() == fs::file_type::not_found;
  return !ec && fs::exists(status);
}

// Merges into an existing target: files of the same name are overwritten, others stay.
bool CFileOperation::CopyFolder(const std::wstring& source, const std::wstring& target) {
  failedPath_.clear();
  const fs::path from(platform::ToUtf8(source)), to(platform::ToUtf8(target));
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(to, ec))) {
    fs::create_directories(to, ec);
    if (ec) {
      failedPath_ = target;
      return false;
    }
  }
  for (const platform::DirEntry& entry : platform::ListFolder(from.string())) {
    const fs::path a = from / entry.name, b = to / entry.name;
    const fs::file_status status = fs::symlink_status(a, ec);
    if (fs::is_symlink(status)) {
      // Creating a link fails if the name is taken, so an earlier entry is removed first.
      fs::remove(b, ec);
      fs::copy_symlink(a, b, ec);
    } else if (fs::is_directory(status)) {
      // The nested call has already put the deepest failing path into failedPath_; it is passed up
      // unchanged.
      if (!CopyFolder(platform::FromUtf8(a.string()), platform::FromUtf8(b.string()))) return false;
      continue;
    } else {
      fs::copy_file(a, b, fs::copy_options::overwrite_existing, ec);
    }
    if (ec) {
      LOG(ERROR) << "cannot copy " << a << ": " << ec.message();
      failedPath_ = platform::FromUtf8(a.string());
      return false;
    }
  }
  return true;
}

// True means that the name is free again, either because the folder was removed or because its
// empty shell was renamed.
bool CFileOperation::DeleteFolder(const std::wstring& folder) {
  failedPath_.clear();
  const std::string path = platform::ToUtf8(folder);
  std::string failed;
  if (platform::RemoveTree(path, &failed)) return true;
  // Kept at once, because the calls below change errno and the log should give the original cause.
  const int error = errno;
  // Everything below went but the folder stayed: it goes out of the way under a free name.
  std::error_code ec;
  if (failed == path && fs::is_empty(path, ec)) {
    // Tries path_del, then path_del1 up to path_del999. Only a name already in use leads to the
    // next attempt.
    for (int n = 0; n < 1000; ++n) {
      const std::string aside = path + "_del" + (n ? std::to_string(n) : "");
      if (platform::RenameNoReplace(path, aside)) {
        LOG(WARNING) << "could not remove " << path << ", moved it to " << aside;
        return true;
      }
      if (errno != EEXIST && errno != ENOTEMPTY) break;
    }
  }
  LOG(ERROR) << "cannot delete " << failed << ": " << std::strerror(error);
  failedPath_ = platform::FromUtf8(failed);
  return false;
}

bool CFileOperation::DeleteFolderContents(const std::wstring& folder) {
  failedPath_.clear();
  const std::string path = platform::ToUtf8(folder);
  for (const platform::DirEntry& entry : platform::ListFolder(path)) {
    const std::string child = path + "/" + entry.name;
    // Preset for plain files, where fs::remove names no path; RemoveTree receives it to report an
    // entry deeper down.
    std::string failed = child;
    std::error_code ec;
    const bool gone = entry.type == platform::EntryType::Folder ? platform::RemoveTree(child, &failed)
                                                                 : fs::remove(child, ec);
    if (!gone) {
      failedPath_ = platform::FromUtf8(failed);
      return false;
    }
  }
  return true;
}

// Tries to open every regular file for reading and names the first that refuses. Links are
// skipped.
bool CFileOperation::IsFolderFree(const std::wstring& folder) {
  failedPath_.clear();
  std::error_code ec;
  const fs::path root(platform::ToUtf8(folder));
  if (!fs::is_directory(fs::symlink_status(root, ec))) {
    failedPath_ = folder;
    return false;
  }
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    std::ifstream file(it->path(), std::ios::binary);
    if (!file) {
      failedPath_ = platform::FromUtf8(it->path().string());
      return false;
    }
  }
  // Here the walk itself broke off, so no single file can be named.
  if (ec) failedPath_ = folder;
  return !ec;
}
