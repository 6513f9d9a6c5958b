// Which folder LessonBrowse serves for a page, and which page it starts with.
#pragma once

#include <functional>
#include <optional>
#include <string>

struct CoursePage {
  std::string root;  // the course folder: absolute, without a trailing '/'
  std::string page;  // the page, relative to root, '/'-separated
};

// For the page at `pagePath` (an existing file): the nearest of its folder and up to three
// folders above it that holds a course (LooksLikeCourseFolder), else the page's own folder —
// never "/", which would serve the whole disk. Paths are made absolute and normal, links are
// not resolved (the course folder keeps the name the console knows it by). Nothing, with
// `error` the path, for a page that is no file or lies in "/" itself.
std::optional<CoursePage> CoursePageFor(const std::string& pagePath, std::string* error);

// "index.htm" or else "index.html" when `folder` holds it; "" when it holds neither.
std::string FindDefaultPage(const std::string& folder);

// The page a start shows: the command line's, else the default page beside the program, else
// what `choose` returns ("" when the user cancelled: the program ends).
std::string StartPagePath(const std::string& argument, const std::string& programFolder,
                          const std::function<std::string()>& choose);
