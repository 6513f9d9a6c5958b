/*
 * Searches a folder for names that match a wildcard pattern and describes the matches one at a
 * time. FindFile splits the pattern into folder and mask, lists the folder once and keeps the
 * matching entries in entries_. FindNextFile then moves through that list, and the getters
 * describe the entry it made current, which they reach through Found. Names, types and sizes come
 * from the listing, while the times are queried from the file system when asked for.
 */
#include "foundation/FileFind.h"

#include <cerrno>
#include <filesystem>

#include "platform/file_status.h"
#include "platform/text.h"

namespace {

// Folds ASCII letters only; other characters must match exactly.
wchar_t Fold(wchar_t c) { return (c >= L'A' && c <= L'Z') ? c - L'A' + L'a' : c; }

// Matches without recursion by remembering the last star and the name position it has swallowed up
// to. On a mismatch the star takes one more character and matching resumes behind it. For "*ab"
// and "aab", the "b" fails against the second "a", the star takes the first "a", and "ab" then
// fits.
bool Glob(std::wstring_view mask, std::wstring_view name) {
  std::size_t m = 0, n = 0, starMask = std::wstring_view::npos, starName = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == L'?' || Fold(mask[m]) == Fold(name[n]))) {
      ++m;
      ++n;
    } else if (m < mask.size() && mask[m] == L'*') {
      starMask = m++;
      starName = n;
    } else if (starMask != std::wstring_view::npos) {
      m = starMask + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == L'*') ++m;
  return m == mask.size();
}

// "/a/./b/../c" → "/a/c": the absolute folder of a pattern, as the root is reported.
std::string Normalize(const std::string& absolute) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= absolute.size()) {
    std::size_t slash = absolute.find('/', start);
    // The last part has no slash behind it, so the end of the text stands in for one; start then
    // passes the size and ends the loop.
    if (slash == std::string::npos) slash = absolute.size();
    const std::string part = absolute.substr(start, slash - start);
    if (part == "..") {
      // At the root there is nothing to drop, so "/../a" gives "/a/".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = slash + 1;
  }
  std::string out = "/";
  // Each part brings its own slash, so the result ends in one, and without parts it is just "/".
  // FindFile relies on this when it stores the root.
  for (const std::string& part : parts) out += part + "/";
  return out;
}

std::string CurrentFolder() {
  // The error_code form reports a failure, such as a deleted working folder, without throwing.
  std::error_code error;
  const std::filesystem::path current = std::filesystem::current_path(error);
  return error ? std::string("/") : current.string();
}

}  // namespace

bool MatchesWildcard(const std::wstring& mask, const std::wstring& name) {
  // "a.*" matches "a.txt" here; the plain name "a" needs the shortened mask below.
  if (Glob(mask, name)) return true;
  // A trailing ".*" also matches a name without any dot: "*.*" is every name.
  return mask.size() >= 2 && mask.ends_with(L".*") &&
         Glob(std::wstring_view(mask).substr(0, mask.size() - 2), name);
}

// Collects the matches but makes none current: the getters have nothing to describe until
// FindNextFile is called. The second parameter is ignored. A search without a match returns false
// with ENOENT.
bool CFileFind::FindFile(const wchar_t* pattern, std::uint32_t) {
  Close();
  const std::wstring wide = pattern ? pattern : L"*.*";
  const std::string utf8 = platform::ToUtf8(wide);
  if (utf8.size() >= platform::kMaxPathBytes) {
    errno = ENAMETOOLONG;
    return false;
  }
  const std::size_t slash = utf8.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : utf8.substr(0, slash + 1);
  const std::wstring mask = platform::FromUtf8(slash == std::string::npos ? utf8
                                                                         : utf8.substr(slash + 1));
  const std::string absolute =
      Normalize(folder.starts_with('/') ? folder : CurrentFolder() + "/" + folder);

  const std::optional<platform::FileStatus> status = platform::StatPath(absolute);
  if (!status) return false;  // errno from the status query
  if (status->type != platform::EntryType::Folder) {
    errno = ENOTDIR;
    return false;
  }
  // The dot entries are added by hand ahead of the listing, with the Folder type that IsDots
  // checks for.
  for (const char* dots : {".", ".."}) {
    if (MatchesWildcard(mask, platform::FromUtf8(dots))) {
      platform::DirEntry entry;
      entry.name = dots;
      entry.type = platform::EntryType::Folder;
      entries_.push_back(entry);
    }
  }
  for (platform::DirEntry& entry : platform::ListFolder(absolute)) {
    if (MatchesWildcard(mask, platform::FromUtf8(entry.name))) entries_.push_back(std::move(entry));
  }
  if (entries_.empty()) {
    errno = ENOENT;
    return false;
  }
  // Set only once there is a match, so after a failed search the root stays empty and FindNextFile
  // returns false.
  root_ = platform::FromUtf8(absolute);
  open_ = true;
  return true;
}

