// The two small files that let an unfinished course be restored: the progress file
// "001/data/CourseNodeInfo.xml" in the course (how many slides are timed, of how many) and
// the per-user marker "DeckComposer.Unsave" naming the course being timed. Both are read-only
// once written and removed before they are written again.
#pragma once

#include <optional>
#include <string>

namespace composer {

std::wstring ProgressFilePath(const std::wstring& courseFolder);
bool WriteProgressFile(const std::wstring& courseFolder, int timed, int total);
// The `total` of the progress file; nothing when there is no readable file.
std::optional<int> ReadProgressTotal(const std::wstring& courseFolder);
bool RemoveProgressFile(const std::wstring& courseFolder);

struct UnsavedMarker {
  std::wstring courseFolder;
  bool made = false;  // a new course of the composer, not yet handed back to the console
};

std::wstring MarkerPath(const std::wstring& configFolder);
bool WriteUnsavedMarker(const std::wstring& configFolder, const UnsavedMarker& marker);
// The marker's course; a marker that names no existing folder is removed (and logged), and so
// is one that does not parse.
std::optional<UnsavedMarker> ReadUnsavedMarker(const std::wstring& configFolder);
bool RemoveUnsavedMarker(const std::wstring& configFolder);

}  // namespace composer
