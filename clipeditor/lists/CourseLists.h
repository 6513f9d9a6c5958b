// What the chapter list and the two thumbnail lists show and what their menus and edits do:
// rows from the course model (nothing after the end of the recording), the row at a time, the
// scrolling that brings a row into view, and the commands a rename, a delete, an added chapter
// or a typed time make. Both thumbnail lists take the same rows.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Commands.h"

namespace clipeditor {

struct ChapterRow {
  std::wstring id, title, timeText;  // the id addresses the chapter, whatever the order becomes
  bool operator==(const ChapterRow&) const = default;
};

struct ThumbRow {
  std::wstring id, title, timeText;
  std::string picture;  // the slide's picture, or the fallback when it is missing
  bool operator==(const ThumbRow&) const = default;
};

// The time the lists select rows at: t snapped down to the time line's unit.
double SnapToUnit(const CScaleShowInfo& scale, double t);

// The first row whose time lies within 0.0001 s of t.
std::optional<size_t> ChapterRowAt(const std::vector<ChapterRow>& rows, double t);
std::optional<size_t> ThumbRowAt(const std::vector<ThumbRow>& rows, double t);

// The scroll position (pixels) that shows `row` whole: unchanged when it is, else the row
// becomes the first visible row (above) or the last (below).
int ScrollToShowRow(int row, int scroll, int itemHeight, int clientHeight);

// The outcome of a typed thumbnail time.
enum class ThumbTimeCheck { kAccepted = 0, kFormat = 1, kTooLate = 2, kTaken = 3, kUnchanged = 4 };
// The message a refusal shows, empty for none.
std::wstring ThumbTimeMessage(ThumbTimeCheck check);

class CourseLists {
 public:
  CourseLists(EditContext& context, CommandManager& history) : context_(context), history_(history) {}

  std::vector<ChapterRow> ChapterRows() const;
  // `thumbFolder` ends in "/"; `fallback` is the program's screen picture.
  std::vector<ThumbRow> ThumbRows(const std::string& thumbFolder, const std::string& fallback) const;

  // False (no command) when the chapter is gone or the title did not change.
  bool RenameChapter(const ChapterRow& row, const std::wstring& title);
  bool DeleteChapter(const ChapterRow& row);
  // A chapter at the thumbnail: refused with its message when one is there already.
  bool AddChapterAtThumb(const ThumbRow& row, std::wstring* message);
  ThumbTimeCheck CheckThumbTime(const std::wstring& typed, const std::wstring& oldTimeText) const;
  // Checks and, when accepted, moves the thumbnail; the refusal's message in `message`.
  ThumbTimeCheck ChangeThumbTime(const std::wstring& oldTimeText, const std::wstring& typed, std::wstring* message);
  bool DeleteThumb(const ThumbRow& row);

 private:
  const ChapterNode* ChapterOf(const ChapterRow& row) const;

  EditContext& context_;
  CommandManager& history_;
};

}  // namespace clipeditor
