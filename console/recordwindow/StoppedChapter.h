// A stopped recording's chapter taken into the console's records, after its files were
// finished (FinishChapter): the settings saved, the course listed, the journal settled.
#pragma once

#include <string>
#include <vector>

#include "ChapterFinish.h"

namespace recordwindow {

struct StoppedListing {
  std::vector<std::wstring> problems;  // the chapter's and the list's
  std::vector<std::wstring> notes;     // "设置无法保存"
};

// Under ConfigLock, with the GUI thread at rest: the settings saved, the chapter's course put at
// the front of the course list and the list saved, then the chapter's journal removed, or, when
// part of it was left unfinished, the chapter noted as stopped for the next start.
StoppedListing ListStoppedChapter(ChapterFinishOutcome finished, const std::wstring& chapterDir);

}  // namespace recordwindow
