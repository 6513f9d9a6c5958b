/*
 * Recognises a course folder by the presence of any one of three marker files; the wide-string
 * form converts to UTF-8 and asks the narrow one.
 */
#include "course/CourseFolder.h"

#include "course/QZUtils.h"
#include "platform/file_status.h"

bool LooksLikeCourseFolder(const std::string& folder) {
  // Has to come first, since back() on an empty string is undefined.
  if (folder.empty()) return false;
  const std::string base = folder.back() == '/' ? folder : folder + "/";
  for (const char* marker :
       {"config.xml", "001/data/tavixPresentation.xml", "001/TavixFlash/Data/tavixPresentation.xml"}) {
    if (platform::IsFile(base + marker)) return true;
  }
  return false;
}

bool LooksLikeCourseFolder(const std::wstring& folder) {
  return LooksLikeCourseFolder(WStringToUtf8(folder));
}
