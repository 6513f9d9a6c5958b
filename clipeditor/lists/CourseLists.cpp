/*
 * Builds the rows of the chapter and thumbnail lists from the presentation, and turns edits made
 * on a row into commands on the history. Rows are copies whose time text follows the zoom level,
 * so an edit finds its entry again by time. Times are compared as parsed seconds within a
 * tolerance, never as text, because one moment can be written with or without frames. The
 * presentation is only read here: each change goes through AddCommand, whose refusal is handed
 * back to the caller.
 */
#include "CourseLists.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "TimeText.h"

namespace clipeditor {

namespace {

template <typename Row>
std::optional<size_t> RowAt(const std::vector<Row>& rows, double t) {
  for (size_t i = 0; i < rows.size(); ++i) {
    // ParseTime adds 0.00001 s, which the tolerance of TimesEqual absorbs, so t may be a plain
    // time. The first matching row wins.
    if (TimesEqual(ParseTime(rows[i].timeText), t)) return i;
  }
  return std::nullopt;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  // A folder with the picture's name does not count, and a failed stat is taken as no file.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

double SnapToUnit(const CScaleShowInfo& scale, double t) {
  const double unit = scale.GetSecondsPerUnit();
  // The small addition keeps a time just under a unit's start from dropping a whole unit: with
  // units of 0.04 s, 1.19999999 gives unit 30 and so 1.2, not 1.16.
  return unit * std::trunc((t + 0.00001) / unit);
}

std::optional<size_t> ChapterRowAt(const std::vector<ChapterRow>& rows, double t) { return RowAt(rows, t); }
std::optional<size_t> ThumbRowAt(const std::vector<ThumbRow>& rows, double t) { return RowAt(rows, t); }

int ScrollToShowRow(int row, int scroll, int itemHeight, int clientHeight) {
  if (itemHeight <= 0 || row < 0) return scroll;
  // Rounding up skips a row that is cut off at the top. With rows of 20, a scroll of 30 and a
  // height of 100, the first whole row is 2 and five fit. Row 7 then scrolls to (7 - 5 + 1) * 20 =
  // 60, which makes it the last visible row, and row 1 scrolls to 20.
  const int first = (scroll + itemHeight - 1) / itemHeight;
  // At least one row is counted, so a window lower than a row still gets the wanted row at its
  // top.
  const int count = std::max(clientHeight / itemHeight, 1);
  if (row < first) return row * itemHeight;
  if (row >= first + count) return (row - count + 1) * itemHeight;
  return scroll;
}

std::wstring ThumbTimeMessage(ThumbTimeCheck check) {
  switch (check) {
    case ThumbTimeCheck::kFormat: return L"时间格式错误（仅支持00:00:00）！";
    case ThumbTimeCheck::kTooLate: return L"时间超过视频长度！";
    case ThumbTimeCheck::kTaken: return L"该时间点已有缩略图！";
    // An accepted or unchanged time has no message, so the text is empty.
    default: return {};
  }
}

std::vector<ChapterRow> CourseLists::ChapterRows() const {
  std::vector<ChapterRow> rows;
  const double duration = context_.timeline.Duration();
  for (const ChapterNode& c : context_.presentation.Chapters()) {
    // Chapters beyond the duration are left out of the rows but stay in the presentation.
    if (ParseTime(c.timeText) <= duration) rows.push_back({c.id, c.title, FormatTime(context_.scale, ParseTime(c.timeText), true, false)});
  }
  return rows;
}

std::vector<ThumbRow> CourseLists::ThumbRows(const std::string& thumbFolder, const std::string& fallback) const {
  std::vector<ThumbRow> rows;
  const double duration = context_.timeline.Duration();
  for (const ThumbNode& t : context_.presentation.Thumbs()) {
    if (ParseTime(t.timeText) > duration) continue;
    // The longest int has 11 characters, so the name needs at most 22 bytes with its terminator.
    char name[32];
    std::snprintf(name, sizeof name, "slide_%d.jpg", t.picture);
    // The folder is joined as it is, so it must end with a separator.
    const std::string picture = thumbFolder + name;
    rows.push_back({t.id, t.title, FormatTime(context_.scale, ParseTime(t.timeText), true, false),
                    FileExists(picture) ? picture : fallback});
  }
  return rows;
}

// Ids follow the order, so a row finds its chapter by id and time: after a delete the same id
// can name the next chapter.
const ChapterNode* CourseLists::ChapterOf(const ChapterRow& row) const {
  const std::vector<ChapterNode>& chapters = context_.presentation.Chapters();
  const double t = ParseTime(row.timeText);
  const auto it = std::find_if(chapters.begin(), chapters.end(),
                               [&](const ChapterNode& c) { return c.id == row.id && TimesEqual(ParseTime(c.timeText), t); });
  // The pointer leads into the presentation's own vector and holds only until the chapters change,
  // so callers look it up again for each edit.
  return it == chapters.end() ? nullptr : &*it;
}

bool CourseLists::RenameChapter(const ChapterRow& row, const std::wstring& title) {
  const ChapterNode* it = ChapterOf(row);
  // An unchanged title adds no command, which keeps empty steps out of the undo history.
  if (!it || it->title == title) return false;
  return history_.AddCommand(EditChapterCommand(context_, it->id, it->timeText, title));
}

bool CourseLists::DeleteChapter(const ChapterRow& row) {
  const ChapterNode* it = ChapterOf(row);
  if (!it) return false;
  return history_.AddCommand(DeleteChapterCommand(context_, it->timeText));
}

bool CourseLists::AddChapterAtThumb(const ThumbRow& row, std::wstring* message) {
  const double t = ParseTime(row.timeText);
  const std::vector<ChapterNode>& chapters = context_.presentation.Chapters();
  // The search covers all chapters of the presentation, including those too late to be listed.
  if (std::any_of(chapters.begin(), chapters.end(), [&](const ChapterNode& c) { return TimesEqual(ParseTime(c.timeText), t); })) {
    *message = L"该章节已存在，无法再次添加。";
    return false;
  }
  return history_.AddCommand(AddChapterCommand(context_, row.timeText, row.title));
}

ThumbTimeCheck CourseLists::CheckThumbTime(const std::wstring& typed, const std::wstring& oldTimeText) const {
  const std::optional<double> t = ParseTypedTime(typed);
  if (!t) return ThumbTimeCheck::kFormat;
  if (*t > context_.timeline.Duration()) return ThumbTimeCheck::kTooLate;
  // This must come before the search below, which also meets the thumbnail being edited: its own
  // time would otherwise be reported as taken.
  if (TimesEqual(*t, ParseTime(oldTimeText))) return ThumbTimeCheck::kUnchanged;
  const std::vector<ThumbNode>& thumbs = context_.presentation.Thumbs();
  if (std::any_of(thumbs.begin(), thumbs.end(), [&](const ThumbNode& n) { return TimesEqual(ParseTime(n.timeText), *t); })) {
    return ThumbTimeCheck::kTaken;
  }
  return ThumbTimeCheck::kAccepted;
}

ThumbTimeCheck CourseLists::ChangeThumbTime(const std::wstring& oldTimeText, const std::wstring& typed,
                                            std::wstring* message) {
  const ThumbTimeCheck check = CheckThumbTime(typed, oldTimeText);
  *message = ThumbTimeMessage(check);
  if (check != ThumbTimeCheck::kAccepted) return check;
  const std::wstring id = context_.presentation.FindThumbIdAtTime(oldTimeText);
  // A refused command still returns kAccepted, because the typed time itself was valid. The caller
  // learns of the failure from the message, which is empty on success.
  if (!history_.AddCommand(EditThumbCommand(context_, id, L"", typed))) *message = history_.LastError();
  return check;
}

bool CourseLists::DeleteThumb(const ThumbRow& row) {
  return history_.AddCommand(DeleteThumbCommand(context_, row.timeText));
}

}  // namespace clipeditor
