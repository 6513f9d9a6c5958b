// Where the console's start looks for what a crash left: only the chapter folders of its own
// courses, and there only at the files it writes itself.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace recordwindow {

struct JournalledChapter;

// The chapter folders of the courses in the save folder's own layout
// ("<save>/单章节/<course>/<chapter>", "<save>/多章节/<course>/<chapter>"), of each listed
// course folder ("<course>/<chapter>") and the `known` chapters that are still folders; sorted,
// each once. Links are not followed.
std::vector<std::string> OwnChapterFolders(const std::string& saveFolder,
                                           const std::vector<std::string>& listedCourses,
                                           const std::vector<std::string>& known = {});

// True when the chapter's "data" or "thumb" is a link: the start leaves such a chapter alone.
bool HoldsLinkedFolder(const std::string& chapterFolder);

// Removes what a write killed before its rename left of the files the console writes into a
// chapter and its course (the data folder's descriptions, journal, markers and recordings, the
// slides' copies, the package files), when older than `before` (a write now is newer).
void RemoveLeftoverTemporaries(const std::string& chapterFolder, std::filesystem::file_time_type before);

// `path` without "." and ".." steps, doubled or trailing slashes.
std::string NormalFolder(const std::string& path);

// True when the journal found in `dataFolder` names that folder's chapter and its course.
bool JournalBelongsHere(const JournalledChapter& journal, const std::string& dataFolder);

}  // namespace recordwindow
