// The time editor's number fields without a window: what a typed character does to a field,
// and the hours/minutes/seconds texts of the three fields together.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace composer {

inline constexpr int kMinutesMax = 59;  // minutes and seconds
inline constexpr int kHoursMax = 99;
inline constexpr std::size_t kFieldChars = 2;

struct TypedChar {
  bool taken = false;   // false: the character is dropped
  std::wstring text;    // the field's text afterwards
  bool moveOn = false;  // the focus goes to the next field
};

// Typing `c` at the end of a field holding `text` whose largest value is `max`: digits and ":"
// only; a number above `max` shows `max`; two characters or a ":" move on.
TypedChar TypeTimeChar(const std::wstring& text, wchar_t c, int max);

// The field's text read as a decimal number (0 for none), as the 8-bit value the fields hold.
std::uint8_t FieldNumber(const std::wstring& text);
// "" and "0" give "00", one character gets a leading "0".
std::wstring FieldTwoDigitText(const std::wstring& text);
// n in decimal; 0 gives an empty field.
std::wstring FieldTextOf(unsigned n);
// On leaving the field: a number above `max` shows `max`.
std::wstring FieldTextOnLeave(const std::wstring& text, int max);

using TimeFields = std::array<std::wstring, 3>;  // hours, minutes, seconds

std::int64_t FieldsSeconds(const TimeFields& fields);
std::wstring FieldsTimeText(const TimeFields& fields);  // "00:05:07"
// Bits 0-7 hours, 8-15 minutes, 16-23 seconds.
TimeFields FieldsOfPacked(std::uint32_t value);
// The three parts of "h:m:s" as the fields' texts; false (fields unchanged) for any other count.
bool SplitTimeText(const std::wstring& text, TimeFields& fields);

}  // namespace composer
