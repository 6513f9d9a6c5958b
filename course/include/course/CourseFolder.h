// Whether a folder holds a course: the rule the main window's course-folder choice and the
// course browser's root search share.
#pragma once

#include <string>

// True when `folder` holds "config.xml", "001/data/tavixPresentation.xml" or
// "001/TavixFlash/Data/tavixPresentation.xml" (regular files, links followed).
bool LooksLikeCourseFolder(const std::string& folder);  // UTF-8 path
bool LooksLikeCourseFolder(const std::wstring& folder);
