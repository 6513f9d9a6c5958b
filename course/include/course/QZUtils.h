// Text, time and file utilities that the course model and the programs of the suite share.
// The system code page of this port is UTF-8, so "Ansi" texts are UTF-8: the Ansi conversions
// validate and pass the text on. No function here throws or changes the process locale;
// invalid input becomes U+FFFD and is logged.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// --- Text conversions -------------------------------------------------------------------------

std::wstring Utf8ToWString(const char* utf8);
std::string Utf8ToAnsi(const char* utf8);
std::string Utf8ToAnsi2(const std::string& utf8);
std::string AnsiToUtf8String(const std::string& ansi);
std::wstring AnsiToWString(const std::string& ansi);
std::wstring AnsiToWStringByLocale(const std::string& ansi);
std::string WStringToAnsiByLocale(const std::wstring& text);
std::string WStringToUtf8(const std::wstring& text);

// --- Formatting and text editing --------------------------------------------------------------

// printf-style formatting into a new string; a null or empty format gives an empty string.
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Percent-encodes bytes for a query: letters, digits and "-_.~" stay, a blank becomes "+",
// every other byte "%XX" (upper-case hexadecimal).
std::string UrlEncode(const std::string& text);

// The text in UTF-8, percent-encoded by UrlEncode. UrlEncodeUtf8 is the same function under
// the name the other programs use.
std::string FormatUtf8(const std::string& ansi);
std::string UrlEncodeUtf8(const std::string& ansi);

// "HH:MM:SS"; hours are not limited to two digits.
std::wstring FormatDuration(int seconds);

// Reads the two-digit fields at positions 0, 3 and 6 ("01:02:03" → 3723); the separators play
// no part. A text shorter than 8 characters gives 0.
int TimeStringToSeconds(const std::string& text);

// The runtime library's wide-text-to-integer reading: leading blanks, a sign, digits; 0 when
// there are none.
int WideTextToInt(const std::wstring& text);

// Removes the blanks (" " only) at both ends, in place.
std::string& TrimSpace(std::string& text);

// Replaces every occurrence of `pattern`, searching on behind each inserted replacement;
// an empty pattern changes nothing.
void StringReplaceAll(std::wstring& text, const std::wstring& pattern,
                      const std::wstring& replacement);

// --- Files and folders ------------------------------------------------------------------------

// Size of a regular file, 0 (logged) when it cannot be opened.
std::uint64_t get_file_size(std::wstring path);

// A file's size, or the total size of the regular files below a folder; 0 otherwise.
// Symbolic links below the folder are neither followed nor counted.
std::uint64_t get_dir_size(const char* path);

// Total size of the regular files below a folder (no trailing "/"); 0 when it cannot be read.
std::uint64_t GetFolderSize(std::wstring folder);

bool IsFile(const char* path);       // an existing regular file (links followed)
bool IsDirectory(const char* path);  // an existing folder (links followed)

// SHA-1 of `length` bytes into `out` (20 bytes); `out` stays as it was on failure.
void GetSha1(const void* data, std::uint32_t length, unsigned char* out);

// Closes the stream when there is one and sets the holder to null.
void CloseFilePtr(std::FILE*& file);

// --- Names ------------------------------------------------------------------------------------

// U+3000 becomes a blank, U+FF01..U+FF5E their ASCII forms; changes `text` and returns a copy.
std::wstring ToHalfWidth(std::wstring& text);

// Turns `name` into its half-width form (the caller keeps it) and tells whether it holds one of
// / * ? " < > | + & # % = ` ~ ! @ $ ^ or U+FFE5.
bool IsContainSpecialChar(std::wstring& name);

// A course, chapter or teacher name that becomes one folder name. Refused besides the special
// characters: "\", characters below U+0020, "." and ".." (also with blanks around them), a name
// that is empty after trimming blanks, more than 255 bytes in UTF-8. `name` is left in its
// half-width form.
bool IsInvalidName(std::wstring& name);

// A folder path ("/"-separated): refused when a component holds a special character. `path` is
// left in its half-width form.
bool IsInvalidPath(std::wstring& path);
