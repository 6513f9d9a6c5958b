/*
 * Small helpers for course code: text conversion and formatting, number parsing, file and folder
 * sizes, SHA-1 and checks of names typed by users. Conversions go through the platform's UTF-8
 * functions, and both folder sizes come from one tree walk that differs in what it does per entry.
 * The name checks build on each other and start by turning full-width characters into ASCII in the
 * caller's own string, so a name can change even when it is accepted.
 */
#include "course/QZUtils.h"

#include <glog/logging.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "course/FolderWalker.h"
#include "platform/file_status.h"
#include "platform/open_file.h"
#include "platform/text.h"

// --- Text conversions -------------------------------------------------------------------------
// The system code page is UTF-8: converting to or from it only validates.

std::wstring Utf8ToWString(const char* utf8) {
  return utf8 ? platform::FromUtf8(utf8) : std::wstring();
}

std::string Utf8ToAnsi(const char* utf8) {
  return utf8 ? platform::SanitizeUtf8(utf8) : std::string();
}

std::string Utf8ToAnsi2(const std::string& utf8) { return platform::SanitizeUtf8(utf8); }

std::string AnsiToUtf8String(const std::string& ansi) { return platform::SanitizeUtf8(ansi); }

std::wstring AnsiToWString(const std::string& ansi) { return platform::FromUtf8(ansi); }

std::wstring AnsiToWStringByLocale(const std::string& ansi) { return platform::FromUtf8(ansi); }

std::string WStringToAnsiByLocale(const std::wstring& text) { return platform::ToUtf8(text); }

std::string WStringToUtf8(const std::wstring& text) { return platform::ToUtf8(text); }

// --- Formatting and text editing --------------------------------------------------------------

std::string FormatString(const char* format, ...) {
  if (!format || !*format) return {};
  va_list args;
  va_start(args, format);
  // The measuring pass uses up `args`, so the writing pass needs its own copy of the argument
  // list.
  va_list again;
  va_copy(again, args);
  const int count = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string out;
  if (count > 0) {
    try {
      // One extra character for the terminating zero vsnprintf writes; the second resize drops it
      // again.
      out.resize(static_cast<std::size_t>(count) + 1);
      std::vsnprintf(out.data(), out.size(), format, again);
      out.resize(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
      LOG(ERROR) << "FormatString: no memory for " << count << " characters";
      out.clear();
    }
  }
  va_end(again);
  return out;
}

// Form-style encoding: a space becomes "+", where package::EncodeSegment gives "%20". "a b/c"
// turns into "a+b%2Fc". The reserve covers the worst case of three characters per byte.
std::string UrlEncode(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (const char ch : text) {
    // Taken as unsigned because a plain char may be negative above 0x7F, and c >> 4 would then
    // index outside kHex.
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
        c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

// Invalid UTF-8 is dealt with before encoding, so the escapes describe the sanitized text, not the
// raw bytes.
std::string FormatUtf8(const std::string& ansi) { return UrlEncode(AnsiToUtf8String(ansi)); }

std::string UrlEncodeUtf8(const std::string& ansi) { return FormatUtf8(ansi); }

// Hours are not wrapped at a day or cut to two digits: 3725 gives "01:02:05", 360000 gives
// "100:00:00".
std::wstring FormatDuration(int seconds) {
  wchar_t buf[32];
  std::swprintf(buf, sizeof buf / sizeof buf[0], L"%02d:%02d:%02d", seconds / 3600,
                (seconds % 3600) / 60, seconds % 60);
  return buf;
}

// Reads two characters each at positions 0, 3 and 6 and never looks at the separators, so hours
// must have exactly two digits. "01:02:05" gives 3600 + 120 + 5 = 3725; text shorter than eight
// characters gives 0.
int TimeStringToSeconds(const std::string& text) {
  if (text.size() < 8) return 0;
  auto field = [&text](std::size_t at) { return std::atoi(text.substr(at, 2).c_str()); };
  return field(0) * 3600 + field(3) * 60 + field(6);
}

// Reads like atoi (leading blanks, one sign, digits up to the first other character, 0 without
// digits) but saturates at the int limits instead of overflowing.
int WideTextToInt(const std::wstring& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == L' ' || text[i] == L'\t' || text[i] == L'\n' ||
                             text[i] == L'\r')) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) negative = text[i++] == L'-';
  long long value = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    // Holding the value at 2^31 keeps the next multiplication far inside long long. The cap is one
    // above INT32_MAX so that "-2147483648" is still reached exactly; the clamp below corrects the
    // positive side.
    value = std::min<long long>(value * 10 + (text[i] - L'0'), 1LL << 31);
  }
  if (negative) value = -value;
  return static_cast<int>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// Works in place and returns the same string. Tabs and line breaks are kept; text of nothing but
