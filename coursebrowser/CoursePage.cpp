/*
 * Turns a page path into the folder to serve and the page's address below it, and picks the page
 * for a start without an argument. The folder search climbs from the page towards the disk root
 * and takes the first course folder it meets.
 */
#include "CoursePage.h"

#include <filesystem>

#include "course/CourseFolder.h"
#include "platform/file_status.h"

namespace fs = std::filesystem;

namespace {

// The course is looked for in the page's folder and this many folders above it.
constexpr int kLevelsUp = 3;

}  // namespace

std::optional<CoursePage> CoursePageFor(const std::string& pagePath, std::string* error) {
  std::error_code failed;
  const fs::path page = fs::absolute(pagePath, failed).lexically_normal();
  const fs::path folder = page.parent_path();
  // An empty path is tested by itself, because making it absolute could yield the current folder
  // instead of an error.
  if (failed || pagePath.empty() || !platform::IsFile(page.string()) || folder == page.root_path()) {
    if (error) *error = pagePath;
    return std::nullopt;
  }
  fs::path root = folder;
  fs::path candidate = folder;
  // For /a/b/c/d/e/x.htm the folders tried are e, d, c and b; /a is a fourth step up and is not
  // reached. If none matches, root keeps the page's own folder.
  for (int level = 0; level <= kLevelsUp && candidate != candidate.root_path(); ++level) {
    if (LooksLikeCourseFolder(candidate.string())) {
      root = candidate;
      break;
    }
    candidate = candidate.parent_path();
  }
  // With the root /home/Course and the page /home/Course/001/index.htm, the page part becomes
  // 001/index.htm.
  return CoursePage{root.string(), page.lexically_relative(root).generic_string()};
}

std::string FindDefaultPage(const std::string& folder) {
  for (const char* name : {"index.htm", "index.html"}) {
    if (platform::IsFile(folder + "/" + name)) return name;
  }
  return {};
}

std::string StartPagePath(const std::string& argument, const std::string& programFolder,
                          const std::function<std::string()>& choose) {
  if (!argument.empty()) return argument;
  const std::string beside = FindDefaultPage(programFolder);
  if (!beside.empty()) return programFolder + "/" + beside;
  return choose();
}
