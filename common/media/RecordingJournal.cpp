/*
 * Keeps string pairs in one text file, a key=value line for each, with a copy in memory.
 * Construction loads the file, Set writes the whole merged set back before the copy changes, and
 * Get answers from the copy alone. Load reads a folder's journal without constructing an object.
 */
#include "media/RecordingJournal.h"

#include <glog/logging.h>

#include <cerrno>
#include <sstream>

#include "platform/files.h"
#include "platform/open_file.h"

namespace recording {
namespace {

// Refuses '=' and line breaks among others, so that a stored key reads back through Parse
// unchanged.
bool GoodKey(const std::string& key) {
  if (key.empty()) return false;
  for (const char c : key) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '.' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::map<std::string, std::string> Parse(const std::string& text) {
  std::map<std::string, std::string> values;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t eq = line.find('=');
    // The first '=' splits the line: a=b=c gives key a with value b=c. A key that repeats keeps
    // its last value.
    if (eq == std::string::npos || !GoodKey(line.substr(0, eq))) continue;
    values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

}  // namespace

RecordingJournal::RecordingJournal(std::string folder) : path_(std::move(folder) + "/" + kFileName) {
  if (const auto text = platform::ReadFile(path_)) values_ = Parse(*text);
}

bool RecordingJournal::Set(const std::string& key, const std::string& value) {
  return Set(std::map<std::string, std::string>{{key, value}});
}

// All or nothing: one bad key, or a value with a line break, refuses the whole call. Keys not
// named keep their values.
bool RecordingJournal::Set(const std::map<std::string, std::string>& values) {
  std::map<std::string, std::string> next = values_;
  for (const auto& [key, value] : values) {
    if (!GoodKey(key) || value.find_first_of("\r\n") != std::string::npos) {
      LOG(ERROR) << "journal " << path_ << ": refused key " << key;
      return false;
    }
    next[key] = value;
  }
  std::string text;
  for (const auto& [k, v] : next) text += k + "=" + v + "\n";
  // On a failed write values_ still holds the earlier set.
  if (!platform::WriteFileAtomic(path_, text)) return false;
  values_ = std::move(next);
  return true;
}

std::optional<std::string> RecordingJournal::Get(const std::string& key) const {
  const auto found = values_.find(key);
  if (found == values_.end()) return std::nullopt;
  return found->second;
}

bool RecordingJournal::Remove() {
  values_.clear();
  // A file that was already absent counts as removed.
  if (!platform::RemoveFile(path_)) return errno == ENOENT;
  // A journal back after a power cut would have its chapter completed (and told) again.
  const std::size_t slash = path_.rfind('/');
  platform::SyncFolder(path_.substr(0, slash));
  return true;
}

// Nothing means the file could not be read; an empty journal gives an empty map.
std::optional<std::map<std::string, std::string>> RecordingJournal::Load(const std::string& folder) {
  const auto text = platform::ReadFile(folder + "/" + kFileName);
  if (!text) return std::nullopt;
  return Parse(*text);
}

}  // namespace recording
