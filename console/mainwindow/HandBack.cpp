/*
 * Turns the raw bytes of a hand-back message into text, the text into a course folder, and the
 * folder into a change of the course list. Decoding comes first; ParseNewCourse then yields what
 * AddHandedBackCourse takes, and EditedCourseFolder what MarkCourseEdited takes. Both parsers
 * refuse bad text with nullopt before a list is involved, and both list functions find records by
 * exact path.
 */
#include "HandBack.h"

#include "CourseFolder.h"

#include "platform/text.h"

#include <glog/logging.h>

#include <algorithm>
#include <array>
#include <ctime>

namespace {
constexpr std::wstring_view kSeparator = L"###";
// Below a chapter folder.
constexpr std::array<std::wstring_view, 2> kDescriptionFolders = {L"/data/", L"/TavixFlash/Data/"};
}  // namespace

std::optional<std::wstring> DecodeHandBackText(std::string_view bytes) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::wstring text;
  text.reserve(bytes.size() / 2);
  auto unit = [&bytes](std::size_t i) {
    // Each byte goes through unsigned char so that a value from 0x80 up is not sign-extended over
    // the other half: 2D 4E gives 0x4E2D.
    return static_cast<char32_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                 (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  };
  const std::size_t count = bytes.size() / 2;
  for (std::size_t i = 0; i < count; ++i) {
    const char32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= count) return std::nullopt;
      const char32_t v = unit(++i);
      if (v < 0xDC00 || v > 0xDFFF) return std::nullopt;
      // A pair becomes one character, which needs a 32-bit wchar_t: D83D DE00 gives 0x10000 +
      // 0xF400 + 0x200 = 0x1F600.
      text += static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return std::nullopt;
    } else {
      text += static_cast<wchar_t>(u);
    }
  }
  return text;
}

std::optional<NewCourse> ParseNewCourse(const std::wstring& text) {
  const std::size_t separator = text.find(kSeparator);
  if (separator == std::wstring::npos || separator == 0) {
    LOG(WARNING) << "new course refused: "
                 << (separator == 0 ? "no folder before \"###\": " : "no \"###\": ")
                 << platform::ToUtf8(text);
    return std::nullopt;
  }
  NewCourse course;
  course.folder = WithoutTrailingSlashes(text.substr(0, separator));
  course.lecturer = text.substr(separator + kSeparator.size());
  if (!IsCourseFolder(course.folder)) {
    LOG(WARNING) << "new course refused: not a course folder: " << platform::ToUtf8(course.folder);
    return std::nullopt;
  }
  // Without a slash, rfind gives npos and npos + 1 wraps to 0, so the whole folder becomes the
  // name.
  course.name = course.folder.substr(course.folder.rfind(L'/') + 1);
  return course;
}

std::optional<std::wstring> EditedCourseFolder(const std::wstring& text) {
  for (std::wstring_view end : kDescriptionFolders) {
    // The match is case-sensitive, so a text ending in "/TavixFlash/Data/" does not match "/data/"
    // and reaches its own entry.
    if (!text.ends_with(end)) continue;
    // "<course folder>/<chapter>" before it, the chapter named by digits as the console names it.
    const std::wstring chapter = text.substr(0, text.size() - end.size());
    // "/c/Math/001/data/" has become "/c/Math/001" here; "001" is all digits, so "/c/Math" is
    // returned. "/c/Math/intro/data/" gives nothing.
    const std::size_t slash = chapter.rfind(L'/');
    if (slash == std::wstring::npos || slash == 0 || slash + 1 == chapter.size()) return std::nullopt;
    if (!std::all_of(chapter.begin() + slash + 1, chapter.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; }))
      return std::nullopt;
    return chapter.substr(0, slash);
  }
  return std::nullopt;
}

CourseRecord& AddHandedBackCourse(CourseList& list, const NewCourse& course,
                                  const std::wstring& now) {
  auto same = std::find_if(list.begin(), list.end(),
                           [&](const auto& record) { return record->Path == course.folder; });
  std::unique_ptr<CourseRecord> record;
  if (same != list.end()) {
    record = std::move(*same);
    // The record was moved out first, so it keeps its CreateTime and Status while its emptied slot
    // leaves the list.
    list.erase(same);
  } else {
    record = std::make_unique<CourseRecord>();
    record->Path = course.folder;
    record->CreateTime = now;
  }
  record->Name = course.name;
  record->TeacherName = course.lecturer;
  if (record->Status == 3) record->Status = 4;  // published before: the course changed since
  record->UploadState = UploadStateOf(record->Status);
  record->LastModTime = now;
  record->CourseType = 2;
  // Chapters of an updated record go first, so that "/001" does not end up beside them.
  record->Chapters.clear();
  record->AddChapter(course.name, course.folder + L"/001");
  list.insert(list.begin(), std::move(record));
  // The reference is to the record the list owns: reordering the list leaves it valid, removing
  // the record does not.
  return *list.front();
}

int MarkCourseEdited(CourseList& list, const std::wstring& folder) {
  int marked = 0;
  for (const auto& record : list) {
    if (record->Path != folder) continue;
    record->Status = 4;
    record->UploadState = UploadStateOf(4);
    ++marked;
  }
  return marked;
}

std::wstring LocalTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  wchar_t text[32];
  std::wcsftime(text, std::size(text), L"%Y-%m-%d %H:%M:%S", &tm);
  return text;
}
