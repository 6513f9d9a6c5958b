// What the file system says about one path: type, size and times, with or without following
// a link at the path itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/files.h"

namespace platform {

// Paths of this many bytes or more are refused by the system (PATH_MAX).
inline constexpr std::size_t kMaxPathBytes = 4096;

struct FileStatus {
  EntryType type = EntryType::Other;
  std::uint64_t size = 0;  // as the file system reports it, whatever the type
  std::uint64_t inode = 0;  // tells one folder from another of the same name later
  std::int64_t accessSec = 0;
  std::int64_t modifiedSec = 0;
  std::optional<std::int64_t> birthSec;  // only where the file system keeps one
};

// The status of `path`, of the link itself when `followLink` is false; nothing (errno set)
// when it cannot be read.
std::optional<FileStatus> StatPath(const std::string& path, bool followLink = true);

// Whether `path` is a regular file / a folder, after following links.
bool IsFile(const std::string& path);
bool IsFolder(const std::string& path);

}  // namespace platform
