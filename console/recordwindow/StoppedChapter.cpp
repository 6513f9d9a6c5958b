/*
 * Records a finished chapter in the settings and the course list, gathering failures instead of
 * stopping at them: settings that cannot be saved add a note, and the course is still listed.
 */
#include "StoppedChapter.h"

#include <utility>

#include "ChapterRecovery.h"
#include "course/CourseList.h"
#include "foundation/Config.h"
#include "platform/folders.h"

namespace recordwindow {

StoppedListing ListStoppedChapter(ChapterFinishOutcome finished, const std::wstring& chapterDir) {
  StoppedListing listing;
  listing.problems = std::move(finished.problems);
  ConfigLock lock;
  if (!SaveConfig()) listing.notes.push_back(L"设置无法保存");
  ListOutcome listed = ListFinishedCourse(g_vecCourseList, std::move(finished.newCourse), SaveCourseList);
  listing.problems.insert(listing.problems.end(), listed.problems.begin(), listed.problems.end());
  // Kept for what is left unfinished: the next start finishes and completes the chapter.
  if (listed.saved && !finished.unfinished) RemoveRecordingJournal(chapterDir);
  // When the list was not saved, neither step runs: the journal stays and no chapter is noted.
  if (listed.saved && finished.unfinished) NoteStoppedChapter(platform::UserDataFolder(), chapterDir);
  return listing;
}

}  // namespace recordwindow
