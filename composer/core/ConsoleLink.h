// What the composer tells StudioConsole's main window ("Vorek专业版控制端"), which hides itself
// while the composer runs.
#pragma once

#include <chrono>
#include <string>

namespace composer {

inline constexpr char kConsoleTitle[] = "Vorek专业版控制端";
inline constexpr std::chrono::milliseconds kConsoleSendLimit{3000};

// WM_SHOWWINDOW(show, 0) to the console; false when it is not there or did not answer in time.
bool ShowConsoleWindow(int show, std::chrono::milliseconds limit = kConsoleSendLimit);

// The hand-back of a new course: WM_COPYDATA, dwData 1, "<course folder>###<lecturer>" as
// UTF-16LE without a terminator. No console: nothing is sent (logged), false.
bool NotifyConsoleCourseDone(const std::wstring& courseFolder, const std::wstring& lecturer,
                             std::chrono::milliseconds limit = kConsoleSendLimit);

}  // namespace composer
