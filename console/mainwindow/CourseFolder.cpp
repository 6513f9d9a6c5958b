/*
 * Tests a path in three steps: its form, then what the file system has there, then the folder's
 * content.
 */
#include "CourseFolder.h"

#include "course/CourseFolder.h"

#include "platform/file_status.h"
#include "platform/text.h"

bool IsCourseFolder(const std::wstring& path) {
  if (path.empty() || path.front() != L'/') return false;
  const std::string folder = platform::ToUtf8(WithoutTrailingSlashes(path));
  // With followLink false a link is reported as a link, so a link to a course fails the next test.
  const auto status = platform::StatPath(folder, /*followLink=*/false);
  if (!status || status->type != platform::EntryType::Folder) return false;
  return LooksLikeCourseFolder(folder);
}

std::wstring WithoutTrailingSlashes(std::wstring path) {
  while (path.size() > 1 && path.back() == L'/') path.pop_back();
  return path;
}
