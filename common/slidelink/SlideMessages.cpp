/*
 * Turns the text of slide messages into typed fields, limits how often slide events are taken, and
 * finds and copies slide thumbnails. Raw bytes are tidied by CleanCopyDataText, and
 * ParseSlideMessage splits wide text into a type and fields. The two source functions check a
 * message's index or path before a file is used, and CopySlideThumbnail puts a picture into a
 * chapter's thumb folder.
 */
#include "slidelink/SlideMessages.h"

#include <glog/logging.h>

#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/text.h"

namespace slidelink {

std::string CleanCopyDataText(const char* data, std::size_t length) {
  std::string text(data, length);
  for (char& c : text) {
    // Where char is signed, UTF-8 bytes from 128 up are negative and would count as control
    // characters without this cast.
    const unsigned char b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127) c = ' ';
  }
  const std::size_t end = text.find_last_not_of(' ');
  // Text of nothing but blanks has no last other character and is emptied whole.
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text;
}

std::vector<std::wstring> SplitText(const std::wstring& text, const std::wstring& separator) {
  std::vector<std::wstring> fields;
  if (separator.empty()) return {text};
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(separator, start)) != std::wstring::npos;
       start = at + separator.size()) {
    fields.push_back(text.substr(start, at - start));
  }
  // The rest is added even when empty, so "a||b||" split at "||" gives a, b and an empty field,
  // and empty text gives one empty field.
  fields.push_back(text.substr(start));
  return fields;
}

SlideMessage ParseSlideMessage(const std::wstring& text) {
  SlideMessage m;
  if (text.size() < 2 || text[0] != L'&' || text[1] < L'0' || text[1] > L'9') return m;
  m.type = text[1] - L'0';
  // The type is a single digit: "&12" is type 1 with the field "2".
  m.fields = SplitText(text.substr(2), L"\uFF5C\uFF5C");
  return m;
}

bool SlideDebounce::Take(int64_t nowMs) {
  if (lastMs_) {
    const int64_t since = nowMs - *lastMs_;
    // A refusal leaves lastMs_ alone, so the wait runs from the last event taken: after one at
    // 1000, 1500 is refused and 3000 taken. Gaps up to 5 ms, and a clock that went back, pass.
    if (since > 5 && since < 2000) return false;
  }
  lastMs_ = nowMs;
  return true;
}

bool IsCopyableFile(const std::string& path) {
  const std::optional<platform::FileStatus> status = platform::StatPath(path, false);
  return status && status->type == platform::EntryType::File;
}

std::optional<std::string> SlideThumbnailSource(const std::string& tempFolder,
                                                const std::wstring& index) {
  // Digits alone, nine at most, so the index cannot bring a slash or dots into the path below.
  if (index.empty() || index.size() > 9) return std::nullopt;
  for (wchar_t c : index) {
    if (c < L'0' || c > L'9') return std::nullopt;
  }
  // tempFolder must end in a slash, as none is added here.
  const std::string path = tempFolder + "slidehook/" + platform::ToUtf8(index) + ".jpg";
  if (!IsCopyableFile(path)) return std::nullopt;
  return path;
}

std::optional<std::string> StartSlideThumbnailSource(const std::string& tempFolder,
                                                     const std::string& path) {
  const std::string folder = tempFolder + "slidehook/";
  if (path.compare(0, folder.size(), folder) != 0) return std::nullopt;
  const std::string name = path.substr(folder.size());
  // Accepts a plain name directly in the folder; a further slash or ".." could lead out of it.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    return std::nullopt;
  if (!IsCopyableFile(path)) return std::nullopt;
  return path;
}

std::wstring CopySlideThumbnail(const std::string& source, const std::string& chapterDir,
                                int counter) {
  const std::string folder = chapterDir + "/thumb";
  const std::string name = "slide_" + std::to_string(counter) + ".jpg";
  const std::string target = folder + "/" + name;
  // An existing target is kept, so a counter used again does not replace its picture.
  if (!platform::StatPath(target, false) && platform::MakeFolders(folder)) {
    if (std::optional<std::string> bytes = platform::ReadFile(source))
      platform::WriteFileAtomic(target, *bytes);
  }
  // Asks for the file itself, so an earlier copy counts as success and a failed read or write
  // gives an empty result.
  const bool there = IsCopyableFile(target);
  LOG(INFO) << "thumbnail " << target << (there ? " copied" : " missing");
  return there ? platform::FromUtf8("thumb/" + name) : std::wstring();
}

}  // namespace slidelink
