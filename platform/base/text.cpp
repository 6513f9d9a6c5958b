/*
 * Converts text between wide strings, UTF-8, UTF-16LE and GB18030, and checks, mends and shortens
 * UTF-8. Wide strings hold one code point per wchar_t, which needs a 32-bit wchar_t. Bad input
 * does not stop a conversion: U+FFFD takes its place and the work goes on. DecodeOne is the one
 * judge of what valid UTF-8 is, for decoding and checking alike, and GB18030 goes through iconv
 * with UTF-8 as the step between.
 */
#include "platform/text.h"

#include <glog/logging.h>
#include <iconv.h>

#include <cerrno>

namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsScalar(char32_t c) { return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF); }

void AppendUtf8(std::string& out, char32_t c) {
  // Surrogates and values above 0x10FFFF have no UTF-8 form, so the output is valid whatever comes
  // in. As an example of three bytes, 0x5355 gives E5 8D 95.
  if (!IsScalar(c)) c = kReplacement;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Length of the valid UTF-8 sequence at s[i], or 0 when it is invalid; stores the code point.
std::size_t DecodeOne(std::string_view s, std::size_t i, char32_t& c) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len;
  char32_t min;
  if (b0 < 0x80) { c = b0; return 1; }
  // The lead byte gives the length and the first bits. C0 and C1 are left out because they could
  // only start overlong forms, and F5 and up because they lie above U+10FFFF. E5 8D 95 starts with
  // 5, then becomes 0x14D and 0x5355.
  if (b0 >= 0xC2 && b0 <= 0xDF) { len = 2; c = b0 & 0x1F; min = 0x80; }
  else if (b0 >= 0xE0 && b0 <= 0xEF) { len = 3; c = b0 & 0x0F; min = 0x800; }
  else if (b0 >= 0xF0 && b0 <= 0xF4) { len = 4; c = b0 & 0x07; min = 0x10000; }
  else return 0;
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3F);
  }
  // Catches what the lead byte lets through: E0 80 80 is overlong for its length, ED A0 80 is the
  // surrogate 0xD800, F4 90 80 80 is 0x110000. The code point is already written by then, so
  // callers may use it only when the length is not 0.
  if (c < min || !IsScalar(c)) return 0;
  return len;
}

void LogInvalid(const char* what, std::size_t offset) {
  LOG(WARNING) << "invalid " << what << " input at byte " << offset << ", replaced with U+FFFD";
}

}  // namespace

std::string ToUtf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  bool bad = false;
  for (wchar_t w : text) {
    const auto c = static_cast<char32_t>(w);
    if (!IsScalar(c)) bad = true;
    AppendUtf8(out, c);
  }
  if (bad) LOG(WARNING) << "wide text held a value that is no character, replaced with U+FFFD";
  return out;
}

std::wstring FromUtf8(std::string_view utf8) {
  std::wstring out;
  out.reserve(utf8.size());
  bool bad = false;
  std::size_t firstBad = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t c;
    const std::size_t len = DecodeOne(utf8, i, c);
    if (len == 0) {
      if (!bad) firstBad = i;
      bad = true;
      out += static_cast<wchar_t>(kReplacement);
      // Only one byte is skipped, so a good character right after a bad byte is still found. A
      // sequence cut off after two of its three bytes therefore gives two U+FFFD.
      ++i;
    } else {
      out += static_cast<wchar_t>(c);
      i += len;
    }
  }
  if (bad) LogInvalid("UTF-8", firstBad);
  return out;
}

