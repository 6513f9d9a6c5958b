// What counts as a course folder: the hand-backs of the tools and the delete of a course ask it.
#pragma once

#include <string>

// True for an absolute path to an existing folder, not a link, that holds a course: its
// "config.xml", or a description "001/data/tavixPresentation.xml" (current layout) or
// "001/TavixFlash/Data/tavixPresentation.xml" (older layout).
bool IsCourseFolder(const std::wstring& path);

// `path` without the slashes at its end (the root stays "/").
std::wstring WithoutTrailingSlashes(std::wstring path);
