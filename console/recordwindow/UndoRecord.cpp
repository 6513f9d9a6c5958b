/*
 * Keeps a small record of the folders made for a chapter, so that they can be taken away later if
 * the record is left behind. Note writes it as key=value lines and Drop removes it. FinishLeftOver
 * reads a record it finds, undoes the folders unless the chapter already has a recording journal,
 * then drops the record. MadeFoldersOf checks each folder read back against the chapter's path
 * before UndoCourseSetting gets it.
 */
#include "UndoRecord.h"

#include <glog/logging.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "media/RecordingJournal.h"
#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/open_file.h"
#include "platform/text.h"

namespace recordwindow {

namespace {

constexpr char kChapterKey[] = "chapter_folder";
constexpr char kMadePrefix[] = "made.";

// Paths are compared as text, so both sides need one form: "/a/b/../c/" becomes "/a/c", while "/"
// alone keeps its slash. Links are not resolved.
std::string Normal(const std::wstring& path) {
  std::string out = std::filesystem::path(platform::ToUtf8(path)).lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::map<std::string, std::string> ParseLines(const std::string& text) {
  std::map<std::string, std::string> values;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // The first '=' splits the line, so a value may hold others. A line without one or with an
    // empty key is skipped, and a repeated key keeps its last value.
    const std::size_t at = line.find('=');
    if (at != std::string::npos && at > 0) values[line.substr(0, at)] = line.substr(at + 1);
  }
  return values;
}

}  // namespace

// A record is split at line ends, so a path holding one must be escaped. The backslash is doubled
// so that a real backslash before an "n" does not come back as a line end.
std::string EscapeLine(const std::wstring& text) {
  std::string out;
  for (const char c : platform::ToUtf8(text)) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

std::wstring UnescapeLine(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash that ends the text stands for itself.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[++i];
    out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
  }
  return platform::FromUtf8(out);
}

void PutMadeFolders(const std::vector<MadeFolder>& made, std::map<std::string, std::string>& values) {
  for (std::size_t i = 0; i < made.size(); ++i)
    values[kMadePrefix + std::to_string(i)] = (made[i].withContents ? "1:" : "0:") + EscapeLine(made[i].path);
}

std::vector<MadeFolder> MadeFoldersOf(const std::map<std::string, std::string>& values,
                                      const std::wstring& chapterDir) {
  const std::string chapter = Normal(chapterDir);
  const std::string course = std::filesystem::path(chapter).parent_path().string();
  std::vector<std::pair<long, MadeFolder>> numbered;
  for (const auto& [key, value] : values) {
    if (key.rfind(kMadePrefix, 0) != 0) continue;
    const std::string number = key.substr(sizeof kMadePrefix - 1);
    // Six digits at most keep std::stol within range. "made.3" with "1:/a/b" passes; a malformed
    // entry is skipped without a log line.
    if (number.empty() || number.size() > 6 ||
        !std::all_of(number.begin(), number.end(), [](unsigned char c) { return c >= '0' && c <= '9'; }) ||
        value.size() < 2 || (value[0] != '0' && value[0] != '1') || value[1] != ':')
      continue;
    MadeFolder folder{UnescapeLine(value.substr(2)), value[0] == '1'};
    const std::string path = Normal(folder.path);
    // Only the chapter and the folders above it pass. The added slash keeps "/a/b" from matching
    // the chapter "/a/bc/d"; "/" has its own case, since "//" would match nothing.
    const bool above = path == chapter || (path != "/" && chapter.rfind(path + "/", 0) == 0) ||
                       (path == "/" && chapter.size() > 1);
    // The contents flag is accepted only on the chapter and its parent: for "/a/b/c", an entry
    // "1:/a" is left out.
    if (!above || (folder.withContents && path != chapter && path != course)) {
      LOG(WARNING) << "the record of " << chapter << " names " << path << ", not of its setting; left alone";
      continue;
    }
    numbered.emplace_back(std::stol(number), std::move(folder));
  }
  // The map orders keys as text, with "made.10" before "made.2"; sorting by number restores the
  // order the folders were noted in.
  std::sort(numbered.begin(), numbered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<MadeFolder> out;
  for (auto& [number, folder] : numbered) out.push_back(std::move(folder));
  return out;
}

bool UndoRecord::Note(const std::wstring& chapterDir, const std::vector<MadeFolder>& made) const {
  std::map<std::string, std::string> values{{kChapterKey, EscapeLine(chapterDir)}};
  PutMadeFolders(made, values);
  std::string text;
  for (const auto& [key, value] : values) text += key + "=" + value + "\n";
  if (!platform::WriteFileAtomic(file_, text, 0600)) {
    LOG(ERROR) << "the record " << file_ << " could not be written";
    return false;
  }
  platform::SyncFolder(std::filesystem::path(file_).parent_path().string());
  return true;
}

void UndoRecord::Drop() const {
  // A record already gone counts as dropped.
  if (!platform::RemoveFile(file_) && errno != ENOENT) {
    LOG(ERROR) << "the record " << file_ << " could not be removed";
    return;
  }
  platform::SyncFolder(std::filesystem::path(file_).parent_path().string());
}

void UndoRecord::FinishLeftOver() const {
  const std::optional<std::string> text = platform::ReadFile(file_);
  if (!text) return;
  const std::map<std::string, std::string> values = ParseLines(*text);
  const auto chapter = values.find(kChapterKey);
  if (chapter == values.end() || chapter->second.empty()) {
    LOG(WARNING) << "the record " << file_ << " names no chapter; dropped";
    Drop();
    return;
  }
  const std::wstring chapterDir = UnescapeLine(chapter->second);
  const std::string journal =
      platform::ToUtf8(chapterDir) + "/data/" + recording::RecordingJournal::kFileName;
  const auto status = platform::StatPath(journal, /*followLink=*/false);
  // Only a plain file counts as the journal; a link in its place does not, and the folders are
  // then undone.
  if (status && status->type == platform::EntryType::File) {
    LOG(INFO) << "the record " << file_ << ": the recording's journal has taken its chapter over";
  } else {
    LOG(INFO) << "the record " << file_ << " was left behind: taking away what it names";
    UndoCourseSetting(MadeFoldersOf(values, chapterDir));
  }
  // Dropped after the undo, so a program ended midway still finds the record at the next call.
  Drop();
}

UndoRecord SettingUndoRecord(const std::string& folder) { return UndoRecord(folder + "course-setting.undo"); }
UndoRecord RemovalUndoRecord(const std::string& folder) { return UndoRecord(folder + "chapter-removal.undo"); }

}  // namespace recordwindow