// spaces becomes empty.
std::string& TrimSpace(std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) {
    text.clear();
  } else {
    // The tail goes first, because erasing the front would shift the positions.
    text.erase(text.find_last_not_of(' ') + 1);
    text.erase(0, first);
  }
  return text;
}

void StringReplaceAll(std::wstring& text, const std::wstring& pattern,
                      const std::wstring& replacement) {
  // An empty pattern would match at every position and the loop would not end.
  if (pattern.empty()) return;
  // The search resumes behind the inserted text, so a replacement that contains the pattern is not
  // replaced again: "a" to "aa" turns "aba" into "aabaa".
  for (std::size_t at = text.find(pattern); at != std::wstring::npos;
       at = text.find(pattern, at + replacement.size())) {
    text.replace(at, pattern.size(), replacement);
  }
}

// --- Files and folders ------------------------------------------------------------------------

std::uint64_t get_file_size(std::wstring path) {
  const std::string utf8 = platform::ToUtf8(path);
  platform::OpenOptions options;
  options.nonBlocking = true;  // a FIFO in a course folder must not hang the caller
  platform::OpenFile file;
  if (!file.Open(utf8, options)) {
    const int error = errno;  // before the log line can change it
    LOG(ERROR) << FormatString("get_file_size打开文件%s失败，代码%d", utf8.c_str(), error);
    return 0;
  }
  // Asks the opened file rather than the path, so type and size belong to the same object.
  // Anything but a regular file counts 0, which callers cannot tell from an empty file or a failed
  // open.
  const std::optional<platform::FileStatus> status = file.Status();
  return status && status->type == platform::EntryType::File ? status->size : 0;
}

namespace {

// Sum of the regular files below `folder`, never following a link; each entry is handed to
// `visit` with the running total.
template <typename Visit>
std::uint64_t TreeSize(const std::wstring& folder, Visit visit) {
  std::uint64_t total = 0;
  CFolderWalker walker(folder);
  std::wstring path;
  bool isFolder = false;
  while (walker.Next(path, &isFolder, /*descend=*/true)) {
    const platform::DirEntry* entry = walker.Current();
    // Added before the visit, so the sum handed over includes this entry: files of 10 and 5 bytes
    // report 10, then 15.
    if (entry->type == platform::EntryType::File) total += entry->size;
    visit(path, *entry, total);
  }
  return total;
}

}  // namespace

// Also accepts the path of a single file and returns that file's size. For a folder it logs a line
// per subfolder and file; the "Size" of a file line is the running total, not the file's own size.
std::uint64_t get_dir_size(const char* path) {
  if (!path) return 0;
  if (!IsDirectory(path)) return IsFile(path) ? get_file_size(AnsiToWString(path)) : 0;
  const std::uint64_t total =
      TreeSize(AnsiToWString(path), [](const std::wstring& entryPath,
                                       const platform::DirEntry& entry, std::uint64_t sum) {
        if (entry.type == platform::EntryType::Folder) {
          LOG(INFO) << "isDir" << WStringToAnsiByLocale(entryPath);
        } else if (entry.type == platform::EntryType::File) {
          LOG(INFO) << "NOisDir" << WStringToAnsiByLocale(entryPath) << "Size" << sum;
        }
      });
  LOG(INFO) << path << "Size" << total;
  return total;
}

