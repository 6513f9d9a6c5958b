// Enumeration of one folder's entries by a wildcard pattern ("*" and "?", ASCII letters
// matched without regard to case, as the programs' patterns expect). "*.*" matches every
// name, with or without a dot. Entries come in name order after "." and "..", as Linux
// lists them too. Links are reported as links, never followed.
//
// Calling order: FindFile; while the last result is true: result = FindNextFile, then read
// the entry found with the getters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"

// Attribute bits of an entry, as MatchesMask takes them.
inline constexpr std::uint32_t FILE_ATTRIBUTE_HIDDEN = 0x2;      // name begins with "."
inline constexpr std::uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr std::uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;     // a regular file
inline constexpr std::uint32_t FILE_ATTRIBUTE_REPARSE_POINT = 0x400;  // a symbolic link

class CFileFind {
 public:
  CFileFind() = default;

  // Starts a search; null means "*.*". Wildcards may stand only in the last component. False,
  // with errno set, when the pattern is too long (ENAMETOOLONG), its folder cannot be read, or
  // nothing matches (ENOENT).
  bool FindFile(const wchar_t* pattern = nullptr, std::uint32_t unused = 0);
  bool FindFile(const std::wstring& pattern) { return FindFile(pattern.c_str()); }

  // Makes the next entry the one found; true while a further entry follows it.
  bool FindNextFile();

  std::wstring GetFileName() const;   // empty before the first FindNextFile
  std::wstring GetFilePath() const;   // root + name
  std::wstring GetFileTitle() const;  // name without its extension
  std::wstring GetFileURL() const;    // "file://" + path
  std::wstring GetRoot() const { return root_; }  // absolute, ends with "/"

  // Seconds since the epoch; false without an entry found or with a null pointer.
  bool GetLastWriteTime(std::int64_t* seconds) const;
  bool GetLastAccessTime(std::int64_t* seconds) const;
  bool GetCreationTime(std::int64_t* seconds) const;  // birth time where the file system keeps one

  bool MatchesMask(std::uint32_t attributes) const;
  bool IsDirectory() const { return MatchesMask(FILE_ATTRIBUTE_DIRECTORY); }
  bool IsDots() const;
  std::uint64_t GetLength() const;

  void Close();

 private:
  const platform::DirEntry* Found() const;
  std::uint32_t Attributes(const platform::DirEntry& entry) const;

  std::wstring root_;
  std::vector<platform::DirEntry> entries_;
  std::size_t next_ = 0;
  std::size_t found_ = 0;
  bool hasFound_ = false;
  bool open_ = false;
};

// Whether `name` matches the wildcard `mask` the way CFileFind matches it.
bool MatchesWildcard(const std::wstring& mask, const std::wstring& name);
