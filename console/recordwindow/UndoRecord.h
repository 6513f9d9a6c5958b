// What a course setting makes, written down before it is made: the folders and, for each,
// whether it goes whole (it was not there before) or only while empty. A console that ends
// between the setting and the start of its recording (a kill, a logout during the count-down)
// leaves the record in the per-user folder, and the next start takes away what it names. The
// recording's journal carries the same list, so that the recovery of a chapter that kept
// nothing removes only what the console made; that removal is written down the same way
// first, so one cut short is finished at the next start.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "CourseSetting.h"

namespace recordwindow {

// One journal line: "\\", "\n" and "\r" escaped.
std::string EscapeLine(const std::wstring& text);
std::wstring UnescapeLine(const std::string& text);

// The made folders as journal values "made.N" = "1:<path>" (1: goes whole, 0: only while empty).
void PutMadeFolders(const std::vector<MadeFolder>& made, std::map<std::string, std::string>& values);
// The made folders of the values that may belong to `chapterDir`'s setting: the chapter and the
// folders above it, whole only the chapter and its course. Others are left out and logged.
std::vector<MadeFolder> MadeFoldersOf(const std::map<std::string, std::string>& values,
                                      const std::wstring& chapterDir);

// The record of one act in a file of its own.
class UndoRecord {
 public:
  explicit UndoRecord(std::string file) : file_(std::move(file)) {}

  // Before the act: the chapter and what the act makes (or takes away). False when the record
  // could not be written (the act must not begin then).
  bool Note(const std::wstring& chapterDir, const std::vector<MadeFolder>& made) const;
  // After the act, or once the chapter's own journal has taken it over.
  void Drop() const;
  // At a start: takes away what a record left behind names, unless its chapter holds a
  // recording's journal (the recording took the chapter over, and its recovery decides).
  void FinishLeftOver() const;

 private:
  std::string file_;
};

// The records of the per-user data folder `folder` (ending with "/").
UndoRecord SettingUndoRecord(const std::string& folder);
UndoRecord RemovalUndoRecord(const std::string& folder);

}  // namespace recordwindow