// The same sum without a log line per entry. A path that is not a folder gives 0, even for a file,
// unlike get_dir_size.
std::uint64_t GetFolderSize(std::wstring folder) {
  if (!IsDirectory(platform::ToUtf8(folder).c_str())) return 0;
  return TreeSize(folder, [](const std::wstring&, const platform::DirEntry&, std::uint64_t) {});
}

bool IsFile(const char* path) { return path && platform::IsFile(path); }

bool IsDirectory(const char* path) { return path && platform::IsFolder(path); }

// `out` must have room for 20 bytes. It is written only after the digest succeeded and is left
// untouched otherwise; as nothing is returned, a caller that must notice a failure has to preset
// it. Null data is accepted with length 0.
void GetSha1(const void* data, std::uint32_t length, unsigned char* out) {
  if (!out || (!data && length > 0)) return;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(data, length, digest, &size, EVP_sha1(), nullptr) == 1 && size == 20) {
    std::memcpy(out, digest, 20);
  }
}

// Clearing the caller's pointer makes a second call do nothing instead of closing the same stream
// twice.
void CloseFilePtr(std::FILE*& file) {
  if (file) std::fclose(file);
  file = nullptr;
}

// --- Names ------------------------------------------------------------------------------------

std::wstring ToHalfWidth(std::wstring& text) {
  // U+FF01 to U+FF5E lie exactly 0xFEE0 above ASCII "!" to "~", so U+FF0F becomes "/" (0x2F). The
  // ideographic space U+3000 is outside that run and needs its own case.
  for (wchar_t& c : text) {
    if (c == 0x3000) {
      c = L' ';
    } else if (c >= 0xFF01 && c <= 0xFF5E) {
      c = static_cast<wchar_t>(c - 0xFEE0);
    }
  }
  return text;
}

namespace {

// The full-width yen sign U+FFE5 is listed as such because ToHalfWidth does not convert it. The
// backslash is not listed; IsInvalidName tests for it separately.
constexpr std::wstring_view kSpecialChars = L"/*?\"<>|+&#%=`~!@$^\uFFE5";

bool HasSpecialChar(std::wstring_view text) {
  return text.find_first_of(kSpecialChars) != std::wstring_view::npos;
}

}  // namespace

bool IsContainSpecialChar(std::wstring& name) {
  // Converting first lets the ASCII list catch full-width forms too, such as U+FF0A for "*".
  ToHalfWidth(name);
  return HasSpecialChar(name);
}

bool IsInvalidName(std::wstring& name) {
  if (IsContainSpecialChar(name)) return true;
  for (const wchar_t c : name) {
    if (c == L'\\' || c < 0x20) return true;
  }
  // Judged as it will stand once trimmed: "  ..  " must not become the parent folder.
  const std::size_t first = name.find_first_not_of(L' ');
  if (first == std::wstring::npos) return true;
  const std::wstring_view trimmed =
      std::wstring_view(name).substr(first, name.find_last_not_of(L' ') - first + 1);
  if (trimmed == L"." || trimmed == L"..") return true;
  // The limit counts UTF-8 bytes, as common Linux file systems do for one name: 85 Chinese
  // characters of three bytes fit (255), 86 do not (258). Outer spaces are counted as well.
  return platform::ToUtf8(name).size() > 255;
}

// Tests the parts between slashes one by one, because "/" is itself in kSpecialChars. The
// conversion comes first, so a full-width slash separates parts too.
bool IsInvalidPath(std::wstring& path) {
  ToHalfWidth(path);
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find(L'/', start);
    if (slash == std::wstring::npos) slash = path.size();
    if (HasSpecialChar(std::wstring_view(path).substr(start, slash - start))) return true;
    // For the last part `slash` is the path's length, so `start` moves one past it and ends the
    // loop. An empty path makes one pass over an empty part and is not invalid.
    start = slash + 1;
  }
  return false;
}
