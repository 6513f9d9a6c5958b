// What the course list's item commands start and which folders a delete may remove. The main
// window carries them out; the decisions stay here so tests read them without a screen.
#pragma once

#include "course/CourseList.h"

#include <optional>
#include <string>
#include <vector>

// A program of the program folder with its arguments (never through a shell).
struct ToolStart {
  std::string program;  // the name in the program folder
  std::vector<std::string> args;
  bool operator==(const ToolStart&) const = default;
};

// The folder of the course's first chapter as its record names it ("<course>/001" for a record
// without chapters, or one whose chapter is not a folder of the course).
std::wstring ChapterFolderOf(const CourseRecord& course);

// The course's description file: "<chapter>/data/tavixPresentation.xml" when the course
// folder holds "config.xml" (current layout, `*current` true), else the older layout's
// "<chapter>/TavixFlash/Data/tavixPresentation.xml".
std::wstring GetCourseXmlPath(const CourseRecord& course, bool* current = nullptr);

// Cut: ReelCutter on the description's folder with its trailing "/". Nothing for a course made
// by DeckComposer or with more than one chapter.
std::optional<ToolStart> CutStart(const CourseRecord& course);

// Watch: the entry page of the course ("<chapter>/index.html" for CourseType 1 and
// "<course>/index.htm" otherwise; the older layout "<chapter>/TavixFlash/index.html").
std::wstring WatchPage(const CourseRecord& course);
// LessonBrowse of the program folder on that page; it is never a program of the course folder.
ToolStart WatchStart(const CourseRecord& course);

// Re-time: DeckComposer with "<course>###LOADREMAKE". Nothing for a path that holds "###",
// since DeckComposer splits its argument at the first one.
std::optional<ToolStart> RemakeStart(const CourseRecord& course);

// A new course from a presentation: DeckComposer with "<save folder>单章节###LOADMAKE"; the save
// folder ends with "/".
ToolStart NewCourseStart(const std::wstring& saveFolder);

// The named lock LessonBrowse holds while it serves a course folder.
std::string BrowserLockName(const std::wstring& courseFolder);

enum class DeleteVerdict {
  kDelete,          // a course folder: it may go
  kGone,            // nothing is there any more: only the record goes
  kRefused,         // not a course, a link, or a folder that must never go
  kBrowserRunning,  // LessonBrowse serves it now
};

// Whether the record's folder may be deleted. Never "/", `home`, the save folder or its
// "单章节" (however spelled, or a folder holding one of them), a path that is itself a link, or
// a folder that does not look like a course (IsCourseFolder).
DeleteVerdict CheckCourseToDelete(const std::wstring& coursePath, const std::string& home,
                                  const std::wstring& saveFolder);

// Takes `record` out of `list` and every pointer to it out of `found`.
void RemoveCourseRecord(CourseList& list, std::vector<CourseRecord*>& found,
                        const CourseRecord* record);
