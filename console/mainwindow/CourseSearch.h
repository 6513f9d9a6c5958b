// The search box's filter over the course list.
#pragma once

#include "course/CourseList.h"

#include <string>
#include <vector>

// The records whose Name, or else whose TeacherName, contains `text` (exact, case-sensitive
// substring), each once, in the reverse of the list's order.
std::vector<CourseRecord*> SearchCourseList(const CourseList& list, const std::wstring& text);

// The list the window shows: the found records while the search is active, else all of them.
std::vector<CourseRecord*> ShownCourseList();
