// Time texts of the editor: ruler labels, the times of chapters, thumbnails and marks, cut
// lengths, and reading times back. Times are seconds; frames are 1/25 s; 0.00001 is added before
// a time is truncated to a frame, so 1.2 s is frame 30, not 29.
#pragma once

#include <optional>
#include <string>

#include "ScaleShowInfo.h"

namespace clipeditor {

constexpr double kFrameSeconds = 0.04;

// The 0-based frame of a time.
long long FrameIndex(double t);

// |b - a| <= 0.0001.
bool TimesEqual(double a, double b);

// Label of ruler unit `i`: "HH:MM:SS" (seconds mode) or "HH:MM:SS:FF" (frame mode).
std::wstring LabelForUnit(const CScaleShowInfo& scale, unsigned i);

// "HH:MM:SS" or "HH:MM:SS:FF". With `useScale` the form follows the scale's mode; without it
// `secondsOnly` decides and frames are 1/25 s.
std::wstring FormatTime(const CScaleShowInfo& scale, double t, bool useScale, bool secondsOnly);

// Cut-area labels: as FormatTime by the scale, the frame rounded to the nearest.
std::wstring FormatTimeByScale(const CScaleShowInfo& scale, double t);

// A cut length: "12帧" or "2秒1帧".
std::wstring FormatDuration(double start, double end);

// Times read from the course files: "H:M:S" or "H:M:S:F", fields capped (hours 99, minutes and
// seconds 59), anything else 0; 0.00001 added.
double ParseTime(const std::wstring& text);

// Times the user typed: exactly "HH:MM:SS" or "HH:MM:SS:FF" in digits, minutes and seconds
// below 60, frames below 25; 0.00001 added. Nothing for any other text.
std::optional<double> ParseTypedTime(const std::wstring& text);

}  // namespace clipeditor
