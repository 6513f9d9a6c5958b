// The presentation add-in's slide messages as the recording window and the station read them:
// the copy-data text cleaned, its type and fields, the debounce of a fast click-through, and
// where a slide's thumbnail may come from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace slidelink {

// Exactly `length` bytes: control bytes and 127 become blanks, trailing blanks are cut.
std::string CleanCopyDataText(const char* data, std::size_t length);

// Every piece between separators, empty ones included; no separator gives the whole text.
std::vector<std::wstring> SplitText(const std::wstring& text, const std::wstring& separator);

// "&<digit><fields separated by ｜｜>": type −1 for any other text.
struct SlideMessage {
  int type = -1;
  std::vector<std::wstring> fields;
};
SlideMessage ParseSlideMessage(const std::wstring& text);

// Slide changes closer than 2 s to the last one taken are skipped, except within 5 ms of it
// (one change sent twice). Times are a monotonic clock's milliseconds.
class SlideDebounce {
 public:
  bool Take(int64_t nowMs);

 private:
  std::optional<int64_t> lastMs_;
};

// The add-in's thumbnail of slide `index` in `<tempFolder>slidehook/`: only for an index of
// decimal digits and a regular file there.
std::optional<std::string> SlideThumbnailSource(const std::string& tempFolder,
                                                const std::wstring& index);

// The thumbnail a slot of the slide link names, a full path: only a regular file directly in
// `<tempFolder>slidehook/`.
std::optional<std::string> StartSlideThumbnailSource(const std::string& tempFolder,
                                                     const std::string& path);

// Copies a slide's thumbnail to `<chapter>/thumb/slide_<counter>.jpg`, never over a file that
// is there. The description's reference "thumb/slide_<counter>.jpg" when the target is there,
// else empty.
std::wstring CopySlideThumbnail(const std::string& source, const std::string& chapterDir,
                                int counter);

// A file the window may copy: a regular file (a FIFO or device would hang the copy or fill
// the disk).
bool IsCopyableFile(const std::string& path);

}  // namespace slidelink
