/*
 * Turns seconds into clock texts and reads such texts back. The writers reduce a time to whole
 * seconds or frames and share Clock for the final form; FormatTime truncates, while
 * FormatTimeByScale rounds to the nearest frame. The readers share Fields but differ in
 * strictness: ParseTime makes the best of any text, ParseTypedTime refuses what is not exact. Both
 * add the small amount that keeps a later truncation from losing a frame.
 */
#include "TimeText.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace clipeditor {

namespace {

// Hours do not wrap at 24: 90000 seconds is 25:00:00.
std::wstring Clock(long long seconds) {
  wchar_t text[32];
  std::swprintf(text, 32, L"%02lld:%02lld:%02lld", seconds / 3600, seconds % 3600 / 60, seconds % 60);
  return text;
}

// Frame 30 is one second and 5 frames, so it becomes 00:00:01:05.
std::wstring ClockFrames(long long frames) {
  wchar_t text[8];
  std::swprintf(text, 8, L":%02lld", frames % 25);
  return Clock(frames / 25) + text;
}

// Empty fields are kept, so "1::2" has three fields and a trailing colon adds an empty last one.
// The callers judge a text by this count.
std::vector<std::wstring> Fields(const std::wstring& text) {
  std::vector<std::wstring> fields;
  if (text.empty()) return fields;
  size_t at = 0;
  for (;;) {
    const size_t colon = text.find(L':', at);
    fields.push_back(text.substr(at, colon - at));
    if (colon == std::wstring::npos) break;
    at = colon + 1;
  }
  return fields;
}

// A decimal integer's leading digits, as C's atoi reads them (0 when there are none).
long long LeadingNumber(const std::wstring& field) {
  size_t at = 0;
  while (at < field.size() && (field[at] == L' ' || field[at] == L'\t')) ++at;
  bool negative = false;
  if (at < field.size() && (field[at] == L'-' || field[at] == L'+')) negative = field[at++] == L'-';
  long long value = 0;
  // Reading stops once the value reaches 1000000000, so a long run of digits cannot overflow.
  for (; at < field.size() && field[at] >= L'0' && field[at] <= L'9' && value < 1000000000; ++at) {
    value = value * 10 + (field[at] - L'0');
  }
  return negative ? -value : value;
}

}  // namespace

long long FrameIndex(double t) { return (long long)((t + 0.00001) / kFrameSeconds); }

bool TimesEqual(double a, double b) { return std::abs(b - a) <= 0.0001; }

std::wstring LabelForUnit(const CScaleShowInfo& scale, unsigned i) {
  // The unit is a second in seconds mode and a frame otherwise: unit 30 is 00:00:30 or
  // 00:00:01:05.
  return scale.Level().SecondsMode() ? Clock(i) : ClockFrames(i);
}

std::wstring FormatTime(const CScaleShowInfo& scale, double t, bool useScale, bool secondsOnly) {
  const bool seconds = useScale ? scale.Level().SecondsMode() : secondsOnly;
  const double frame = useScale ? scale.GetSecondsPerUnit() : kFrameSeconds;
  if (seconds) return Clock((long long)(std::max(t, 0.0) + 0.00001));
  // Whole frames first, then seconds: 1.2 s is 00:00:01:05, never 00:00:01:04 or 00:00:00:30.
  const long long frames = (long long)((std::max(t, 0.0) + 0.00001) / frame);
  // Rounded, because 1 / 0.04 need not come out as exactly 25 in floating point, and truncating
  // could give 24.
  const long long perSecond = std::llround(1 / frame);
  wchar_t text[8];
  std::swprintf(text, 8, L":%02lld", frames % perSecond);
  return Clock(frames / perSecond) + text;
}

std::wstring FormatTimeByScale(const CScaleShowInfo& scale, double t) {
  t = std::max(t, 0.0);
  if (scale.Level().SecondsMode()) return Clock((long long)(t + 0.00001));
  // Rounded to the nearest frame over the whole time, so 1.99 s is 00:00:02:00, not ":25".
  return ClockFrames(std::llround(t * 25));
}

std::wstring FormatDuration(double start, double end) {
  // A length of 1.2 s gives n = 30 and reads 1秒5帧. Below 25 frames the seconds are left out, while
  // a whole 2 s still shows 2秒0帧.
  const long long n = (long long)((end - start + 0.00001) * 25);
  wchar_t text[32];
  if (n < 25) std::swprintf(text, 32, L"%lld帧", n);
  else std::swprintf(text, 32, L"%lld秒%lld帧", n / 25, n % 25);
  return text;
}

double ParseTime(const std::wstring& text) {
  const std::vector<std::wstring> f = Fields(text);
  double seconds = 0;
  if (f.size() == 3 || f.size() == 4) {
    // Too large a field is capped rather than refused: 00:75:10 reads as 59 minutes and 10
    // seconds, 3550 s. The frame field has no cap, so 30 there adds 1.2 s.
    seconds = double(std::min(LeadingNumber(f[0]), 99LL) * 3600 + std::min(LeadingNumber(f[1]), 59LL) * 60 +
                     std::min(LeadingNumber(f[2]), 59LL));
    if (f.size() == 4) seconds += double(LeadingNumber(f[3])) / 25;
  }
  return seconds + 0.00001;
}

std::optional<double> ParseTypedTime(const std::wstring& text) {
  const std::vector<std::wstring> f = Fields(text);
  if (f.size() != 3 && f.size() != 4) return std::nullopt;
  long long v[4] = {0, 0, 0, 0};
  for (size_t i = 0; i < f.size(); ++i) {
    // The length check comes first, as the digits are read below by their fixed places.
    if (f[i].size() != 2) return std::nullopt;
    for (const wchar_t c : f[i]) {
      if (c < L'0' || c > L'9') return std::nullopt;
    }
    v[i] = (f[i][0] - L'0') * 10 + (f[i][1] - L'0');
  }
  // With three fields v[3] is still 0, so the frame check passes. 00:00:01:05 gives 1 + 5 / 25,
  // which is 1.2 s plus the small addition.
  if (v[1] >= 60 || v[2] >= 60 || v[3] >= 25) return std::nullopt;
  return double(v[0] * 3600 + v[1] * 60 + v[2]) + double(v[3]) / 25 + 0.00001;
}

}  // namespace clipeditor
