// The course setting's confirmation: checks the title and the lecturer, makes the course
// folder from the program's course template and the next numbered chapter folder from the
// chapter template; a missing template refuses the course before anything is made. The
// dialog shows the message and stores the values; nothing here reads or writes a
// configuration value.
#pragma once

#include <string>

namespace recordwindow {

// The next chapter number of a course folder, "%03d": one more than the largest number that
// a sub-folder's title (its name without extension) starts with; "001" for none.
std::wstring GetNextChapterNo(const std::wstring& courseFolder);

// True when a direct sub-folder holds "data/tavixPresentation.xml".
bool IsContainCourse(const std::wstring& courseFolder);

struct CourseSettingInput {
  std::wstring title, lecturer;  // as typed
  std::wstring savePath;         // ends with "/", or is empty
  std::wstring programFolder;
  int courseStyle = 0;  // 1 multi-chapter, anything else single-chapter
  int recordModel = 0;
};

struct CourseSettingResult {
  std::wstring message;  // empty when confirmed
  // The checked texts (half-width, trimmed) and, for a single-chapter course, its folders.
  std::wstring title, lecturer;
  std::wstring courseDir, chapterDir;
  bool multiChapter = false;  // the recording takes the multi-chapter values
};

CourseSettingResult ConfirmCourseSetting(const CourseSettingInput& input);

}  // namespace recordwindow
