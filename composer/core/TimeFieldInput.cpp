/*
 * Converts between typed characters, field texts, packed values, seconds and display text for a
 * three-part time. The functions keep no state, and FieldNumber is the common reader, so clamping
 * and the seconds agree on what a text is worth. FieldTextOf shows zero as an empty field, which
 * FieldTwoDigitText turns back into "00".
 */
#include "TimeFieldInput.h"

namespace composer {

TypedChar TypeTimeChar(const std::wstring& text, wchar_t c, int max) {
  TypedChar typed{false, text, false};
  if (c == L':') {
    typed.taken = true;
    typed.moveOn = true;
    return typed;
  }
  if (c < L'0' || c > L'9' || text.size() >= kFieldChars) return typed;
  typed.taken = true;
  typed.text += c;
  // The limit is tested after appending: with max 59, "6" then "7" makes 67 and shows "59". A lone
  // "6" stays, waiting for a second digit.
  if (FieldNumber(typed.text) > max) typed.text = std::to_wstring(max);
  typed.moveOn = typed.text.size() > 1;
  return typed;
}

std::uint8_t FieldNumber(const std::wstring& text) {
  unsigned value = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') break;
    value = value * 10 + unsigned(c - L'0');
    // Leaving the loop above 255 keeps a long run of digits from overflowing; "300" gives 255.
    // Reading also ends at the first non-digit, so "12a" gives 12.
    if (value > 0xff) break;
  }
  return std::uint8_t(value > 0xff ? 0xff : value);
}

std::wstring FieldTwoDigitText(const std::wstring& text) {
  if (text.empty() || text == L"0") return L"00";
  if (text.size() == 1) return L"0" + text;
  return text;
}

std::wstring FieldTextOf(unsigned n) { return n == 0 ? std::wstring() : std::to_wstring(n); }

std::wstring FieldTextOnLeave(const std::wstring& text, int max) {
  return FieldNumber(text) > max ? std::to_wstring(max) : text;
}

std::int64_t FieldsSeconds(const TimeFields& fields) {
  return FieldNumber(fields[0]) * 3600 + FieldNumber(fields[1]) * 60 + FieldNumber(fields[2]);
}

std::wstring FieldsTimeText(const TimeFields& fields) {
  return FieldTwoDigitText(fields[0]) + L":" + FieldTwoDigitText(fields[1]) + L":" +
         FieldTwoDigitText(fields[2]);
}

TimeFields FieldsOfPacked(std::uint32_t value) {
  // 0x070500 gives "", "5" and "7".
  return {FieldTextOf(value & 0xff), FieldTextOf((value >> 8) & 0xff),
          FieldTextOf((value >> 16) & 0xff)};
}

bool SplitTimeText(const std::wstring& text, TimeFields& fields) {
  TimeFields parts;
  std::size_t start = 0;
  for (std::size_t n = 0; n < parts.size(); ++n) {
    const std::size_t colon = text.find(L':', start);
    // Only the last part may lack a colon: "1:2" fails at n == 1 and "1:2:3:4" at n == 2. The
    // parts are not checked for digits and may be empty.
    if ((colon == std::wstring::npos) != (n == parts.size() - 1)) return false;
    parts[n] = text.substr(start, colon == std::wstring::npos ? std::wstring::npos : colon - start);
    start = colon + 1;
  }
  fields = parts;
  return true;
}

}  // namespace composer
