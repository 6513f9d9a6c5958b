/*
 * Converts between seconds and "HH:MM:SS" text. ParseTimeText splits at colons and caps each part,
 * while ParseFixedTime reads fixed positions; both count unreadable parts as 0 rather than
 * reporting an error.
 */
#include "course/TimeTexts.h"

#include <algorithm>
#include <cwchar>
#include <vector>

namespace {

// A decimal part of a time text; anything but digits counts 0. Long numbers saturate (the
// caller caps them anyway).
std::int64_t PartValue(const std::wstring& part) {
  if (part.empty()) return 0;
  std::int64_t value = 0;
  for (wchar_t c : part) {
    if (c < L'0' || c > L'9') return 0;
    value = std::min<std::int64_t>(value * 10 + (c - L'0'), 1000000000);
  }
  return value;
}

// Both characters must be digits, otherwise the pair counts 0: "5:" gives 0, not 5.
int DigitsAt(const std::wstring& text, std::size_t at) {
  int value = 0;
  for (std::size_t i = at; i < at + 2; ++i) {
    if (i >= text.size() || text[i] < L'0' || text[i] > L'9') return 0;
    value = value * 10 + (text[i] - L'0');
  }
  return value;
}

}  // namespace

std::wstring FormatSeconds(std::int64_t seconds) {
  // Negative input is shown as "00:00:00".
  seconds = std::max<std::int64_t>(seconds, 0);
  wchar_t text[40];
  std::swprintf(text, 40, L"%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return text;
}

std::int64_t ParseTimeText(const std::wstring& text) {
  std::vector<std::wstring> parts(1);
  for (wchar_t c : text) {
    if (c == L':') parts.emplace_back();
    else parts.back() += c;
  }
  // Exactly two colons are required, so "05:10" gives 0. Larger parts are capped, not carried:
  // "100:75:08" becomes 99:59:08, which is 359948.
  if (parts.size() != 3) return 0;
  const std::int64_t h = std::min<std::int64_t>(PartValue(parts[0]), 99);
  const std::int64_t m = std::min<std::int64_t>(PartValue(parts[1]), 59);
  const std::int64_t s = std::min<std::int64_t>(PartValue(parts[2]), 59);
  return h * 3600 + m * 60 + s;
}

int ParseFixedTime(const std::wstring& text) {
  // The separators are not examined and nothing is capped: "00:75:00" gives 4500.
  return DigitsAt(text, 0) * 3600 + DigitsAt(text, 3) * 60 + DigitsAt(text, 6);
}
