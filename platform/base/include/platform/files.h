// File primitives the programs' own files are built on.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Writes `data` to a temporary file in the same folder, flushes it and renames it over `path`,
// so a reader sees the old or the new file, never a part. False (and logged) on any failure;
// the old file is then untouched.
bool WriteFileAtomic(const std::string& path, std::string_view data, unsigned mode = 0644);

// Makes `to` a copy of `from` with `mode` unless it already is one: the same size, mode and
// modification time (to the nanosecond), which the copy takes from `from`. The copy is made in
// the kernel beside `to` and renamed over it, so a program that has `to` mapped keeps the old
// file. False (and logged) on failure; `to` is then untouched.
bool UpdateCopy(const std::string& from, const std::string& to, unsigned mode = 0644);

// Flushes a stdio stream and its file down to the disk, for a file that is about to replace
// another by rename. False (errno set) on failure.
bool SyncToDisk(std::FILE* file);

// The whole file, or nothing when it cannot be read.
std::optional<std::string> ReadFile(const std::string& path);

// Copies a file that failed to parse to "<path>.broken-<YYYYmmdd-HHMMSS>" before anything is
// written over it. Returns the copy's path, or empty when the copy failed.
std::string CopyAsideBroken(const std::string& path);

enum class EntryType { File, Folder, Link, Other };

struct DirEntry {
  std::string name;
  EntryType type = EntryType::Other;  // of the entry itself: links are not followed
  std::uint64_t size = 0;
  std::int64_t modifiedSec = 0;
};

// The entries of a folder except "." and "..", sorted by name (byte order).
// Empty when the folder cannot be read.
std::vector<DirEntry> ListFolder(const std::string& folder);

// Swaps two folders of one file system in one step (renameat2 with RENAME_EXCHANGE): each path
// names the other's folder afterwards, and no moment exists at which either is missing. Both
// must be real folders, not links. False (errno set, nothing changed) on failure.
bool ExchangeFolders(const std::string& a, const std::string& b);

// Writes all of `data` to the descriptor `fd`, going on after EINTR and short writes; false on
// an error (errno says which). For platform modules that hold a descriptor.
bool WriteAll(int fd, std::string_view data);

// Renames `from` to `to` unless `to` exists (checked and renamed in one step, so a folder made
// meanwhile is never replaced). False, errno set (EEXIST when `to` exists), on failure.
bool RenameNoReplace(const std::string& from, const std::string& to);

}  // namespace platform