// The result tells whether more entries follow, not whether this call found one. With two matches
// the calls return true, then false, and the second entry is current after that false. A loop must
// therefore handle the entry before it stops on the result. Further calls leave the last entry
// current.
bool CFileFind::FindNextFile() {
  if (!open_ || next_ >= entries_.size()) return false;
  found_ = next_++;
  hasFound_ = true;
  return next_ < entries_.size();
}

void CFileFind::Close() {
  entries_.clear();
  root_.clear();
  next_ = found_ = 0;
  hasFound_ = open_ = false;
}

// Points into entries_, so the pointer must not be kept across FindFile or Close, which clear the
// list.
const platform::DirEntry* CFileFind::Found() const {
  return hasFound_ ? &entries_[found_] : nullptr;
}

std::wstring CFileFind::GetFileName() const {
  const platform::DirEntry* entry = Found();
  return entry ? platform::FromUtf8(entry->name) : std::wstring();
}

std::wstring CFileFind::GetFilePath() const {
  std::wstring path = root_;
  if (!path.empty() && path.back() != L'/' && path.back() != L'\\') path += L'/';
  // Without a current entry this is the root folder alone.
  return path + GetFileName();
}

std::wstring CFileFind::GetFileTitle() const {
  const std::wstring name = GetFileName();
  const std::size_t dot = name.rfind(L'.');
  // Cuts at the last dot: "a.tar.gz" gives "a.tar", and ".profile" gives an empty title.
  return dot == std::wstring::npos ? name : name.substr(0, dot);
}

std::wstring CFileFind::GetFileURL() const { return L"file://" + GetFilePath(); }

namespace {

enum class Stamp { Write, Access, Birth };

// Reads the times of a link itself, not of its target. On failure *seconds keeps its old value.
bool EntryTime(const std::wstring& path, Stamp which, std::int64_t* seconds) {
  if (!seconds) return false;
  const std::optional<platform::FileStatus> status =
      platform::StatPath(platform::ToUtf8(path), /*followLink=*/false);
  if (!status) return false;
  switch (which) {
    case Stamp::Write: *seconds = status->modifiedSec; return true;
    case Stamp::Access: *seconds = status->accessSec; return true;
    case Stamp::Birth:
      // The birth time is optional in the status; without one the call fails rather than report a
      // made-up time.
      if (!status->birthSec) return false;
      *seconds = *status->birthSec;
      return true;
  }
  return false;
}

}  // namespace

bool CFileFind::GetLastWriteTime(std::int64_t* seconds) const {
  return Found() && EntryTime(GetFilePath(), Stamp::Write, seconds);
}

bool CFileFind::GetLastAccessTime(std::int64_t* seconds) const {
  return Found() && EntryTime(GetFilePath(), Stamp::Access, seconds);
}

bool CFileFind::GetCreationTime(std::int64_t* seconds) const {
  return Found() && EntryTime(GetFilePath(), Stamp::Birth, seconds);
}

std::uint32_t CFileFind::Attributes(const platform::DirEntry& entry) const {
  std::uint32_t bits = 0;
  switch (entry.type) {
    case platform::EntryType::Folder: bits |= FILE_ATTRIBUTE_DIRECTORY; break;
    case platform::EntryType::Link: bits |= FILE_ATTRIBUTE_REPARSE_POINT; break;
    case platform::EntryType::File: bits |= FILE_ATTRIBUTE_NORMAL; break;
    case platform::EntryType::Other: break;
  }
  // The hidden bit is added to the type's bit, so a regular file ".profile" is both normal and
  // hidden. The dot entries are exempt.
  if (entry.name.starts_with('.') && entry.name != "." && entry.name != "..") {
    bits |= FILE_ATTRIBUTE_HIDDEN;
  }
  return bits;
}

bool CFileFind::MatchesMask(std::uint32_t attributes) const {
  const platform::DirEntry* entry = Found();
  // One shared bit is enough; the entry need not have every attribute asked for.
  return entry && (Attributes(*entry) & attributes) != 0;
}

bool CFileFind::IsDots() const {
  const platform::DirEntry* entry = Found();
  return entry && entry->type == platform::EntryType::Folder &&
         (entry->name == "." || entry->name == "..");
}

std::uint64_t CFileFind::GetLength() const {
  const platform::DirEntry* entry = Found();
  return entry ? entry->size : 0;
}
