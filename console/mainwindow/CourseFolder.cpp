#include "CourseFolder.h"

#include "platform/file_status.h"
#include "platform/text.h"

bool IsCourseFolder(const std::wstring& path) {
  if (path.empty() || path.front() != L'/') return false;
  const std::string folder = platform::ToUtf8(WithoutTrailingSlashes(path));
  const auto status = platform::StatPath(folder, /*followLink=*/false);
  if (!status || status->type != platform::EntryType::Folder) return false;
  for (const char* mark :
       {"/config.xml", "/001/data/tavixPresentation.xml", "/001/TavixFlash/Data/tavixPresentation.xml"})
    if (platform::IsFile(folder + mark)) return true;
  return false;
}

std::wstring WithoutTrailingSlashes(std::wstring path) {
  while (path.size() > 1 && path.back() == L'/') path.pop_back();
  return path;
}
