/*
 * Collects the chapter folders that a recovery may look into, and deletes old temporary files
 * there. A file has to pass several tests before it is removed: its folder is real, its name is a
 * temporary of a file the console writes in that very place, and it is older than the caller's
 * limit. Folders that can't be read count as empty, so a failure leads to less being removed, not
 * more. Paths are compared as normalised text.
 */
#include "RecoveryFolders.h"

#include <glog/logging.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string_view>

#include "ChapterRecovery.h"
#include "media/RecordingFinish.h"
#include "platform/file_status.h"
#include "platform/open_file.h"
#include "platform/text.h"

namespace recordwindow {

namespace fs = std::filesystem;

namespace {

// The sub-folders of `folder` (links not followed).
std::vector<std::string> SubFolders(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // is_directory follows a link to its target, so the link itself has to be ruled out
    // separately. An entry that can't be examined is skipped, and increment sets ec anew before
    // the loop tests it.
    if (it->is_directory(ec) && !it->is_symlink(ec)) out.push_back(it->path().string());
  }
  return out;
}

// The unsigned char parameter matters: isdigit is undefined for the negative values that bytes of
// non-ASCII names can have as plain char.
bool IsDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool HasAffixes(std::string_view name, std::string_view prefix, std::string_view suffix) {
  // The name must be longer than both affixes together, so they can't overlap and at least one
  // character stands between them.
  return name.size() > prefix.size() + suffix.size() && name.substr(0, prefix.size()) == prefix &&
         name.substr(name.size() - suffix.size()) == suffix;
}

// The files the console writes where: into the data folder, the chapter folder (a slide
// show's copy "HHMMSS.ppt"), its "thumb" folder and the course folder.
enum class Place { Data, Chapter, Thumbs, Course };

bool WritesThere(Place place, const std::string& name) {
  static const std::set<std::string> data = {
      "tavixPresentation.xml", "mark.xml", "version.xml", "recording.journal", "video.mp4", "screen.mp4",
      "screen_mobile.mp4", "video.mp4.recording", "screen.mp4.recording"};
  static const std::set<std::string> course = {"config.xml", "index.htm", "imsmanifest.xml"};
  switch (place) {
    case Place::Data: return data.count(name) > 0;
    case Place::Chapter:
      // Six digits and the four characters of ".ppt" make the 10, as in "093015.ppt".
      return name.size() == 10 && IsDigits(std::string_view(name).substr(0, 6)) && name.substr(6) == ".ppt";
    case Place::Thumbs:
      // The 10 is "slide_" plus ".jpg": "slide_12.jpg" has 12 characters, so the two from position
      // 6 are tested. HasAffixes runs first and keeps the subtraction above zero.
      return HasAffixes(name, "slide_", ".jpg") && IsDigits(std::string_view(name).substr(6, name.size() - 10));
    case Place::Course: return course.count(name) > 0;
  }
  return false;
}

bool IsRealFolder(const std::string& path) {
  const auto status = platform::StatPath(path, /*followLink=*/false);
  return status && status->type == platform::EntryType::Folder;
}

void RemoveTemporariesIn(const std::string& folder, Place place, fs::file_time_type before) {
  if (!IsRealFolder(folder)) return;  // a link is not followed
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    const std::string owner = recording::TemporaryOwner(it->path().filename().string());
    std::error_code timeError;
    const fs::file_time_type written = it->last_write_time(timeError);
    // Any doubt keeps the file: no owner name, an owner that doesn't belong in this place, an
    // unreadable time, or a time at or after the limit.
    if (owner.empty() || !WritesThere(place, owner) || timeError || written >= before) continue;
    LOG(INFO) << "removing the leftover temporary " << it->path().string();
    platform::RemoveFile(it->path().string());
  }
}

}  // namespace

std::string NormalFolder(const std::string& path) {
  // Works on the text alone, without the disk: "/a/./b/../c/" becomes "/a/c". A lone "/" stays as
  // it is.
  std::string out = fs::path(path).lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::vector<std::string> OwnChapterFolders(const std::string& saveFolder,
                                           const std::vector<std::string>& listedCourses,
                                           const std::vector<std::string>& known) {
  std::set<std::string> courses(listedCourses.begin(), listedCourses.end());
  if (!saveFolder.empty()) {
    for (const char* style : {"单章节", "多章节"}) {
      for (std::string& course : SubFolders(saveFolder + "/" + style)) courses.insert(std::move(course));
    }
  }
  std::set<std::string> chapters;
  for (const std::string& course : courses) {
    // Courses are told apart as they are written, but chapters by their normal form, so a course
    // listed both with and without a trailing slash still yields each chapter once.
    for (const std::string& chapter : SubFolders(course)) chapters.insert(NormalFolder(chapter));
  }
  for (const std::string& chapter : known) {
    if (IsRealFolder(chapter)) chapters.insert(NormalFolder(chapter));
  }
  return {chapters.begin(), chapters.end()};
}

bool HoldsLinkedFolder(const std::string& chapterFolder) {
  for (const char* inside : {"/data", "/thumb"}) {
    const auto status = platform::StatPath(chapterFolder + inside, /*followLink=*/false);
    // A missing folder is no link, so a chapter without "data" or "thumb" gives false.
    if (status && status->type == platform::EntryType::Link) return true;
  }
  return false;
}

void RemoveLeftoverTemporaries(const std::string& chapterFolder, fs::file_time_type before) {
  RemoveTemporariesIn(chapterFolder + "/data", Place::Data, before);
  RemoveTemporariesIn(chapterFolder, Place::Chapter, before);
  RemoveTemporariesIn(chapterFolder + "/thumb", Place::Thumbs, before);
  // The course folder is taken as the parent, so chapterFolder must not end in a slash: the parent
  // of "/c/1/" would be "/c/1" itself. The paths from OwnChapterFolders are already in that form.
  RemoveTemporariesIn(fs::path(chapterFolder).parent_path().string(), Place::Course, before);
}

bool JournalBelongsHere(const JournalledChapter& journal, const std::string& dataFolder) {
  const std::string chapter = NormalFolder(platform::ToUtf8(journal.plan.chapterDir));
  // For "/s/c/1/data" the journal must name the chapter "/s/c/1" and the course "/s/c". A chapter
  // folder copied elsewhere with its journal fails, as the journal still names the old place. An
  // empty course is refused before any comparison.
  return !journal.plan.courseDir.empty() && NormalFolder(chapter + "/data") == NormalFolder(dataFolder) &&
         NormalFolder(platform::ToUtf8(journal.plan.courseDir)) == fs::path(chapter).parent_path().string();
}

}  // namespace recordwindow
