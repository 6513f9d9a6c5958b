// DeckComposer's slide and course times as texts; the composer and its package writer share them.
#pragma once

#include <cstdint>
#include <string>

// "%02d:%02d:%02d" of hours, minutes and seconds; hours are not limited, a negative time is 0.
std::wstring FormatSeconds(std::int64_t seconds);

// "h:m:s" in seconds: exactly three parts, each a decimal number (a part that is not one counts
// 0), hours at most 99, minutes and seconds at most 59. Any other text gives 0.
std::int64_t ParseTimeText(const std::wstring& text);

// Characters 0-1 as hours, 3-4 as minutes and 6-7 as seconds ("HH:MM:SS"); a position that
// holds no digit counts 0.
int ParseFixedTime(const std::wstring& text);
