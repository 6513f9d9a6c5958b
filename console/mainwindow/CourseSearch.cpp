/*
 * Builds the lists of records for display, filtered or whole. They hold plain pointers to records
 * the course list owns, so a pointer must not be used after its record is destroyed.
 */
#include "CourseSearch.h"

#include "MainGlobals.h"

std::vector<CourseRecord*> SearchCourseList(const CourseList& list, const std::wstring& text) {
  std::vector<CourseRecord*> found;
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    CourseRecord* record = it->get();
    // An empty text is found in every name, so it gives the whole list in reverse.
    if (record->Name.find(text) != std::wstring::npos ||
        record->TeacherName.find(text) != std::wstring::npos)
      found.push_back(record);
  }
  return found;
}

std::vector<CourseRecord*> ShownCourseList() {
  if (g_bSearchActive) return g_vecFoundCourseList;
  std::vector<CourseRecord*> all;
  all.reserve(g_vecCourseList.size());
  for (const auto& record : g_vecCourseList) all.push_back(record.get());
  return all;
}
