/*
 * Deletes a folder tree and, on failure, logs the entry that stopped it and keeps its path in
 * failedPath_ until the next call.
 */
#include "foundation/FileOperation.h"

#include <glog/logging.h>

#include <cerrno>
#include <cstring>

#include "platform/folder_handle.h"
#include "platform/text.h"

bool CFileOperation::DeleteFolder(const std::wstring& folder) {
  failedPath_.clear();
  std::string failed;
  if (platform::RemoveTree(platform::ToUtf8(folder), &failed)) return true;
  LOG(ERROR) << "cannot delete " << failed << ": " << std::strerror(errno);
  failedPath_ = platform::FromUtf8(failed);
  return false;
}
