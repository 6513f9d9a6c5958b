// The course setting's confirmation: checks the title and the lecturer, makes the course
// folder from the program's course template and the next numbered chapter folder from the
// chapter template; a missing template refuses the course before anything is made. The
// dialog shows the message and stores the values; nothing here reads or writes a
// configuration value. What it is about to make is told to the caller first, to be written
// down (UndoRecord.h). A start that does not go on after it (the count-down closed, the
// recorders not started, the console ended) takes away the folders it made, so the next start
// of the same course makes its chapter 001 again.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace recordwindow {

// The next chapter number of a course folder, "%03d": one more than the largest number that
// a sub-folder's title (its name without extension) starts with; "001" for none.
std::wstring GetNextChapterNo(const std::wstring& courseFolder);

// True when a direct sub-folder holds "data/tavixPresentation.xml".
bool IsContainCourse(const std::wstring& courseFolder);

// A folder a confirmation made. `withContents`: it holds only what the confirmation put there
// (the course and chapter folders) and goes as a whole; any other goes only while empty.
struct MadeFolder {
  std::wstring path;
  bool withContents = false;
};

struct CourseSettingInput {
  std::wstring title, lecturer;  // as typed
  std::wstring savePath;         // ends with "/", or is empty
  std::wstring programFolder;
  int courseStyle = 0;  // 1 multi-chapter, anything else single-chapter
  int recordModel = 0;
  // Told the chapter folder (empty for a multi-chapter course) and what is about to be made,
  // before any of it is: false refuses the course.
  std::function<bool(const std::wstring& chapterDir, const std::vector<MadeFolder>& made)> beforeMaking;
};

struct CourseSettingResult {
  std::wstring message;  // empty when confirmed
  // The checked texts (half-width, trimmed) and, for a single-chapter course, its folders.
  std::wstring title, lecturer;
  std::wstring courseDir, chapterDir;
  bool multiChapter = false;  // the recording takes the multi-chapter values
  // What a confirmation made, outermost first; a refused one has taken it away already.
  std::vector<MadeFolder> made;
};

CourseSettingResult ConfirmCourseSetting(const CourseSettingInput& input);

// Takes away what a confirmation made, innermost first, never through a link. False when some
// of it stays.
bool UndoCourseSetting(const std::vector<MadeFolder>& made);

}  // namespace recordwindow
