/*
 * Works out from a course record which program to start with which path, and whether a course's
 * folder may be deleted. Courses come in two layouts, told apart by a config.xml in the course
 * folder, and the path functions build on each other: ChapterFolderOf feeds GetCourseXmlPath,
 * which CutStart and WatchPage use. Nothing here starts a program or removes a folder; callers
 * receive a ToolStart or a verdict to act on.
 */
#include "CourseCommands.h"

#include "CourseFolder.h"

#include "platform/file_status.h"
#include "platform/named_lock.h"
#include "platform/text.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;
using platform::ToUtf8;

std::wstring ChapterFolderOf(const CourseRecord& course) {
  const std::wstring folder = WithoutTrailingSlashes(course.Path);
  if (course.Chapters.empty()) return folder + L"/001";
  const std::wstring chapter = WithoutTrailingSlashes(course.Chapters.front().Path);
  // Only a chapter of this course: a record that names another folder gets the first chapter.
  const std::size_t slash = chapter.rfind(L'/');
  // For the course "/c/A", the chapter "/c/A/002/" gives "/c/A/002", but "/c/B/002" gives
  // "/c/A/001". "." and ".." need their own test because their parent text matches although they
  // lead to the course folder or above it.
  if (slash == std::wstring::npos || chapter.substr(0, slash) != folder || slash + 1 == chapter.size() ||
      chapter.substr(slash + 1) == L"." || chapter.substr(slash + 1) == L"..")
    return folder + L"/001";
  return chapter;
}

std::wstring GetCourseXmlPath(const CourseRecord& course, bool* current) {
  // The disk is asked on every call, so the answer follows the folder's present state and not the
  // record.
  const bool isCurrent = platform::IsFile(ToUtf8(WithoutTrailingSlashes(course.Path) + L"/config.xml"));
  if (current) *current = isCurrent;
  return ChapterFolderOf(course) + (isCurrent ? L"/data/tavixPresentation.xml" : L"/TavixFlash/Data/tavixPresentation.xml");
}

std::optional<ToolStart> CutStart(const CourseRecord& course) {
  if (course.CourseType == 2 || course.Chapters.size() > 1) return std::nullopt;
  const std::wstring description = GetCourseXmlPath(course);
  // Keeps everything up to the last slash, so the argument is the description's folder, such as
  // "/c/A/001/data/".
  return ToolStart{"ReelCutter", {ToUtf8(description.substr(0, description.rfind(L'/') + 1))}};
}

std::wstring WatchPage(const CourseRecord& course) {
  bool current = false;
  GetCourseXmlPath(course, &current);
  if (!current) return ChapterFolderOf(course) + L"/TavixFlash/index.html";
  return course.CourseType == 1 ? ChapterFolderOf(course) + L"/index.html"
                                : WithoutTrailingSlashes(course.Path) + L"/index.htm";
}

ToolStart WatchStart(const CourseRecord& course) {
  return {"LessonBrowse", {ToUtf8(WatchPage(course))}};
}

std::optional<ToolStart> RemakeStart(const CourseRecord& course) {
  // "###" divides the path from the word after it, so a path that contains it would be ambiguous.
  if (course.Path.find(L"###") != std::wstring::npos) return std::nullopt;
  return ToolStart{"DeckComposer", {ToUtf8(course.Path + L"###LOADREMAKE")}};
}

ToolStart NewCourseStart(const std::wstring& saveFolder) {
  // saveFolder must end with a slash, as none is added: "/s/" gives "/s/单章节###LOADMAKE".
  return {"DeckComposer", {ToUtf8(saveFolder + L"单章节###LOADMAKE")}};
}

std::string BrowserLockName(const std::wstring& courseFolder) {
  // Dropping trailing slashes gives "/c/A" and "/c/A/" the same lock. CheckCourseToDelete finds a
  // running browser only if the browser holds exactly this name.
  return "LessonBrowse:" + ToUtf8(WithoutTrailingSlashes(courseFolder));
}

namespace {

// The folder with every link resolved; empty when it cannot be resolved.
fs::path Resolved(const std::string& path) {
  std::error_code ec;
  // The weak form accepts a path whose last parts don't exist, so a protected folder not yet
  // created still resolves.
  fs::path resolved = fs::weakly_canonical(path, ec);
  return ec ? fs::path() : resolved;
}

// True when `folder` is `inner` or one of its parents.
bool Holds(const fs::path& folder, const fs::path& inner) {
  if (inner.empty()) return false;
  // Compares whole path components: "/s" holds "/s/A" but not "/save".
  auto [end, innerPos] = std::mismatch(folder.begin(), folder.end(), inner.begin(), inner.end());
  return end == folder.end();
}

}  // namespace

DeleteVerdict CheckCourseToDelete(const std::wstring& coursePath, const std::string& home,
                                  const std::wstring& saveFolder) {
  const std::wstring folder = WithoutTrailingSlashes(coursePath);
  if (folder.empty() || folder.front() != L'/') return DeleteVerdict::kRefused;
  const std::string path = ToUtf8(folder);
  // The entry itself is examined, not a link's target, so a link can be refused below instead of
  // passing for the folder it leads to.
  const auto status = platform::StatPath(path, /*followLink=*/false);
  if (!status) return DeleteVerdict::kGone;
  if (status->type == platform::EntryType::Link) return DeleteVerdict::kRefused;
  if (status->type != platform::EntryType::Folder) return DeleteVerdict::kGone;

  // Compared once links in the parents and ".." are resolved, so a second spelling of a
  // protected folder is seen; a folder that holds a protected one goes with it, so it is
  // refused too.
  const fs::path real = Resolved(path);
  if (real.empty()) return DeleteVerdict::kRefused;
  const std::string save = ToUtf8(saveFolder);
  for (const std::string& kept : {std::string("/"), home, save, save + "/单章节"}) {
    if (kept.empty()) continue;
    // The protected path is also compared as spelled, which still works when resolving fails and
    // gives an empty path. With the save folder "/s", deleting "/s" is refused, while "/s/A" goes
    // on to the next check.
    if (Holds(real, Resolved(kept)) || Holds(real, fs::path(kept).lexically_normal()))
      return DeleteVerdict::kRefused;
  }
  if (!IsCourseFolder(folder)) return DeleteVerdict::kRefused;
  if (platform::IsNamedLockHeld(BrowserLockName(folder))) return DeleteVerdict::kBrowserRunning;
  return DeleteVerdict::kDelete;
}

void RemoveCourseRecord(CourseList& list, std::vector<CourseRecord*>& found,
                        const CourseRecord* record) {
  // The plain pointer leaves found first, so found never points to a record that erasing from list
  // may free.
  std::erase(found, record);
  std::erase_if(list, [record](const auto& r) { return r.get() == record; });
}
