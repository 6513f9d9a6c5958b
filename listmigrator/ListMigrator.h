// ListMigrator: rewrites a course list of the old layout (texts in GBK, declared "GB2312")
// in the current layout, keeping the old file byte for byte as "<list>.bk".
#pragma once

#include <string>
#include <string_view>

#include "course/CourseList.h"

// True when the file begins with a declaration naming GB2312, GBK or GB18030 (any case).
bool IsOldLayoutDeclaration(std::string_view bytes);

// Decodes the old list and reads its courses; false when the bytes are not GB18030 (a
// superset of GB2312 and GBK), do not parse, or hold no course list.
bool ReadOldCourseList(std::string_view bytes, CourseList& single, std::string& error);

// The current layout: SingCourseList with the records, then an empty MultiCourseList.
bool WriteNewCourseList(const std::string& path, const CourseList& single);

// The whole upgrade; the program's exit code (0 on success). Any failure leaves the list
// untouched.
int MigrateCourseList(const std::string& path);
