// Text conversions between the encodings the programs meet.
// Wide texts are std::wstring (UTF-32 here); 8-bit texts are UTF-8 unless named otherwise.
// No converter throws or touches the process locale: invalid input becomes U+FFFD and is logged.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

std::string ToUtf8(std::wstring_view text);
std::wstring FromUtf8(std::string_view utf8);

// UTF-16LE bytes, for wire formats that count UTF-16 units (copy-data texts).
std::string ToUtf16Le(std::wstring_view text);
std::wstring FromUtf16Le(std::string_view bytes);

// GB18030 (a superset of GBK and GB2312), for files and peers that declare it.
std::wstring FromGb18030(std::string_view bytes);
std::string ToGb18030(std::wstring_view text);

// Replaces invalid UTF-8 sequences with U+FFFD; valid input comes back unchanged.
std::string SanitizeUtf8(std::string_view utf8);
bool IsValidUtf8(std::string_view utf8);

// The longest prefix of at most maxBytes bytes that does not split a UTF-8 sequence.
std::string TruncateUtf8(std::string_view utf8, std::size_t maxBytes);

}  // namespace platform
