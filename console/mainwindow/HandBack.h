// The courses the tools hand back by WM_COPYDATA: DeckComposer's new course (dwData 1:
// "<course folder>###<lecturer>") and ReelCutter's edited course (any other dwData: the folder
// of the edited chapter's description, "<course folder>/001/data/" or
// "<course folder>/001/TavixFlash/Data/", or of another chapter than 001).
#pragma once

#include "course/CourseList.h"

#include <optional>
#include <string>
#include <string_view>

// The text of a copy-data message: exactly bytes / 2 UTF-16LE code units, whatever follows.
// Nothing for an odd byte count or a broken surrogate pair.
std::optional<std::wstring> DecodeHandBackText(std::string_view bytes);

struct NewCourse {
  std::wstring folder;    // without a trailing "/"
  std::wstring lecturer;
  std::wstring name;      // the folder's last component
};

// A new course's text. Nothing (and a log line) when the separator is missing or first, or
// when the folder is not a course folder (IsCourseFolder).
std::optional<NewCourse> ParseNewCourse(const std::wstring& text);

// The course folder of an edited course's text: "<course folder>/<chapter>/data/" (or
// ".../TavixFlash/Data/"), the chapter's name all digits; nothing for another text.
std::optional<std::wstring> EditedCourseFolder(const std::wstring& text);

// Puts the new course at the front of `list`: a record made by DeckComposer (CourseType 2)
// with one chapter "001", created and changed at `now`. A record with the same path is
// updated (a published one becomes changed, status 4) and moved to the front instead of
// adding a second one.
CourseRecord& AddHandedBackCourse(CourseList& list, const NewCourse& course,
                                  const std::wstring& now);

// Status 4 for every record whose path is `folder` (exact); how many there were.
int MarkCourseEdited(CourseList& list, const std::wstring& folder);

// The local time as "%Y-%m-%d %H:%M:%S".
std::wstring LocalTimeText();
