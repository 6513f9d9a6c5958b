// The one conversion from the system's status record to FileStatus (private to this library).
#pragma once

#include <optional>

#include "platform/file_status.h"

namespace platform {

// statx of `path` relative to the folder descriptor `folderFd` with the AT_* `flags`
// (AT_EMPTY_PATH with "" for a descriptor itself); nothing, errno set, on failure.
std::optional<FileStatus> StatAt(int folderFd, const char* path, int flags);

}  // namespace platform
