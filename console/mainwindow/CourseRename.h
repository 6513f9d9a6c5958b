// Renaming a course: the teacher's new title and teacher name give the folder
// "<name>-<teacher>-<yyyymmdd>" beside the old one; chapters, descriptions and the package
// follow. The rename window asks; these decide and do it.
#pragma once

#include "course/CourseList.h"

#include <string>

class CXmlFile;

struct RenamePlan {
  std::wstring error;  // the message for the teacher; empty when the rename may go on
  std::wstring name, teacher, newPath;
};

// Checks the new texts (trailing blanks dropped) for `course`: names that cannot become a
// folder name, a name too long for the course's path, a teacher name over 40 characters,
// nothing changed, a folder name that cannot be made.
RenamePlan PlanRename(const CourseRecord& course, std::wstring name, std::wstring teacher);

// The folder name's date: the creation time's date with its dashes removed.
std::wstring RenameDatePart(const std::wstring& createTime);

// Moves the folder (never over an existing one) and brings the record, its chapters' paths and
// descriptions, and the package files along; a published course becomes changed. The message
// for the teacher when the folder could not be moved (then nothing has changed), else empty.
std::wstring ApplyRename(CourseRecord& course, const RenamePlan& plan);

// Sets title and presenter in a chapter's description; a file that does not parse is copied
// aside and left alone. False when nothing was written.
bool CourseRenameXML(const std::wstring& name, const std::wstring& teacher,
                     const std::wstring& chapterPath);

// Sets the text of `child` below `path`, giving an element without text its first one.
void SetChildText(CXmlFile& xml, const std::wstring& path, const std::wstring& child,
                  const std::wstring& text);