std::string ToUtf16Le(std::wstring_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  auto unit = [&out](char16_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  };
  for (wchar_t w : text) {
    char32_t c = static_cast<char32_t>(w);
    if (!IsScalar(c)) c = kReplacement;
    if (c < 0x10000) {
      unit(static_cast<char16_t>(c));
    } else {
      // The 20 bits left are split in two halves of ten: 0x1F600 becomes 0xF600, which gives D83D
      // and DE00.
      c -= 0x10000;
      unit(static_cast<char16_t>(0xD800 + (c >> 10)));
      unit(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
  }
  return out;
}

std::wstring FromUtf16Le(std::string_view bytes) {
  std::wstring out;
  out.reserve(bytes.size() / 2);
  bool bad = bytes.size() % 2 != 0;
  auto at = [&bytes](std::size_t i) {
    return static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                 (static_cast<unsigned char>(bytes[i + 1]) << 8));
  };
  const std::size_t n = bytes.size() / 2;
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t u = at(2 * i);
    // A high half is joined only with a low half right after it. Otherwise it alone is replaced
    // and the next unit is read on its own, so D800 followed by "A" gives U+FFFD and "A".
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
      const char16_t v = at(2 * i + 2);
      if (v >= 0xDC00 && v <= 0xDFFF) {
        out += static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
        ++i;
        continue;
      }
    }
    if (u >= 0xD800 && u <= 0xDFFF) {
      bad = true;
      out += static_cast<wchar_t>(kReplacement);
    } else {
      out += static_cast<wchar_t>(u);
    }
  }
  if (bytes.size() % 2 != 0) out += static_cast<wchar_t>(kReplacement);
  if (bad) LOG(WARNING) << "invalid UTF-16 input, replaced with U+FFFD";
  return out;
}

namespace {

// Runs iconv over the whole input; an undecodable byte becomes `replacement` in the output
// encoding and one input unit (inStep bytes) is skipped.
std::string Iconv(const char* to, const char* from, std::string_view in, std::string_view replacement,
                  std::size_t inStep) {
  iconv_t cd = iconv_open(to, from);
  // The result is then empty, as it is for empty input; only the log tells the two apart.
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    LOG(ERROR) << "iconv cannot convert " << from << " to " << to;
    return {};
  }
  std::string out;
  out.reserve(in.size() * 2);
  char* inPtr = const_cast<char*>(in.data());
  std::size_t inLeft = in.size();
  char buffer[4096];
  bool bad = false;
  while (inLeft > 0) {
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    // iconv moves both pointers past what it converted, even when it fails, so the output so far
    // is kept and the input left starts at the trouble. E2BIG only means that the buffer is full,
    // and the next round empties it again.
    const std::size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    out.append(buffer, outPtr - buffer);
    if (r == static_cast<std::size_t>(-1)) {
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL (truncated sequence at the end): replace and go on.
      bad = true;
      out += replacement;
      const std::size_t skip = std::min(inStep, inLeft);
      inPtr += skip;
      inLeft -= skip;
      // Puts the converter back in its initial state, so that the bad input does not affect what
      // follows.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  if (bad) LOG(WARNING) << "invalid " << from << " input, replaced";
  return out;
}

}  // namespace

std::wstring FromGb18030(std::string_view bytes) {
  // Through UTF-8 so that the output encoding does not depend on the platform's wchar_t.
  return FromUtf8(Iconv("UTF-8", "GB18030", bytes, "\xEF\xBF\xBD", 1));
}

std::string ToGb18030(std::wstring_view text) {
  // GB18030 covers every Unicode character, so nothing needs replacing.
  return Iconv("GB18030", "UTF-8", ToUtf8(text), "?", 1);
}

bool IsValidUtf8(std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t c;
    const std::size_t len = DecodeOne(utf8, i, c);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string SanitizeUtf8(std::string_view utf8) {
  if (IsValidUtf8(utf8)) return std::string(utf8);
  // Decoding puts U+FFFD for the bad bytes, and encoding writes it as EF BF BD, so the result can
  // be longer than the input.
  return ToUtf8(FromUtf8(utf8));
}

std::string TruncateUtf8(std::string_view utf8, std::size_t maxBytes) {
  if (utf8.size() <= maxBytes) return std::string(utf8);
  // The text is longer than maxBytes here, so utf8[end] exists. It is the first byte cut off: if
  // it starts a character, the cut is already clean.
  std::size_t end = maxBytes;
  // Step back over continuation bytes to the start of the sequence that would be split.
  while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
  return std::string(utf8.substr(0, end));
}

}  // namespace platform
